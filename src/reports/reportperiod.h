#pragma once

#include <QDate>
#include <QList>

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

// The first and last day of the month that begins on firstDay; the last day
// is never after today.
void monthDates(const QDate &firstDay, const QDate &today, QDate *start, QDate *end);

} // namespace ReportPeriod
