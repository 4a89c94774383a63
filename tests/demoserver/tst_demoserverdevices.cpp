/*
 * Runs a demo server and a client in one process and checks the replies and pushes the client
 * receives for object, group, state, icon and table requests. Qt Test calls init() and cleanup()
 * around each test function and data row, so a test may change the account freely, either through
 * client commands or directly through server->account(). The usual path is to serialize a request,
 * send it under a uid, wait for the packet with that uid, parse its payload and compare it with
 * known numbers. Push tests subscribe first, then cause a change and wait for the second packet
 * under the subscription's uid. The expected counts and ids come from default.json, so a change to
 * that fixture has to be matched here.
 */
#include <algorithm>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "alarmhandlers.h"
#include "configs.pb.h"
#include "democlient.h"
#include "demoserver.h"
#include "demosimulation.h"
#include "device.pb.h"
#include "democalltable.h"
#include "demopushlog.h"
#include "devicehandlers.h"
#include "table.pb.h"
#include "wireschema.h"
#include "quiet.h"

// The object list exchanges of the demo server over a loopback WebSocket:
// full first replies, changes after a counter, pushes under the
// subscription's uid, group and object commands followed by their pushes.
class TestDemoServerDevices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot X_data() with X() by name through the meta-object and runs X() once for
    // each row. Both must stay private slots with matching names.
    void fullFirstReply_data();
    void fullFirstReply();
    void changesAfterCounterOnly();
    void iconDigestsMatchFiles_data();
    void iconDigestsMatchFiles();
    void restartedServerHoldsWhatItsAccountHolds_data();
    void restartedServerHoldsWhatItsAccountHolds();
    void groupCommandPushesGroups_data();
    void groupCommandPushesGroups();
    void moveToGroupPushesObjectAndRows();
    void removedObjectPushedWithoutName();
    void newObjectSavedAndPushed();
    void engineBlockPushesState();
    void simulationPushesToSubscribers();
    void pushLogNamesStatesSent_data();
    void pushLogNamesStatesSent();
    void appUpdatePush();
    void gprsTables_data();
    void gprsTables();
    void namedCallPushesObject_data();
    void namedCallPushesObject();
    void namedCallErrorReplyOnDemand();
    void malformedPayloadGetsErrorReply_data();
    void malformedPayloadGetsErrorReply();

private:
    int subscribe(int type, const google::protobuf::MessageLite &request, PBPacket *firstReply);
    int subscribeDeviceList();
    bool commandThenPush(int subscriptionUid, int type, const std::string &payload, bool accepted, PBPacket *push);

    // Declared before the client so that default destruction, which runs in reverse order, would
    // also drop the client first, as cleanup() does.
    std::unique_ptr<DemoServer> server;
    std::unique_ptr<DemoClient> client;
};

// Qt Test calls this once, before the first init(), so the schema is registered before a server or
// client exists.
void TestDemoServerDevices::initTestCase()
{
    registerWireSchema();
}

