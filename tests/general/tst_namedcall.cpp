/*
 * Checks the exact protobuf bytes that NamedCall produces for a call name and its arguments. Each
 * data row stores a small builder function, the expected name and the expected argument bytes;
 * callBytes() runs the builder, serialises the message and compares it with name field plus
 * arguments. Arguments are positional, so the order of the add calls is the order of the cells on
 * the wire.
 */
#include <QtTest>

#include <functional>

#include "general/namedcall.h"
#include "wirebytes.h"
#include "wireschema.h"

using BuildCall = std::function<PBGetTable()>;
// QTest can only keep a std::function in a data column once its type is known to the meta-type
// system.
Q_DECLARE_METATYPE(BuildCall)

class TstNamedCall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void callBytes_data()
    {
        QTest::addColumn<BuildCall>("build");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");

        QTest::newRow("user-only") << BuildCall([] {
            return NamedCall("server.get_gprs_commands").addUser().message();
        }) << "server.get_gprs_commands" << QByteArray::fromHex("12023801");
        QTest::newRow("object-before-user") << BuildCall([] {
            return NamedCall("client.pr_delete_device").addInt(42).addUser().message();
        }) << "client.pr_delete_device" << QByteArray::fromHex("1202102a 12023801");
        // Zero passed to addIntOrNull() must become the null cell 38 00, not the integer cell 10
        // 00; the next row shows 5 going out as 10 05.
        QTest::newRow("main-media-none-is-null") << BuildCall([] {
            return NamedCall("media.set_device_main_media").addUser().addInt(17).addIntOrNull(0).message();
        }) << "media.set_device_main_media" << QByteArray::fromHex("12023801 12021011 12023800");
        QTest::newRow("main-media-chosen") << BuildCall([] {
            return NamedCall("media.set_device_main_media").addUser().addInt(17).addIntOrNull(5).message();
        }) << "media.set_device_main_media" << QByteArray::fromHex("12023801 12021011 12021005");
        // A negative varint is sign-extended to 64 bits, so -1 takes ten bytes; with the tag byte
        // the cell is 11 long, hence 0b.
        QTest::newRow("negative-id") << BuildCall([] {
            return NamedCall("client.m_change_hide_on_map").addUser().addInt(-1).message();
        }) << "client.m_change_hide_on_map" << QByteArray::fromHex("12023801 120b10ffffffffffffffffff01");
        QTest::newRow("non-ascii-comment") << BuildCall([] {
            return NamedCall("client.m_change_repair").addString(QStringLiteral("Си")).message();
        }) << "client.m_change_repair" << QByteArray::fromHex("1206 2204d0a1d0b8");
        QTest::newRow("empty-text-still-a-cell") << BuildCall([] {
            return NamedCall("server.get_device_similar_to").addInt(0).addString(QString()).message();
        }) << "server.get_device_similar_to" << QByteArray::fromHex("12021000 12022200");
        // The largest 32-bit time must stay positive: five varint bytes, not the ten of a
        // sign-extended -1. The double is eight little-endian bytes.
        QTest::newRow("times-and-real") << BuildCall([] {
            return NamedCall("mod_security.set_report_alarm").addUnixTime(4294967295u).addDouble(1.5).message();
        }) << "mod_security.set_report_alarm" << QByteArray::fromHex("1206 28ffffffff0f 1209 19000000000000f83f");
        QTest::newRow("no-arguments") << BuildCall([] {
            return NamedCall("server.ping").message();
        }) << "server.ping" << QByteArray();
    }
    void callBytes()
    {
        QFETCH(BuildCall, build);
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        const PBGetTable call = build();
        QVERIFY(call.IsInitialized());
        const QByteArray nameBytes = name.toUtf8();
        // 0a is the tag of the name field. The length is written as one byte, which is a valid
        // varint only for names up to 127 bytes.
        QCOMPARE(wireOf(call), QByteArray::fromHex("0a") + char(nameBytes.size()) + nameBytes + arguments);
    }

    void nullIsTheEmptyArgument()
    {
        const PBGetTable call = NamedCall("x.y").addNull().message();
        QCOMPARE(call.values_size(), 1);
        QCOMPARE(int(call.values(0).Value_case()), int(PBTableCell::kVDefined));
        QCOMPARE(int(call.values(0).vdefined()), int(DFNull));
        // Null must stay distinguishable from the integer 0.
        QVERIFY(!call.values(0).has_vint());
    }
};

QTEST_GUILESS_MAIN(TstNamedCall)
#include "tst_namedcall.moc"
