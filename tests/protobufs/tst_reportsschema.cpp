/*
 * Verifies the report messages: job requests with duty periods and id lists, templates, result
 * tables and progress. Requests and results are built or parsed, then compared by value and often
 * by exact bytes. Cells of a result table travel as strings with the type given once per column,
 * so numeric range is tested on the text. Several tests depend on presence, because an absent
 * field, an absent submessage and an explicit zero all read alike.
 */
#include <QtTest>

#include <google/protobuf/unknown_field_set.h>

#include "reports.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstReportsSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    // With no field set, the request takes zero bytes, and parsing zero bytes succeeds because
    // nothing in it is required.
    void abortRequestIsEmpty()
    {
        PBGetDeviceReportList abort;
        QCOMPARE(wireOf(abort), QByteArray());
        QCOMPARE(int(abort.ByteSizeLong()), 0);
        PBGetDeviceReportList back;
        QVERIFY(parseWire(back, QByteArray()));
        QVERIFY(!back.has_name() && !back.has_script() && !back.has_subscribeprogress());
        QCOMPARE(back.dutylist_size(), 0);
    }

    // Times are seconds within a UTC day: 57600 is 16:00 UTC, which is midnight at UTC+8, and
    // 86400 is a full day. The u suffixes match the uint columns, as QtTest requires.
    void dutyBytes_data()
    {
        QTest::addColumn<uint>("time");
        QTest::addColumn<uint>("duration");
        QTest::addColumn<QByteArray>("wire");
        // 80 c2 03 decodes to (66 << 7) + (3 << 14) = 57600.
        QTest::newRow("whole-day-at-utc+8") << 57600u << 86400u << QByteArray::fromHex("1080c203 1880a305");
        QTest::newRow("shift-at-utc-midnight") << 0u << 28800u << QByteArray::fromHex("1000 1880e101");
        QTest::newRow("last-second-of-day") << 86399u << 1u << QByteArray::fromHex("10ffa205 1801");
    }
    void dutyBytes()
    {
        QFETCH(uint, time);
        QFETCH(uint, duration);
        QFETCH(QByteArray, wire);
        PBDuty duty;
        // Setting a zero time still marks it as present, so the shift at midnight writes 10 00.
        duty.set_time(time);
        duty.set_duration(duration);
        QCOMPARE(wireOf(duty), wire);

        // Inside a job request the duty is field 7, and its id stays absent.
        PBGetDeviceReportList request;
        request.add_dutylist()->CopyFrom(duty);
        // Tag 0x3a is field 7, length-delimited. Writing the length as a single char works for
        // sizes below 128; these duties take 6 or 8 bytes.
        QCOMPARE(wireOf(request), QByteArray::fromHex("3a") + char(wire.size()) + wire);
        PBGetDeviceReportList back;
        QVERIFY(parseWire(back, wireOf(request)));
        QCOMPARE(back.dutylist(0).time(), time);
        QCOMPARE(back.dutylist(0).duration(), duration);
        QVERIFY(back.dutylist(0).has_time());
        QVERIFY(!back.dutylist(0).has_id());
    }

    void largeUnsignedValuesRoundTrip()
    {
        PBReportTemplate tmpl;
        tmpl.set_version(4294967295u);
        tmpl.set_id(-5);
        // The uint32 maximum needs five varint bytes, while the negative id is sign-extended and
        // needs ten. Output goes by field number, so version (4) precedes id (7) in any order of
        // setting.
        QCOMPARE(wireOf(tmpl), QByteArray::fromHex("20ffffffff0f 38fbffffffffffffffff01"));

        PBDeviceReportList result;
        result.set_timestart(4294967295u);
        result.set_timeend(2147483648u);
        // Objects returned by the add_ calls belong to their parent message, so they must not be
        // deleted and live as long as result does.
        auto *table = result.add_reports()->add_tables();
        auto *field = table->add_fields();
        field->set_name("mileage");
        field->set_type(RFTUInt64);
        table->add_rows()->add_values("18446744073709551615");

        PBDeviceReportList back;
        QVERIFY(parseWire(back, wireOf(result)));
        QCOMPARE(back.timestart(), 4294967295u);
        QCOMPARE(back.timeend(), 2147483648u);
        const auto &cells = back.reports(0).tables(0);
        QCOMPARE(int(cells.fields(0).type()), int(RFTUInt64));
        bool ok = false;
        // The cell holds 2^64 - 1 as decimal text. toULongLong returns 0 on failure, and ok
        // confirms a real conversion.
        QCOMPARE(QString::fromStdString(cells.rows(0).values(0)).toULongLong(&ok),
                 std::numeric_limits<quint64>::max());
        QVERIFY(ok);
    }

    // Listed values run to at least 9 (RFTUInt64); 10 and -1 aren't listed and end up in the
    // unknown fields. The getter then gives RFTString, the same as for an absent type, so presence
    // and the unknown count tell the cases apart.
    void columnType_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("unknownCount");
        QTest::newRow("absent-reads-text") << QByteArray::fromHex("0a0161") << false << int(RFTString) << 0;
        QTest::newRow("explicit-text") << QByteArray::fromHex("0a0161 1000") << true << int(RFTString) << 0;
        QTest::newRow("uint64") << QByteArray::fromHex("0a0161 1009") << true << int(RFTUInt64) << 0;
        QTest::newRow("unlisted-10") << QByteArray::fromHex("0a0161 100a") << false << int(RFTString) << 1;
        QTest::newRow("negative") << QByteArray::fromHex("0a0161 10ffffffffffffffffff01") << false << int(RFTString) << 1;
    }
    void columnType()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, present);
        QFETCH(int, type);
        QFETCH(int, unknownCount);
        PBReportTableField field;
        QVERIFY(parseWire(field, wire));
        QCOMPARE(field.has_type(), present);
        QCOMPARE(int(field.type()), type);
        QCOMPARE(field.unknown_fields().field_count(), unknownCount);
        // Holds for unlisted types too, since type is the last field here and unknown fields
        // follow the known ones.
        QCOMPARE(wireOf(field), wire);
    }

    // Fields 2 and 11 each accept single entries (tags 0x10 and 0x58), packed blocks (0x12 and
    // 0x5a) or both together; values keep their order and are always written unpacked.
    void repeatedIdsPackedOrNot_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("unpacked") << QByteArray::fromHex("1001 1002 5803 5804");
        QTest::newRow("packed") << QByteArray::fromHex("12020102 5a020304");
        QTest::newRow("mixed") << QByteArray::fromHex("1001 120102 5a0103 5804");
    }
    void repeatedIdsPackedOrNot()
    {
        QFETCH(QByteArray, wire);
        PBGetDeviceReportList request;
        QVERIFY(parseWire(request, wire));
        QCOMPARE(QList<int>(request.iddevlist().begin(), request.iddevlist().end()), QList<int>({1, 2}));
        QCOMPARE(QList<int>(request.idgeolist().begin(), request.idgeolist().end()), QList<int>({3, 4}));
        QCOMPARE(wireOf(request), QByteArray::fromHex("1001 1002 5803 5804"));
    }

    void progressParts_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("hasProgress");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("reports");
        QTest::newRow("progress-only") << QByteArray::fromHex("2204 0803 1004") << true << 3 << 4 << 0;
        QTest::newRow("result-only") << QByteArray::fromHex("1a03 0a0178") << false << 0 << 0 << 1;
        // A submessage of length zero is still present, so has_progress is true although both
        // numbers read 0.
        QTest::newRow("empty-progress") << QByteArray::fromHex("2200") << true << 0 << 0 << 0;
    }
    void progressParts()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, hasProgress);
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(int, reports);
        PBDeviceReportList list;
        QVERIFY(parseWire(list, wire));
        QCOMPARE(list.has_progress(), hasProgress);
        // Without a progress part this reads the default instance, which gives 0 and needs no null
        // check.
        QCOMPARE(list.progress().current(), current);
        QCOMPARE(list.progress().total(), total);
        QCOMPARE(list.reports_size(), reports);
    }
};

QTEST_GUILESS_MAIN(TstReportsSchema)
#include "tst_reportsschema.moc"