// The order matters: the account is loaded before the server listens, and the url is asked for
// only once it listens. A failing QVERIFY returns from here at once; Qt Test then does not run the
// test body for that row.
void TestDemoServerDevices::init()
{
    server = std::make_unique<DemoServer>();
    // The directory macros must expand to string literals, because the compiler joins them with
    // the adjacent "/default.json" inside QStringLiteral.
    QVERIFY(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    QVERIFY(server->listen());
    client = std::make_unique<DemoClient>();
    QVERIFY(client->open(server->url()));
    QVERIFY(client->loginAndWait("tovik", "tovik"));
}

// Also runs after a test that returned early from a failed QVERIFY, so the tests need no clean-up
// of their own. The client goes first, while the server it is connected to still exists; reset()
// on an empty pointer does nothing.
void TestDemoServerDevices::cleanup()
{
    client.reset();
    server.reset();
}

// Returns the uid the request was sent under, which the later pushes carry too, or 0 when no reply
// came. An error reply still counts as a reply here, so callers that care must look into
// firstReply.
int TestDemoServerDevices::subscribe(int type, const google::protobuf::MessageLite &request, PBPacket *firstReply)
{
    const int uid = client->send(type, request.SerializeAsString());
    return client->waitFor(uid, firstReply) ? uid : 0;
}

// Counter 0 asks for the full list. The first reply is discarded, but it has to be awaited so that
// the next packet under this uid is known to be a push.
int TestDemoServerDevices::subscribeDeviceList()
{
    PBGetDeviceList list;
    list.set_idupdate(0);
    list.set_subscribe(true);
    PBPacket first;
    return subscribe(PTGetDeviceList, list, &first);
}

// Sends a command. An accepted one must get a plain reply followed by a push
// under the subscription's uid; a refused one an error reply and no push.
bool TestDemoServerDevices::commandThenPush(int subscriptionUid, int type, const std::string &payload, bool accepted,
                                            PBPacket *push)
{
    // The comparison covers both failures at once: an accepted command that got an error code, and
    // a refused one that got none.
    PBPacket reply;
    if (!client->waitFor(client->send(type, payload), &reply) || reply.has_errorcode() == accepted)
        return false;
    // The push comes under the subscription's uid, not the command's, so it needs a wait of its
    // own. The final 1 passes over the first packet under that uid, the subscription's first
    // reply.
    if (accepted)
        return client->waitFor(subscriptionUid, push, 3000, 1);
    // That nothing was pushed can only be judged after a pause. A count of 1 is then the first
    // reply alone, so no push may have come under this subscription before the call.
    Quiet::wait();
    return client->countFor(subscriptionUid) == 1;
}

namespace {

// Removed objects stay in the account's list with a flag set, so the size of the list would be too
// high. This is the number a full reply should carry.
int liveObjects(DemoServer &server)
{
    int n = 0;
    for (const DemoObject &o : qAsConst(server.account().objects))
        n += o.removed ? 0 : 1;
    return n;
}

// How many records a reply of the request type carries, or -1 when it does not parse.
int entryCount(int requestType, const std::string &data)
{
    // The message is passed as a default instance only to fix its type: the lambda parses the data
    // into its own copy and hands that to the size function.
    auto count = [&data](auto message, auto size) { return message.ParseFromString(data) ? size(message) : -1; };
    switch (requestType) {
    case PTGetMonitoringConfig: // types, profiles and fields in one number
        // The three counts stay readable only while profiles and fields are each below 100; a
        // larger number would spill into the digits of its neighbour.
        return count(PBMonitoringConfig(), [](const PBMonitoringConfig &m) {
            return m.devtypes_size() * 10000 + m.parkingconfigs_size() * 100 + m.infofields_size();
        });
    case PTGetDevIcons:
        return count(PBDevIcons(), [](const PBDevIcons &m) { return m.icons_size(); });
    case PTGetDevGroups:
        return count(PBDevGroups(), [](const PBDevGroups &m) { return m.groups_size(); });
    case PTGetDeviceList:
        // A list not marked full gives -2, which keeps it apart from data that does not parse and
        // from any real count.
        return count(PBDeviceList(), [](const PBDeviceList &m) { return m.isfull() ? m.device_size() : -2; });
    case PTGetDevicesInfoList:
        return count(PBDevicesInfoList(), [](const PBDevicesInfoList &m) { return m.list_size(); });
    case PTGetDevStates:
        // Counts only states that carry all three parts, so a state sent without its gps, misc or
        // io lowers the result and fails the comparison.
        return count(PBDevStates(), [](const PBDevStates &m) {
            int complete = 0;
            for (const PBDevState &s : m.states())
                complete += s.has_gps() && s.has_misc() && s.has_io() ? 1 : 0;
            return complete;
        });
    case PTGetDevStatesSensors:
        return count(PBDevStatesSensors(), [](const PBDevStatesSensors &m) { return m.states_size(); });
    case PTGetDevStatesTags:
        return count(PBDevStatesTags(), [](const PBDevStatesTags &m) { return m.states_size(); });
    }
    // Reached for a request type with no case above; a new row in fullFirstReply_data() with a new
    // type needs a case here.
    return -3;
}

// A state subscription that asks only for changes made from now on.
PBGetDevStates statesSubscriptionFromNow(DemoServer &server)
{
    // The three parts of a state are tracked by separate counters, so all three are set. Build the
    // request before making the change under test, or the change falls behind the counter and
    // lands in neither the first reply nor a push.
    PBGetDevStates states;
    states.set_idupdategps(server.account().counter());
    states.set_idupdatemisc(server.account().counter());
    states.set_idupdateio(server.account().counter());
    states.set_subscribe(true);
    return states;
}

} // namespace

void TestDemoServerDevices::fullFirstReply_data()
{
    // Row values must follow the column order and match the column types exactly, which is why the
    // enum values are cast to int in the rows.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("replyType");

    // The default account: 53 objects (three of them guard crews), 4 groups, 5 object icons (one the default) and 4 sensor icons, every
    // object with information rows, a state and sensors; some with tags.
    PBReqParams devices;
    devices.set_data("devices");
    PBReqParams unknownSet;
    // A name with a step up the directory tree must be treated as an unknown set: an ordinary
    // reply with no icons, not an error.
    unknownSet.set_data("../devices");
    PBGetDevGroups groups;
    groups.set_idupdate(0);
    groups.set_subscribe(true);
    PBGetDeviceList list;
    list.set_idupdate(0);
    list.set_subscribe(true);
    PBGetDevicesInfoList info;
    info.set_idupdate(0);
    PBGetDevStates states;
    states.set_idupdategps(0);
    states.set_idupdatemisc(0);
    states.set_idupdateio(0);
    PBGetDevStatesSensors sensors;
    sensors.set_idupdate(0);
    // The size is taken from the string, so zero bytes inside a serialized message survive the
    // conversion.
    auto bytes = [](const google::protobuf::MessageLite &m) { return QByteArray::fromStdString(m.SerializeAsString()); };

    // The only row sent with withData false. 30106 reads as 3 * 10000 + 1 * 100 + 6: three types,
    // one profile and six fields.
    QTest::newRow("monitoring-config") << int(PTGetMonitoringConfig) << QByteArray() << false << 30106 << int(PTMonitoringConfig);
    QTest::newRow("device-icons") << int(PTGetDevIcons) << bytes(devices) << true << 5 << int(PTDevIcons);
    QTest::newRow("unknown-icon-set") << int(PTGetDevIcons) << bytes(unknownSet) << true << 0 << int(PTDevIcons);
    QTest::newRow("groups") << int(PTGetDevGroups) << bytes(groups) << true << 4 << int(PTDevGroups);
    QTest::newRow("objects") << int(PTGetDeviceList) << bytes(list) << true << 53 << int(PTDeviceList);
    QTest::newRow("info-rows") << int(PTGetDevicesInfoList) << bytes(info) << true << 53 << int(PTDevicesInfoList);
    QTest::newRow("states") << int(PTGetDevStates) << bytes(states) << true << 53 << int(PTDevStates);
    QTest::newRow("sensors") << int(PTGetDevStatesSensors) << bytes(sensors) << true << 53 << int(PTDevStatesSensors);
}

// The request type also selects the parser in entryCount(), so the type of the reply is compared
// on its own first.
void TestDemoServerDevices::fullFirstReply()
{
    QFETCH(int, type);
    QFETCH(QByteArray, request);
    QFETCH(bool, withData);
    QFETCH(int, expected);
    QFETCH(int, replyType);

    PBPacket reply;
    QVERIFY(client->waitFor(client->send(type, request.toStdString(), withData), &reply));
    QCOMPARE(reply.has_errorcode(), false);
    QCOMPARE(int(reply.type()), replyType);
    QCOMPARE(entryCount(type, reply.data()), expected);
}

// Checks the counter filter twice: a list asked for from the current counter is empty and not
// marked full, and a state with one newer part brings that part without the gps one.
void TestDemoServerDevices::changesAfterCounterOnly()
{
    PBGetDeviceList list;
    list.set_idupdate(int(server->account().counter()));
    PBPacket reply;
    QVERIFY(client->waitFor(client->send(PTGetDeviceList, list.SerializeAsString()), &reply));
    PBDeviceList devices;
    QVERIFY(devices.ParseFromString(reply.data()));
    QCOMPARE(devices.isfull(), false);
    QCOMPARE(devices.device_size(), 0);

    DemoObject *object = server->account().object(5);
    QVERIFY(object);
    // The change is written straight into the account, with a fresh counter for the misc part
    // only. Nothing is pushed; the request below has to find it by its counter.
    object->state.miscUpdate = server->account().nextUpdate();
    PBGetDevStates states;
    // If nextUpdate() returned 101, the counter is now 101: gps and io are asked for after 101,
    // misc after 100. Only the misc part of object 5, stamped 101, is newer than what was asked.
    states.set_idupdategps(server->account().counter());
    states.set_idupdatemisc(server->account().counter() - 1);
    states.set_idupdateio(server->account().counter());
    QVERIFY(client->waitFor(client->send(PTGetDevStates, states.SerializeAsString()), &reply));
    PBDevStates parsed;
    QVERIFY(parsed.ParseFromString(reply.data()));
    QCOMPARE(parsed.states_size(), 1);
    QCOMPARE(parsed.states(0).iddev(), 5);
    QCOMPARE(parsed.states(0).has_misc(), true);
    // A part that is not newer must be left out of the state altogether, not sent with old values.
    QCOMPARE(parsed.states(0).has_gps(), false);
}

void TestDemoServerDevices::iconDigestsMatchFiles_data()
{
    QTest::addColumn<bool>("restarted");
    QTest::newRow("as-started") << false;
    // The fixture loaded again while the server serves its files.
    QTest::newRow("restarted-from-scratch") << true;
}

// Compares the digest the server announces for each sensor icon with one computed here from the
// file on disk.
void TestDemoServerDevices::iconDigestsMatchFiles()
{
    QFETCH(bool, restarted);
    // The client stays connected and logged in during the reload, so its next request is answered
    // from the freshly loaded account.
    if (restarted)
        QVERIFY(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    PBReqParams params;
    params.set_data("sensors");
    PBPacket reply;
    QVERIFY(client->waitFor(client->send(PTGetDevIcons, params.SerializeAsString()), &reply));
    PBDevIcons icons;
    QVERIFY(icons.ParseFromString(reply.data()));
    // Checked before the loop, since a loop over an empty list would pass without comparing a
    // single file.
    QCOMPARE(icons.icons_size(), 4);
    for (const PBDevIcon &icon : icons.icons()) {
        // The two parts are joined without a separator, so the directory or the icon's source has
        // to bring the slash.
        QFile file(QStringLiteral(DEMOSERVER_WWW_DIR) + QString::fromStdString(icon.source()));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // toHex() yields lower case and the comparison is case sensitive, so the server has to
        // send its digest in lower case too.
        QCOMPARE(QString::fromStdString(icon.hashmd5()),
                 QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));
    }
}

void TestDemoServerDevices::groupCommandPushesGroups_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("idParent");
    QTest::addColumn<int>("groupsAfter"); // -1: refused, no push

    // The default account's groups: 1 "Автопарк" > 2 "Грузовые" > 3 "Рефрижераторы", and 4 "ГБР".
    QTest::newRow("create-top-level") << int(PTSetDevGroup) << 0 << "Новая группа" << 0 << 5;
    // Id 0 asks for a new group, which takes the four groups to five; the rename below keeps four.
    QTest::newRow("create-subgroup") << int(PTSetDevGroup) << 0 << "Подгруппа" << 3 << 5;
    QTest::newRow("rename") << int(PTSetDevGroup) << 2 << "Самосвалы" << 1 << 4;
    QTest::newRow("new-group-unknown-parent") << int(PTSetDevGroup) << 0 << "X" << 99 << -1;
    QTest::newRow("rename-unknown-group") << int(PTSetDevGroup) << 42 << "X" << 0 << -1;
    // Group 3 lies under 2, which lies under 1, so making 3 the parent of 1 would close a loop.
    QTest::newRow("parent-under-own-child") << int(PTSetDevGroup) << 1 << "Автопарк" << 3 << -1;
    // Two spaces are not an empty QString, so the name is really sent, and it is the server that
    // has to refuse it.
    QTest::newRow("blank-name") << int(PTSetDevGroup) << 0 << "  " << 0 << -1;
    // Group 1 still holds group 2. Delete rows use the same message as the others, but with an
    // empty name and parent 0 only the id is filled in.
    QTest::newRow("delete-group-with-children") << int(PTDelDevGroup) << 1 << "" << 0 << -1;
    QTest::newRow("delete-unknown-group") << int(PTDelDevGroup) << 77 << "" << 0 << -1;
}

