#include <QDateTime>
#include <QMap>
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
    void shiftsAddUpToTheDays_data();
    void shiftsAddUpToTheDays();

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

    // Two duty shifts a day per object, each from its own start: the night
    // shift that began the evening before the period counts its morning, the
    // last night its evening, both marked partial.
    const PBReportTable &shifts = report.tables(2);
    QCOMPARE(QString::fromStdString(shifts.name()), QStringLiteral("shifts"));
    fields.clear();
    for (const PBReportTableField &field : shifts.fields())
        fields << QString::fromStdString(field.name());
    QCOMPARE(fields, (QStringList{"id", "day", "shift", "start", "mileage", "engine_hours", "trips", "parkings", "fuel",
                                  "counted_from", "counted_to", "partial"}));
    QCOMPARE(shifts.rows_size(), 30);
    const qint64 to = from + 7 * 86400;
    double shiftKm = 0;
    for (int row = 0; row < shifts.rows_size(); ++row) {
        const int k = row % 15;
        const bool night = k % 2 == 0;
        const qint64 day = from + (k - 1) / 2 * 86400 - (k == 0 ? 86400 : 0);
        const qint64 start = day + (night ? 20 : 8) * 3600;
        const auto value = [&](int column) { return QString::fromStdString(shifts.rows(row).values(column)); };
        QCOMPARE(value(1), QString::number(day));
        QCOMPARE(value(2), night ? QStringLiteral("Ночная смена") : QStringLiteral("Дневная смена"));
        QCOMPARE(value(3), QString::number(start));
        QCOMPARE(value(9), QString::number(qMax(from, start)));
        QCOMPARE(value(10), QString::number(qMin(to, start + 12 * 3600)));
        QCOMPARE(value(11), k == 0 || k == 14 ? QStringLiteral("1") : QStringLiteral("0"));
        shiftKm += value(4).toDouble();
    }
    QVERIFY(shiftKm > 0);
}

void TstDemoInfographic::shiftsAddUpToTheDays_data()
{
    QTest::addColumn<int>("daysBack");
    QTest::addColumn<int>("days");
    QTest::addColumn<QList<int>>("objects");
    // The user's zone, minutes east of UTC: the days and shifts begin at its
    // midnight, and a half-hour zone cuts trips that whole hours do not.
    QTest::addColumn<int>("zone");
    DemoServer server;
    QVERIFY(server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QList<int> account;
    for (const DemoObject &object : server.account().objects) {
        if (!object.removed && object.idOrg == 1)
            account.append(object.idDev);
    }
    QTest::newRow("past-week-of-the-bus") << 8 << 7 << QList<int>{25} << 0;
    QTest::newRow("past-week-of-the-bus-at-utc+3") << 8 << 7 << QList<int>{25} << 180;
    QTest::newRow("past-fortnight-of-three-at-utc-5") << 15 << 14 << QList<int>{25, 1, 2} << -300;
    QTest::newRow("week-up-to-now-at-utc+3") << 4 << 7 << QList<int>{25} << 180;
    QTest::newRow("one-past-day") << 2 << 1 << QList<int>{25} << 0;
    QTest::newRow("past-week-of-the-account-at-utc+5:30") << 8 << 7 << account << 330;
}

// The shifts' rows cover the period as the days' rows do, one after another
// without a gap, so their mileage and engine hours add up to the days' (the
// infographic's headline); the shifts the period's ends (or the present) cut
// short are the partial ones.
void TstDemoInfographic::shiftsAddUpToTheDays()
{
    QFETCH(int, daysBack);
    QFETCH(int, days);
    QFETCH(QList<int>, objects);
    QFETCH(int, zone);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 from = now / 86400 * 86400 - daysBack * 86400 - zone * 60;
    const qint64 to = from + days * 86400;
    QString error;
    const PBDeviceReportList list = m_reports->compute(request(objects, from, days), 1, quint32(now), &error);
    QCOMPARE(error, QString());
    QCOMPARE(list.reports_size(), 1);
    const PBDeviceReport &report = list.reports(0);
    QCOMPARE(report.tables_size(), 3);
    double dayKm = 0;
    qint64 dayHours = 0;
    for (const PBReportTableRow &row : report.tables(1).rows()) {
        dayKm += QString::fromStdString(row.values(2)).toDouble();
        dayHours += QString::fromStdString(row.values(3)).toLongLong();
    }
    double shiftKm = 0;
    qint64 shiftHours = 0;
    QMap<QString, qint64> reached;
    QMap<QString, int> partials;
    for (const PBReportTableRow &row : report.tables(2).rows()) {
        const auto value = [&row](int column) { return QString::fromStdString(row.values(column)); };
        shiftKm += value(4).toDouble();
        shiftHours += value(5).toLongLong();
        const qint64 countedFrom = value(9).toLongLong();
        const qint64 countedTo = value(10).toLongLong();
        const qint64 start = value(3).toLongLong();
        // Each object's shifts follow one another from the period's start.
        QCOMPARE(countedFrom, reached.value(value(0), from));
        reached.insert(value(0), countedTo);
        const bool cut = countedFrom > start || countedTo < start + 12 * 3600;
        QCOMPARE(value(11), cut ? QStringLiteral("1") : QStringLiteral("0"));
        partials[value(0)] += cut ? 1 : 0;
    }
    QCOMPARE(reached.size(), objects.size());
    // Cut at the start (the night before) and at the end (the last night, or
    // the shift running now, unless one has just ended and the next not begun).
    const bool shiftJustEnded = to > now && (now - from - 8 * 3600) % (12 * 3600) == 0;
    for (auto it = reached.cbegin(); it != reached.cend(); ++it) {
        QCOMPARE(it.value(), qMin(to, now));
        QCOMPARE(partials.value(it.key()), shiftJustEnded ? 1 : 2);
    }
    QVERIFY(dayKm > 0);
    QVERIFY2(qAbs(shiftKm - dayKm) < 1e-6 * dayKm,
             qPrintable(QStringLiteral("shifts %1 km, days %2 km").arg(shiftKm, 0, 'f', 9).arg(dayKm, 0, 'f', 9)));
    QCOMPARE(shiftHours, dayHours);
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
