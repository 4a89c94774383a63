#pragma once

#include <qcustomplot.h>

// The date-time ticker of the chart time axes: each tick is shown as the
// local date-time of tick + a fixed number of seconds. Ticks fall on whole
// minutes, hours or days of that shown time, and a tick at midnight shows
// the date ("15 дек.") instead of the time, so a chart over several days
// says which day is which. Texts are Russian whatever the machine's locale.
class MyQCPAxisTickerDateTime : public QCPAxisTickerDateTime
{
public:
    explicit MyQCPAxisTickerDateTime(int timeOffset);
    ~MyQCPAxisTickerDateTime() override;

    int timeOffset() const { return m_timeOffset; }

    // The text of a tick (public for tests).
    QString tickText(double tick) const;

protected:
    double getTickStep(const QCPRange &range) override;
    QVector<double> createTickVector(double tickStep, const QCPRange &range) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    const int m_timeOffset;
};
