#pragma once

#include <QList>
#include <QString>

class PBDeviceReport;
struct DemoObject;

// The duties infographic's report ("rep_summary_duties.js"): what each
// object did on each day of the period, in the two tables the charts page
// reads. "objects": id (int), object (text). "days": id (int), day (time of
// the day's start), mileage (km), engine_hours (seconds), trips, parkings
// (int), fuel (litres used; 0 without a fuel sensor). Days are counted from
// the period's start; a day that has not begun yet gets no rows. "shifts":
// the same figures per duty shift (day and night), with the part of the
// shift they count (counted_from, counted_to) and partial (1 when the
// period's start or end, or the present, cut the shift short): the shift
// that began the evening before the period is listed too, so that the
// shifts' figures add up to the days'.
namespace InfographicHandlers {

extern const QString Script;

void summaryDuties(PBDeviceReport *report, const QList<const DemoObject *> &objects, qint64 from, qint64 to, quint32 now);

}
