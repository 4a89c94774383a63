/*
 * Covers the messages of the file exchange: PBSetFile for uploads, PBGetFile for requests,
 * PBFileInfo for descriptions and PBFileData for chunks. The tests contrast two ways of handling
 * unexpected numbers, an enum that sends them to the unknown fields and a plain integer that keeps
 * them. They also fix which fields are absent, because presence carries information that the
 * getters' default values hide.
 */
#include <QtTest>

#include <google/protobuf/unknown_field_set.h>

#include "media.pb.h"
#include "wirebytes.h"
#include "wireschema.h"

class TstMediaSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    // LTDevice is 1 and LTTask is 2, so zero is itself an unlisted number. When the field is
    // absent or unlisted, the getter returns LTDevice; has_linktype is what tells that from a
    // device really sent.
    void linkTypeOnWire_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("linkType");
        QTest::addColumn<int>("unknownCount");

        QTest::newRow("device") << QByteArray::fromHex("1805 2001") << true << int(LTDevice) << 0;
        QTest::newRow("task") << QByteArray::fromHex("1805 2002") << true << int(LTTask) << 0;
        QTest::newRow("unlisted-3") << QByteArray::fromHex("1805 2003") << false << int(LTDevice) << 1;
        // Zero gets no special treatment: it is stored as an unknown field just like 3 or -1.
        QTest::newRow("unlisted-0") << QByteArray::fromHex("1805 2000") << false << int(LTDevice) << 1;
        QTest::newRow("negative") << QByteArray::fromHex("1805 20ffffffffffffffffff01") << false << int(LTDevice) << 1;
        QTest::newRow("absent") << QByteArray::fromHex("1805") << false << int(LTDevice) << 0;
    }
    void linkTypeOnWire()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, present);
        QFETCH(int, linkType);
        QFETCH(int, unknownCount);
        PBSetFile file;
        QVERIFY(parseWire(file, wire));
        QCOMPARE(file.idlink(), 5);
        QCOMPARE(file.has_linktype(), present);
        QCOMPARE(int(file.linktype()), linkType);
        QCOMPARE(file.unknown_fields().field_count(), unknownCount);
        // An unlisted number is not lost: it goes out again as it came.
        QCOMPARE(wireOf(file), wire);
    }

    void newSetFileIsEmpty()
    {
        PBSetFile file;
        QVERIFY(!file.has_info());
        // Reading an unset submessage returns the shared default instance and doesn't create one,
        // so has_info stays false and the final serialization is empty. Calling mutable_info()
        // instead would mark it as present.
        QVERIFY(&file.info() == &PBFileInfo::default_instance());
        QVERIFY(!file.info().has_id() && !file.info().has_name() && !file.info().has_path());
        QVERIFY(!file.info().has_size() && !file.info().has_previewpath());
        QCOMPARE(file.mode(), 0);
        QCOMPARE(file.idlink(), 0);
        QCOMPARE(int(file.linktype()), int(LTDevice));
        QVERIFY(!file.has_mode() && !file.has_idlink() && !file.has_linktype());
        QCOMPARE(wireOf(file), QByteArray());
    }

    // The tail column holds the owner part of the request: field 3 is idLink (2a is 42) and field
    // 4 is linkType. Both are left out when there is no owner.
    void uploadRequestBytes_data()
    {
        QTest::addColumn<int>("idLink");
        QTest::addColumn<int>("linkType");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("no-owner") << 0 << 0 << QByteArray();
        QTest::newRow("object") << 42 << int(LTDevice) << QByteArray::fromHex("182a 2001");
        QTest::newRow("task") << 7 << int(LTTask) << QByteArray::fromHex("1807 2002");
    }
    void uploadRequestBytes()
    {
        QFETCH(int, idLink);
        QFETCH(int, linkType);
        QFETCH(QByteArray, tail);
        PBSetFile file;
        file.mutable_info()->set_name("a.jpg");
        file.mutable_info()->set_path("a.jpg");
        file.mutable_info()->set_size(131073);
        file.set_mode(TMFileInfo | TMFile);
        // The guard keeps both owner fields unset together. It also avoids casting the row's 0 to
        // LinkType, which has no such value.
        if (idLink != 0) {
            file.set_idlink(idLink);
            file.set_linktype(LinkType(linkType));
        }
        // info: name, path, size 131073 (varint 81 80 08); then mode 3.
        const QByteArray head = QByteArray::fromHex("0a12 1205") + "a.jpg" + QByteArray::fromHex("1a05") + "a.jpg"
            + QByteArray::fromHex("208180081003");
        QCOMPARE(wireOf(file), head + tail);
    }

    // Unlike linkType, mode is an integer on the wire, so combined flags such as 5 and a bit
    // without a name such as 16 stay in the field and leave the unknown fields empty.
    void modeIsAPlainBitSet_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("mode");
        QTest::newRow("file") << QByteArray::fromHex("0801 1002") << 2;
        QTest::newRow("info-and-preview") << QByteArray::fromHex("0801 1005") << 5;
        QTest::newRow("all-bits") << QByteArray::fromHex("0801 1007") << 7;
        QTest::newRow("unnamed-bit") << QByteArray::fromHex("0801 1010") << 16;
    }
    void modeIsAPlainBitSet()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, mode);
        PBGetFile request;
        QVERIFY(parseWire(request, wire));
        QCOMPARE(request.id(), 1);
        QCOMPARE(request.mode(), mode);
        QCOMPARE(request.unknown_fields().field_count(), 0);
    }

    // A missing id and an id of 0 both read as 0, so code that must tell them apart has to ask
    // has_id. The last row decodes e8 07 as 104 + (7 << 7) = 1000.
    void refusalSigns_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("hasId");
        QTest::addColumn<int>("id");
        QTest::newRow("no-id") << QByteArray::fromHex("1201 61") << false << 0;
        QTest::newRow("id-zero") << QByteArray::fromHex("0800 120161") << true << 0;
        QTest::newRow("new-id") << QByteArray::fromHex("08e807 120161") << true << 1000;
    }
    void refusalSigns()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, hasId);
        QFETCH(int, id);
        PBFileInfo info;
        QVERIFY(parseWire(info, wire));
        QCOMPARE(info.has_id(), hasId);
        QCOMPARE(info.id(), id);
        QCOMPARE(QString::fromStdString(info.name()), QStringLiteral("a"));
    }

    void chunkRequestHasNoData()
    {
        PBFileData next;
        next.set_id(9);
        // Data that was never set writes nothing, not even an empty field 2, so the request is
        // just the id.
        QCOMPARE(wireOf(next), QByteArray::fromHex("0809"));

        PBFileData chunk;
        QVERIFY(parseWire(chunk, QByteArray::fromHex("0809 1203 00ff10")));
        // The payload contains a zero byte. Conversion through std::string keeps the length, so
        // the data isn't cut there.
        QCOMPARE(QByteArray::fromStdString(chunk.data()), QByteArray::fromHex("00ff10"));
    }
};

QTEST_GUILESS_MAIN(TstMediaSchema)
#include "tst_mediaschema.moc"
