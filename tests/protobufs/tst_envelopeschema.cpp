/*
 * Fixes the behaviour of the packet envelope and the login messages by parsing and serialising
 * short byte strings written as hex. The packet tests cover which type values the enum accepts,
 * what becomes of a type outside it, and how an error is told from no error. The auth tests cover
 * declared defaults, required fields and broken input. Much turns on presence: a getter returns a
 * value even for an absent field, so the has_ methods and the parse result carry the real answer.
 */
#include <QtTest>

#include <google/protobuf/unknown_field_set.h>

#include "auth.pb.h"
#include "packet.pb.h"
#include "wireschema.h"

namespace {
// Takes the length from the string, so a zero byte inside a serialised message does not cut the
// copy short.
QByteArray bytesOf(const std::string &s) { return QByteArray(s.data(), int(s.size())); }
}

class TstEnvelopeSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    // Probes the edges of the value blocks and numbers just outside them, where a wrongly placed
    // entry would show.
    void packetTypeRange_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("negative") << -1 << false;
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("last-of-first-block") << 73 << true;
        QTest::newRow("gap-after-73") << 74 << false;
        QTest::newRow("gap-before-90") << 89 << false;
        QTest::newRow("app-update") << 90 << true;
        QTest::newRow("gap-after-90") << 91 << false;
        QTest::newRow("first-server-block") << 99 << true;
        QTest::newRow("last-server-block") << 103 << true;
        QTest::newRow("gap-after-103") << 104 << false;
        QTest::newRow("first-file-block") << 150 << true;
        QTest::newRow("events-tree") << 160 << true;
        QTest::newRow("gap-after-160") << 161 << false;
        QTest::newRow("ping") << 254 << true;
        QTest::newRow("pong") << 255 << true;
        QTest::newRow("past-pong") << 256 << false;
    }
    void packetTypeRange()
    {
        QFETCH(int, value);
        QFETCH(bool, valid);
        QCOMPARE(PacketTypes_IsValid(value), valid);
    }

    // Catches holes that the edge rows miss: unbroken blocks of 0 to 73, 90, 99 to 103, 150 to 160
    // and 254 to 255 give 74 + 1 + 5 + 11 + 2 = 93 values.
    void packetTypeCount()
    {
        QCOMPARE(PacketTypes_descriptor()->value_count(), 93);
        QCOMPARE(PacketErrorTypes_descriptor()->value_count(), 4);
    }

    void pingBytes()
    {
        PBPacket ping;
        ping.set_uid(5);
        ping.set_type(PTPing);
        // 254 needs more than the seven bits of one varint byte: fe holds 126 plus the
        // continuation bit, and 01 adds 128.
        QCOMPARE(bytesOf(ping.SerializeAsString()), QByteArray::fromHex("0805 18fe01"));
        QVERIFY(!ping.has_data());
    }

    // An enum value that is not in the table goes to the unknown fields and leaves type unset. As
    // type is required, the parse returns false, yet uid and data were read and stay available.
    // The partial serialiser is used at the end because the message still lacks type.
    void unlistedTypeGoesToUnknownFields()
    {
        // uid 7, type 74 (not in the table), data "ab"
        const QByteArray wire = QByteArray::fromHex("0807 184a 22026162");
        PBPacket packet;
        QVERIFY(!packet.ParseFromArray(wire.constData(), wire.size()));
        QVERIFY(!packet.has_type());
        QCOMPARE(int(packet.type()), int(PTEmpty));
        QCOMPARE(packet.uid(), 7);
        QCOMPARE(bytesOf(packet.data()), QByteArray("ab"));
        QCOMPARE(packet.unknown_fields().field_count(), 1);
        QCOMPARE(int(packet.unknown_fields().field(0).varint()), 74);
        // Known fields first, in number order, then the kept unknown field.
        QCOMPARE(bytesOf(packet.SerializePartialAsString()), QByteArray::fromHex("0807 22026162 184a"));
    }

    // errorCode reads 0 in all three rows, so its value cannot separate success from an error with
    // code zero; presence can. 2800 is a code of 0 that was really sent, and 32017a is the text
    // "z" with no code.
    void errorPresenceDecides_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("hasErrorCode");
        QTest::addColumn<bool>("hasErrorString");
        QTest::newRow("no-error") << QByteArray::fromHex("0801 1802") << false << false;
        QTest::newRow("error-code-zero") << QByteArray::fromHex("0801 1802 2800") << true << false;
        QTest::newRow("only-error-string") << QByteArray::fromHex("0801 1802 32017a") << false << true;
    }
    void errorPresenceDecides()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, hasErrorCode);
        QFETCH(bool, hasErrorString);
        PBPacket packet;
        QVERIFY(packet.ParseFromArray(wire.constData(), wire.size()));
        QCOMPARE(packet.has_errorcode(), hasErrorCode);
        QCOMPARE(packet.has_errorstring(), hasErrorString);
        QCOMPARE(packet.errorcode(), 0);
    }

    // A type alone makes a packet that parses. uid reads 0 both when absent and when sent as 0, so
    // has_uid() has to be asked.
    void packetWithoutUidReadsZero()
    {
        const QByteArray wire = QByteArray::fromHex("18fe01");
        PBPacket packet;
        QVERIFY(packet.ParseFromArray(wire.constData(), wire.size()));
        QVERIFY(!packet.has_uid());
        QCOMPARE(packet.uid(), 0);
        QCOMPARE(int(packet.type()), int(PTPing));
    }

    // Declared defaults come from the getters and are not sent: api reads 1 and database S1 while
    // the serialised form is empty. IsInitialized() is false, so plausible getter values do not
    // mean that the request is ready to send.
    void getAuthDefaults()
    {
        PBGetAuth auth;
        QCOMPARE(auth.api(), 1u);
        QCOMPARE(QString::fromStdString(auth.database()), QStringLiteral("S1"));
        QCOMPARE(auth.timezone(), 0);
        QVERIFY(!auth.has_api());
        QVERIFY(!auth.has_database());
        QVERIFY(auth.SerializePartialAsString().empty());
        QVERIFY(!auth.IsInitialized());
    }

    void getAuthCarriesWhatTheClientSets()
    {
        PBGetAuth auth;
        // Set to its default value, api is still written and arrives as present.
        auth.set_api(1);
        auth.set_database("S2");
        auth.set_hash("0123456789abcdef0123456789abcdef");
        auth.set_timezone(10800);
        const std::string wire = auth.SerializeAsString();
        PBGetAuth back;
        QVERIFY(back.ParseFromString(wire));
        QVERIFY(back.has_api());
        QCOMPARE(QString::fromStdString(back.database()), QStringLiteral("S2"));
        QCOMPARE(back.timezone(), 10800);
        QVERIFY(!back.has_clientkey());
    }

    void authParse_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("idUser");
        QTest::newRow("missing-idUser") << QByteArray::fromHex("1005 1807") << false << 0;
        // A negative int32 is sign-extended to 64 bits before it is written, so -1 takes ten
        // varint bytes: nine ff and a final 01.
        QTest::newRow("refused") << QByteArray::fromHex("08ffffffffffffffffff01") << true << -1;
        QTest::newRow("accepted-with-key")
            << QByteArray::fromHex("082a 1005 2a036b6579") << true << 42;
        // Both bytes carry the continuation bit, so the first tag never ends.
        QTest::newRow("garbage") << QByteArray::fromHex("ffff") << false << 0;
        // idUser 42 is complete, but field 5 then claims five bytes and none follow.
        QTest::newRow("truncated") << QByteArray::fromHex("082a 2a05") << false << 42;
    }
    void authParse()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, parses);
        QFETCH(int, idUser);
        PBAuth auth;
        QCOMPARE(auth.ParseFromArray(wire.constData(), wire.size()), parses);
        // After a failed parse the object may be partly filled, so idUser is compared only on
        // success.
        if (parses)
            QCOMPARE(auth.iduser(), idUser);
    }

    void nonAsciiTextRoundTrips()
    {
        PBAuth auth;
        auth.set_iduser(1);
        auth.set_data(QStringLiteral("{\"имя\":\"Грузовик\"}").toStdString());
        PBAuth back;
        QVERIFY(back.ParseFromString(auth.SerializeAsString()));
        QCOMPARE(QString::fromStdString(back.data()), QStringLiteral("{\"имя\":\"Грузовик\"}"));
    }
};

QTEST_GUILESS_MAIN(TstEnvelopeSchema)
#include "tst_envelopeschema.moc"