void TestDemoServerDevices::groupCommandPushesGroups()
{
    QFETCH(int, type);
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(int, idParent);
    QFETCH(int, groupsAfter);

    PBGetDevGroups request;
    request.set_idupdate(0);
    request.set_subscribe(true);
    PBPacket first;
    const int uid = subscribe(PTGetDevGroups, request, &first);
    QVERIFY(uid > 0);

    PBDevGroup group;
    group.set_id(id);
    // An empty name and a parent of 0 leave their fields unset instead of sending a default value,
    // so a top-level group goes out with no parent field.
    if (!name.isEmpty())
        group.set_name(name.toStdString());
    if (idParent > 0)
        group.set_idparent(idParent);
    PBPacket push;
    QVERIFY(commandThenPush(uid, type, group.SerializeAsString(), groupsAfter >= 0, &push));
    if (groupsAfter < 0)
        return;
    PBDevGroups groups;
    QVERIFY(groups.ParseFromString(push.data()));
    // The push carries the whole list of groups, not just the changed one: a rename gives 4, not
    // 1.
    QCOMPARE(groups.groups_size(), groupsAfter);
    bool found = false;
    // The group is looked up by name because a new one gets its id from the server. Without the
    // found flag, a list lacking it would pass unnoticed.
    for (const PBDevGroup &g : groups.groups()) {
        if (QString::fromStdString(g.name()) == name) {
            found = true;
            QCOMPARE(g.idparent(), idParent);
            // Presence is checked besides the value, because an unset parent also reads as 0: a
            // top-level group must not carry the field at all.
            QCOMPARE(g.has_idparent(), idParent != 0);
        }
    }
    QVERIFY(found);
}

