/*
 * Pins the schema in configs.proto, so that a change to a field number, type, label, default or
 * oneof shows up as a failed test. Table-driven tests ask the descriptors by type and field name
 * through SchemaCheck, while others use the generated classes and compare serialized bytes or
 * parse hand-written ones. The byte tests fix what a peer would see on the wire, including which
 * unset fields stay out of it. The tests share no message objects; those needing a valid sensor
 * config start from completeConfig().
 */
#include <QtTest>

#include "configs.pb.h"
#include "schemacheck.h"
#include "wireschema.h"

namespace {
using SchemaCheck::bytesOf;

// Sets exactly the three required fields, without which serializing or parsing a PBSensorConfig
// reports failure. An id of 0 is enough, since presence is tracked apart from the value.
PBSensorConfig completeConfig()
{
    PBSensorConfig config;
    config.set_id(0);
    config.set_name("Бортовое напряжение");
    config.set_type(STPower);
    return config;
}
}

class TstConfigsSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void fileImportsDeviceSchema()
    {
        // The descriptor of any one message leads to the file that declares it, and from there to
        // the whole schema.
        const auto *file = PBSensorConfig::descriptor()->file();
        QCOMPARE(QString::fromStdString(file->name()), QStringLiteral("configs.proto"));
        QCOMPARE(QString::fromStdString(file->package()), QString());
        QCOMPARE(file->dependency_count(), 1);
        QCOMPARE(QString::fromStdString(file->dependency(0)->name()), QStringLiteral("device.proto"));
        // Counts top-level messages only, not nested ones. requiredLabels_data() has one row for
        // each of the 27, so a new message means changing both places.
        QCOMPARE(file->message_type_count(), 27);
        QCOMPARE(file->enum_type_count(), 3);
        // The file is registered under its bare name, so another schema importing it has to write
        // the same name, without a folder.
        QVERIFY(google::protobuf::DescriptorPool::generated_pool()->FindFileByName("configs.proto"));
    }

    void sensorConfigDeclarationOrder()
    {
        // field(i) walks the fields as declared, not by number. That is why 25 stands after 5 and
        // 32 and 33 after 12: oneof members are declared together, whatever their numbers. The
        // numbers run from 1 to 36 with 27 unused.
        QStringList numbers;
        const auto *type = PBSensorConfig::descriptor();
        for (int i = 0; i < type->field_count(); ++i)
            numbers << QString::number(type->field(i)->number());
        QCOMPARE(numbers.join(QLatin1Char(' ')),
                 QStringLiteral("1 2 3 4 5 25 6 7 8 9 10 11 12 32 33 13 14 15 16 17 18 19 20 "
                                "21 22 23 24 26 28 29 30 31 34 35 36"));
        // MasterSource holds fields 4, 5 and 25, SubConfig holds 11, 12, 32 and 33. The same
        // numbers return below as the values of the generated case functions.
        QCOMPARE(type->oneof_decl_count(), 2);
        QCOMPARE(QString::fromStdString(type->oneof_decl(0)->name()), QStringLiteral("MasterSource"));
        QCOMPARE(type->oneof_decl(0)->field_count(), 3);
        QCOMPARE(QString::fromStdString(type->oneof_decl(1)->name()), QStringLiteral("SubConfig"));
        QCOMPARE(type->oneof_decl(1)->field_count(), 4);
    }

    void requiredLabels_data()
    {
        // The expected names are in declaration order, because requiredOf() collects them that way
        // and the lists are compared element by element.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("required");
        const QStringList none;
        const QStringList idName{"id", "name"};
        QTest::newRow("req-params") << "PBReqParams" << none;
        QTest::newRow("get-dev-config") << "PBGetDevConfig" << none;
        QTest::newRow("monitoring-config") << "PBMonitoringConfig" << none;
        QTest::newRow("dev-type") << "PBDevType" << idName;
        QTest::newRow("dev-types") << "PBDevTypes" << none;
        QTest::newRow("get-dev-types") << "PBGetDevTypes" << none;
        QTest::newRow("parking") << "PBParkingConfig" << idName;
        QTest::newRow("info-field") << "PBInfoField" << idName;
        QTest::newRow("info-fields") << "PBInfoFields" << none;
        QTest::newRow("icon") << "PBDevIcon" << none;
        QTest::newRow("icons") << "PBDevIcons" << none;
        QTest::newRow("ain") << "PBSensorAinConfig" << none;
        QTest::newRow("din") << "PBSensorDinConfig" << none;
        QTest::newRow("state") << "PBSensorStateConfig" << none;
        QTest::newRow("counter") << "PBSensorCounterConfig" << none;
        QTest::newRow("sensor-config") << "PBSensorConfig" << QStringList{"id", "name", "type"};
        QTest::newRow("dev-sensor-configs") << "PBDevSensorConfigs" << none;
        QTest::newRow("del-sensor-configs") << "PBDelDevSensorConfigs" << QStringList{"idDev"};
        QTest::newRow("app-updates") << "PBAppUpdates" << none;
        QTest::newRow("sensor-value") << "PBSensorValue" << QStringList{"time"};
        QTest::newRow("sensor-data") << "PBSensorData" << QStringList{"id"};
        QTest::newRow("sensor") << "PBSensor" << QStringList{"id"};
        QTest::newRow("calib-value") << "PBCalibValue" << QStringList{"valueA", "valueB"};
        QTest::newRow("calib-table") << "PBCalibTable" << QStringList{"id"};
        QTest::newRow("calib-list") << "PBDevCalibTablesList" << QStringList{"idDev"};
        QTest::newRow("rfid-map") << "PBRFIDMap" << none;
        QTest::newRow("rfid-map-list") << "PBRFIDMapList" << none;
    }
    void requiredLabels()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, required);
        // Needed because requiredOf() returns an empty list for an unknown type, so a misspelt
        // name would pass in every row that expects no required fields.
        QVERIFY2(SchemaCheck::find(message), qPrintable(message));
        QCOMPARE(SchemaCheck::requiredOf(message), required);
    }

    void missingRequiredFieldFailsTheWholeMessage_data()
    {
        // A row names the message to build, the path to the message inside it and the required
        // field to take away there. An empty path leaves the outer message itself as the inner
        // one, so both checks then run on the same object.
        QTest::addColumn<QString>("outer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("field");
        QTest::newRow("type-without-id") << "PBMonitoringConfig" << "devTypes" << "id";
        QTest::newRow("type-without-name") << "PBMonitoringConfig" << "devTypes" << "name";
        QTest::newRow("parking-without-id") << "PBMonitoringConfig" << "parkingConfigs" << "id";
        QTest::newRow("parking-without-name") << "PBMonitoringConfig" << "parkingConfigs" << "name";
        QTest::newRow("info-field-without-id") << "PBMonitoringConfig" << "infoFields" << "id";
        QTest::newRow("info-field-without-name") << "PBMonitoringConfig" << "infoFields" << "name";
        QTest::newRow("type-list-without-id") << "PBDevTypes" << "devTypes" << "id";
        QTest::newRow("field-list-without-name") << "PBInfoFields" << "fields" << "name";
        QTest::newRow("sensor-without-id") << "PBDevSensorConfigs" << "configs" << "id";
        QTest::newRow("sensor-without-name") << "PBDevSensorConfigs" << "configs" << "name";
        QTest::newRow("sensor-without-type") << "PBDevSensorConfigs" << "configs" << "type";
        // Three levels deep: a config is added, its stateConfig created and a binding added, with
        // required fields filled at each level. Only the cleared key can therefore make the outer
        // message fail.
        QTest::newRow("state-binding-without-key")
            << "PBDevSensorConfigs" << "configs/stateConfig/bindings" << "key";
        QTest::newRow("delete-without-idDev") << "PBDelDevSensorConfigs" << "" << "idDev";
        QTest::newRow("sample-without-time") << "PBSensorData" << "values" << "time";
        QTest::newRow("sensor-data-without-id") << "PBSensorData" << "" << "id";
        QTest::newRow("flat-sensor-sample-without-time") << "PBSensor" << "data" << "time";
        QTest::newRow("flat-sensor-config-without-type") << "PBSensor" << "config" << "type";
        QTest::newRow("calib-point-without-valueB")
            << "PBDevCalibTablesList" << "tables/values" << "valueB";
        QTest::newRow("calib-point-with-valueA-alone") << "PBCalibTable" << "values" << "valueB";
        QTest::newRow("calib-table-without-id") << "PBDevCalibTablesList" << "tables" << "id";
        QTest::newRow("calib-list-without-idDev") << "PBDevCalibTablesList" << "" << "idDev";
    }
    void missingRequiredFieldFailsTheWholeMessage()
    {
        QFETCH(QString, outer);
        QFETCH(QString, path);
        QFETCH(QString, field);
        // A failed check inside the helper returns from the helper alone, so nothing that relies
        // on its success may follow this call.
        SchemaCheck::verifyMissingFails(outer, path, field);
    }

    void fieldTypes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("type");
        // The type is the schema's own word for it. Submessage fields all read "message", so such
        // rows fix the number and the kind but not which message is meant.
        QTest::newRow("params-id") << "PBReqParams" << "id" << 1 << "uint64";
        QTest::newRow("params-idUpdate") << "PBReqParams" << "idUpdate" << 2 << "uint64";
        QTest::newRow("params-idDev") << "PBReqParams" << "idDev" << 3 << "int32";
        QTest::newRow("params-data") << "PBReqParams" << "data" << 6 << "string";
        QTest::newRow("dev-config-idUpdate") << "PBGetDevConfig" << "idUpdate" << 2 << "uint64";
        QTest::newRow("parking-move") << "PBParkingConfig" << "moveInterval" << 6 << "uint32";
        QTest::newRow("parking-distance") << "PBParkingConfig" << "minDistance" << 8 << "float";
        QTest::newRow("info-type-plain-int") << "PBInfoField" << "type" << 3 << "int32";
        QTest::newRow("icon-hash") << "PBDevIcon" << "hashMD5" << 6 << "string";
        QTest::newRow("ain-explore") << "PBSensorAinConfig" << "exploreInterval" << 10 << "uint32";
        QTest::newRow("din-junction") << "PBSensorDinConfig" << "junction" << 1 << "float";
        QTest::newRow("counter-factor") << "PBSensorCounterConfig" << "factor" << 1 << "double";
        QTest::newRow("config-type-signed") << "PBSensorConfig" << "type" << 3 << "int32";
        QTest::newRow("config-master-track") << "PBSensorConfig" << "masterTrack" << 25 << "int32";
        QTest::newRow("config-z") << "PBSensorConfig" << "z" << 8 << "uint32";
        QTest::newRow("config-min") << "PBSensorConfig" << "minValue" << 19 << "float";
        QTest::newRow("config-default") << "PBSensorConfig" << "defaultValue" << 23 << "double";
        QTest::newRow("config-seek") << "PBSensorConfig" << "seekInterval" << 28 << "uint32";
        QTest::newRow("config-state") << "PBSensorConfig" << "stateConfig" << 32 << "message";
        QTest::newRow("config-dashboard") << "PBSensorConfig" << "dashboard" << 36 << "bool";
        // Signed in PBSensorConfig but unsigned here. Both encode non-negative numbers alike; a
        // negative int32 is sign-extended to ten bytes and would be read here as a large positive
        // number.
        QTest::newRow("flat-sensor-type-unsigned") << "PBSensor" << "type" << 3 << "uint32";
        QTest::newRow("flat-sensor-config") << "PBSensor" << "config" << 9 << "message";
        QTest::newRow("sample-time") << "PBSensorValue" << "time" << 1 << "uint32";
        QTest::newRow("sample-value") << "PBSensorValue" << "value" << 2 << "float";
        QTest::newRow("sample-valueD") << "PBSensorValue" << "valueD" << 7 << "double";
        QTest::newRow("update-pid") << "PBAppUpdates" << "pid" << 3 << "uint64";
        QTest::newRow("calib-valueA") << "PBCalibValue" << "valueA" << 1 << "float";
        QTest::newRow("rfid-geo") << "PBRFIDMap" << "isGeo" << 5 << "bool";
    }
    void fieldTypes()
    {
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(int, number);
        QFETCH(QString, type);
        SchemaCheck::verifyFieldType(message, field, number, type);
    }

    void presenceOnTheWire_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("expected");
        // A zero that was set explicitly is still written: tag 10 is field 2 as a varint (2 * 8 +
        // 0 = 16), followed by 00. Were zero treated as unset, the message would be empty.
        PBReqParams zones;
        zones.set_idupdate(0);
        QTest::newRow("geozones-from-version-zero")
            << bytesOf(zones.SerializeAsString()) << QByteArray::fromHex("1000");
        // Tag 32 is field 6 with a length (6 * 8 + 2 = 50), and 07 counts the letters of
        // "devices".
        PBReqParams icons;
        icons.set_data("devices");
        QTest::newRow("icon-set-only-data")
            << bytesOf(icons.SerializeAsString()) << QByteArray::fromHex("3207") + "devices";
        PBReqParams group;
        // The id goes through an int on purpose. Converting -1 to uint64 sets all 64 bits, which
        // takes ten varint bytes, nine ff and a final 01; a receiver narrowing it to 32 bits gets
        // -1 back.
        const int groupId = -1;
        group.set_id(groupId);
        QTest::newRow("negative-id-widened-with-sign")
            << bytesOf(group.SerializeAsString()) << QByteArray::fromHex("08ffffffffffffffffff01");
        // 13.5 is 0x41580000 as a float and is sent low byte first. The other fields have
        // defaults, but unset ones are not written.
        PBSensorDinConfig ignition;
        ignition.set_junction(13.5f);
        QTest::newRow("ignition-block-is-junction-alone")
            << bytesOf(ignition.SerializeAsString()) << QByteArray::fromHex("0d00005841");
        // Each id carries its own tag 10. fromHex() skips the spaces, which only separate the
        // fields for the reader.
        PBDelDevSensorConfigs del;
        del.set_iddev(1);
        del.add_idsensors(3);
        del.add_idsensors(4);
        QTest::newRow("sensor-ids-not-packed")
            << bytesOf(del.SerializeAsString()) << QByteArray::fromHex("0801 1003 1004");
        // The bytes follow the field numbers, not the declaration order: 1, 2, 3, 4, 29, 32. From
        // 16 on a tag takes two bytes: 32 * 8 + 2 = 258 becomes 82 02. collectStat is written
        // although true is also its default, and the empty stateConfig is written with length 00.
        PBSensorConfig config = completeConfig();
        config.set_id(7);
        config.set_name("A");
        config.set_masterfield("vb");
        config.set_collectstat(true);
        config.mutable_stateconfig();
        QTest::newRow("config-in-number-order")
            << bytesOf(config.SerializeAsString())
            << QByteArray::fromHex("0807 120141 1806 22027662 e80101 8202 00");
    }
    void presenceOnTheWire()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, expected);
        // Compared as hex so that a mismatch prints readable bytes.
        QCOMPARE(wire.toHex(), expected.toHex());
    }

    void packedSensorIdsAreRead()
    {
        // The same field 2 in packed form: tag 12, length 2, then 3 and 4 without tags of their
        // own. The parser accepts both forms whichever one the schema writes. The leading 0801
        // supplies the required idDev.
        const QByteArray wire = QByteArray::fromHex("0801 12020304");
        PBDelDevSensorConfigs del;
        QVERIFY(del.ParseFromArray(wire.constData(), wire.size()));
        QCOMPARE(del.idsensors_size(), 2);
        QCOMPARE(del.idsensors(1), 4);
    }

    void dinConfigDefaultsWithoutPresence()
    {
        // Only junction is on the wire. The getters answer with the schema's defaults while the
        // has functions stay false, so a reader can tell a default from a value that was really
        // sent.
        const QByteArray wire = QByteArray::fromHex("0d00005841");
        PBSensorDinConfig din;
        QVERIFY(din.ParseFromArray(wire.constData(), wire.size()));
        QCOMPARE(din.junction(), 13.5f);
        QCOMPARE(din.ideventoff(), 0);
        QCOMPARE(din.ideventon(), 1);
        QCOMPARE(din.minintervaloff(), 120);
        QCOMPARE(din.minintervalon(), 60);
        QVERIFY(!din.has_ideventoff());
        QVERIFY(!din.has_ideventon());
        QVERIFY(!din.has_minintervaloff());
        QVERIFY(!din.has_minintervalon());
    }

    void statedDefaults()
    {
        const PBSensorConfig config;
        // A missing collectStat means true, so code reading the field must not take absence for
        // "off".
        QVERIFY(config.collectstat());
        QVERIFY(!config.extendedscript());
        QVERIFY(!config.has_collectstat());
        QCOMPARE(config.charttype(), 0);

        const PBSensor sensor;
        QCOMPARE(sensor.fieldindex(), -1);
        QVERIFY(!sensor.processed());

        const PBCalibTable table;
        QVERIFY(!table.isinputs());

        const PBAppUpdates update;
        QVERIFY(!update.has_source());
        QVERIFY(!update.isforced());
        QCOMPARE(quint64(update.pid()), quint64(0));

        const PBReqParams params;
        // Defaults never reach the wire by themselves: a message with nothing set and nothing
        // required serializes to zero bytes.
        QVERIFY(params.SerializeAsString().empty());
    }

    void statedDefaultsInDescriptor_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("stated");
        // has_default_value() is true only where the schema spells a default out, even one equal
        // to the type's own zero. So idEventOff with its stated 0 gives true, while junction,
        // which also reads 0 when unset, gives false.
        QTest::newRow("din-idEventOff") << "PBSensorDinConfig" << "idEventOff" << true;
        QTest::newRow("din-junction") << "PBSensorDinConfig" << "junction" << false;
        QTest::newRow("collectStat") << "PBSensorConfig" << "collectStat" << true;
        QTest::newRow("extendedScript") << "PBSensorConfig" << "extendedScript" << true;
        QTest::newRow("isForced") << "PBAppUpdates" << "isForced" << true;
        QTest::newRow("update-source") << "PBAppUpdates" << "source" << false;
        QTest::newRow("processed") << "PBSensor" << "processed" << true;
        QTest::newRow("fieldIndex") << "PBSensor" << "fieldIndex" << true;
        QTest::newRow("isInputs") << "PBCalibTable" << "isInputs" << true;
        QTest::newRow("params-idUpdate") << "PBReqParams" << "idUpdate" << false;
    }
    void statedDefaultsInDescriptor()
    {
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(bool, stated);
        const auto *fd = SchemaCheck::find(message)->FindFieldByName(field.toStdString());
        QVERIFY2(fd, qPrintable(field));
        QCOMPARE(fd->has_default_value(), stated);
    }

    void settingAMasterSourceClearsTheOthers()
    {
        PBSensorConfig config = completeConfig();
        config.set_masterfield("vb");
        // The case values are the field numbers of the active member: 4 for masterField, 5 for
        // masterSensor, 25 for masterTrack, and 0 when none is set.
        QCOMPARE(int(config.MasterSource_case()), 4);
        config.set_mastersensor(12);
        QVERIFY(!config.has_masterfield());
        // Reading a member that is no longer active gives its default, here an empty string, and
        // not the "vb" set before.
        QCOMPARE(config.masterfield(), std::string());
        QCOMPARE(int(config.MasterSource_case()), 5);
        config.set_mastertrack(MTTSpeed);
        QVERIFY(!config.has_mastersensor());
        QCOMPARE(int(config.MasterSource_case()), 25);
        config.clear_MasterSource();
        QCOMPARE(int(config.MasterSource_case()), 0);
    }

    void switchingTheSubConfigStartsFromDefaults()
    {
        PBSensorConfig config = completeConfig();
        config.mutable_ainconfig()->set_fillvolume(40.0f);
        QCOMPARE(int(config.SubConfig_case()), 11);
        // Asking for the mutable din config is enough to switch the oneof. The ain config is
        // discarded with its fillVolume of 40, and reading it afterwards returns the shared
        // default instance with 0.
        PBSensorDinConfig *din = config.mutable_dinconfig();
        QVERIFY(!config.has_ainconfig());
        QCOMPARE(config.ainconfig().fillvolume(), 0.0f);
        QCOMPARE(int(config.SubConfig_case()), 12);
        QCOMPARE(din->minintervaloff(), 120);
        din->set_junction(13.5f);
        // Asking again for the member already held returns it unchanged.
        QCOMPARE(config.mutable_dinconfig(), din);
        QCOMPARE(config.dinconfig().junction(), 13.5f);
        // Switching again discards the din config, so the pointer din must not be used from here
        // on.
        config.mutable_counterconfig();
        QCOMPARE(int(config.SubConfig_case()), 33);
        config.Clear();
        QCOMPARE(int(config.SubConfig_case()), 0);
        QCOMPARE(int(config.MasterSource_case()), 0);
    }

    void lastOneofMemberOnTheWireWins_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<int>("masterCase");
        QTest::addColumn<int>("subCase");
        // Tag 22 is field 4 holding "vb" and 28 is field 5 holding 5. In the rows below, c8 01 is
        // field 25, 5a is field 11, 62 is field 12 and 8a 02 is field 33, the last three with
        // length 00. An empty submessage still claims its oneof.
        QTest::newRow("field-then-sensor") << QByteArray::fromHex("22027662 2805") << 5 << 0;
        QTest::newRow("sensor-then-field") << QByteArray::fromHex("2805 22027662") << 4 << 0;
        QTest::newRow("track-last") << QByteArray::fromHex("2805 c80101") << 25 << 0;
        QTest::newRow("ain-then-din") << QByteArray::fromHex("5a00 6200") << 0 << 12;
        QTest::newRow("counter-then-ain") << QByteArray::fromHex("8a0200 5a00") << 0 << 11;
    }
    void lastOneofMemberOnTheWireWins()
    {
        QFETCH(QByteArray, members);
        QFETCH(int, masterCase);
        QFETCH(int, subCase);
        // Puts id 1, name "A" and type 2 in front, because parsing fails when a required field is
        // missing, however good the oneof members are.
        const QByteArray wire = QByteArray::fromHex("0801 120141 1802") + members;
        PBSensorConfig config;
        QVERIFY(config.ParseFromArray(wire.constData(), wire.size()));
        QCOMPARE(int(config.MasterSource_case()), masterCase);
        QCOMPARE(int(config.SubConfig_case()), subCase);
    }

    void mergeTakesTheOthersMembers()
    {
        PBSensorConfig mine = completeConfig();
        mine.set_masterfield("vb");
        mine.mutable_dinconfig()->set_junction(5.0f);
        // Left without its required fields on purpose: MergeFrom() does not check them, and mine
        // already has its own.
        PBSensorConfig other;
        other.set_mastertrack(MTTAlt);
        // Both sides hold a din config, so the two are merged field by field: junction stays 5
        // from mine and minIntervalOn becomes 30 from other. MasterSource has different members on
        // the two sides, so there the incoming one replaces the old.
        other.mutable_dinconfig()->set_minintervalon(30);
        mine.MergeFrom(other);
        QCOMPARE(int(mine.MasterSource_case()), 25);
        QVERIFY(!mine.has_masterfield());
        QCOMPARE(mine.dinconfig().junction(), 5.0f);
        QCOMPARE(mine.dinconfig().minintervalon(), 30);

        // An ain config with no fields set is still present, and merging it is enough to push out
        // the din config gathered above.
        PBSensorConfig third;
        third.mutable_ainconfig();
        mine.MergeFrom(third);
        QCOMPARE(int(mine.SubConfig_case()), 11);
    }

    void anyNumberPassesAsAPlainIntType()
    {
        // Tag 1a is field 3 of the monitoring config, with 7 bytes inside: id 7, name "A" and type
        // 7. As an int32 the type takes any number; an enum field would move a number it does not
        // list into the unknown fields, which is why those are checked to be empty.
        const QByteArray wire = QByteArray::fromHex("1a07 0807 1201 41 1807");
        PBMonitoringConfig monitoring;
        QVERIFY(monitoring.ParseFromArray(wire.constData(), wire.size()));
        QCOMPARE(monitoring.infofields_size(), 1);
        QCOMPARE(monitoring.infofields(0).type(), 7);
        QVERIFY(monitoring.unknown_fields().empty());
    }

    void emptyPayloadIsAnEmptyConfig()
    {
        PBMonitoringConfig monitoring;
        // PBMonitoringConfig has no required fields, so zero bytes are a complete message, and a
        // null pointer is fine with a length of 0.
        QVERIFY(monitoring.ParseFromArray(nullptr, 0));
        QCOMPARE(monitoring.devtypes_size(), 0);
        QCOMPARE(monitoring.parkingconfigs_size(), 0);
        QCOMPARE(monitoring.infofields_size(), 0);
    }

    void emptyStateConfigIsComplete()
    {
        PBDevSensorConfigs configs;
        configs.set_iddev(3);
        *configs.add_configs() = completeConfig();
        // Creating the state config without bindings selects it in SubConfig. It is sent as a tag
        // with length 00, so case 32 survives the round trip; were it dropped as empty, the
        // receiver would see no sub config at all.
        configs.mutable_configs(0)->mutable_stateconfig();
        PBDevSensorConfigs back;
        QVERIFY(back.ParseFromString(configs.SerializeAsString()));
        QCOMPARE(int(back.configs(0).SubConfig_case()), 32);
        QCOMPARE(QString::fromStdString(back.configs(0).name()), QStringLiteral("Бортовое напряжение"));
    }
};

// Uses a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TstConfigsSchema)
#include "tst_configsschema.moc"
