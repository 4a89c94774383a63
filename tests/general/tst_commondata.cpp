/*
 * Checks CommonData, which holds the selected object, the service addresses and the time zone
 * choice for other code to read. Selecting or clearing an object updates three fields and emits
 * separate signals for device and type, each just when its value changes. The time zone part turns
 * a chosen zone and the local offset into a correction in seconds. Each test builds its own
 * CommonData, so no state passes between them.
 */
#include <QSignalSpy>
#include <QtTest>

#include "general/commondata.h"

class TestCommonData : public QObject
{
    Q_OBJECT
private slots:
    void initialState();
    void urlNeverInserts();
    void selection_data();
    void selection();
    void timeZoneTable();
    void timeOffset_data();
    void timeOffset();
};

// The starting zone of -1 stands for local time, which goes with an offset of 0.
void TestCommonData::initialState()
{
    CommonData data;
    QCOMPARE(data.parent(), nullptr);
    QCOMPARE(data.debug, false);
    QCOMPARE(data.guardMode, false);
    QCOMPARE(data.demoMode, false);
    QCOMPARE(data.idDev, 0);
    QCOMPARE(data.idDevGroup, 0);
    QCOMPARE(data.idDevType, 0);
    QCOMPARE(data.traffic, qint64(0));
    QCOMPARE(data.customTimeZone, -1);
    QCOMPARE(data.timeOffset, 0);
    QVERIFY(data.urls.isEmpty());
}

// Looking up an unknown name must return an empty string and leave the map as it was; the
// non-const operator[] of a Qt map would add an empty entry.
void TestCommonData::urlNeverInserts()
{
    CommonData data;
    QCOMPARE(data.url(QStringLiteral("maps")), QString());
    QCOMPARE(data.urls.size(), 0);
    data.urls.insert(QStringLiteral("maps"), QStringLiteral("http://127.0.0.1:8080/map.html"));
    QCOMPARE(data.url(QStringLiteral("maps")), QStringLiteral("http://127.0.0.1:8080/map.html"));
    QCOMPARE(data.url(QStringLiteral("charts")), QString());
    QCOMPARE(data.urls.size(), 1);
}

// Each step is "dev,group,type" to select an object or "-" to clear the selection;
// the counts are the signals the last step must emit.
void TestCommonData::selection_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("devSignals");
    QTest::addColumn<int>("typeSignals");
    QTest::addColumn<int>("dev");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("type");

    QTest::newRow("first-object") << QStringList{"5,2,7"} << 1 << 1 << 5 << 2 << 7;
    QTest::newRow("same-object-twice") << QStringList{"5,2,7", "5,2,7"} << 0 << 0 << 5 << 2 << 7;
    QTest::newRow("other-object-same-type") << QStringList{"5,2,7", "6,2,7"} << 1 << 0 << 6 << 2 << 7;
    QTest::newRow("same-object-new-type") << QStringList{"5,2,7", "5,2,8"} << 0 << 1 << 5 << 2 << 8;
    // A change of group alone updates the field but emits neither signal, so receivers of these
    // two signals do not learn of it.
    QTest::newRow("group-change-is-silent") << QStringList{"5,2,7", "5,3,7"} << 0 << 0 << 5 << 3 << 7;
    // A negative group is stored as 0, the same value a cleared selection has.
    QTest::newRow("negative-group-is-none") << QStringList{"5,-1,7"} << 1 << 1 << 5 << 0 << 7;
    QTest::newRow("clear-when-none-selected") << QStringList{"-"} << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("clear-after-selection") << QStringList{"5,2,7", "-"} << 1 << 1 << 0 << 0 << 0;
    QTest::newRow("clear-twice") << QStringList{"5,2,7", "-", "-"} << 0 << 0 << 0 << 0 << 0;
    // The type is already 0 at the start, so only the device signal is due.
    QTest::newRow("object-of-type-zero") << QStringList{"9,1,0"} << 1 << 0 << 9 << 1 << 0;
}

