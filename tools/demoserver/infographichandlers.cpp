#include "infographichandlers.h"

#include "demoaccount.h"
#include "reporthandlers.h"
#include "reports.pb.h"

namespace {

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
    for (const DemoObject *object : objects) {
        addRow(names, {QString::number(object->idDev), object->name});
        for (qint64 day = from; day < to && day < qint64(now); day += 86400) {
            const DemoReports::Activity a = DemoReports::activity(*object, day, qMin(to, day + 86400), now);
            addRow(days, {QString::number(object->idDev), QString::number(day), QString::number(a.km, 'f', 3),
                          QString::number(a.moving), QString::number(a.trips), QString::number(a.parkings),
                          QString::number(a.fuel, 'f', 1)});
        }
    }
}

}
