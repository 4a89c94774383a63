/*
 * Tests how a sensor configuration is mapped to a chart kind. A non-zero chart type in the
 * configuration wins; otherwise the kind follows from the sensor type, and types without a rule of
 * their own give 0.
 */
#include <QtTest>

#include "configs.pb.h"
#include "general/sensorrules.h"

class TstSensorRules : public QObject
{
    Q_OBJECT
private slots:
    void chartKind_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("chartType");
        QTest::addColumn<int>("kind");
        QTest::newRow("none-type") << int(STNone) << 0 << 1;
        QTest::newRow("fuel") << int(STFuel) << 0 << 1;
        QTest::newRow("power") << int(STPower) << 0 << 1;
        QTest::newRow("ignition-band") << int(STIgnition) << 0 << 2;
        QTest::newRow("discrete-band") << int(STDiscrete) << 0 << 2;
        QTest::newRow("state") << int(STState) << 0 << 3;
        QTest::newRow("analog") << int(STAnalog) << 0 << 0;
        QTest::newRow("temperature") << int(STTemperature) << 0 << 0;
        QTest::newRow("fuel-counter") << int(STFuelCounter) << 0 << 0;
        // Types are passed as plain integers, so values outside the enumeration can occur and must
        // fall back to 0.
        QTest::newRow("unlisted-type") << 42 << 0 << 0;
        QTest::newRow("negative-type") << -1 << 0 << 0;
        QTest::newRow("chart-type-overrides-state") << int(STState) << 1 << 1;
        QTest::newRow("chart-type-overrides-fuel") << int(STFuel) << 3 << 3;
        // An explicit chart type is not checked against the known kinds: 9 comes back as 9.
        QTest::newRow("unlisted-chart-type-kept") << int(STFuel) << 9 << 9;
    }
    void chartKind()
    {
        QFETCH(int, type);
        QFETCH(int, chartType);
        QFETCH(int, kind);
        PBSensorConfig config;
        config.set_type(type);
        // Zero leaves the field unset here; the case of a field set to zero is tested separately
        // below.
        if (chartType != 0)
            config.set_charttype(chartType);
        QCOMPARE(SensorRules::chartKind(config), kind);
    }

    // A field that is present but 0 counts as no choice, so ignition still gives 2.
    void explicitZeroChartTypeFollowsType()
    {
        PBSensorConfig config;
        config.set_type(STIgnition);
        config.set_charttype(0);
        QCOMPARE(SensorRules::chartKind(config), 2);
    }
};

QTEST_GUILESS_MAIN(TstSensorRules)
#include "tst_sensorrules.moc"
