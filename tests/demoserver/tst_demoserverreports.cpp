#include <QDateTime>
#include <QHash>
#include <QtTest>

#include <memory>

#include "demoaccount.h"
#include "demoserver.h"
#include "reporthandlers.h"
#include "reports.pb.h"

namespace {

// The fields of a report table's row by name.
QHash<QString, QString> rowByName(const PBReportTable &table, int row)
{
    QHash<QString, QString> values;
    for (int f = 0; f < table.fields_size() && f < table.rows(row).values_size(); ++f)
        values.insert(QString::fromStdString(table.fields(f).name()), QString::fromStdString(table.rows(row).values(f)));
    return values;
}

bool hasFuelSensor(const DemoObject &object)
{
    for (const DemoSensor &sensor : object.sensors) {
        if (sensor.type == 1)
            return true;
    }
    return false;
}

} // namespace

// The figures of the demo server's reports: computed from unrounded values
// and sent unrounded, so that the report rounds each of them once, where it
// shows it.
class TestDemoServerReports : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void figureIsUnrounded_data();
    void figureIsUnrounded();
    void fuelRateFromUnroundedFigures_data();
    void fuelRateFromUnroundedFigures();

private:
    std::unique_ptr<DemoServer> server;
};

void TestDemoServerReports::init()
{
    server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
}

void TestDemoServerReports::cleanup()
{
    server.reset();
}

void TestDemoServerReports::figureIsUnrounded_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // 26.1 l over 86.767 km: 30.08 l per 100 km, not the 30.10 of a rate
    // rounded to one decimal before it is shown with two.
    QTest::newRow("rate-of-26.1-l-over-86.767-km") << 26.1 / 86.767 * 100 << QStringLiteral("30.080560581788006")
                                                   << QStringLiteral("30.08");
    QTest::newRow("metres-as-kilometres") << 86.767 << QStringLiteral("86.767") << QStringLiteral("86.77");
    QTest::newRow("sum-with-a-binary-tail") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004")
                                            << QStringLiteral("0.30");
    QTest::newRow("large-in-fixed-notation") << 1e6 << QStringLiteral("1000000") << QStringLiteral("1000000.00");
    QTest::newRow("negative-zero") << -0.0 << QStringLiteral("0") << QStringLiteral("0.00");
    QTest::newRow("negative") << -2.5 << QStringLiteral("-2.5") << QStringLiteral("-2.50");
}

void TestDemoServerReports::figureIsUnrounded()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const QString figure = DemoReports::figure(value);
    QCOMPARE(figure, text);
    // It reads back as the very same number, which shows rounded once.
    bool ok = false;
    QCOMPARE(figure.toDouble(&ok), value);
    QVERIFY(ok);
    QCOMPARE(QString::number(figure.toDouble(), 'f', 2), shown);
}

void TestDemoServerReports::fuelRateFromUnroundedFigures_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("zone");
    QTest::newRow("yesterday") << 1 << 0;
    QTest::newRow("week-ending-at-midnight") << 7 << 0;
    QTest::newRow("month-ending-at-midnight") << 31 << 0;
    QTest::newRow("week-east-of-utc") << 7 << 3 * 3600;
    QTest::newRow("week-west-of-utc") << 7 << -5 * 3600;
}

// The fuel report's rate per 100 km is the quotient of the consumption and
// the mileage it sends beside it, both unrounded: shown with two decimals it
// is the rate of those figures, whatever they are.
void TestDemoServerReports::fuelRateFromUnroundedFigures()
{
    QFETCH(int, days);
    QFETCH(int, zone);
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    // Whole days of the zone, the last one ending at today's midnight there.
    const qint64 midnight = (qint64(now) + zone) / 86400 * 86400 - zone;
    int compared = 0;
    for (const DemoObject &object : server->account().objects) {
        if (object.idOrg != 1 || !hasFuelSensor(object) || object.route.size() < 2 || object.routeSpeed <= 0)
            continue;
        PBGetDeviceReportList request;
        request.set_name("Расход топлива");
        request.set_script("std_fuel");
        request.add_iddevlist(object.idDev);
        request.set_timestart(quint32(midnight - days * 86400));
        request.set_timeend(quint32(midnight));
        request.set_timezone(zone);
        QString error;
        const PBDeviceReportList list = DemoReports::of(*server)->compute(request, 1, now, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (list.reports_size() == 0 || list.reports(0).tables(0).rows_size() == 0)
            continue;
        const PBDeviceReport &report = list.reports(0);
        const QHash<QString, QString> header = rowByName(report.tables(0), 0);
        const double consumed = header.value(QStringLiteral("consumed")).toDouble();
        const double km = header.value(QStringLiteral("mileage")).toDouble();
        const double rate = header.value(QStringLiteral("per_100km")).toDouble();
        if (km <= 0)
            continue;
        const QString where = QStringLiteral("%1: %2 l over %3 km, %4 l per 100 km")
                                  .arg(object.name, header.value(QStringLiteral("consumed")),
                                       header.value(QStringLiteral("mileage")), header.value(QStringLiteral("per_100km")));
        QVERIFY2(rate == consumed / km * 100, qPrintable(where));
        QVERIFY2(QString::number(rate, 'f', 2) == QString::number(consumed / km * 100, 'f', 2), qPrintable(where));

        // The mileage is the days' mileage added up, none of them rounded first.
        double daysKm = 0;
        for (int row = 0; row < report.tables(1).rows_size(); ++row)
            daysKm += rowByName(report.tables(1), row).value(QStringLiteral("mileage")).toDouble();
        QVERIFY2(qAbs(daysKm - km) < 1e-9, qPrintable(where + QStringLiteral("; the days add up to %1").arg(daysKm)));
        ++compared;
    }
    QVERIFY2(compared > 0, "no object with a fuel sensor drove in the period");
}

QTEST_GUILESS_MAIN(TestDemoServerReports)
#include "tst_demoserverreports.moc"
