/*
 * Checks the statistics messages from stat.pb.h against fixed bytes: what an unset field reads as,
 * which fields a parse insists on, how a oneof settles on one member, and how repeated fields are
 * read and written. Bytes go in through parseWire and come out through wireOf, while two tests
 * reach messages by name through SchemaCheck. Qt Test runs a slot once per row of the _data slot
 * that shares its name. A tag byte in the hex is the field number times eight plus the wire type,
 * so 22 is field 4, length-delimited.
 */
#include <QtTest>

#include "schemacheck.h"
#include "stat.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstStatSchema : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the lookups by message name further down
    // run with the schema registered.
    void initTestCase() { registerWireSchema(); }

    void figureMessagesStartEmpty()
    {
        PBStatGPS gps;
        QCOMPARE(wireOf(gps), QByteArray());
        QCOMPARE(gps.maxspeed(), 0.0f);
        QCOMPARE(gps.ismoving(), false);
        QCOMPARE(gps.tripd(), 0.0);
        // A getter returns the default for an unset field, so a zero value and an absent one look
        // alike there; the has_ calls tell them apart. Reading gpsbox() on an unset field gives a
        // default box and does not create one in gps.
        QVERIFY(!gps.has_maxspeed() && !gps.has_ismoving() && !gps.has_tripd() && !gps.has_gpsbox());
        QCOMPARE(gps.gpsbox().lonmin(), 0.0);
    }

    void explicitDefaultsAreRecorded_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("explicitDefaults");
        QTest::newRow("gps-box") << "PBGPSBox" << true;
        QTest::newRow("gps") << "PBStatGPS" << true;
        QTest::newRow("moto") << "PBStatMoto" << true;
        QTest::newRow("fuel") << "PBStatFuel" << true;
        QTest::newRow("event") << "PBStatEvent" << false;
        QTest::newRow("sensor-ain") << "PBStatSensorAin" << false;
        QTest::newRow("run") << "PBRunStat" << false;
    }
    void explicitDefaultsAreRecorded()
    {
        QFETCH(QString, message);
        QFETCH(bool, explicitDefaults);
        const auto *descriptor = SchemaCheck::find(message);
        QVERIFY(descriptor);
        for (int i = 0; i < descriptor->field_count(); ++i) {
            const auto *field = descriptor->field(i);
            // Message fields and repeated fields cannot declare a default in proto2, so
            // has_default_value() is false for them in every message and would fail the rows that
            // expect true.
            if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE || field->is_repeated())
                continue;
            // A getter returns the same zero whether the schema spells that default out or leaves
            // it out, so the descriptor has to be asked.
            QCOMPARE(field->has_default_value(), explicitDefaults);
        }
    }

    void eventWithRequiredFieldsOnly()
    {
        PBStatEvent event;
        event.set_time(1700000000u);
        event.set_idevent(-505);
        PBStatEvent back;
        QVERIFY(parseWire(back, wireOf(event)));
        QCOMPARE(back.time(), 1700000000u);
        QCOMPARE(back.idevent(), -505);
        QVERIFY(!back.has_name());
        QVERIFY(!back.has_data());
        // The time takes five varint bytes after tag 08. The negative idEvent is sign-extended to
        // 64 bits before encoding, so -505 takes ten bytes after tag 10: the low seven bits are 7,
        // giving 87, then fc, and ff up to the closing 01.
        QCOMPARE(wireOf(back), QByteArray::fromHex("0880e2cfaa06 1087fcffffffffffffff01"));
    }

    void requiredFields_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("parses");
        // A complete event: time 1, idEvent 9.
        const QByteArray event = QByteArray::fromHex("22040801 1009");
        // Fields 1, 2 and 3 with the values 1, 2 and 3. The failing rows below leave one of these
        // out or damage an event inside.
        const QByteArray period = QByteArray::fromHex("0801 1002 1803");
        QTest::newRow("events-complete") << "PBStatEvents" << period + event + event << true;
        // The second event has length 2 and holds just 08 01, its time. The check for required
        // fields descends into repeated messages, so one incomplete event fails the whole parse.
        QTest::newRow("events-second-lacks-idEvent")
            << "PBStatEvents" << period + event + QByteArray::fromHex("22020801") << false;
        QTest::newRow("events-first-lacks-time") << "PBStatEvents" << period + QByteArray::fromHex("22021009") + event << false;
        QTest::newRow("events-without-idDev") << "PBStatEvents" << QByteArray::fromHex("1002 1803") << false;
        QTest::newRow("get-events-without-end") << "PBGetStatEvents" << QByteArray::fromHex("0801 1002") << false;
        // Two rows of length 0 are accepted, which holds only while the row message has no
        // required field of its own.
        QTest::newRow("overall-rows-unchecked") << "PBStatOverall" << period + QByteArray::fromHex("2200 2200") << true;
        QTest::newRow("overall-without-start") << "PBStatOverall" << QByteArray::fromHex("0801 1803") << false;
        QTest::newRow("get-overall-complete") << "PBGetStatOverall" << period << true;
        QTest::newRow("tasks-without-idDev") << "PBStatTasks" << QByteArray::fromHex("1001 1002") << false;
        QTest::newRow("get-tasks-with-idDev") << "PBGetStatTasks" << QByteArray::fromHex("0801") << true;
        QTest::newRow("sensors-nothing-required") << "PBStatSensors" << QByteArray::fromHex("2200") << true;
        QTest::newRow("run-nothing-required") << "PBRunStat" << QByteArray() << true;
    }
    void requiredFields()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, wire);
        QFETCH(bool, parses);
        const auto parsed = SchemaCheck::create(message);
        QVERIFY(parsed);
        // Every wire string in the table is well formed, so a false result here can come only from
        // an absent required field.
        QCOMPARE(parseWire(*parsed, wire), parses);
    }

    void sensorKindKeepsLastMember_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("written");
        // statAin {valueStart 1.0} = 1a 09 09 <double>, statCnt {valueEnd 2.0} = 42 09 11 <double>
        const QByteArray ain = QByteArray::fromHex("1a0909000000000000f03f");
        const QByteArray cnt = QByteArray::fromHex("420911 0000000000000040");
        const QByteArray din = QByteArray::fromHex("22021803");
        // Reading a member of a oneof discards the member read before it. With ain then cnt the
        // ain bytes are gone, and writing gives cnt alone.
        QTest::newRow("ain-then-cnt") << ain + cnt << int(PBStatSensor::kStatCnt) << cnt;
        QTest::newRow("cnt-then-ain") << cnt + ain << int(PBStatSensor::kStatAin) << ain;
        // Field 1 arrives last but is written first, since output follows field numbers and not
        // the order of arrival.
        QTest::newRow("din-between") << ain + din + QByteArray::fromHex("0801") << int(PBStatSensor::kStatDin)
                                     << QByteArray::fromHex("0801") + din;
        QTest::newRow("none") << QByteArray::fromHex("0801") << int(PBStatSensor::STATSENSORTYPE_NOT_SET)
                              << QByteArray::fromHex("0801");
    }
    void sensorKindKeepsLastMember()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, kind);
        QFETCH(QByteArray, written);
        PBStatSensor sensor;
        QVERIFY(parseWire(sensor, wire));
        QCOMPARE(int(sensor.StatSensorType_case()), kind);
        QCOMPARE(sensor.has_statain(), kind == PBStatSensor::kStatAin);
        QCOMPARE(sensor.has_statcnt(), kind == PBStatSensor::kStatCnt);
        QCOMPARE(wireOf(sensor), written);
    }

    void sensorWritesInNumberOrder()
    {
        PBStatSensor sensor;
        sensor.mutable_statcnt()->set_valuestart(0.5);
        sensor.set_earliesttime(5);
        sensor.set_idsensor(1);
        // The setters ran in the order 8, 5, 1 and the bytes come out as 1, 5, 8. The last group
        // is tag 42, length 9, then tag 09 and the double 0.5.
        QCOMPARE(wireOf(sensor), QByteArray::fromHex("0801 2805 4209 09000000000000e03f"));

        PBStatSensor other;
        other.mutable_statdin()->set_switchcount(2);
        // Merging a message whose oneof holds another member replaces the member here, just as
        // setting it would.
        sensor.MergeFrom(other);
        QCOMPARE(int(sensor.StatSensorType_case()), int(PBStatSensor::kStatDin));
        QVERIFY(!sensor.has_statcnt());
        sensor.Clear();
        QCOMPARE(int(sensor.StatSensorType_case()), int(PBStatSensor::STATSENSORTYPE_NOT_SET));
    }

    void repeatedPackedOrNot_data()
    {
        QTest::addColumn<QByteArray>("wire");
        // fuels 1.0 and 2.0 (field 6), sensorsId 7 and 8 (field 10)
        const QByteArray head = QByteArray::fromHex("0801 1009");
        // The same lists in three encodings. Tag 35 is one fixed32 float of field 6 and 32 is a
        // packed block of them; likewise 50 is one varint of field 10 and 52 a packed block.
        QTest::newRow("unpacked") << head + QByteArray::fromHex("350000803f 3500000040 5007 5008");
        QTest::newRow("packed") << head + QByteArray::fromHex("32080000803f00000040 52020708");
        QTest::newRow("mixed") << head + QByteArray::fromHex("32040000803f 3500000040 5007 520108");
    }
    void repeatedPackedOrNot()
    {
        QFETCH(QByteArray, wire);
        PBStatEvent event;
        QVERIFY(parseWire(event, wire));
        QCOMPARE(QList<float>(event.fuels().begin(), event.fuels().end()), QList<float>({1.0f, 2.0f}));
        QCOMPARE(QList<int>(event.sensorsid().begin(), event.sensorsid().end()), QList<int>({7, 8}));
        // A parser accepts packed and unpacked elements for a repeated numeric field, even mixed.
        // Writing follows the schema, which does not mark these fields packed, so all three inputs
        // come out in one form.
        QCOMPARE(wireOf(event),
                 QByteArray::fromHex("0801 1009 350000803f 3500000040 5007 5008"));

        PBStatTasks tasks;
        QVERIFY(parseWire(tasks, QByteArray::fromHex("0801 12020304")));
        QCOMPARE(tasks.time_size(), 2);
        QCOMPARE(wireOf(tasks), QByteArray::fromHex("0801 1003 1004"));
    }

    void wideValuesRoundTrip()
    {
        PBRunStat run;
        // This value needs 37 bits, so a 32-bit field would cut it down to 0x3456789a. The other
        // two try the top of the unsigned 32-bit range and a negative number.
        run.set_idupdate(Q_INT64_C(0x123456789a));
        run.set_timeend(4294967295u);
        run.set_iddev(-1);
        PBRunStat back;
        QVERIFY(parseWire(back, wireOf(run)));
        QCOMPARE(back.idupdate(), Q_INT64_C(0x123456789a));
        QCOMPARE(back.timeend(), 4294967295u);
        QCOMPARE(back.iddev(), -1);
    }
};

QTEST_GUILESS_MAIN(TstStatSchema)
#include "tst_statschema.moc"
