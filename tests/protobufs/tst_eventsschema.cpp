/*
 * Checks the event request and the event reply at the level of bytes, defaults and required
 * fields. The request is tested for what an untouched one reads and for the exact bytes of a
 * filled one. For the reply, one table leaves out required fields deep in the tree, and another
 * shows which parts may be absent or empty.
 */
#include <QtTest>

#include "events.pb.h"
#include "schemacheck.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstEventsSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    // An untouched request reads 3 and false but sends no bytes, so a receiver takes both values
    // from the defaults in its own schema.
    void requestDefaults()
    {
        PBGetEvents request;
        QCOMPARE(request.datasets(), 3);
        QCOMPARE(request.astree(), false);
        QVERIFY(!request.has_datasets());
        QVERIFY(!request.has_astree());
        QCOMPARE(wireOf(request), QByteArray());
        QVERIFY(!request.IsInitialized());
    }

    void clientRequestBytes()
    {
        PBGetEvents request;
        request.set_iddev(17);
        request.set_timestart(1700000000u);
        request.set_timeend(1700086400u);
        // The two named sets make up 3, so the mask is 3 + 4 + 16 + 32 = 55, which appears below
        // as 37 after the tag 20.
        request.set_datasets(ESGPS | ESSensors | 4 | 16 | 32);
        request.set_astree(true);
        QCOMPARE(wireOf(request), QByteArray::fromHex("0811 1080e2cfaa06 188085d5aa06 2037 2801"));
    }

    void missingRequiredFieldFailsWholeMessage_data()
    {
        QTest::addColumn<QString>("outer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("field");
        QTest::newRow("request-object") << "PBGetEvents" << "" << "idDev";
        QTest::newRow("request-period-end") << "PBGetEvents" << "" << "timeEnd";
        QTest::newRow("track-point-time") << "PBEvents" << "gpsTrack/points" << "time";
        // endPoint may be left out, as the empty-slice row further down shows, but once present it
        // must carry its time.
        QTest::newRow("slice-end-point-time") << "PBEvents" << "gpsTrack/slices/endPoint" << "time";
        QTest::newRow("sensor-id") << "PBEvents" << "sensors" << "id";
        QTest::newRow("sensor-sample-time") << "PBEvents" << "sensors/data" << "time";
        QTest::newRow("sensor-config-name") << "PBEvents" << "sensors/config" << "name";
        QTest::newRow("event-code-time") << "PBEvents" << "eventCodes/codes" << "time";
        QTest::newRow("event-code-code") << "PBEvents" << "eventCodes/codes" << "code";
        QTest::newRow("geozone-visit-entry-time") << "PBEvents" << "geoEvents/events/pointIn" << "time";
    }
    void missingRequiredFieldFailsWholeMessage()
    {
        QFETCH(QString, outer);
        QFETCH(QString, path);
        QFETCH(QString, field);
        SchemaCheck::verifyMissingFails(outer, path, field);
    }

    // Separates parts that are absent or empty, which are fine, from a part that is present but
    // incomplete.
    void partsWithoutRequiredFields_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("parses");
        // idDev 1, then the part of the row.
        QTest::newRow("no-track") << QByteArray::fromHex("0801") << true;
        // 3a04 is field 7 with four bytes: two entries of zero length, 0a00 each.
        QTest::newRow("empty-event-types") << QByteArray::fromHex("0801 3a04 0a00 0a00") << true;
        QTest::newRow("empty-track") << QByteArray::fromHex("0801 2200") << true;
        // The point has fields 5 and 6 but no time, and that one gap two levels down rejects the
        // whole reply.
        QTest::newRow("track-point-without-time") << QByteArray::fromHex("0801 2206 0a04 28053003") << false;
        QTest::newRow("empty-slice") << QByteArray::fromHex("0801 2202 1200") << true;
    }
    void partsWithoutRequiredFields()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, parses);
        PBEvents events;
        QCOMPARE(parseWire(events, wire), parses);
    }

    // With no required field and nothing set, the message is zero bytes long, and zero bytes parse
    // back into an equally empty one.
    void emptyEventTypeWritesNothing()
    {
        PBEventType type;
        QCOMPARE(wireOf(type), QByteArray());
        PBEventType back;
        QVERIFY(parseWire(back, QByteArray()));
        QVERIFY(!back.has_id() && !back.has_name() && !back.has_type() && !back.has_isalarm());
    }
};

QTEST_GUILESS_MAIN(TstEventsSchema)
#include "tst_eventsschema.moc"
