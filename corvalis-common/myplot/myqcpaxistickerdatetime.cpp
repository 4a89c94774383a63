/*
 * Picks a step from a fixed list of minutes, hours and days, lays the ticks on whole multiples of
 * it in the shown local time, and writes each tick as a Russian time or, at midnight, a date. The
 * axis asks for the step first, then for the ticks, then for the labels.
 */
#include "myplot/myqcpaxistickerdatetime.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace {

const double Day = 86400;

}

MyQCPAxisTickerDateTime::MyQCPAxisTickerDateTime(int timeOffset)
    : m_timeOffset(timeOffset)
{
}

MyQCPAxisTickerDateTime::~MyQCPAxisTickerDateTime() = default;

double MyQCPAxisTickerDateTime::getTickStep(const QCPRange &range)
{
    // A range of two hours at 10 ticks wants 720 seconds and gets 900; beyond two days the step is
    // rounded up to whole days.
    static const double steps[] = {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, Day, 2 * Day};
    const double wanted = range.size() / std::max(1, tickCount());
    for (const double step : steps) {
        if (step >= wanted)
            return step;
    }
    return std::ceil(wanted / Day) * Day;
}

QVector<double> MyQCPAxisTickerDateTime::createTickVector(double tickStep, const QCPRange &range)
{
    QVector<double> ticks;
    if (tickStep <= 0 || range.size() <= 0)
        return ticks;
    // Whole steps of the shown local time: tick + offset + the zone's offset.
    const qint64 lower = qint64(std::floor(range.lower)) + m_timeOffset;
    // The zone's offset is read once, at the lower end, and holds for the whole range.
    const double shift = m_timeOffset + QDateTime::fromSecsSinceEpoch(lower).offsetFromUtc();
    const double first = std::ceil((range.lower + shift) / tickStep) * tickStep - shift;
    for (double tick = first; tick <= range.upper && ticks.size() < 1000; tick += tickStep)
        ticks.append(tick);
    return ticks;
}

QString MyQCPAxisTickerDateTime::tickText(double tick) const
{
    const QDateTime shown = QDateTime::fromSecsSinceEpoch(qint64(std::floor(tick + m_timeOffset + 0.5)));
    const QLocale russian(QLocale::Russian);
    if (shown.time() == QTime(0, 0))
        return russian.toString(shown, QStringLiteral("d MMM"));
    return russian.toString(shown, mDateTimeFormat);
}

QString MyQCPAxisTickerDateTime::getTickLabel(double tick, const QLocale &, QChar, int)
{
    return tickText(tick);
}