void TestDemoServerDevices::moveToGroupPushesObjectAndRows()
{
    PBGetDevicesInfoList info;
    info.set_idupdate(0);
    info.set_subscribe(true);
    PBPacket first;
    // Both subscriptions must have had their first replies before the command, so that the second
    // packet under each uid is the push it caused.
    const int listUid = subscribeDeviceList();
    const int infoUid = subscribe(PTGetDevicesInfoList, info, &first);
    QVERIFY(listUid > 0 && infoUid > 0);

    PBDeviceInfoRows rows;
    rows.set_iddev(7);
    PBDeviceInfoRow *row = rows.add_rows();
    // Information rows hold text. Field 28 set to "3" has to come back as group id 3 in the object
    // list push checked below.
    row->set_idfield(28);
    row->set_value("3");
    PBPacket push;
    QVERIFY(commandThenPush(listUid, PTSetDeviceInfoRows, rows.SerializeAsString(), true, &push));
    PBDeviceList changed;
    QVERIFY(changed.ParseFromString(push.data()));
    QCOMPARE(changed.isfull(), false);
    QCOMPARE(changed.device_size(), 1);
    QCOMPARE(changed.device(0).iddev(), 7);
    QCOMPARE(changed.device(0).iddevgroup(), 3);
    // One command causes two pushes: the object under the list's uid and its rows under the
    // information list's uid.
    QVERIFY(client->waitFor(infoUid, &push, 3000, 1));
    PBDevicesInfoList infoPush;
    QVERIFY(infoPush.ParseFromString(push.data()));
    QCOMPARE(infoPush.list_size(), 1);
    QCOMPARE(infoPush.list(0).iddev(), 7);
}

void TestDemoServerDevices::removedObjectPushedWithoutName()
{
    const int uid = subscribeDeviceList();
    QVERIFY(uid > 0);
    // Taken before the removal, so that a later request for changes after this counter covers it.
    const qint64 counter = server->account().counter();

    DemoObject *object = server->account().object(9);
    QVERIFY(object);
    // The flag and the new counter are both set before the push is asked for, since the account is
    // where the object's state is kept. Without a newer counter the list of changes asked for
    // below would have no reason to name the object.
    object->removed = true;
    object->idUpdate = server->account().nextUpdate();
    DeviceHandlers::pushObjects(*server, {9});
    PBPacket push;
    QVERIFY(client->waitFor(uid, &push, 3000, 1));
    PBDeviceList changed;
    QVERIFY(changed.ParseFromString(push.data()));
    QCOMPARE(changed.device_size(), 1);
    // A missing name is how the list tells a client that an object is gone.
    QCOMPARE(changed.device(0).has_name(), false);

    // A later full list leaves it out; a list of changes names it as removed.
    PBGetDeviceList list;
    list.set_idupdate(0);
    PBPacket reply;
    QVERIFY(client->waitFor(client->send(PTGetDeviceList, list.SerializeAsString()), &reply));
    PBDeviceList full;
    QVERIFY(full.ParseFromString(reply.data()));
    // With 53 objects in the fixture and one removed, the full list has 52.
    QCOMPARE(full.device_size(), liveObjects(*server));
    list.set_idupdate(int(counter));
    QVERIFY(client->waitFor(client->send(PTGetDeviceList, list.SerializeAsString()), &reply));
    // ParseFromString() clears the message first, so nothing of the full list remains in it.
    QVERIFY(full.ParseFromString(reply.data()));
    QCOMPARE(full.device_size(), 1);
    QCOMPARE(full.device(0).iddev(), 9);
    QCOMPARE(full.device(0).has_name(), false);
}

