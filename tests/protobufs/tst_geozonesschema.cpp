/*
 * Pins down the wire behaviour of the geozone messages: the Geometry oneof, repeated links, list
 * versions, group parents and visits with nested points. Most tests parse hex with parseWire and
 * compare accessors; the geometry and links tests also serialize with wireOf, which shows that the
 * output has one fixed form whatever the input order or packing was. Spaces in the hex only
 * separate fields, since QByteArray::fromHex skips them.
 */
#include <QtTest>

#include "geozones.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstGeozonesSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void geometryKeepsLastMemberSet()
    {
        PBGeozone zone;
        zone.set_geojson(R"({"type":"Point","coordinates":[104.3,52.2]})");
        // Setting one member of the oneof clears the other, so geojson is gone from here on and
        // its getter returns an empty string.
        zone.set_geowkb(QByteArray::fromHex("0101000000").toStdString());
        QCOMPARE(int(zone.Geometry_case()), int(PBGeozone::kGeoWKB));
        QVERIFY(!zone.has_geojson());
        QCOMPARE(QString::fromStdString(zone.geojson()), QString());
        zone.clear_Geometry();
        QCOMPARE(int(zone.Geometry_case()), int(PBGeozone::GEOMETRY_NOT_SET));
        QVERIFY(!zone.has_geowkb());
    }

    // The wire may carry both members of the oneof; the one parsed last wins, and only that one is
    // written back. Output follows field numbers (name 4, geometry 5 or 6, radius 7), not the
    // order of arrival.
    void geometryOnWire_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("geometry");
        QTest::addColumn<QByteArray>("written");
        const QByteArray json = QByteArray::fromHex("2a02") + "{}";
        const QByteArray wkb = QByteArray::fromHex("320101");
        const QByteArray name = QByteArray::fromHex("220161");
        // Tag 0x3d is field 7 as a 32-bit value; the little-endian bytes 00 00 c8 42 are the float
        // 100.0.
        const QByteArray radius = QByteArray::fromHex("3d0000c842");
        QTest::newRow("json-then-wkb") << name + json + wkb + radius << int(PBGeozone::kGeoWKB) << name + wkb + radius;
        QTest::newRow("wkb-then-json") << name + wkb + json + radius << int(PBGeozone::kGeoJson) << name + json + radius;
        QTest::newRow("geometry-after-radius") << radius + json + name << int(PBGeozone::kGeoJson) << name + json + radius;
        QTest::newRow("no-geometry") << name + radius << int(PBGeozone::GEOMETRY_NOT_SET) << name + radius;
    }
    void geometryOnWire()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, geometry);
        QFETCH(QByteArray, written);
        PBGeozone zone;
        QVERIFY(parseWire(zone, wire));
        QCOMPARE(int(zone.Geometry_case()), geometry);
        QCOMPARE(zone.radius(), 100.0f);
        QCOMPARE(wireOf(zone), written);
    }

    // The parser must accept a repeated int32 as single entries (tag 0x68), as a packed block (tag
    // 0x6a) or as a mix, and join the pieces in order of arrival.
    void linksPackedOrNot_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("one-by-one") << QByteArray::fromHex("0805 6801 6802 68ffffffffffffffffff01");
        // The block length 0x0c is 12: one byte each for 1 and 2, and ten for -1.
        QTest::newRow("packed") << QByteArray::fromHex("0805 6a0c0102ffffffffffffffffff01");
        QTest::newRow("mixed") << QByteArray::fromHex("0805 6a0101 6802 6a0affffffffffffffffff01");
    }
    void linksPackedOrNot()
    {
        QFETCH(QByteArray, wire);
        PBGeozone zone;
        QVERIFY(parseWire(zone, wire));
        QCOMPARE(QList<int>(zone.links().begin(), zone.links().end()), QList<int>({1, 2, -1}));
        // Whichever form came in, the field is written unpacked, so the bytes can differ from the
        // input while the values stay equal.
        QCOMPARE(wireOf(zone), QByteArray::fromHex("0805 6801 6802 68ffffffffffffffffff01"));
    }

    void listVersionPresence_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("hasVersion");
        // QtTest requires a cell to have exactly its column's type, hence the qint64 casts in the
        // rows.
        QTest::addColumn<qint64>("version");
        QTest::addColumn<int>("count");
        QTest::newRow("no-version") << QByteArray::fromHex("0a020801") << false << qint64(0) << 1;
        QTest::newRow("version-zero-empty") << QByteArray::fromHex("1000") << true << qint64(0) << 0;
        // The last byte 0x10 lands at bit 28, and 16 << 28 is 2^32, which a 32-bit field would
        // lose. The zero-length zone before it still counts as one list entry.
        QTest::newRow("version-beyond-32-bits") << QByteArray::fromHex("0a00 1080808080 10") << true
                                                << (qint64(1) << 32) << 1;
    }
    void listVersionPresence()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, hasVersion);
        QFETCH(qint64, version);
        QFETCH(int, count);
        PBGeozoneList list;
        QVERIFY(parseWire(list, wire));
        QCOMPARE(list.has_idupdate(), hasVersion);
        QCOMPARE(qint64(list.idupdate()), version);
        QCOMPARE(list.geozones_size(), count);
    }

    void groupWithoutParent()
    {
        PBGeoGroupsList list;
        // The first group has length 5 and carries no field 3; the second has 18 07, so its parent
        // is 7. The trailing 10 05 belongs to the list itself.
        QVERIFY(parseWire(list, QByteArray::fromHex("0a05 0807 120178 0a04 0808 1807 1005")));
        QCOMPARE(list.groups_size(), 2);
        QVERIFY(!list.groups(0).has_idparent());
        QVERIFY(list.groups(1).has_idparent());
        QCOMPARE(list.groups(1).idparent(), 7);
        QCOMPARE(list.idupdate(), 5);
    }

    // A visit may leave out its points, but a point that is there must contain its time. The
    // required-field check goes down through nested messages, so one bad point makes the whole
    // list fail.
    void visitsNeedPointTimes_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("parses");
        QTest::newRow("no-points") << QByteArray::fromHex("1803 2202 1001") << true;
        QTest::newRow("points-with-time") << QByteArray::fromHex("1803 220a 1001 1a020801 22020802") << true;
        // The nested point 1a 02 10 01 holds only a field 2, so its field 1, the time, is missing.
        QTest::newRow("entry-without-time") << QByteArray::fromHex("1803 2206 1001 1a021001") << false;
        // The first visit is valid; the failure comes from the second one alone.
        QTest::newRow("exit-without-time-in-second-visit")
            << QByteArray::fromHex("1803 2202 1001 2204 22021001") << false;
    }
    void visitsNeedPointTimes()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, parses);
        PBGeoEventList list;
        QCOMPARE(parseWire(list, wire), parses);
    }
};

QTEST_GUILESS_MAIN(TstGeozonesSchema)
#include "tst_geozonesschema.moc"
