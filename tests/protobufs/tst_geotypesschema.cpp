/*
 * Checks how PBGPSPoint is read from and written to protobuf bytes: defaults, presence flags,
 * event types, the required time and the size of negative integers. Hand-written hex goes in
 * through parseWire, the generated accessors are compared, and wireOf turns a message back into
 * bytes for an exact match. QtTest calls initTestCase once before the tests, so registerWireSchema
 * runs ahead of the parsing, and it feeds the rows of a _data slot to the slot named without that
 * suffix.
 */
#include <QtTest>

#include <google/protobuf/unknown_field_set.h>

#include "geotypes.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstGeotypesSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void pointWithOnlyTimeReadsDefaults()
    {
        PBGPSPoint point;
        // 08 01 is field 1 as a varint holding 1. A getter on an unset field returns the default,
        // so only the has_ checks further down tell an absent field from a sent zero.
        QVERIFY(parseWire(point, QByteArray::fromHex("0801")));
        QCOMPARE(point.time(), 1u);
        QCOMPARE(point.lon(), 0.0);
        QCOMPARE(point.speed(), 0.0f);
        QCOMPARE(point.sat(), 0);
        QCOMPARE(int(point.eventtype()), int(ETNone));
        QCOMPARE(QByteArray::fromStdString(point.gps()), QByteArray());
        QCOMPARE(point.tripd(), 0.0);
        QVERIFY(!point.has_lon() && !point.has_lat() && !point.has_speed() && !point.has_sat());
        QVERIFY(!point.has_curs() && !point.has_alt() && !point.has_eventtype() && !point.has_trip());
        QVERIFY(!point.has_gps() && !point.has_data() && !point.has_tripd());
    }

    void eventTypeOnWire_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("eventType");
        QTest::addColumn<QByteArray>("written");
        // Every row: time 1, the event type, tripD 1.0.
        const QByteArray tripD = QByteArray::fromHex("61000000000000f03f");
        // Tag 0x40 is field 8 as a varint. A sent zero equals the default, yet it counts as
        // present and is written back.
        QTest::newRow("explicit-none") << QByteArray::fromHex("0801 4000") + tripD << true << int(ETNone)
                                       << QByteArray::fromHex("0801 4000") + tripD;
        // f8 03 decodes to 0x78 + (3 << 7) = 504; in the same way 87 07 gives 903.
        QTest::newRow("speeding-start") << QByteArray::fromHex("0801 40f803") + tripD << true << int(ETSpeedingSt)
                                        << QByteArray::fromHex("0801 40f803") + tripD;
        QTest::newRow("speeding-end") << QByteArray::fromHex("0801 40f903") + tripD << true << int(ETSpeedingEnd)
                                      << QByteArray::fromHex("0801 40f903") + tripD;
        QTest::newRow("park") << QByteArray::fromHex("0801 408707") + tripD << true << int(ETPark)
                              << QByteArray::fromHex("0801 408707") + tripD;
        QTest::newRow("move") << QByteArray::fromHex("0801 408807") + tripD << true << int(ETMove)
                              << QByteArray::fromHex("0801 408807") + tripD;
        // Unlisted numbers are kept and go out again after the last known field.
        QTest::newRow("unlisted-100") << QByteArray::fromHex("0801 4064") + tripD << false << int(ETNone)
                                      << QByteArray::fromHex("0801") + tripD + QByteArray::fromHex("4064");
        QTest::newRow("fuel-fill-code-906") << QByteArray::fromHex("0801 408a07") + tripD << false << int(ETNone)
                                            << QByteArray::fromHex("0801") + tripD + QByteArray::fromHex("408a07");
        QTest::newRow("negative") << QByteArray::fromHex("0801 40ffffffffffffffffff01") + tripD << false << int(ETNone)
                                  << QByteArray::fromHex("0801") + tripD + QByteArray::fromHex("40ffffffffffffffffff01");
    }
    void eventTypeOnWire()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, present);
        QFETCH(int, eventType);
        QFETCH(QByteArray, written);
        PBGPSPoint point;
        QVERIFY(parseWire(point, wire));
        QCOMPARE(point.has_eventtype(), present);
        QCOMPARE(int(point.eventtype()), eventType);
        // A number the enum doesn't list goes to the unknown fields instead of eventType, so the
        // flag stays false, the getter falls back to ETNone and one unknown field is counted.
        QCOMPARE(point.unknown_fields().field_count(), present ? 0 : 1);
        QCOMPARE(point.tripd(), 1.0);
        QCOMPARE(wireOf(point), written);
    }

    void pointWithoutTimeFails_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("position-only") << QByteArray::fromHex("110000000000805a40 190000000000004a40");
        // 0xff has its continuation bit set and no byte follows, so the varint never ends. The
        // rows above are well formed but lack the required field 1.
        QTest::newRow("time-truncated") << QByteArray::fromHex("08ff");
    }
    void pointWithoutTimeFails()
    {
        QFETCH(QByteArray, wire);
        PBGPSPoint point;
        QVERIFY(!parseWire(point, wire));
    }

    void negativeIntegersTakeTenBytes()
    {
        PBGPSPoint point;
        point.set_time(1);
        point.set_sat(-1);
        point.set_curs(-2);
        point.set_alt(-3);
        // Time takes 2 bytes. A negative int32 is sign-extended to 64 bits, giving ten varint
        // bytes plus one tag byte, so the total is 35.
        QCOMPARE(int(point.ByteSizeLong()), 2 + 3 * 11);
        PBGPSPoint back;
        QVERIFY(parseWire(back, wireOf(point)));
        QCOMPARE(back.sat(), -1);
        QCOMPARE(back.curs(), -2);
        QCOMPARE(back.alt(), -3);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TstGeotypesSchema)
#include "tst_geotypesschema.moc"