void TestDemoServerDevices::newObjectSavedAndPushed()
{
    const int uid = subscribeDeviceList();
    QVERIFY(uid > 0);

    PBDevice device;
    // Id 0 asks for a new object. The server chooses the id, 54 after the fixture's 53 objects,
    // and returns the saved object in the reply.
    device.set_iddev(0);
    device.set_name("Новый объект");
    device.set_iddevgroup(2);
    device.set_serial("123456");
    PBPacket reply;
    QVERIFY(client->waitFor(client->send(PTSetDevice, device.SerializeAsString()), &reply));
    PBDevice saved;
    QVERIFY(saved.ParseFromString(reply.data()));
    QCOMPARE(saved.iddev(), 54);
    QCOMPARE(QString::fromStdString(saved.name()), QStringLiteral("Новый объект"));

    PBPacket push;
    QVERIFY(client->waitFor(uid, &push, 3000, 1));
    PBDeviceList changed;
    QVERIFY(changed.ParseFromString(push.data()));
    QCOMPARE(changed.device(0).iddev(), 54);
    QCOMPARE(changed.device(0).iddevgroup(), 2);

    // The same object under an id the account does not hold must be refused, not created.
    device.set_iddev(1000);
    QVERIFY(client->waitFor(client->send(PTSetDevice, device.SerializeAsString()), &reply));
    QCOMPARE(reply.has_errorcode(), true);
}

void TestDemoServerDevices::engineBlockPushesState()
{
    // Subscribing from the current counter keeps the 53 existing states out of the exchange, so
    // the push can be expected to hold object 4 alone.
    const PBGetDevStates states = statesSubscriptionFromNow(*server);
    PBPacket first;
    const int uid = subscribe(PTGetDevStates, states, &first);
    QVERIFY(uid > 0);

    PBRunMotorBlock block;
    block.set_iddev(4);
    block.set_ison(true);
    PBPacket push;
    QVERIFY(commandThenPush(uid, PTRunMotorBlock, block.SerializeAsString(), true, &push));
    PBDevStates pushed;
    QVERIFY(pushed.ParseFromString(push.data()));
    QCOMPARE(pushed.states_size(), 1);
    QCOMPARE(pushed.states(0).iddev(), 4);
    // Only the lowest output bit is compared; the other outputs of the object may have any value.
    QCOMPARE(pushed.states(0).io().doutputs() & 1, 1);
}

void TestDemoServerDevices::simulationPushesToSubscribers()
{
    const PBGetDevStates states = statesSubscriptionFromNow(*server);
    PBGetDevStatesSensors sensors;
    sensors.set_idupdate(server->account().counter());
    sensors.set_subscribe(true);
    PBPacket first;
    const int statesUid = subscribe(PTGetDevStates, states, &first);
    PBDevStates none;
    // The first reply must be empty, which shows that the states received later come from the
    // simulation step and not from the fixture.
    QVERIFY(none.ParseFromString(first.data()));
    QCOMPARE(none.states_size(), 0);
    const int sensorsUid = subscribe(PTGetDevStatesSensors, sensors, &first);

    // One step by hand has to reach both subscriptions, each under its own uid.
    server->simulation()->step();
    PBPacket push;
    QVERIFY(client->waitFor(statesUid, &push, 3000, 1));
    PBDevStates moved;
    QVERIFY(moved.ParseFromString(push.data()));
    QVERIFY(moved.states_size() > 0);
    // The pushed position must be stamped after the counter the subscription started from, or a
    // client asking for changes after that counter would miss it.
    QCOMPARE(moved.states(0).gps().idupdate() > states.idupdategps(), true);
    QVERIFY(client->waitFor(sensorsUid, &push, 3000, 1));
    PBDevStatesSensors values;
    QVERIFY(values.ParseFromString(push.data()));
    QVERIFY(values.states_size() > 0);
}

void TestDemoServerDevices::pushLogNamesStatesSent_data()
{
    QTest::addColumn<int>("reportSteps");
    QTest::addColumn<int>("steps");
    QTest::newRow("moving-every-step") << 0 << 2;
    // Three steps make exactly one round of reports, the span in which an object may report at
    // most once.
    QTest::newRow("each-once-a-round-of-3") << 3 << 3;
}

