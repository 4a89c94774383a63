/*
 * Checks how a server reply becomes a typed payload for a given task, and how values are rounded
 * and joined into text for the cache, all without a server or connection. Replies go through both
 * routes, parsed at once by payloadFromReply() and handed on as bytes by taskFromReply() for a
 * later parse(), and the two must agree. The remaining tests are plain tables of input and
 * expected value.
 */
#include <QtTest>

#include "configs.pb.h"
#include "device.pb.h"
#include "stores/cachevalues.h"
#include "deviceslist/deviceslisttasks.h"
#include "packet.pb.h"
#include "table.pb.h"

using DevicesListTasks::payloadFromReply;

class TstDevicesListTasks : public QObject
{
    Q_OBJECT

private slots:
    void replyPayload_data();
    void replyPayload();
    void payloadTypePerTask_data();
    void payloadTypePerTask();
    void significantDigits_data();
    void significantDigits();
    void decimals_data();
    void decimals();
    void analogInputs_data();
    void analogInputs();
};

namespace {

// The type is PTDevGroups whatever task is tested, so the payload type has to follow from the task
// and not from the packet. An error code of 0 or an empty text leaves its field unset; rows that
// need such a field present set it themselves.
PBPacket packet(const std::string &data, int errorCode = 0, const std::string &errorString = {})
{
    PBPacket reply;
    reply.set_type(PTDevGroups);
    reply.set_data(data);
    if (errorCode)
        reply.set_errorcode(errorCode);
    if (!errorString.empty())
        reply.set_errorstring(errorString);
    return reply;
}

std::string twoGroups()
{
    PBDevGroups groups;
    groups.add_groups()->set_id(1);
    groups.add_groups()->set_id(2);
    return groups.SerializeAsString();
}

}

void TstDevicesListTasks::replyPayload_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<QByteArray>("packetBytes");
    QTest::addColumn<bool>("expectPayload");

    auto row = [](const char *name, int task, const PBPacket &reply, bool expect) {
        // Rows hold serialized bytes, a type the test columns already know. Parsing them again
        // keeps the difference between an unset field and one set to its default.
        const std::string bytes = reply.SerializeAsString();
        QTest::newRow(name) << task << QByteArray(bytes.data(), int(bytes.size())) << expect;
    };
    row("groups", DevicesListTasks::Groups, packet(twoGroups()), true);
    // An empty reply without error is a real answer: the list is empty.
    row("empty-full-list", DevicesListTasks::DeviceList, packet({}), true);
    // What the connection hands every pending one-shot request on a disconnect.
    row("disconnect-error", DevicesListTasks::GprsCommands,
        packet({}, PEConnection, "Socket disconnected"), false);
    row("error-code-only", DevicesListTasks::Groups, packet({}, PEDatabase), false);
    row("error-text-only", DevicesListTasks::Groups, packet({}, 0, "Terminating"), false);
    row("error-with-data", DevicesListTasks::Groups, packet(twoGroups(), PEOther, "x"), false);
    PBPacket zeroCode = packet(twoGroups());
    // Presence alone counts as an error: the code is 0 and the data is good, yet no payload is
    // expected. The empty error text below follows the same rule.
    zeroCode.set_errorcode(PENoError);
    row("error-code-zero-present", DevicesListTasks::Groups, zeroCode, false);
    PBPacket emptyText = packet(twoGroups());
    emptyText.set_errorstring("");
    row("empty-error-text-present", DevicesListTasks::Groups, emptyText, false);
    row("garbage", DevicesListTasks::States, packet("\xff\xff\xff\x0f\x01"), false);
    PBDevStates missingRequired;
    // Only one coordinate is set, so required fields are missing. The bytes themselves are well
    // formed, and the refusal comes from the completeness check.
    missingRequired.add_states()->mutable_gps()->set_lon(1);
    row("missing-required-field", DevicesListTasks::States,
        packet(missingRequired.SerializePartialAsString()), false);
    row("task-without-payload", DevicesListTasks::RefreshStates, packet({}), false);
    row("unknown-task", 77, packet({}), false);
}

void TstDevicesListTasks::replyPayload()
{
    QFETCH(int, task);
    QFETCH(QByteArray, packetBytes);
    QFETCH(bool, expectPayload);

    PBPacket reply;
    QVERIFY(reply.ParseFromArray(packetBytes.constData(), packetBytes.size()));
    const std::unique_ptr<google::protobuf::Message> payload = payloadFromReply(task, reply);
    QCOMPARE(payload != nullptr, expectPayload);
    if (payload && task == DevicesListTasks::Groups)
        QCOMPARE(static_cast<PBDevGroups *>(payload.get())->groups_size(), 2);

    // The same reply handed on as bytes and parsed later, as the cache writer does.
    DevicesListTasks::Task later;
    const bool handedOn = DevicesListTasks::taskFromReply(task, reply, &later);
    // parse() runs only if the reply was handed on at all. Either step may refuse a bad reply;
    // what counts is that the result matches the direct route.
    QCOMPARE(handedOn && later.parse(), expectPayload);
    // No raw bytes may remain afterwards, whether the parse succeeded, failed or was not reached.
    QVERIFY(!later.data);
    if (expectPayload && task == DevicesListTasks::Groups)
        QCOMPARE(later.payloadAs<PBDevGroups>()->groups_size(), 2);
}

