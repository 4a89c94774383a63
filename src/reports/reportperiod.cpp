/*
 * Derives all dates from the day passed in and never reads the clock. The functions share no
 * state, and the date pairs go out through pointers that must not be null.
 */
#include "reports/reportperiod.h"

namespace ReportPeriod {

bool presetDates(int preset, const QDate &today, QDate *start, QDate *end)
{
    // dayOfWeek() runs from 1 (Monday) to 7 (Sunday): a Wednesday goes back 2 days, a Monday 0.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate firstOfMonth(today.year(), today.month(), 1);
    switch (preset) {
    case Today:
        *start = *end = today;
        return true;
    case Yesterday:
        *start = *end = today.addDays(-1);
        return true;
    case DayBeforeYesterday:
        *start = *end = today.addDays(-2);
        return true;
    case CurrentWeek:
        *start = monday;
        *end = today;
        return true;
    case PreviousWeek:
        *start = monday.addDays(-7);
        *end = start->addDays(6);
        return true;
    case CurrentMonth:
        *start = firstOfMonth;
        *end = today;
        return true;
    // For 15 March this gives 1 February up to the day before 1 March, leap years included.
    case PreviousMonth:
        *start = firstOfMonth.addMonths(-1);
        *end = firstOfMonth.addDays(-1);
        return true;
    default:
        return false;
    }
}

QList<QDate> months(const QDate &today, int count)
{
    QList<QDate> result;
    // Stepping from day 1 matters: addMonths() on a 31st would shorten the day in shorter months.
    QDate first = today.addDays(1 - today.day());
    for (int i = 0; i < count; ++i) {
        result.append(first);
        first = first.addMonths(-1);
    }
    return result;
}

QDateTime closingTime(const QDateTime &end)
{
    // 31 May 23:59:40 becomes 1 June 00:00, while 23:58 stays.
    if (!end.isValid() || end.time() < QTime(23, 59))
        return end;
    QDateTime closing = end;
    closing.setTime(QTime(0, 0));
    return closing.addDays(1);
}

void monthDates(const QDate &firstDay, const QDate &today, QDate *start, QDate *end)
{
    *start = QDate(firstDay.year(), firstDay.month(), 1);
    *end = qMin(start->addMonths(1).addDays(-1), today);
}

QString monthTitle(const QDate &date, const QLocale &locale)
{
    QString name = locale.standaloneMonthName(date.month(), QLocale::LongFormat);
    // at(0) needs a non-empty name.
    if (!name.isEmpty())
        name[0] = name.at(0).toUpper();
    return name + QLatin1Char(' ') + QString::number(date.year());
}

} // namespace ReportPeriod