// Every state pushed is in the log as "<idDev> <event time> <counter>" with a
// send time, and nothing else; with a round of reports no object reports twice in it.
void TestDemoServerDevices::pushLogNamesStatesSent()
{
    QFETCH(int, reportSteps);
    QFETCH(int, steps);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pushes.log"));
    QString error;
    // The log is opened before the subscription so that no pushed state is missed. Opening it in a
    // missing directory must fail with an error text, and the third call opens the right path
    // again for the rest of the test.
    QVERIFY2(server->pushLog().open(path, &error), qPrintable(error));
    QVERIFY(!server->pushLog().open(dir.filePath(QStringLiteral("missing/pushes.log")), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(server->pushLog().open(path, &error));
    server->simulation()->setReportSteps(reportSteps);

    PBPacket first;
    const int statesUid = subscribe(PTGetDevStates, statesSubscriptionFromNow(*server), &first);
    for (int i = 0; i < steps; ++i)
        server->simulation()->step();

    // Rebuilds the expected log lines from the packets the client received. The first reply is
    // scanned too, but adds nothing because the subscription starts from the current counter.
    const auto sentOnWire = [&] {
        QStringList lines;
        for (const PBPacket &packet : qAsConst(client->received)) {
            PBDevStates states;
            if (packet.uid() != statesUid || !states.ParseFromString(packet.data()))
                continue;
            // The line's counter is the highest of the three parts: with gps 120, misc 121 and io
            // 118 it is 121.
            for (const PBDevState &state : states.states())
                lines.append(QStringLiteral("%1 %2 %3").arg(state.iddev()).arg(state.misc().time())
                                 .arg(std::max({state.gps().idupdate(), state.misc().idupdate(), state.io().idupdate()})));
        }
        return lines;
    };
    // Reads the whole file again on each call, because the server may still be adding lines while
    // the comparison below is retried.
    const auto logged = [&] {
        QStringList lines;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // A good line has five fields: the word push, the three that are compared, and a send
            // time above 0. So "push 7 500 42 900" becomes "7 500 42". Other text is kept as an
            // unexpected line, which makes the comparison fail; the empty piece after the last
            // newline is skipped.
            if (fields.size() == 5 && fields.at(0) == "push" && fields.at(4).toLongLong() > 0)
                lines.append(QString::fromLatin1(fields.mid(1, 3).join(' ')));
            else if (!line.isEmpty())
                lines.append(QStringLiteral("unexpected: ") + QString::fromLatin1(line));
        }
        return lines;
    };
    // Retried while events are processed, since packets may still be on their way. Both content
    // and order must match, and the check for an empty list keeps two empty lists from passing
    // before the first push arrives.
    QTRY_VERIFY_WITH_TIMEOUT(!sentOnWire().isEmpty() && sentOnWire() == logged(), 3000);
    if (reportSteps > 0) {
        // A set keeps each object id once, so an object that reported twice makes it smaller than
        // the list: ids 4, 9, 4 give two entries for three lines.
        QSet<QString> objects;
        for (const QString &line : logged())
            objects.insert(line.section(QLatin1Char(' '), 0, 0));
        QCOMPARE(objects.size(), logged().size());
    }
}

void TestDemoServerDevices::appUpdatePush()
{
    server->sendAppUpdate(QStringLiteral("http://127.0.0.1:1/updates"));
    // This push answers no request and belongs to no subscription, so it arrives under uid 0.
    QTRY_COMPARE_WITH_TIMEOUT(client->countFor(0), 1, 3000);
    // The reference points into the client's list, so no events may be processed while it is in
    // use.
    const PBPacket &push = client->received.last();
    QCOMPARE(int(push.type()), int(PTRunAppUpdate));
    PBAppUpdates updates;
    QVERIFY(updates.ParseFromString(push.data()));
    QCOMPARE(QString::fromStdString(updates.source()), QStringLiteral("http://127.0.0.1:1/updates"));
}

namespace {

PBTableCell intCell(int v)
{
    PBTableCell cell;
    cell.set_vint(v);
    return cell;
}

PBTableCell stringCell(const char *v)
{
    PBTableCell cell;
    cell.set_vstring(v);
    return cell;
}

// Holds a named value, such as DFIdUser, in place of a literal one. The calls below expect the
// user in this form and refuse a plain number there.
PBTableCell definedCell(DefinedTypes v)
{
    PBTableCell cell;
    cell.set_vdefined(v);
    return cell;
}

// Arguments are matched by position, so the order of the cells is part of the call.
std::string callBytes(const char *name, const QList<PBTableCell> &cells)
{
    PBGetTable call;
    call.set_name(name);
    for (const PBTableCell &cell : cells)
        *call.add_values() = cell;
    return call.SerializeAsString();
}

} // namespace

// Needed by addColumn() and QFETCH for this list type. It has to stand at global scope, outside
// the unnamed namespace, and before the first use of the type as a column.
Q_DECLARE_METATYPE(QList<PBTableCell>)

void TestDemoServerDevices::gprsTables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");

    QTest::newRow("commands") << "server.get_gprs_commands" << 3 << 5;
    QTest::newRow("device-types") << "server.get_gprs_devtypes" << 5 << 3;
}

void TestDemoServerDevices::gprsTables()
{
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(int, columns);

    PBPacket reply;
    // The buffer behind qPrintable() lives until the end of the full expression, long enough for
    // callBytes() to copy the name.
    QVERIFY(client->waitFor(client->send(PTGetTable, callBytes(qPrintable(name), {definedCell(DFIdUser)})), &reply));
    QCOMPARE(int(reply.type()), int(PTTable));
    PBTable table;
    QVERIFY(table.ParseFromString(reply.data()));
    QCOMPARE(table.rows_size(), rows);
    QCOMPARE(table.fields_size(), columns);
    // Each row must have as many values as the table has fields, or cells could no longer be
    // matched to columns.
    for (const PBTableRow &row : table.rows())
        QCOMPARE(row.values_size(), columns);
    QCOMPARE(table.rows(0).values(0).vint(), 1);
}