void TestCommonData::selection()
{
    QFETCH(QStringList, steps);
    QFETCH(int, devSignals);
    QFETCH(int, typeSignals);

    CommonData data;
    QSignalSpy devSpy(&data, &CommonData::idDevChanged);
    QSignalSpy typeSpy(&data, &CommonData::idDevTypeChanged);
    // Receivers read the fields, so they must already hold the new values.
    QList<int> seenDev;
    connect(&data, &CommonData::idDevChanged, this, [&] { seenDev << data.idDev; });

    for (const QString &step : steps) {
        // Clearing before each step leaves just the last step's signals to count; the earlier
        // steps only prepare the state.
        devSpy.clear();
        typeSpy.clear();
        seenDev.clear();
        if (step == QLatin1String("-")) {
            data.clearCurrentObject();
        } else {
            const QStringList parts = step.split(',');
            data.setCurrentObject(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
        }
    }
    QCOMPARE(devSpy.count(), devSignals);
    QCOMPARE(typeSpy.count(), typeSignals);
    // QTEST compares with the column of that name in the current row, so these three need no
    // QFETCH.
    QTEST(data.idDev, "dev");
    QTEST(data.idDevGroup, "group");
    QTEST(data.idDevType, "type");
    // The slot ran during the emit, so this shows that idDev was already updated by then and that
    // it ran once.
    if (devSignals)
        QCOMPARE(seenDev, QList<int>{data.idDev});
}

void TestCommonData::timeZoneTable()
{
    CommonData data;
    // Apart from -1 for local time, the keys are offsets from UTC in seconds, in steps of one
    // hour. The labels count from Moscow: (28800 - 10800) / 3600 = 5 hours for Irkutsk.
    const QList<int> keys = {-1, 7200, 10800, 14400, 18000, 21600, 25200, 28800, 32400, 36000, 39600, 43200};
    QCOMPARE(data.timeZones.keys(), keys);
    QCOMPARE(data.timeZones.value(-1), QStringLiteral("Местное время"));
    QCOMPARE(data.timeZones.value(7200), QStringLiteral("Калининградское время (МСК -1ч)"));
    QCOMPARE(data.timeZones.value(10800), QStringLiteral("Московское время (МСК)"));
    QCOMPARE(data.timeZones.value(14400), QStringLiteral("Самарское время (МСК +1)"));
    QCOMPARE(data.timeZones.value(28800), QStringLiteral("Иркутское время (МСК +5ч)"));
    QCOMPARE(data.timeZones.value(43200), QStringLiteral("Камчатское время (МСК +9ч)"));
}

// The expected value is the zone minus the local offset: 10800 - 28800 = -18000, and 43200 -
// (-18000) = 61200. Zone -1 gives 0 for any local offset instead of entering the subtraction.
void TestCommonData::timeOffset_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<int>("localOffset");
    QTest::addColumn<int>("expected");

    QTest::newRow("moscow-on-utc+8") << 10800 << 28800 << -18000;
    QTest::newRow("local-on-utc+8") << -1 << 28800 << 0;
    QTest::newRow("local-on-utc-5") << -1 << -18000 << 0;
    QTest::newRow("same-zone") << 10800 << 10800 << 0;
    QTest::newRow("kamchatka-on-utc-5") << 43200 << -18000 << 61200;
    QTest::newRow("kaliningrad-on-utc") << 7200 << 0 << 7200;
}

void TestCommonData::timeOffset()
{
    QFETCH(int, zone);
    QFETCH(int, localOffset);
    QFETCH(int, expected);

    CommonData data;
    // Passing the local offset in keeps the result independent of the time zone of the machine
    // running the test.
    data.setCustomTimeZone(zone, localOffset);
    QCOMPARE(data.customTimeZone, zone);
    QCOMPARE(data.timeOffset, expected);
    // The static function must agree with what the setter stored.
    QCOMPARE(CommonData::timeOffsetFor(zone, localOffset), expected);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCommonData)
#include "tst_commondata.moc"
