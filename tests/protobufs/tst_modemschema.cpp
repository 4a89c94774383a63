/*
 * Tests the SMS messages between client and server: the three shapes of a list request, the
 * required id of a record, and a full record sent through wireOf and parseWire. Request rows use
 * sentinel values to say which optional fields to set, and the expected bytes prove that unset
 * ones are left out. The parsing rows run against two list types that must accept and reject the
 * same input.
 */
#include <QtTest>

#include "modem.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstModemSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void requestBytes_data()
    {
        QTest::addColumn<int>("subscribe"); // -1: not set
        QTest::addColumn<int>("idDev");     // 0: not set
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("live-log") << 1 << 0 << QByteArray::fromHex("1001 2800");
        QTest::newRow("history") << -1 << 42 << QByteArray::fromHex("2800 302a");
        QTest::newRow("end-of-subscription") << 0 << 0 << QByteArray::fromHex("1000");
    }
    void requestBytes()
    {
        QFETCH(int, subscribe);
        QFETCH(int, idDev);
        QFETCH(QByteArray, wire);
        PBGetSMSList request;
        // Three states are needed: -1 leaves the field out, while 0 writes an explicit false as 10
        // 00.
        if (subscribe >= 0)
            request.set_subscribe(subscribe == 1);
        // The update number is sent as an explicit zero (28 00) except when ending a subscription,
        // where the request is only 10 00.
        if (subscribe != 0)
            request.set_idupdate(0);
        if (idDev != 0)
            request.set_iddev(idDev);
        QCOMPARE(wireOf(request), wire);

        PBGetSMSList back;
        QVERIFY(parseWire(back, wire));
        QCOMPARE(back.has_subscribe(), subscribe >= 0);
        // Both -1 and 0 read back as false; the has_subscribe check above separates them.
        QCOMPARE(back.subscribe(), subscribe == 1);
        QCOMPARE(back.has_iddev(), idDev != 0);
    }

    // A record without an id makes the whole list fail, wherever it stands. For rows that don't
    // parse, count is just a filler and isn't compared.
    void listParse_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("count");
        QTest::newRow("empty-payload") << QByteArray() << true << 0;
        QTest::newRow("two-records") << QByteArray::fromHex("0a020801 0a050802 1a0178") << true << 2;
        QTest::newRow("id-zero-is-present") << QByteArray::fromHex("0a020800") << true << 1;
        QTest::newRow("second-lacks-id") << QByteArray::fromHex("0a020801 0a031a0178") << false << 0;
        QTest::newRow("first-lacks-id") << QByteArray::fromHex("0a00 0a020802") << false << 0;
        // The record announces 5 bytes but only 4 follow.
        QTest::newRow("truncated") << QByteArray::fromHex("0a050802 1a01") << false << 0;
    }
    void listParse()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, parses);
        QFETCH(int, count);
        PBSMSList list;
        QCOMPARE(parseWire(list, wire), parses);
        if (parses)
            QCOMPARE(list.sms_size(), count);
        // The list the client never sends has the same rule.
        PBSetSMSList stored;
        QCOMPARE(parseWire(stored, wire), parses);
    }

    void recordRoundTrip()
    {
        PBSMS sms;
        sms.set_id(3);
        sms.set_message(QStringLiteral("Двигатель заблокирован").toStdString());
        // An explicit false must survive as present, in contrast to isBinary, which is never set
        // and reads false only by default.
        sms.set_isincoming(false);
        // The largest uint32 shows that the time isn't squeezed through a signed type;
        // deliveryStatus covers the negative side.
        sms.set_time(4294967295u);
        sms.set_deliverystatus(-1);
        sms.set_iddev(17);
        sms.set_idgprs(5);
        sms.set_payload("0x01");
        PBSMS back;
        QVERIFY(parseWire(back, wireOf(sms)));
        QCOMPARE(back.id(), 3);
        QCOMPARE(QString::fromStdString(back.message()), QStringLiteral("Двигатель заблокирован"));
        QVERIFY(back.has_isincoming());
        QCOMPARE(back.time(), 4294967295u);
        QCOMPARE(back.deliverystatus(), -1);
        QCOMPARE(back.iddev(), 17);
        QCOMPARE(back.idgprs(), 5);
        QVERIFY(!back.has_phone());
        QVERIFY(!back.has_isbinary());
        QCOMPARE(back.isbinary(), false);
    }
};

QTEST_GUILESS_MAIN(TstModemSchema)
#include "tst_modemschema.moc"
