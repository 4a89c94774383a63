#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

// The report period presets of the parameter form and its month list. Dates
// are local calendar dates; "today" is passed in so the rules can be checked
// on any day.
namespace ReportPeriod {

// The presets' values, as the interval list carries them.
enum Preset {
    Other = 0,
    Today = 1,
    Yesterday = 2,
    DayBeforeYesterday = 3,
    CurrentWeek = 4,
    PreviousWeek = 5,
    CurrentMonth = 6,
    PreviousMonth = 7,
};

// The first and last day of a preset; false for Other and unknown values
// (the dates are then left alone).
bool presetDates(int preset, const QDate &today, QDate *start, QDate *end);

// The first day of the current month and of each earlier month, count in all.
QList<QDate> months(const QDate &today, int count = 25);

// The month list's text for the month of date: the month's own name (the
// nominative, "Декабрь 2026", not the "декабря" of a date) and the year.
QString monthTitle(const QDate &date, const QLocale &locale = QLocale());

// When a period whose end field shows end closes. A day is [00:00, next
// 00:00) in every report and every row; the fields show no 24:00, so an end
// at 23:59 (the minute the field shows, whatever its seconds) stands for the
// end of that day, the next day's 00:00. Any other end is taken as it is.
QDateTime closingTime(const QDateTime &end);

// The first and last day of the month that begins on firstDay; the last day
// is never after today.
void monthDates(const QDate &firstDay, const QDate &today, QDate *start, QDate *end);

} // namespace ReportPeriod
