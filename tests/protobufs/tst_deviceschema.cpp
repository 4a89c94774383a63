/*
 * Pins the wire contract of the device messages, partly by reading the generated descriptors and
 * partly by serialising and parsing messages. The descriptor checks cover message order, field
 * numbers, types, required labels and defaults; the byte checks fix how set, absent and truncated
 * fields travel. Table tests come in pairs: Qt Test runs the slot ending in _data first, then
 * calls its partner once for each row. initTestCase runs ahead of the tests, which pass nothing to
 * one another. Expected values are written out by hand, so a schema change has to be repeated
 * here.
 */
#include <QtTest>

#include "device.pb.h"
#include "schemacheck.h"
#include "wireschema.h"

namespace {
using SchemaCheck::bytesOf;

// Walks the fields by index, which follows their order of declaration and not their numbers. As
// strings in a QStringList the numbers can be compared in one step, order included.
QStringList fieldNumbersOf(const google::protobuf::Descriptor *type)
{
    QStringList numbers;
    for (int i = 0; i < type->field_count(); ++i)
        numbers << QString::number(type->field(i)->number());
    return numbers;
}
}

class TstDeviceSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    // Descriptor indexes follow the order in the .proto text, so moving a message fails this test
    // even though its bytes on the wire would stay the same.
    void fileKeepsItsDeclarationOrder()
    {
        const auto *file = PBDevice::descriptor()->file();
        QCOMPARE(QString::fromStdString(file->name()), QStringLiteral("device.proto"));
        QCOMPARE(QString::fromStdString(file->package()), QString());
        QCOMPARE(file->dependency_count(), 0);
        const QStringList expected = {
            "PBMapField", "PBDevGroup", "PBDevGroups", "PBGetDevGroups", "PBDevice",
            "PBDeviceList", "PBGetDeviceList", "PBDeviceInfoRow", "PBDeviceInfoRows",
            "PBDevicesInfoList", "PBGetDevicesInfoList", "PBDevStateGPS", "PBDevStateMisc",
            "PBDevStateIO", "PBDevStateTag", "PBDevStateTags", "PBDevStatesTags",
            "PBGetDevStatesTags", "PBDevStateSensor", "PBDevStateSensors", "PBDevStatesSensors",
            "PBGetDevStatesSensors", "PBDevState", "PBDevStates", "PBGetDevStates", "PBAcl",
            "PBRunDevSendSMS", "PBRunMotorBlock"};
        QCOMPARE(SchemaCheck::messagesOf(file), expected);
        QCOMPARE(file->enum_type_count(), 1);
        QCOMPARE(QString::fromStdString(file->enum_type(0)->name()), QStringLiteral("AclFlags"));
        // The inputs part declares its raw analog list before the motometers.
        QCOMPARE(fieldNumbersOf(PBDevStateIO::descriptor()),
                 QStringList({"1", "2", "3", "4", "5", "8", "6", "7"}));
    }

    // Collects the full names of offending fields, then compares the list with an empty one. With
    // no declared default, an unset number reads as zero and an unset string as empty, which
    // absentFieldsReadDefaults relies on.
    void noFieldDeclaresADefault()
    {
        const auto *file = PBDevice::descriptor()->file();
        QStringList withDefault;
        for (int m = 0; m < file->message_type_count(); ++m) {
            const auto *type = file->message_type(m);
            for (int f = 0; f < type->field_count(); ++f) {
                // True only for a default written in the schema; the implicit zero of a type does
                // not count.
                if (type->field(f)->has_default_value())
                    withDefault << QString::fromStdString(type->field(f)->full_name());
            }
        }
        QCOMPARE(withDefault, QStringList());
    }

    // Gives each message its required fields in the order they are compared: PBAcl must yield
    // idUser, idDev, perms in that sequence. Changing a label changes which messages a reader
    // accepts, so the row has to change with it.
    void requiredLabels_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("required");
        const QStringList none;
        QTest::newRow("map-field") << "PBMapField" << QStringList{"key"};
        QTest::newRow("group") << "PBDevGroup" << QStringList{"id"};
        QTest::newRow("groups") << "PBDevGroups" << none;
        QTest::newRow("get-groups") << "PBGetDevGroups" << none;
        QTest::newRow("device") << "PBDevice" << QStringList{"idDev"};
        QTest::newRow("device-list") << "PBDeviceList" << none;
        QTest::newRow("get-device-list") << "PBGetDeviceList" << QStringList{"idUpdate"};
        QTest::newRow("info-row") << "PBDeviceInfoRow" << QStringList{"idField"};
        QTest::newRow("info-rows") << "PBDeviceInfoRows" << QStringList{"idDev"};
        QTest::newRow("infos-list") << "PBDevicesInfoList" << none;
        QTest::newRow("get-infos-list") << "PBGetDevicesInfoList" << none;
        QTest::newRow("gps") << "PBDevStateGPS" << QStringList{"idUpdate"};
        QTest::newRow("misc") << "PBDevStateMisc" << QStringList{"idUpdate"};
        // Unlike the GPS and misc parts, the IO part has no required counter;
        // ioPartWithoutCounterIsValid shows the effect.
        QTest::newRow("io-counter-optional") << "PBDevStateIO" << none;
        QTest::newRow("tag") << "PBDevStateTag" << none;
        QTest::newRow("tags") << "PBDevStateTags" << QStringList{"idDev"};
        QTest::newRow("states-tags") << "PBDevStatesTags" << none;
        QTest::newRow("get-tags") << "PBGetDevStatesTags" << none;
        QTest::newRow("sensor") << "PBDevStateSensor" << none;
        QTest::newRow("sensors") << "PBDevStateSensors" << QStringList{"idDev"};
        QTest::newRow("states-sensors") << "PBDevStatesSensors" << none;
        QTest::newRow("get-sensors") << "PBGetDevStatesSensors" << none;
        QTest::newRow("state") << "PBDevState" << QStringList{"idDev"};
        QTest::newRow("states") << "PBDevStates" << none;
        QTest::newRow("get-states") << "PBGetDevStates" << none;
        QTest::newRow("acl") << "PBAcl" << QStringList{"idUser", "idDev", "perms"};
        QTest::newRow("send-sms") << "PBRunDevSendSMS" << none;
        QTest::newRow("motor-block") << "PBRunMotorBlock" << QStringList{"idDev", "isOn"};
    }
    void requiredLabels()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, required);
        // Checked first, so that a wrong message name fails with that name and not as a puzzling
        // difference between two lists.
        QVERIFY2(SchemaCheck::find(message), qPrintable(message));
        QCOMPARE(SchemaCheck::requiredOf(message), required);
    }

    // Guards the table above: 28 messages in the file, 28 rows there. The number is a literal and
    // the rows are not counted, so a new message needs both a new row and a new number.
    void everyMessageHasALabelRow()
    {
        QCOMPARE(PBDevice::descriptor()->file()->message_type_count(), 28);
    }

    // Each row names an outer message, a slash-separated path of fields leading down from it, and
    // the field to leave out at the end. For list/rows and idField, that is a PBDevicesInfoList
    // whose entry in list has an entry in rows without idField. An empty path means that the outer
    // message itself lacks the field.
    void missingRequiredFieldFailsTheWholeMessage_data()
    {
        QTest::addColumn<QString>("outer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("field");
        QTest::newRow("group-without-id") << "PBDevGroups" << "groups" << "id";
        QTest::newRow("device-without-idDev") << "PBDeviceList" << "device" << "idDev";
        QTest::newRow("device-command-without-idDev") << "PBDevice" << "" << "idDev";
        QTest::newRow("get-device-list-without-idUpdate") << "PBGetDeviceList" << "" << "idUpdate";
        QTest::newRow("info-row-without-idField") << "PBDevicesInfoList" << "list/rows" << "idField";
        QTest::newRow("info-entry-without-idDev") << "PBDevicesInfoList" << "list" << "idDev";
        QTest::newRow("state-without-idDev") << "PBDevStates" << "states" << "idDev";
        QTest::newRow("gps-without-idUpdate") << "PBDevStates" << "states/gps" << "idUpdate";
        QTest::newRow("misc-without-idUpdate") << "PBDevStates" << "states/misc" << "idUpdate";
        QTest::newRow("analog-input-without-key") << "PBDevStates" << "states/io/aInput" << "key";
        QTest::newRow("raw-analog-input-without-key")
            << "PBDevStates" << "states/io/aInputRaw" << "key";
        QTest::newRow("sensor-entry-without-idDev") << "PBDevStatesSensors" << "states" << "idDev";
        QTest::newRow("tag-entry-without-idDev") << "PBDevStatesTags" << "states" << "idDev";
        QTest::newRow("motor-block-without-isOn") << "PBRunMotorBlock" << "" << "isOn";
        QTest::newRow("acl-without-perms") << "PBAcl" << "" << "perms";
    }
    // Required fields are checked through the whole tree of submessages, so one incomplete entry
    // makes the parse of the entire list fail.
    void missingRequiredFieldFailsTheWholeMessage()
    {
        QFETCH(QString, outer);
        QFETCH(QString, path);
        QFETCH(QString, field);
        SchemaCheck::verifyMissingFails(outer, path, field);
    }

    // Counterpart to the gps and misc rows above: an IO part is accepted without idUpdate, and
    // has_idupdate() tells the reader that no counter arrived.
    void ioPartWithoutCounterIsValid()
    {
        PBDevStates states;
        PBDevState *state = states.add_states();
        // idDev is required in PBDevState; without it the parse below would fail for a reason
        // unrelated to the IO part.
        state->set_iddev(3);
        state->mutable_io()->set_dinputs(5);
        PBDevStates back;
        QVERIFY(back.ParseFromString(states.SerializeAsString()));
        QVERIFY(back.states(0).has_io());
        QVERIFY(!back.states(0).io().has_idupdate());
        QVERIFY(!back.states(0).has_gps());
    }

    // Holds number and type together because a reader finds a field by its number and decodes it
    // by its type. Similar messages differ in width: idUpdate is int32 in PBGetDevStatesTags but
    // int64 in PBGetDevStatesSensors, so one must not be assumed from the other.
    void fieldTypes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("type");
        QTest::newRow("gps-counter") << "PBDevStateGPS" << "idUpdate" << 8 << "int64";
        QTest::newRow("gps-time") << "PBDevStateGPS" << "time" << 1 << "uint32";
        QTest::newRow("gps-odometer") << "PBDevStateGPS" << "odometer" << 9 << "float";
        QTest::newRow("gps-odometerCr") << "PBDevStateGPS" << "odometerCr" << 10 << "double";
        QTest::newRow("gps-timeMoving") << "PBDevStateGPS" << "timeMoving" << 12 << "uint32";
        QTest::newRow("misc-counter") << "PBDevStateMisc" << "idUpdate" << 6 << "int64";
        QTest::newRow("misc-time") << "PBDevStateMisc" << "time" << 7 << "uint32";
        QTest::newRow("io-counter") << "PBDevStateIO" << "idUpdate" << 2 << "int64";
        QTest::newRow("io-time") << "PBDevStateIO" << "time" << 1 << "int32";
        QTest::newRow("io-raw-inputs") << "PBDevStateIO" << "aInputRaw" << 8 << "message";
        QTest::newRow("io-motometerCr") << "PBDevStateIO" << "motometerCr" << 7 << "uint32";
        QTest::newRow("get-states-io") << "PBGetDevStates" << "idUpdateIO" << 8 << "int64";
        QTest::newRow("get-states-idDev") << "PBGetDevStates" << "idDev" << 7 << "int32";
        QTest::newRow("get-tags-32-bit") << "PBGetDevStatesTags" << "idUpdate" << 1 << "int32";
        QTest::newRow("get-sensors-64-bit") << "PBGetDevStatesSensors" << "idUpdate" << 1 << "int64";
        QTest::newRow("sensors-counter") << "PBDevStateSensors" << "idUpdate" << 3 << "int64";
        QTest::newRow("tags-counter") << "PBDevStateTags" << "idUpdate" << 3 << "int64";
        QTest::newRow("sensor-value") << "PBDevStateSensor" << "value" << 6 << "double";
        QTest::newRow("sensor-time") << "PBDevStateSensor" << "time" << 10 << "uint32";
        QTest::newRow("map-value") << "PBMapField" << "value" << 2 << "float";
        QTest::newRow("group-counter") << "PBDevGroup" << "idUpdate" << 5 << "int32";
        QTest::newRow("device-media") << "PBDevice" << "idMedia" << 17 << "int32";
        QTest::newRow("info-rows-counter") << "PBDeviceInfoRows" << "idUpdate" << 3 << "int32";
        QTest::newRow("sms-gprs") << "PBRunDevSendSMS" << "idGPRS" << 5 << "int32";
    }
    void fieldTypes()
    {
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(int, number);
        QFETCH(QString, type);
        SchemaCheck::verifyFieldType(message, field, number, type);
    }

    // A field is written once it has been set, even to zero or false, so that a reader can tell a
    // zero from nothing sent. In the expected bytes a tag is the field number times eight plus the
    // wire type: 08 is field 1 as a varint, 12 is field 2 with a length. fromHex skips the spaces,
    // which merely set fields apart.
    void writtenEvenWhenZero_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("expected");
        PBRunMotorBlock release;
        release.set_iddev(5);
        release.set_ison(false);
        // 0805 is idDev 5 and 1000 is isOn false. isOn is required, so dropping the false would
        // leave a message that does not parse.
        QTest::newRow("engine-release-writes-isOn-false")
            << bytesOf(release.SerializeAsString()) << QByteArray::fromHex("0805 1000");
        PBGetDeviceList list;
        list.set_idupdate(0);
        list.set_subscribe(true);
        QTest::newRow("device-list-request-from-zero")
            << bytesOf(list.SerializeAsString()) << QByteArray::fromHex("0800 1001");
        PBDevGroup group;
        group.set_id(0);
        group.set_name("A");
        QTest::newRow("new-group-carries-id-0")
            << bytesOf(group.SerializeAsString()) << QByteArray::fromHex("0800 120141");
        PBGetDevStates states;
        states.set_idupdategps(0);
        states.set_idupdatemisc(0);
        states.set_idupdateio(0);
        states.set_iddev(9);
        // idDev is set last but comes out as 38 09, ahead of 40 00 for idUpdateIO: the writer goes
        // by field number, 7 before 8, and not by the order of the setters.
        QTest::newRow("one-shot-states-of-new-object")
            << bytesOf(states.SerializeAsString()) << QByteArray::fromHex("1000 2800 3809 4000");
        PBDeviceInfoRows rows;
        rows.set_iddev(4);
        rows.add_rows()->set_idfield(24);
        // The nested row is 12 02 10 18: field 2, two bytes long, in which idField, also number 2,
        // is hex 18, or 24.
        QTest::newRow("removal-row-is-idField-alone")
            << bytesOf(rows.SerializeAsString()) << QByteArray::fromHex("0804 12021018");
        PBDevStateIO io;
        io.set_time(1);
        io.set_idupdate(2);
        io.set_dinputs(5);
        io.set_doutputs(1);
        io.add_ainput()->set_key(1);
        io.add_ainputraw()->set_key(2);
        io.set_motometer(3);
        io.set_motometercr(4);
        // Declaration order does not reach the wire. aInputRaw is declared right after aInput, yet
        // its number is 8, so 42 02 08 02 ends the message, behind motometer (30 03) and
        // motometerCr (38 04).
        QTest::newRow("io-part-in-number-order")
            << bytesOf(io.SerializeAsString())
            << QByteArray::fromHex("0801 1002 1805 2001 2a020801 3003 3804 42020802");
    }
    void writtenEvenWhenZero()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, expected);
        // Comparing hex text keeps a mismatch readable in the test output.
        QCOMPARE(wire.toHex(), expected.toHex());
    }

    // The getters give zero for fields that were not sent, so a caller that must tell zero from
    // absent has to ask the has_ methods first.
    void absentFieldsReadDefaults()
    {
        // A group with only its id: top level, nothing else present.
        PBDevGroup group;
        QVERIFY(group.ParseFromString(std::string("\x08\x07", 2)));
        QVERIFY(!group.has_idparent());
        QCOMPARE(group.idparent(), 0);
        QVERIFY(!group.has_idorg());

        PBDevStateSensor sensor;
        // Empty input is a complete message here, since PBDevStateSensor has no required field.
        QVERIFY(sensor.ParseFromString(std::string()));
        QVERIFY(!sensor.has_value());
        QCOMPARE(sensor.value(), 0.0);
        QVERIFY(!sensor.has_color());

        PBGetDevStatesSensors request;
        // The value needs 33 bits; cut to 32 bits on the way, it would come back as 0x23456789.
        request.set_idupdate(Q_INT64_C(0x123456789));
        PBGetDevStatesSensors back;
        QVERIFY(back.ParseFromString(request.SerializeAsString()));
        // The cast gives both sides the same type, which QCOMPARE needs; protobuf may define its
        // 64-bit integer as another type than qint64.
        QCOMPARE(qint64(back.idupdate()), Q_INT64_C(0x123456789));
    }

    // The flags are separate bits and can be combined: read and edit together make 1 | 2 = 3.
    // Neither 0 nor a combination such as 3 is a member of the enum, so AclFlags_IsValid suits a
    // single flag and not a mask.
    void aclFlagValues()
    {
        QCOMPARE(int(AFRead), 1);
        QCOMPARE(int(AFEdit), 2);
        QCOMPARE(int(AFGrouping), 4);
        QCOMPARE(AclFlags_descriptor()->value_count(), 3);
        QVERIFY(!AclFlags_IsValid(0));
    }

    void nonAsciiNamesRoundTrip()
    {
        PBDevice device;
        device.set_iddev(12);
        device.set_name(QStringLiteral("Грузовик №7").toStdString());
        PBDevice back;
        QVERIFY(back.ParseFromString(device.SerializeAsString()));
        QCOMPARE(QString::fromStdString(back.name()), QStringLiteral("Грузовик №7"));
    }

    // 0a 05 opens an entry of field 1, but the input ends after 08 01. The parser must refuse it
    // and not pass off a shortened entry as whole.
    void truncatedListDoesNotParse()
    {
        // The entry claims five bytes and holds two.
        const QByteArray wire = QByteArray::fromHex("0a050801");
        PBDeviceList back;
        QVERIFY(!back.ParseFromArray(wire.constData(), wire.size()));
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The .moc include has to follow the
// class, because Q_OBJECT in a .cpp file needs its generated code compiled into the same unit.
QTEST_GUILESS_MAIN(TstDeviceSchema)
#include "tst_deviceschema.moc"
