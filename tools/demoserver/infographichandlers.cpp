/*
 * Fills a report with up to three tables: the objects, their figures per day and their figures per
 * duty shift. The day and shift windows are worked out once for the period, and then each object
 * gets a row for each window that has begun. Day rows go straight into their table, while shift
 * rows are collected first, because that table is added only if there are any. Rows are lists of
 * text matched to the fields by position alone, so a field list and the code that builds its rows
 * must change together.
 */
#include "infographichandlers.h"

#include "demoaccount.h"
#include "reporthandlers.h"
#include "reports.pb.h"

namespace {

// The report owns the returned table. The pointer stays valid while further tables are added, as
// protobuf keeps repeated messages at fixed addresses; the caller relies on this for its first two
// tables.
PBReportTable *addTable(PBDeviceReport *report, const char *name,
                        std::initializer_list<std::pair<const char *, ReportFieldType>> fields)
{
    PBReportTable *table = report->add_tables();
    table->set_name(name);
    for (const auto &field : fields) {
        PBReportTableField *added = table->add_fields();
        added->set_name(field.first);
        added->set_type(field.second);
    }
    return table;
}

// Values go in as text whatever type the field declares, and their number is not compared with the
// number of fields.
void addRow(PBReportTable *table, const QStringList &values)
{
    PBReportTableRow *row = table->add_rows();
    for (const QString &value : values)
        row->add_values(value.toStdString());
}

}

namespace InfographicHandlers {

const QString Script = QStringLiteral("rep_summary_duties.js");

void summaryDuties(PBDeviceReport *report, const QList<const DemoObject *> &objects, qint64 from, qint64 to, quint32 now)
{
    PBReportTable *names = addTable(report, "objects", {{"id", RFTInt32}, {"object", RFTString}});
    PBReportTable *days = addTable(report, "days",
                                   {{"id", RFTInt32},
                                    {"day", RFTUnixTime},
                                    {"mileage", RFTDouble},
                                    {"engine_hours", RFTInterval},
                                    {"trips", RFTInt32},
                                    {"parkings", RFTInt32},
                                    {"fuel", RFTDouble}});
    // The account works in two duty shifts a day, counted from the start of
    // each day of the summary; the shifts tile the days, so that their rows
    // together cover the period as the days' rows do. A shift the period's
    // start or end (or the present) cuts short is listed for the part in the
    // period and marked partial.
    struct Shift
    {
        const char *name;
        qint64 start;
        qint64 length;
    };
    // The first shift runs from hour 8 to hour 20, the second from hour 20 to hour 8 of the next
    // day. The order matters: shiftTimes is built from this array, and a window's shift index is
    // used to look the name up here again.
    static const Shift shiftsOfDay[] = {{"Дневная смена", 8 * 3600, 12 * 3600}, {"Ночная смена", 20 * 3600, 12 * 3600}};
    QVector<QPair<qint64, qint64>> shiftTimes;
    for (const Shift &shift : shiftsOfDay)
        shiftTimes.append({shift.start, shift.length});
    // Days are treated as one shift that starts at 0 and lasts 86400 seconds, so both kinds of
    // window come from the same function.
    const QVector<DemoReports::Window> dayWindows = DemoReports::windows(from, to, from, {{0, 86400}});
    const QVector<DemoReports::Window> shiftWindows = DemoReports::windows(from, to, from, shiftTimes);
    QList<QStringList> shiftRows;
    // Gives the five columns from mileage to fuel in the order that the days and shifts tables
    // share.
    const auto figures = [](const DemoReports::Activity &a) {
        return QStringList{DemoReports::figure(a.km), QString::number(a.moving), QString::number(a.trips),
                           QString::number(a.parkings), DemoReports::figure(a.fuel)};
    };
    for (const DemoObject *object : objects) {
        const QString id = QString::number(object->idDev);
        addRow(names, {id, object->name});
        for (const DemoReports::Window &day : dayWindows) {
            // A window that starts at or after the present has no data yet and gets no row. The
            // object is still listed in the objects table.
            if (day.start >= qint64(now))
                continue;
            addRow(days, QStringList{id, QString::number(day.day)}
                             + figures(DemoReports::activity(*object, day.start, day.end, now)));
        }
        for (const DemoReports::Window &shift : shiftWindows) {
            if (shift.start >= qint64(now))
                continue;
            // A shift from 08:00 to 20:00 seen at 13:00 is counted up to 13:00. That is before the
            // shift's end, so it is marked partial even if the period itself covers it whole.
            const qint64 end = qMin(shift.end, qint64(now));
            const bool partial = shift.partial() || end < shift.shiftEnd;
            // Four leading cells, five figures and three closing cells fill the twelve fields of
            // the shifts table. The fourth cell is the start of the whole shift; the part actually
            // counted is given by the two times near the end.
            shiftRows.append(QStringList{id, QString::number(shift.day),
                                         QString::fromUtf8(shiftsOfDay[shift.shift].name),
                                         QString::number(shift.shiftStart)}
                             + figures(DemoReports::activity(*object, shift.start, shift.end, now))
                             + QStringList{QString::number(shift.start), QString::number(end),
                                           partial ? QStringLiteral("1") : QStringLiteral("0")});
        }
    }
    // No table at all before the first shift has begun: every table of a
    // report holds rows.
    if (shiftRows.isEmpty())
        return;
    PBReportTable *shifts = addTable(report, "shifts",
                                     {{"id", RFTInt32},
                                      {"day", RFTUnixTime},
                                      {"shift", RFTString},
                                      {"start", RFTUnixTime},
                                      {"mileage", RFTDouble},
                                      {"engine_hours", RFTInterval},
                                      {"trips", RFTInt32},
                                      {"parkings", RFTInt32},
                                      {"fuel", RFTDouble},
                                      {"counted_from", RFTUnixTime},
                                      {"counted_to", RFTUnixTime},
                                      {"partial", RFTInt32}});
    for (const QStringList &row : qAsConst(shiftRows))
        addRow(shifts, row);
}

}
