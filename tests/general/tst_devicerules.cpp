/*
 * Checks the DeviceRules predicates one by one: how a device entry, a bit mask, a state, a sensor,
 * a form field or a phone text is judged. For each test Qt Test calls the slot ending in _data to
 * fill a table, then runs the slot of the same name once per row, reading the columns back by
 * name. Where the presence of a field matters, the rows hold raw protobuf bytes that are parsed
 * before the rule is asked. The tests share no state.
 */
#include <QtTest>

#include "configs.pb.h"
#include "device.pb.h"
#include "general/devicerules.h"

class TstDeviceRules : public QObject
{
    Q_OBJECT
private slots:
    void listEntryPresence_data()
    {
        // Hex keeps absent and empty fields apart. 0807 is field 1 as a varint with value 7;
        // 120141 is field 2 with length 1 and the byte 41, the letter A. fromHex skips the blanks.
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("removal");
        QTest::newRow("named") << QByteArray::fromHex("0807 120141") << false;
        // 1200 is field 2 with length 0: present though empty, so this is no removal. A rule that
        // tested the text for emptiness would fail here.
        QTest::newRow("empty-but-present-name") << QByteArray::fromHex("0807 1200") << false;
        QTest::newRow("no-name") << QByteArray::fromHex("0807") << true;
        QTest::newRow("no-name-other-fields") << QByteArray::fromHex("0807 7801") << true;
    }
    void listEntryPresence()
    {
        QFETCH(QByteArray, wire);
        QFETCH(bool, removal);
        PBDevice entry;
        // Parsing also fails when a required field is missing, so a malformed row stops here and
        // never reaches the rule.
        QVERIFY(entry.ParseFromArray(wire.constData(), wire.size()));
        QCOMPARE(DeviceRules::isRemoval(entry), removal);
    }

    void hiddenOnMap_data()
    {
        QTest::addColumn<int>("perms");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("bit-0") << 1 << true;
        // 6 is binary 110 with bit 0 clear, 7 is 111 with it set. Comparing the whole mask with 1
        // would fail the last two rows.
        QTest::newRow("other-bits") << 6 << false;
        QTest::newRow("bit-0-among-others") << 7 << true;
        QTest::newRow("all-bits") << -1 << true;
    }
    void hiddenOnMap()
    {
        QFETCH(int, perms);
        QFETCH(bool, hidden);
        PBDevice device;
        device.set_perms(perms);
        QCOMPARE(DeviceRules::isHiddenOnMap(device), hidden);
    }

    void inputBits_data()
    {
        QTest::addColumn<int>("dInputs");
        QTest::addColumn<bool>("ignition");
        QTest::addColumn<bool>("guard");
        QTest::addColumn<bool>("alarm");
        QTest::newRow("none") << 0 << false << false << false;
        // 5 is binary 101, so bits 0 and 2 give ignition and alarm together while guard, bit 1,
        // stays off. 0xf8 sets bits 3 to 7 and must turn on none of the three.
        QTest::newRow("ignition-and-alarm") << 5 << true << false << true;
        QTest::newRow("guard-only") << 2 << false << true << false;
        QTest::newRow("uninterpreted-high-bits") << 0xf8 << false << false << false;
    }
    void inputBits()
    {
        QFETCH(int, dInputs);
        QFETCH(bool, ignition);
        QFETCH(bool, guard);
        QFETCH(bool, alarm);
        QCOMPARE(DeviceRules::isIgnitionOn(dInputs), ignition);
        QCOMPARE(DeviceRules::isGuardOn(dInputs), guard);
        QCOMPARE(DeviceRules::isAlarm(dInputs), alarm);
    }

    void engineBlocked_data()
    {
        QTest::addColumn<int>("dOutputs");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("released") << 0 << false;
        QTest::newRow("blocked") << 1 << true;
        QTest::newRow("other-output") << 2 << false;
    }
    void engineBlocked()
    {
        QFETCH(int, dOutputs);
        QFETCH(bool, blocked);
        QCOMPARE(DeviceRules::isEngineBlocked(dOutputs), blocked);
    }

    void stateCounter_data()
    {
        QTest::addColumn<QByteArray>("wire");
        // 1202400a is field 2, two bytes long, holding its own field 8 with value 10. The parts of
        // the first row give 10, 30 and 20, so the highest is neither the first nor the last one.
        QTest::addColumn<qint64>("counter");
        // gps {idUpdate 10}, misc {idUpdate 30}, io {idUpdate 20}
        QTest::newRow("highest-of-three")
            << QByteArray::fromHex("0801 1202400a 1a02301e 22021014") << qint64(30);
        QTest::newRow("misc-only") << QByteArray::fromHex("0801 1a02301e") << qint64(30);
        QTest::newRow("io-without-counter") << QByteArray::fromHex("0801 22021805") << qint64(0);
        QTest::newRow("no-parts") << QByteArray::fromHex("0801") << qint64(0);
        // gps with a negative counter, io without one
        QTest::newRow("nothing-positive")
            << QByteArray::fromHex("0801 120b40ffffffffffffffffff01 22021805") << qint64(0);
        // Varint bytes carry seven bits each, lowest first: the four 80 bytes add nothing and the
        // 10 lands at bit 28, giving 16 * 2^28 = 2^32. A 32-bit result would be cut to 0.
        QTest::newRow("beyond-32-bits")
            << QByteArray::fromHex("0801 1206 4080808080 10") << Q_INT64_C(0x100000000);
    }
    void stateCounter()
    {
        QFETCH(QByteArray, wire);
        QFETCH(qint64, counter);
        PBDevState state;
        QVERIFY(state.ParseFromArray(wire.constData(), wire.size()));
        QCOMPARE(DeviceRules::stateCounter(state), counter);
    }

