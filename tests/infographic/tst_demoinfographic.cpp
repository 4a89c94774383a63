#include <QDateTime>
#include <QtTest>

#include <memory>

#include "demoserver.h"
#include "reporthandlers.h"
#include "reports.pb.h"

// The demo server's duty summary ("rep_summary_duties.js"): the two tables
// the charts page reads, one row per object and day, nothing for days that
// have not begun.
class TstDemoInfographic : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void tablesPerObjectAndDay();
    void daysNotBegunAreLeftOut_data();
    void daysNotBegunAreLeftOut();

private:
    PBGetDeviceReportList request(const QList<int> &ids, qint64 from, int days) const;

    std::unique_ptr<DemoServer> m_server;
    DemoReports *m_reports = nullptr;
};

void TstDemoInfographic::init()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    m_reports = DemoReports::of(*m_server);
    QVERIFY(m_reports);
}

PBGetDeviceReportList TstDemoInfographic::request(const QList<int> &ids, qint64 from, int days) const
{
    PBGetDeviceReportList r;
    r.set_name("Infographic");
    r.set_script("rep_summary_duties.js");
    for (int id : ids)
        r.add_iddevlist(id);
    r.set_timestart(quint32(from));
    r.set_timeend(quint32(from + days * 86400));
    r.set_subscribeprogress(true);
    PBDuty *duty = r.add_dutylist();
    duty->set_time(quint32(from % 86400));
    duty->set_duration(86400);
    return r;
}

void TstDemoInfographic::tablesPerObjectAndDay()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 from = now / 86400 * 86400 - 7 * 86400;
    QString error;
    const PBDeviceReportList list = m_reports->compute(request({1, 2}, from, 7), 1, quint32(now), &error);
    QCOMPARE(error, QString());
    QCOMPARE(list.reports_size(), 1);
    const PBDeviceReport &report = list.reports(0);
    QCOMPARE(QString::fromStdString(report.name()), QStringLiteral("Infographic"));
    QCOMPARE(report.tables_size(), 3);
    const PBReportTable &objects = report.tables(0);
    QCOMPARE(QString::fromStdString(objects.name()), QStringLiteral("objects"));
    QCOMPARE(objects.rows_size(), 2);
    QCOMPARE(QString::fromStdString(objects.rows(1).values(1)), m_server->account().object(2)->name);
    const PBReportTable &days = report.tables(1);
    QCOMPARE(QString::fromStdString(days.name()), QStringLiteral("days"));
    QStringList fields;
    for (const PBReportTableField &field : days.fields())
        fields << QString::fromStdString(field.name());
    QCOMPARE(fields, (QStringList{"id", "day", "mileage", "engine_hours", "trips", "parkings", "fuel"}));
    QCOMPARE(days.fields(1).type(), RFTUnixTime);
    QCOMPARE(days.fields(3).type(), RFTInterval);
    QCOMPARE(days.rows_size(), 14);
    double km = 0;
    for (int row = 0; row < days.rows_size(); ++row) {
        QCOMPARE(days.rows(row).values_size(), 7);
        QCOMPARE(days.rows(row).values(1).c_str(), QByteArray::number(from + (row % 7) * 86400).constData());
        km += QString::fromStdString(days.rows(row).values(2)).toDouble();
    }
    // The simulated objects move every day.
    QVERIFY(km > 0);

    // Two duty shifts a day per object, each from its own start.
    const PBReportTable &shifts = report.tables(2);
    QCOMPARE(QString::fromStdString(shifts.name()), QStringLiteral("shifts"));
    fields.clear();
    for (const PBReportTableField &field : shifts.fields())
        fields << QString::fromStdString(field.name());
    QCOMPARE(fields, (QStringList{"id", "day", "shift", "start", "mileage", "engine_hours", "trips", "parkings", "fuel"}));
    QCOMPARE(shifts.rows_size(), 28);
    double shiftKm = 0;
    for (int row = 0; row < shifts.rows_size(); ++row) {
        const qint64 day = from + (row / 2 % 7) * 86400;
        QCOMPARE(shifts.rows(row).values(1).c_str(), QByteArray::number(day).constData());
        QCOMPARE(QString::fromStdString(shifts.rows(row).values(2)),
                 row % 2 == 0 ? QStringLiteral("Дневная смена") : QStringLiteral("Ночная смена"));
        QCOMPARE(shifts.rows(row).values(3).c_str(), QByteArray::number(day + (row % 2 == 0 ? 8 : 20) * 3600).constData());
        shiftKm += QString::fromStdString(shifts.rows(row).values(4)).toDouble();
    }
    QVERIFY(shiftKm > 0);
}

void TstDemoInfographic::daysNotBegunAreLeftOut_data()
{
    QTest::addColumn<int>("daysBack");
    QTest::addColumn<int>("rows");
    QTest::newRow("period-in-the-future") << -3 << -1;
    QTest::newRow("today-is-the-last-day") << 6 << 7;
    QTest::newRow("three-days-left") << 3 << 4;
}

void TstDemoInfographic::daysNotBegunAreLeftOut()
{
    QFETCH(int, daysBack);
    QFETCH(int, rows);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 from = now / 86400 * 86400 - daysBack * 86400;
    QString error;
    const PBDeviceReportList list = m_reports->compute(request({3}, from, 7), 1, quint32(now), &error);
    QCOMPARE(error, QString());
    if (rows < 0) {
        QCOMPARE(list.reports_size(), 0);
        return;
    }
    QCOMPARE(list.reports_size(), 1);
    QCOMPARE(list.reports(0).tables(1).rows_size(), rows);
}

QTEST_MAIN(TstDemoInfographic)
#include "tst_demoinfographic.moc"
