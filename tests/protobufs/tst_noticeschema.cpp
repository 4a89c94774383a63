/*
 * Checks the notice messages: a record with extreme values and non-Latin text, lifetime and
 * withdrawal flags, the bytes of a subscription request, and how lists react to damaged input. A
 * notice has no required field, so an empty one is valid and meaning rests on which optional
 * fields are present. Where bytes are compared after a parse, the inputs keep their fields in
 * ascending number order, the order in which wireOf returns them.
 */
#include <QtTest>

#include "notice.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstNoticeSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void everyFieldRoundTrips()
    {
        PBNotice notice;
        notice.set_id(101);
        notice.set_channel("geozones.entry");
        notice.set_channeltag(-3);
        // Both time fields get values above 2147483647, which would turn negative in a signed
        // 32-bit field.
        notice.set_time(4294967295u);
        notice.set_type(3);
        notice.set_title(QStringLiteral("Въезд в геозону").toStdString());
        notice.set_message(QStringLiteral("Объект «Газель» въехал").toStdString());
        notice.set_senderdata(R"({"name":"Сервер","idEvent":"500","lon":"104.3","lat":"52.2","important":false})");
        notice.set_receiverdata(R"({"idDev":17})");
        notice.set_ttl(3600);
        notice.set_timeremoved(4000000000u);
        notice.set_idupdate(2147483647);

        PBNotice back;
        QVERIFY(parseWire(back, wireOf(notice)));
        QCOMPARE(back.id(), 101);
        QCOMPARE(QString::fromStdString(back.channel()), QStringLiteral("geozones.entry"));
        QCOMPARE(back.channeltag(), -3);
        QCOMPARE(back.time(), 4294967295u);
        QCOMPARE(back.type(), 3);
        QCOMPARE(QString::fromStdString(back.title()), QStringLiteral("Въезд в геозону"));
        QCOMPARE(QString::fromStdString(back.message()), QStringLiteral("Объект «Газель» въехал"));
        QCOMPARE(QString::fromStdString(back.senderdata()), QString::fromStdString(notice.senderdata()));
        QCOMPARE(QString::fromStdString(back.receiverdata()), QStringLiteral(R"({"idDev":17})"));
        QCOMPARE(back.ttl(), 3600);
        QCOMPARE(back.timeremoved(), 4000000000u);
        QCOMPARE(back.idupdate(), 2147483647);
        // Comparing the bytes as well catches presence flags or values that differ without showing
        // in the getters above.
        QCOMPARE(wireOf(back), wireOf(notice));
    }

    // Looks the field up by number through the descriptor, so a rename in the schema fails here
    // even though the wire bytes and the lower-case C++ accessors would stay the same.
    void lifetimeKeepsItsUpperCaseName()
    {
        // The field name is the key of the notice's JSON form.
        const auto *field = PBNotice::descriptor()->FindFieldByNumber(10);
        QVERIFY(field);
        QCOMPARE(QString::fromStdString(field->name()), QStringLiteral("TTL"));
    }

    // A notice counts as withdrawn when timeRemoved is present, even with value 0; in the same way
    // a lifetime of 0 differs from no lifetime. Tag 0x50 is field 10 (ttl), 0x58 is field 11
    // (timeRemoved) and 0x60 is field 12 (idUpdate).
    void withdrawalAndLifetime_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("withdrawn");
        QTest::addColumn<uint>("timeRemoved");
        QTest::addColumn<bool>("hasTtl");
        QTest::addColumn<int>("ttl");
        // id 5, channel "a", then the fields of the row, then idUpdate 9.
        QTest::newRow("plain-notice") << QByteArray::fromHex("0805 120161 6009") << false << 0u << false << 0;
        QTest::newRow("lifetime-zero") << QByteArray::fromHex("0805 120161 5000 6009") << false << 0u << true << 0;
        // 90 1c decodes to 16 + (28 << 7) = 3600.
        QTest::newRow("lifetime-hour") << QByteArray::fromHex("0805 120161 50901c 6009") << false << 0u << true << 3600;
        QTest::newRow("withdrawn-at-zero") << QByteArray::fromHex("0805 120161 5800 6009") << true << 0u << false << 0;
        QTest::newRow("withdrawn-late")
            << QByteArray::fromHex("0805 120161 58ffffffff0f 6009") << true << 4294967295u << false << 0;
        // A lifetime of -1 takes ten bytes and is kept as it is; it doesn't affect the withdrawal
        // fields.
        QTest::newRow("negative-lifetime-withdrawn")
            << QByteArray::fromHex("0805 120161 50ffffffffffffffffff01 5801 6009") << true << 1u << true << -1;
    }
    void withdrawalAndLifetime()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, withdrawn);
        QFETCH(uint, timeRemoved);
        QFETCH(bool, hasTtl);
        QFETCH(int, ttl);
        PBNotice notice;
        QVERIFY(parseWire(notice, wire));
        QCOMPARE(notice.id(), 5);
        QCOMPARE(notice.has_timeremoved(), withdrawn);
        QCOMPARE(notice.timeremoved(), timeRemoved);
        QCOMPARE(notice.has_ttl(), hasTtl);
        QCOMPARE(notice.ttl(), ttl);
        QCOMPARE(notice.idupdate(), 9);
        // Zeros sent explicitly must be written again, otherwise the rows with 50 00 or 58 00
        // would come out shorter.
        QCOMPARE(wireOf(notice), wire);
    }

    void subscriptionRequestBytes()
    {
        PBGetNoticeList request;
        for (const char *pattern : {"geozones.*", "offline.*"}) {
            auto *channel = request.add_channels();
            channel->set_name(pattern);
            // The zero is set on purpose: it puts 18 00 into the channel entry, which an unset
            // field would not.
            channel->set_idupdate(0);
        }
        request.set_subscribe(true);
        // The first entry is 2 + 10 + 2 = 14 bytes (0e) and the second, with its 9-character
        // pattern, is 13 (0d). The closing 18 01 is the request's own field 3, not part of a
        // channel.
        QCOMPARE(wireOf(request),
                 QByteArray::fromHex("0a0e 0a0a") + "geozones.*" + QByteArray::fromHex("1800")
                     + QByteArray::fromHex("0a0d 0a09") + "offline.*" + QByteArray::fromHex("1800")
                     + QByteArray::fromHex("1801"));
        QVERIFY(!request.has_idupdate());
    }

    void listsParse_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QByteArray() << true << 0;
        QTest::newRow("notice-and-withdrawal") << QByteArray::fromHex("0a020805 0a040806 5801") << true << 2;
        QTest::newRow("empty-notice") << QByteArray::fromHex("0a00") << true << 1;
        QTest::newRow("truncated") << QByteArray::fromHex("0a040806") << false << 0;
        // Tag 0x0d is field 1 as a 32-bit value, while the list expects a length-delimited one.
        // The four bytes are skipped as an unknown field, so parsing succeeds with no notices.
        QTest::newRow("wrong-wire-type") << QByteArray::fromHex("0d01020304") << true << 0;
        // All five bytes have the continuation bit set, so not even the first tag is complete.
        QTest::newRow("garbage") << QByteArray::fromHex("ffffffffff") << false << 0;
    }
    void listsParse()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, parses);
        QFETCH(int, count);
        PBNoticeList list;
        QCOMPARE(parseWire(list, wire), parses);
        if (parses)
            QCOMPARE(list.notices_size(), count);
    }

    void channelListCarriesDescriptions()
    {
        PBNoticeChannelList list;
        // The entry length 0x0d is 13: 7 bytes for the name field, 2 for the description's tag and
        // length, and 4 for two Cyrillic letters in UTF-8.
        QVERIFY(parseWire(list, QByteArray::fromHex("0a0d 0a056f766c6578 2a04") + QStringLiteral("Си").toUtf8()));
        QCOMPARE(list.channels_size(), 1);
        QCOMPARE(QString::fromStdString(list.channels(0).name()), QStringLiteral("ovlex"));
        QCOMPARE(QString::fromStdString(list.channels(0).description()), QStringLiteral("Си"));
        QVERIFY(!list.channels(0).has_idupdate());
    }
};

QTEST_GUILESS_MAIN(TstNoticeSchema)
#include "tst_noticeschema.moc"