    void offline_data()
    {
        QTest::addColumn<quint32>("lastMessage");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("offline");
        QTest::newRow("just-now") << 1000000u << qint64(1000000) << false;
        // The limit is inclusive: after 899 seconds of silence the device is still online, after
        // 900 it is offline.
        QTest::newRow("899-seconds") << 1000000u << qint64(1000899) << false;
        QTest::newRow("900-seconds") << 1000000u << qint64(1000900) << true;
        QTest::newRow("never-reported") << 0u << qint64(1000000) << true;
        // The message is 1000 seconds ahead of now. The difference of -1000 has to stay signed;
        // unsigned it would wrap to a huge age and report the device offline.
        QTest::newRow("clock-behind") << 1000000u << qint64(999000) << false;
        QTest::newRow("past-2038") << 4000000000u << qint64(4000000901) << true;
    }
    void offline()
    {
        QFETCH(quint32, lastMessage);
        QFETCH(qint64, now);
        QFETCH(bool, offline);
        QCOMPARE(DeviceRules::isOffline(lastMessage, now), offline);
    }

    void ignitionSensor_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("ignition-positive") << int(STIgnition) << true << 0.5 << true;
        QTest::newRow("ignition-zero") << int(STIgnition) << true << 0.0 << false;
        QTest::newRow("ignition-negative") << int(STIgnition) << true << -1.0 << false;
        QTest::newRow("ignition-without-value") << int(STIgnition) << false << 0.0 << false;
        QTest::newRow("fuel-positive") << int(STFuel) << true << 40.0 << false;
    }
    void ignitionSensor()
    {
        QFETCH(int, type);
        QFETCH(bool, hasValue);
        QFETCH(double, value);
        QFETCH(bool, on);
        PBDevStateSensor sensor;
        sensor.set_type(type);
        // Skipping the setter leaves the field absent, a different message from one with an
        // explicit 0.0, though both must read as off.
        if (hasValue)
            sensor.set_value(value);
        QCOMPARE(DeviceRules::isIgnitionSensorOn(sensor), on);
    }

    void questionnaireFields_data()
    {
        QTest::addColumn<int>("idField");
        QTest::addColumn<bool>("shown");
        QTest::newRow("model") << int(DeviceRules::InfoFieldModel) << true;
        QTest::newRow("registration-number") << int(DeviceRules::InfoFieldRegistrationNumber) << true;
        QTest::newRow("server-defined") << 40 << true;
        QTest::newRow("description") << int(DeviceRules::InfoFieldDescription) << false;
        QTest::newRow("group") << int(DeviceRules::InfoFieldGroup) << false;
        QTest::newRow("field-3") << 3 << false;
        QTest::newRow("field-23") << 23 << false;
        QTest::newRow("field-27") << 27 << false;
        QTest::newRow("field-29") << 29 << false;
    }
    void questionnaireFields()
    {
        QFETCH(int, idField);
        QFETCH(bool, shown);
        QCOMPARE(DeviceRules::isQuestionnaireField(idField), shown);
    }

    void simNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("international") << QStringLiteral("+79991234567") << true;
        QTest::newRow("national") << QStringLiteral("89991234567") << true;
        // Seven and fifteen digits are the ends of the accepted range, the plus not counted; six
        // and sixteen are refused below.
        QTest::newRow("seven-digits") << QStringLiteral("1234567") << true;
        QTest::newRow("fifteen-digits-with-plus") << QStringLiteral("+123456789012345") << true;
        QTest::newRow("letters") << QStringLiteral("abc") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plus-alone") << QStringLiteral("+") << false;
        QTest::newRow("six-digits") << QStringLiteral("123456") << false;
        QTest::newRow("sixteen-digits") << QStringLiteral("1234567890123456") << false;
        QTest::newRow("plus-inside") << QStringLiteral("7999+1234567") << false;
        QTest::newRow("two-pluses") << QStringLiteral("++79991234567") << false;
        QTest::newRow("blanks-around") << QStringLiteral(" +79991234567 ") << false;
        QTest::newRow("grouped-with-dashes") << QStringLiteral("+7-999-123-45-67") << false;
        // These are seven Unicode decimal digits, so the length would do and QChar::isDigit would
        // accept them; the rule takes only 0 to 9.
        QTest::newRow("arabic-indic-digits") << QStringLiteral("\u0667\u0669\u0669\u0669\u0661\u0662\u0663") << false;
    }
    void simNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QCOMPARE(DeviceRules::isSimNumber(text), taken);
    }
};

QTEST_GUILESS_MAIN(TstDeviceRules)
#include "tst_devicerules.moc"