void TestDemoServerDevices::namedCallPushesObject_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<PBTableCell>>("arguments");
    QTest::addColumn<QString>("changed"); // empty: refused, nothing pushed

    // Object 3 of the default account: no marks.
    const PBTableCell user = definedCell(DFIdUser);
    QTest::newRow("repair") << "client.m_change_repair" << QList<PBTableCell>{user, intCell(3)} << "isRepair";
    QTest::newRow("repair-with-comment") << "client.m_change_repair"
                                         << QList<PBTableCell>{user, intCell(3), stringCell("в сервис")} << "isRepair";
    QTest::newRow("downtime") << "client.m_change_downtime" << QList<PBTableCell>{user, intCell(3)} << "isDowntime";
    QTest::newRow("hide-on-map") << "client.m_change_hide_on_map" << QList<PBTableCell>{user, intCell(3)} << "perms";
    // This call takes the object first and the user second, the reverse of the marking calls. The
    // next row sends the same two cells in the other order and must be refused.
    QTest::newRow("delete") << "client.pr_delete_device" << QList<PBTableCell>{intCell(3), user} << "removed";
    QTest::newRow("delete-user-first") << "client.pr_delete_device" << QList<PBTableCell>{user, intCell(3)} << "";
    QTest::newRow("user-as-number") << "client.m_change_repair" << QList<PBTableCell>{intCell(1), intCell(3)} << "";
    QTest::newRow("unknown-object") << "client.m_change_repair" << QList<PBTableCell>{user, intCell(999)} << "";
    QTest::newRow("missing-object") << "client.m_change_downtime" << QList<PBTableCell>{user} << "";
    // The third argument may be left out, as in the first row, but when given it has to be text.
    QTest::newRow("comment-not-text") << "client.m_change_repair" << QList<PBTableCell>{user, intCell(3), intCell(4)} << "";
    QTest::newRow("unknown-function") << "client.no_such_call" << QList<PBTableCell>{user, intCell(3)} << "";
}

void TestDemoServerDevices::namedCallPushesObject()
{
    QFETCH(QString, name);
    QFETCH(QList<PBTableCell>, arguments);
    QFETCH(QString, changed);

    const int uid = subscribeDeviceList();
    QVERIFY(uid > 0);

    PBPacket push;
    // An empty changed column stands for a refused call: the helper then expects an error reply
    // and no push, and there is nothing more to compare.
    QVERIFY(commandThenPush(uid, PTGetTable, callBytes(qPrintable(name), arguments), !changed.isEmpty(), &push));
    if (changed.isEmpty())
        return;
    PBDeviceList pushed;
    QVERIFY(pushed.ParseFromString(push.data()));
    QCOMPARE(pushed.device_size(), 1);
    const PBDevice &device = pushed.device(0);
    QCOMPARE(device.iddev(), 3);
    // Each row checks the name and all three marks, so a call that sets its own mark but also
    // touches another fails. For "isRepair" the name is present, repair is true, downtime is false
    // and the lowest perms bit is 0.
    QCOMPARE(device.has_name(), changed != QLatin1String("removed"));
    QCOMPARE(device.isrepair(), changed == QLatin1String("isRepair"));
    QCOMPARE(device.isdowntime(), changed == QLatin1String("isDowntime"));
    QCOMPARE(device.perms() & 1, changed == QLatin1String("perms") ? 1 : 0);
}

void TestDemoServerDevices::namedCallErrorReplyOnDemand()
{
    // The error is tied to one function name, so the device types call below must still succeed
    // while it is set.
    server->calls().setErrorReply(QStringLiteral("server.get_gprs_commands"), PEDatabase, QStringLiteral("timeout"));
    PBPacket reply;
    const std::string call = callBytes("server.get_gprs_commands", {definedCell(DFIdUser)});
    QVERIFY(client->waitFor(client->send(PTGetTable, call), &reply));
    QCOMPARE(reply.errorcode(), int(PEDatabase));
    QCOMPARE(QString::fromStdString(reply.errorstring()), QStringLiteral("timeout"));
    QVERIFY(client->waitFor(client->send(PTGetTable, callBytes("server.get_gprs_devtypes", {definedCell(DFIdUser)})), &reply));
    QCOMPARE(reply.has_errorcode(), false);

    // The same request bytes are sent again, so the only difference from the first attempt is the
    // cleared error.
    server->calls().clearErrorReplies();
    QVERIFY(client->waitFor(client->send(PTGetTable, call), &reply));
    QCOMPARE(reply.has_errorcode(), false);
}

void TestDemoServerDevices::malformedPayloadGetsErrorReply_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");

    // Two rows send no bytes at all: what is wrong there is the absent field, not damaged data.
    QTest::newRow("device-list-without-counter") << int(PTGetDeviceList) << QByteArray();
    QTest::newRow("garbage-groups-request") << int(PTGetDevGroups) << QByteArray("\xff\xff\xff", 3);
    QTest::newRow("group-without-id") << int(PTSetDevGroup) << QByteArray("\x12\x01x", 3);
    QTest::newRow("info-rows-without-object") << int(PTSetDeviceInfoRows) << QByteArray();
    QTest::newRow("engine-block-truncated") << int(PTRunMotorBlock) << QByteArray("\x08", 1);
    QTest::newRow("named-call-without-name") << int(PTGetTable) << QByteArray("\x12\x02\x38\x01", 4);
}

void TestDemoServerDevices::malformedPayloadGetsErrorReply()
{
    QFETCH(int, type);
    QFETCH(QByteArray, payload);

    PBPacket reply;
    QVERIFY(client->waitFor(client->send(type, payload.toStdString()), &reply));
    QCOMPARE(reply.has_errorcode(), true);
    // Comparing the text tells a format error from a refusal for another reason, such as an
    // unknown id.
    QCOMPARE(QString::fromStdString(reply.errorstring()), QStringLiteral("Неверный формат запроса"));
    // The connection has to survive the bad request: a ping on the same client must still be
    // answered.
    QVERIFY(client->waitFor(client->send(PTPing, std::string(), false)));
}