// The task numbers are written as literals, so renumbering the enum makes this table fail. Tasks
// 10 and 11 share one message type and can be told apart only by number.
void TstDevicesListTasks::payloadTypePerTask_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<QString>("typeName");
    QTest::newRow("info-rows") << 2 << "PBDevicesInfoList";
    QTest::newRow("monitoring-config") << 3 << "PBMonitoringConfig";
    QTest::newRow("device-list") << 4 << "PBDeviceList";
    QTest::newRow("states") << 6 << "PBDevStates";
    QTest::newRow("sensors") << 7 << "PBDevStatesSensors";
    QTest::newRow("tags") << 8 << "PBDevStatesTags";
    QTest::newRow("groups") << 9 << "PBDevGroups";
    QTest::newRow("gprs-commands") << 10 << "PBTable";
    QTest::newRow("gprs-devtypes") << 11 << "PBTable";
}

void TstDevicesListTasks::payloadTypePerTask()
{
    QFETCH(int, task);
    QFETCH(QString, typeName);
    const auto payload = DevicesListTasks::newPayload(task);
    QVERIFY(payload);
    QCOMPARE(QString::fromStdString(payload->GetTypeName()), typeName);
}

// Digits are counted from the first non-zero one. With 8 digits 37.61729876543 becomes 37.617299,
// while 6 digits turn 1234567.891 into 1234570, rounding even before the decimal point. The speed
// row removes the noise a float gains when widened to double.
void TstDevicesListTasks::significantDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<double>("expected");
    QTest::newRow("longitude") << 37.61729876543 << 8 << 37.617299;
    QTest::newRow("negative-latitude") << -33.868819912 << 8 << -33.86882;
    QTest::newRow("float-speed") << double(60.1f) << 6 << 60.1;
    QTest::newRow("large-odometer") << 1234567.891 << 6 << 1234570.0;
    QTest::newRow("tiny-exponent") << 0.000001234567 << 6 << 1.23457e-06;
    QTest::newRow("zero") << 0.0 << 8 << 0.0;
}

void TstDevicesListTasks::significantDigits()
{
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(double, expected);
    // For doubles QCOMPARE allows a tiny relative difference, so the last binary digit of the
    // result does not matter.
    QCOMPARE(CacheValues::roundSignificant(value, digits), expected);
}

// Here the places after the point are counted, six of them. 98765.4321 therefore stays whole,
// where six significant digits would leave 98765.4, and -0.0000016 rounds away from zero to
// -0.000002.
void TstDevicesListTasks::decimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("seventh-decimal-rounds") << 12.34567891 << 12.345679;
    QTest::newRow("large-value-keeps-digits") << 98765.4321 << 98765.4321;
    QTest::newRow("negative") << -0.0000016 << -0.000002;
}

void TstDevicesListTasks::decimals()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(CacheValues::roundDecimals(value, 6), expected);
}

// Values are joined by commas without spaces, and no inputs give an empty string. 3.3f is stored
// as about 3.29999995, which eight significant digits bring back to 3.3; trailing zeros are
// dropped, so -1.0 becomes -1.
void TstDevicesListTasks::analogInputs_data()
{
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QList<float>{} << QString();
    QTest::newRow("one") << QList<float>{12.5f} << "12.5";
    QTest::newRow("float-noise-dropped") << QList<float>{0.1f, 3.3f} << "0.1,3.3";
    QTest::newRow("eight-digits") << QList<float>{123456.78f, -1.0f} << "123456.78,-1";
    QTest::newRow("exponent") << QList<float>{1.0e10f} << "1e+10";
}

void TstDevicesListTasks::analogInputs()
{
    QFETCH(QList<float>, values);
    QFETCH(QString, expected);
    PBDevStateIO io;
    int key = 0;
    for (float value : values) {
        PBMapField *input = io.add_ainput();
        // Keys run from 0 in input order. They do not appear in the expected text, which holds the
        // values only.
        input->set_key(key++);
        input->set_value(value);
    }
    QCOMPARE(CacheValues::analogInputs(io.ainput()), expected);
}

// Nothing here needs a window system, so the tests run with a core application and no display.
QTEST_GUILESS_MAIN(TstDevicesListTasks)
#include "tst_deviceslisttasks.moc"
