/*
 * Covers the address lookup: the request with its coordinates and geozone switch, and the reply
 * with its labels and geozone lists. The tests compare exact bytes in one direction and parsed
 * values in the other. They pin a default that is true instead of zero, the fixed size of a
 * coordinate pair, and the number lists a reader must accept in two encodings.
 */
#include <QtTest>

#include "geocode.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstGeocodeSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    // The set column has three states, since a bool could not express "not set". An absent field
    // and an explicit true read the same, but only the explicit one is present and costs two
    // bytes, 1001.
    void includeGeozonesDefaultsToTrue_data()
    {
        QTest::addColumn<int>("set"); // -1: not set
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("value");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("absent-reads-true") << -1 << false << true << QByteArray();
        QTest::newRow("explicit-true") << 1 << true << true << QByteArray::fromHex("1001");
        QTest::newRow("explicit-false") << 0 << true << false << QByteArray::fromHex("1000");
    }
    void includeGeozonesDefaultsToTrue()
    {
        QFETCH(int, set);
        QFETCH(bool, present);
        QFETCH(bool, value);
        QFETCH(QByteArray, wire);
        PBGetAddresses request;
        if (set >= 0)
            request.set_includegeozones(set == 1);
        QCOMPARE(request.has_includegeozones(), present);
        QCOMPARE(request.includegeozones(), value);
        QCOMPARE(wireOf(request), wire);

        PBGetAddresses back;
        QVERIFY(parseWire(back, wire));
        QCOMPARE(back.has_includegeozones(), present);
        QCOMPARE(back.includegeozones(), value);
    }

    // Clear() brings back the declared default, true, and not the false that zeroing the object
    // would give.
    void clearRestoresDefaults()
    {
        PBGetAddresses request;
        request.set_includegeozones(false);
        request.set_url("http://127.0.0.1/");
        request.add_requests()->set_lon(1);
        request.Clear();
        QCOMPARE(request.includegeozones(), true);
        QVERIFY(!request.has_includegeozones());
        QCOMPARE(request.requests_size(), 0);
        QVERIFY(!request.has_url());
    }

    // A double takes eight bytes whatever its value, and a set zero is written too. The size is
    // therefore 2 + (1 + 8) + (1 + 8) = 20 for each row.
    void onePointIsTwentyBytes_data()
    {
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("irkutsk") << 104.3 << 52.2;
        QTest::newRow("west-south") << -179.999999 << -89.5;
        QTest::newRow("negative-zero") << -0.0 << -0.0;
    }
    void onePointIsTwentyBytes()
    {
        QFETCH(double, lon);
        QFETCH(double, lat);
        PBGetAddresses request;
        auto *point = request.add_requests();
        point->set_lon(lon);
        point->set_lat(lat);
        const QByteArray wire = wireOf(request);
        QCOMPARE(wire.size(), 20);
        // 0a12 opens an entry of 18 bytes and 11 is the tag of lon. Its value fills bytes 3 to 10,
        // which puts the tag of lat, 19, at index 11.
        QCOMPARE(wire.left(3), QByteArray::fromHex("0a1211"));
        QCOMPARE(wire.at(11), char(0x19));
        PBGetAddresses back;
        QVERIFY(parseWire(back, wire));
        QCOMPARE(back.requests(0).lon(), lon);
        QCOMPARE(back.requests(0).lat(), lat);
        QVERIFY(!back.requests(0).has_id());
    }

    void replyParse_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("geozones");
        // An address of four bytes: 12 02 announces a label of two bytes, "ul".
        const QByteArray street = QByteArray::fromHex("0a04 1202") + "ul";
        QTest::newRow("empty") << QByteArray() << true << 0 << "" << 0;
        QTest::newRow("street") << street << true << 1 << "ul" << 0;
        // Each id has its own tag here, 1803 and 1804; the packed row below puts both under one
        // tag and length, 1a02. Protobuf parsers accept either form for a repeated number, so both
        // rows expect two geozones.
        QTest::newRow("geozone-unpacked") << QByteArray::fromHex("0a07 120147 1803 1804") + street
                                          << true << 2 << "G" << 2;
        QTest::newRow("geozone-packed") << QByteArray::fromHex("0a07 120147 1a020304") << true << 1 << "G" << 2;
        // The first letter, "n", is 6e: field 13 with wire type 6, which does not exist, so
        // parsing stops at once.
        QTest::newRow("garbage") << QByteArray("not protobuf") << false << 0 << "" << 0;
    }
    void replyParse()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, parses);
        QFETCH(int, count);
        QFETCH(QString, label);
        QFETCH(int, geozones);
        PBAddresses reply;
        QCOMPARE(parseWire(reply, wire), parses);
        // Nothing is promised about the content of a reply that failed to parse, so the other
        // columns are skipped.
        if (!parses)
            return;
        QCOMPARE(reply.addresses_size(), count);
        if (count > 0) {
            QCOMPARE(QString::fromStdString(reply.addresses(0).label()), label);
            QCOMPARE(reply.addresses(0).idgeolist_size(), geozones);
        }
    }

    // The id is unsigned in the request but signed in the answer. 3000000000 exceeds the int32
    // maximum and reads back as 3000000000 - 4294967296 = -1294967296, so code matching answers to
    // requests has to convert one side first.
    void identifierSignedness()
    {
        PBAddressRequest request;
        request.set_id(3000000000u);
        PBAddress answer;
        QVERIFY(parseWire(answer, wireOf(request)));
        // The LL suffix makes the subtraction 64-bit and signed; in 32-bit unsigned arithmetic it
        // could not go below zero.
        QCOMPARE(answer.id(), int(3000000000u - 4294967296LL));
        QCOMPARE(request.id(), 3000000000u);
    }
};

QTEST_GUILESS_MAIN(TstGeocodeSchema)
#include "tst_geocodeschema.moc"