void TestDemoServerDevices::restartedServerHoldsWhatItsAccountHolds_data()
{
    QTest::addColumn<bool>("fromScratch");
    QTest::newRow("restarted-from-scratch") << true;
    QTest::newRow("restored-from-a-copy") << false;
}

// Restarted in place from scratch (the fixture loaded again) or restored from
// a copy of its account, the server's counters are below those it handed out
// before: nothing lies after the highest of them. What it knows of alarms
// and crews' tasks is what its objects' states show.
void TestDemoServerDevices::restartedServerHoldsWhatItsAccountHolds()
{
    QFETCH(bool, fromScratch);
    const int crew = 51;
    // Succeeds only with exactly one row. An object without an alarm also yields a row, with 0 in
    // the second value, so the caller has to look at the values.
    const auto alarmDetails = [this](int idDev, PBTable *table) {
        PBPacket reply;
        return client->waitFor(client->send(PTGetTable, callBytes("mod_security.get_device_alarm",
                                                                   {definedCell(DFIdUser), intCell(idDev)})),
                               &reply)
            && table->ParseFromString(reply.data()) && table->rows_size() == 1;
    };
    // The call takes the crew before the object it is sent to; swapping the two numbers would send
    // the wrong one.
    const auto sendCrew = [this, crew](int idDev) {
        PBPacket reply;
        return client->waitFor(client->send(PTGetTable, callBytes("mod_lgs.set_alarm_task",
                                                                   {definedCell(DFIdUser), intCell(crew), intCell(idDev)})),
                               &reply)
            && !reply.has_errorcode();
    };
    QVERIFY(AlarmHandlers::raiseAlarm(*server, 5, QStringLiteral("Нападение")));
    QVERIFY(sendCrew(5));
    server->simulation()->step();
    // A copy by value, taken between the two alarms: it holds the alarm of object 5 and its crew
    // task, while the alarm of object 6 and the counters that follow exist only in the running
    // server.
    const DemoAccount copy = server->account();
    QVERIFY(AlarmHandlers::raiseAlarm(*server, 6));
    QVERIFY(sendCrew(6));
    const qint64 highest = server->account().counter();

    // Remembered before closing, so that the server can listen on the same port again.
    const quint16 port = server->port();
    client.reset();
    server->close();
    if (fromScratch)
        QVERIFY(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    else
        server->restoreAccount(copy);
    QVERIFY(server->listen(port));
    client = std::make_unique<DemoClient>();
    QVERIFY(client->open(server->url()));
    QVERIFY(client->loginAndWait("tovik", "tovik"));
    // Restoring must bring back the counter of the copy as it was, without stepping it.
    if (!fromScratch)
        QCOMPARE(server->account().counter(), copy.counter());
    QVERIFY(server->account().counter() < highest);

    // Asked after the highest counter it handed out before the restart, it
    // holds nothing; asked from its start, every object.
    PBGetDevStates after;
    // One less than the highest, so that a state stamped with exactly that counter would still
    // show up. With a highest of 130 the request asks for changes after 129, and a server whose
    // counter is below 130 can hold none.
    after.set_idupdategps(highest - 1);
    after.set_idupdatemisc(highest - 1);
    after.set_idupdateio(highest - 1);
    PBPacket reply;
    QVERIFY(client->waitFor(client->send(PTGetDevStates, after.SerializeAsString()), &reply));
    QCOMPARE(reply.has_errorcode(), false);
    // A message with no fields set serializes to zero bytes, so an empty payload here is a list
    // without states.
    QCOMPARE(reply.data().size(), size_t(0));
    PBGetDevStates everything;
    everything.set_idupdategps(0);
    everything.set_idupdatemisc(0);
    everything.set_idupdateio(0);
    QVERIFY(client->waitFor(client->send(PTGetDevStates, everything.SerializeAsString()), &reply));
    PBDevStates states;
    QVERIFY(states.ParseFromString(reply.data()));
    QCOMPARE(states.states_size(), liveObjects(*server));

    // The alarm raised before the copy is the restored server's, with its
    // crew; the one raised after it, and every alarm of the server started
    // from scratch, are not.
    PBTable details;
    QVERIFY(alarmDetails(5, &details));
    // The second value tells whether the object is in alarm and the eighth holds the alarm's text.
    // A null QString equals an empty one, so the comparison below works when there is no text.
    QCOMPARE(details.rows(0).values(1).vint(), fromScratch ? 0 : 1);
    QCOMPARE(QString::fromStdString(details.rows(0).values(7).vstring()),
             fromScratch ? QString() : QStringLiteral("Нападение"));
    // Object 6 must be without an alarm in both rows: its alarm came after the copy, and the
    // fixture does not have it.
    QVERIFY(alarmDetails(6, &details));
    QCOMPARE(details.rows(0).values(1).vint(), 0);
    QList<int> crewTargets;
    for (const QJsonObject &task : AlarmHandlers::crewTasks(*server))
        crewTargets << task.value(QStringLiteral("targetIdDev")).toInt();
    // Compares the whole list, so a leftover task for object 6 or a second one for object 5 would
    // fail as well.
    QCOMPARE(crewTargets, fromScratch ? QList<int>() : QList<int>{5});
}

// Creates a QCoreApplication, which gives the sockets an event loop without needing a display. The
// moc file is included after it because the Q_OBJECT class is defined in a source file and not in
// a header.
QTEST_GUILESS_MAIN(TestDemoServerDevices)
#include "tst_demoserverdevices.moc"
