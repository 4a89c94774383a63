/*
 * Drives a DevicesListNetManager through a real websocket client against an in-process DemoServer
 * and checks the packets it sends and the tasks it emits. Each test gets a fresh server from
 * init(); connectClient() then logs in, starts recording packets into m_sent and creates the
 * manager, and recordTasks() must follow because it connects to that manager. Sent packets are
 * compared right after the call, while replies and pushes need waitForTasks() to run the event
 * loop. The last test also feeds the tasks to a cache writer and checks that subscriptions resume
 * from the cached versions.
 */
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "cachedatabase.h"
#include "democlient.h"
#include "configs.pb.h"
#include "demoserver.h"
#include "device.pb.h"
#include "devicehandlers.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslistnetmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "packet.pb.h"
#include "table.pb.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

using Message = google::protobuf::Message;

namespace {

// A received task after parsing. The payload is shared and const, so copying a Task within the
// list does not duplicate the message.
struct Task
{
    int type = 0;
    std::shared_ptr<const Message> payload;
    bool subscribed = false;
};

// The cast is unchecked: T has to be the message type that belongs to task.type, otherwise the
// behaviour is undefined. The tests therefore pick a task by an index whose place in the order is
// already known.
template <typename T>
const T &payloadOf(const Task &task)
{
    return static_cast<const T &>(*task.payload);
}

// One request the manager is asked for and the one packet it must send.
struct RequestCase
{
    const char *name;
    std::function<void(DevicesListNetManager &)> call;
    int packetType;
    // Builds the expected message afresh for each run; its dynamic type also decides how the sent
    // bytes are parsed in requests().
    std::function<std::unique_ptr<Message>()> expected;
};

// Appends a cell that carries the constant DFIdUser instead of a literal user id, so the expected
// calls do not depend on which account is logged in.
PBTableCell *userCell(PBGetTable *call)
{
    PBTableCell *cell = call->add_values();
    cell->set_vdefined(DFIdUser);
    return cell;
}

// The callback appends the arguments in call order. They are positional, and the debug text prints
// repeated fields in sequence, so a swapped pair makes the comparison fail.
std::unique_ptr<Message> tableCall(const char *name, const std::function<void(PBGetTable *)> &cells)
{
    auto call = std::make_unique<PBGetTable>();
    call->set_name(name);
    cells(call.get());
    return call;
}

// Built once and kept for the whole run, so an index taken in requests_data() still means the same
// case in requests(), and references into the vector stay valid.
const QVector<RequestCase> &requestCases()
{
    static const QVector<RequestCase> cases = {
        {"states-one-version-for-three-parts", [](DevicesListNetManager &m) { m.getDevStates(1234); }, PTGetDevStates,
         [] {
             // One version argument fills all three parts, and with no subscription asked for the
             // subscribe field stays unset rather than being sent as false.
             auto r = std::make_unique<PBGetDevStates>();
             r->set_idupdategps(1234);
             r->set_idupdatemisc(1234);
             r->set_idupdateio(1234);
             return r;
         }},
        {"states-of-one-object-subscribed", [](DevicesListNetManager &m) { m.getDevStates(5, true, 7); },
         PTGetDevStates,
         [] {
             auto r = std::make_unique<PBGetDevStates>();
             r->set_idupdategps(5);
             r->set_idupdatemisc(5);
             r->set_idupdateio(5);
             r->set_subscribe(true);
             r->set_iddev(7);
             return r;
         }},
        {"sensors-without-object", [](DevicesListNetManager &m) { m.getDevStatesSensors(9876543210LL, false, 7); },
         PTGetDevStatesSensors,
         [] {
             // Without a subscription the object id 7 is left out. The version 9876543210 does not
             // fit in 32 bits, so the row also shows that it is not cut on the way.
             auto r = std::make_unique<PBGetDevStatesSensors>();
             r->set_idupdate(9876543210LL);
             return r;
         }},
        {"tags-low-32-bits-without-object", [](DevicesListNetManager &m) { m.getDevStatesTags(4294967301LL, false, 3); },
         PTGetDevStatesTags,
         [] {
             // 4294967301 is 2^32 + 5, so keeping only the low 32 bits leaves 5. The object id 3
             // is left out as in the sensors request.
             auto r = std::make_unique<PBGetDevStatesTags>();
             r->set_idupdate(5);
             return r;
         }},
        {"groups-zero-version-and-one-group", [](DevicesListNetManager &m) { m.getDevGroups(0, false, 3); },
         PTGetDevGroups,
         [] {
             // A version of 0 is still set explicitly; a field that was merely absent would not
             // appear in the debug text. Here the id 3 is sent although no subscription is asked
             // for.
             auto r = std::make_unique<PBGetDevGroups>();
             r->set_idupdate(0);
             r->set_iddevgroup(3);
             return r;
         }},
        {"info-rows-of-one-object", [](DevicesListNetManager &m) { m.getDevicesInfoList(2, false, 7); },
         PTGetDevicesInfoList,
         [] {
             // As with groups, the object id goes out even for a one-shot request, unlike the
             // sensors and tags rows above.
             auto r = std::make_unique<PBGetDevicesInfoList>();
             r->set_idupdate(2);
             r->set_iddev(7);
             return r;
         }},
        {"device-list-one-shot", [](DevicesListNetManager &m) { m.getDeviceList(10); }, PTGetDeviceList,
         [] {
             auto r = std::make_unique<PBGetDeviceList>();
             r->set_idupdate(10);
             return r;
         }},
        {"new-group-under-root-row", [](DevicesListNetManager &m) { m.setDevGroup(0, QStringLiteral("Новая"), 1234567890); },
         PTSetDevGroup,
         [] {
             // Id 0 is what a new group is sent with. The parent value 1234567890 must not reach
             // the server, so idparent stays unset.
             auto r = std::make_unique<PBDevGroup>();
             r->set_id(0);
             r->set_name(u8"Новая");
             return r;
         }},
        {"group-negative-parent-dropped", [](DevicesListNetManager &m) { m.setDevGroup(4, QStringLiteral("x"), -3); },
         PTSetDevGroup,
         [] {
             auto r = std::make_unique<PBDevGroup>();
             r->set_id(4);
             r->set_name("x");
             return r;
         }},
        {"group-with-parent", [](DevicesListNetManager &m) { m.setDevGroup(4, QStringLiteral("x"), 2); }, PTSetDevGroup,
         [] {
             // An ordinary positive parent is passed through, in contrast to the two rows before
             // it.
             auto r = std::make_unique<PBDevGroup>();
             r->set_id(4);
             r->set_name("x");
             r->set_idparent(2);
             return r;
         }},
        {"delete-group", [](DevicesListNetManager &m) { m.delDevGroup(6); }, PTDelDevGroup,
         [] {
             auto r = std::make_unique<PBDevGroup>();
             r->set_id(6);
             return r;
         }},
        {"delete-object-first-user-second", [](DevicesListNetManager &m) { m.deleteDevice(7); }, PTGetTable,
         [] {
             // Object id first, user second. The map, repair and downtime calls take the user
             // first, so the order cannot be shared between them.
             return tableCall("client.pr_delete_device", [](PBGetTable *c) {
                 c->add_values()->set_vint(7);
                 userCell(c);
             });
         }},
        {"hide-on-map-user-first", [](DevicesListNetManager &m) { m.changeHideOnMap(7); }, PTGetTable,
         [] {
             return tableCall("client.m_change_hide_on_map", [](PBGetTable *c) {
                 userCell(c);
                 c->add_values()->set_vint(7);
             });
         }},
        {"repair-without-comment", [](DevicesListNetManager &m) { m.changeRepair(7, QString()); }, PTGetTable,
         [] {
             // An empty comment leaves out the third cell altogether instead of sending an empty
             // string.
             return tableCall("client.m_change_repair", [](PBGetTable *c) {
                 userCell(c);
                 c->add_values()->set_vint(7);
             });
         }},
        {"repair-with-comment", [](DevicesListNetManager &m) { m.changeRepair(7, QStringLiteral("Замена шины")); },
         PTGetTable,
         [] {
             return tableCall("client.m_change_repair", [](PBGetTable *c) {
                 userCell(c);
                 c->add_values()->set_vint(7);
                 c->add_values()->set_vstring(u8"Замена шины");
             });
         }},
        {"downtime-with-comment", [](DevicesListNetManager &m) { m.changeDowntime(8, QStringLiteral("простой")); },
         PTGetTable,
         [] {
             return tableCall("client.m_change_downtime", [](PBGetTable *c) {
                 userCell(c);
                 c->add_values()->set_vint(8);
                 c->add_values()->set_vstring(u8"простой");
             });
         }},
    };
    return cases;
}

// Only fields that are set get printed, so comparing this text catches a field sent needlessly as
// well as a wrong value, and a failure shows both messages in readable form.
QString debugText(const Message &message)
{
    return QString::fromStdString(message.ShortDebugString());
}

} // namespace

class TstDevicesListNetManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startSendsFiveRequestsInOrder();
    void requests_data();
    void requests();
    void nothingSentForGroupIdBelowOne_data();
    void nothingSentForGroupIdBelowOne();
    void commandsAnsweredByPushes();
    void badSubscribedPayloadIsDropped_data();
    void badSubscribedPayloadIsDropped();
    void errorRepliesYieldNoTask();
    void refusedRequestsLeaveNoSubscription();
    void lateSubscriptionsCarryCachedMaxima();

private:
    void connectClient();
    void recordTasks();
    // Waits until count tasks have arrived in all.
    bool waitForTasks(int count);
    QList<int> sentTypes() const;

    // The three objects depend on each other in declaration order: the manager holds a raw pointer
    // to the client, and the client talks to the server. Reverse destruction order therefore suits
    // them too.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    std::unique_ptr<DevicesListNetManager> m_manager;
    // Packets sent since the login finished, or since the test last cleared the list.
    QList<PBPacket> m_sent;
    // Tasks that parsed, in order of arrival; a task with bad bytes leaves no entry.
    QList<Task> m_tasks;
};

// Runs before every test function and every data row, so deleted objects, new groups or error
// replies set up by one case do not carry over to the next.
void TstDevicesListNetManager::init()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    m_sent.clear();
    m_tasks.clear();
}

// Tears down users before what they use: first the manager with its raw client pointer, then the
// client, then the server. It also runs after a failed test, and it closes the cache database even
// for tests that did not open it.
void TstDevicesListNetManager::cleanup()
{
    m_manager.reset();
    m_client.reset();
    m_server.reset();
    m_tasks.clear();
    CacheDatabase::close();
}

void TstDevicesListNetManager::connectClient()
{
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    m_client->setReconnectTimeout(100);
    // Recording starts only after the login, which keeps login packets out of m_sent; tests can
    // then compare the list with exactly what the manager sent.
    DemoClient::recordSent(m_client.get(), this, &m_sent);
    m_manager = std::make_unique<DevicesListNetManager>(m_client.get());
}

// Call it after connectClient() or after creating m_manager by hand, and before start(), so that
// no task is missed.
void TstDevicesListNetManager::recordTasks()
{
    connect(m_manager.get(), &DevicesListNetManager::taskComplited, this,
            [this](const DevicesListTasks::Task &task) {
                // The manager hands the bytes on unparsed; the cache writer
                // parses them and drops those that do not parse, as here.
                QVERIFY(!task.payload && task.data);
                // The signal hands over a const task, and parse() changes the object it is called
                // on, so it works on a copy.
                DevicesListTasks::Task parsed = task;
                if (parsed.parse())
                    m_tasks.append({parsed.type, parsed.payload, parsed.isSubscribe});
            });
}

// Waiting runs the event loop, which lets replies arrive. The count is the total since m_tasks was
// last cleared, and more tasks than asked for also satisfy it, so tests that need an exact number
// check the size afterwards. Gives up after 5 seconds.
bool TstDevicesListNetManager::waitForTasks(int count)
{
    return QTest::qWaitFor([&] { return m_tasks.size() >= count; }, 5000);
}

// The types in sending order, so one comparison covers order, number and the absence of extra
// packets.
QList<int> TstDevicesListNetManager::sentTypes() const
{
    QList<int> types;
    for (const PBPacket &packet : m_sent)
        types.append(packet.type());
    return types;
}

void TstDevicesListNetManager::startSendsFiveRequestsInOrder()
{
    connectClient();
    recordTasks();
    m_manager->start();

    // No event loop has run since start(), so all five requests must go out before it returns,
    // without waiting for any reply.
    QCOMPARE(sentTypes(), (QList<int>{PTGetMonitoringConfig, PTGetTable, PTGetTable, PTGetDevGroups, PTGetDeviceList}));
    // The configuration request has no body at all, not merely an empty message.
    QCOMPARE(m_sent[0].has_data(), false);
    const char *callNames[] = {"server.get_gprs_commands", "server.get_gprs_devtypes"};
    for (int i = 0; i < 2; ++i) {
        PBGetTable call;
        // Packets 1 and 2 have the same type and differ only in the procedure name, hence the look
        // into the body.
        QVERIFY(call.ParseFromString(m_sent[1 + i].data()));
        QCOMPARE(debugText(call), debugText(*tableCall(callNames[i], [](PBGetTable *c) { userCell(c); })));
    }
    PBGetDevGroups groups;
    QVERIFY(groups.ParseFromString(m_sent[3].data()));
    QCOMPARE(debugText(groups), QStringLiteral("idUpdate: 0 subscribe: true"));
    PBGetDeviceList objects;
    QVERIFY(objects.ParseFromString(m_sent[4].data()));
    QCOMPARE(debugText(objects), QStringLiteral("idUpdate: 0 subscribe: true"));

    QVERIFY(waitForTasks(5));
    // Both table replies have the same message type, so the task type is what tells commands from
    // device types. Only groups and the device list come back marked as subscribed.
    QList<QPair<int, bool>> received;
    for (const Task &task : qAsConst(m_tasks))
        received.append({task.type, task.subscribed});
    QCOMPARE(received, (QList<QPair<int, bool>>{{DevicesListTasks::MonitoringConfig, false},
                                                {DevicesListTasks::GprsCommands, false},
                                                {DevicesListTasks::GprsDevTypes, false},
                                                {DevicesListTasks::Groups, true},
                                                {DevicesListTasks::DeviceList, true}}));
    const DemoAccount &account = m_server->account();
    // The fixed indexes rely on the order checked just above; payloadOf would otherwise cast to
    // the wrong type.
    QCOMPARE(payloadOf<PBMonitoringConfig>(m_tasks[0]).devtypes_size(), account.devTypes.size());
    QCOMPARE(payloadOf<PBTable>(m_tasks[1]).rows_size(), account.gprsCommands.size());
    QCOMPARE(payloadOf<PBTable>(m_tasks[2]).rows_size(), account.gprsDevTypes.size());
    QCOMPARE(payloadOf<PBDevGroups>(m_tasks[3]).groups_size(), account.groups.size());
    QCOMPARE(payloadOf<PBDeviceList>(m_tasks[4]).device_size(), account.objects.size());
    QCOMPARE(payloadOf<PBDeviceList>(m_tasks[4]).isfull(), true);
    // Starting subscribes to groups and objects, but not to states; that is a separate later
    // request.
    QCOMPARE(m_manager->isDevStatesSubscribed(), false);
}

// Rows carry only an index, because a test column needs a type known to Qt's meta-type system,
// which int is and RequestCase is not.
void TstDevicesListNetManager::requests_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < requestCases().size(); ++i)
        QTest::newRow(requestCases()[i].name) << i;
}

void TstDevicesListNetManager::requests()
{
    QFETCH(int, index);
    const RequestCase &c = requestCases()[index];
    connectClient();
    // start() is deliberately not called, so the packet of this single request is the only one in
    // m_sent.
    c.call(*m_manager);

    QCOMPARE(sentTypes(), QList<int>{c.packetType});
    const std::unique_ptr<Message> expected = c.expected();
    // New() gives an empty message of the same dynamic type as the expected one, so one test body
    // serves all request types.
    std::unique_ptr<Message> sent(expected->New());
    QVERIFY(sent->ParseFromString(m_sent[0].data()));
    QCOMPARE(debugText(*sent), debugText(*expected));
}

void TstDevicesListNetManager::nothingSentForGroupIdBelowOne_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative-group-row-tag") << -5;
}

// The counterpart of the delete-group row, where id 6 does produce a packet. Ids of 0 and -5 must
// be stopped before sending.
void TstDevicesListNetManager::nothingSentForGroupIdBelowOne()
{
    QFETCH(int, id);
    connectClient();
    m_manager->delDevGroup(id);
    QCOMPARE(sentTypes(), QList<int>());
}

// Commands yield no task of their own; their effect comes back as a push on the subscriptions made
// by start(). Hence each step waits for exactly one task more than the step before: 5 after the
// start, then 6, 7, 8 and 9.
void TstDevicesListNetManager::commandsAnsweredByPushes()
{
    connectClient();
    recordTasks();
    m_manager->start();
    QVERIFY(waitForTasks(5));
    const int groupCount = payloadOf<PBDevGroups>(m_tasks[3]).groups_size();
    const QList<int> ids = m_server->account().objects.keys();
    // One object is deleted and a different one is sent to repair, so the fixture must hold at
    // least two.
    QVERIFY(ids.size() >= 2);

    m_manager->deleteDevice(ids[0]);
    QVERIFY(waitForTasks(6));
    QCOMPARE(m_tasks[5].type, int(DevicesListTasks::DeviceList));
    QCOMPARE(m_tasks[5].subscribed, true);
    const PBDeviceList &removed = payloadOf<PBDeviceList>(m_tasks[5]);
    QCOMPARE(removed.device_size(), 1);
    QCOMPARE(removed.device(0).iddev(), ids[0]);
    // A removed object is pushed as an entry with its id but no name; the absent name is what
    // marks the removal.
    QCOMPARE(removed.device(0).has_name(), false);

    m_manager->changeRepair(ids[1], QStringLiteral("Замена шины"));
    QVERIFY(waitForTasks(7));
    const PBDeviceList &repaired = payloadOf<PBDeviceList>(m_tasks[6]);
    QCOMPARE(repaired.device_size(), 1);
    QCOMPARE(repaired.device(0).iddev(), ids[1]);
    QCOMPARE(repaired.device(0).isrepair(), true);
    // The name is present here, so the entry reads as an update and not as a removal.
    QCOMPARE(repaired.device(0).has_name(), true);

    m_manager->setDevGroup(0, QStringLiteral("Новая группа"), 1234567890);
    QVERIFY(waitForTasks(8));
    QCOMPARE(m_tasks[7].type, int(DevicesListTasks::Groups));
    const PBDevGroups &grown = payloadOf<PBDevGroups>(m_tasks[7]);
    // A group push holds the whole list, not just the change: one more than at the start after the
    // creation, and the starting number again after the deletion.
    QCOMPARE(grown.groups_size(), groupCount + 1);
    int created = 0;
    for (const PBDevGroup &g : grown.groups()) {
        if (g.name() == u8"Новая группа") {
            created = g.id();
            // The parent given above was not sent, so the server stored the group at the top level
            // with parent 0.
            QCOMPARE(g.idparent(), 0);
        }
    }
    QVERIFY(created > 0);

    // Uses the id the server assigned; the 0 sent on creation would make delDevGroup() send
    // nothing.
    m_manager->delDevGroup(created);
    QVERIFY(waitForTasks(9));
    QCOMPARE(payloadOf<PBDevGroups>(m_tasks[8]).groups_size(), groupCount);
}

void TstDevicesListNetManager::badSubscribedPayloadIsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    PBDeviceList withoutId;
    withoutId.add_device()->set_name("no id");
    // The partial variant is needed because the regular serializer insists on required fields
    // being set, and the id is left out here on purpose.
    QTest::newRow("required-id-missing") << QByteArray::fromStdString(withoutId.SerializePartialAsString());
    PBDeviceList whole;
    PBDevice *device = whole.add_device();
    device->set_iddev(77);
    device->set_name(u8"Грузовик с длинным названием");
    const QByteArray bytes = QByteArray::fromStdString(whole.SerializeAsString());
    // The length prefix of the single device entry still announces the full size, so with 5 bytes
    // gone the parser runs past the end and fails.
    QTest::newRow("truncated") << bytes.left(bytes.size() - 5);
    QTest::newRow("garbage") << QByteArray("\xff\xff\xff\xff\x0f garbage", 14);
}

// The bad bytes are turned away by parse() inside recordTasks(), as the cache writer would do, and
// the subscription has to keep working for the good push that follows.
void TstDevicesListNetManager::badSubscribedPayloadIsDropped()
{
    QFETCH(QByteArray, bytes);
    connectClient();
    recordTasks();
    m_manager->start();
    QVERIFY(waitForTasks(5));
    // Starts the count again, so that the wait below is about the pushes alone.
    m_tasks.clear();

    m_server->push(PTGetDeviceList, PTDeviceList, bytes);
    const int idDev = m_server->account().objects.firstKey();
    // A valid push sent after the bad one. Once it arrives the bad one has had its turn, so no
    // arbitrary delay is needed to prove the drop.
    DeviceHandlers::pushObjects(*m_server, {idDev});
    QVERIFY(waitForTasks(1));
    // Leaves time for an unwanted extra task to show up before the exact count is checked.
    Quiet::wait(Quiet::events);
    QCOMPARE(m_tasks.size(), 1);
    QCOMPARE(m_tasks[0].type, int(DevicesListTasks::DeviceList));
    QCOMPARE(payloadOf<PBDeviceList>(m_tasks[0]).device(0).iddev(), idDev);
}

void TstDevicesListNetManager::errorRepliesYieldNoTask()
{
    // Set before connecting, so the replies are in place when start() sends. Three of its five
    // requests fail, one for the configuration and two for tables, which leaves two tasks.
    m_server->setErrorReply(PTGetMonitoringConfig, PEOther, QStringLiteral("Нет конфигурации"));
    m_server->setErrorReply(PTGetTable, PEOther, QStringLiteral("Нет таблицы"));
    connectClient();
    recordTasks();
    m_manager->start();
    QVERIFY(waitForTasks(2));
    Quiet::wait(Quiet::events);
    QCOMPARE(m_tasks.size(), 2);
    QCOMPARE(m_tasks[0].type, int(DevicesListTasks::Groups));
    QCOMPARE(m_tasks[1].type, int(DevicesListTasks::DeviceList));
}

void TstDevicesListNetManager::refusedRequestsLeaveNoSubscription()
{
    // Never connected: every request is refused at once with an error packet.
    m_client = std::make_unique<MyWebSocketClient>(m_server->url().toString());
    m_manager = std::make_unique<DevicesListNetManager>(m_client.get());
    recordTasks();
    m_manager->start();
    // Asks for a subscription that cannot be made. The flag must be false right afterwards, and a
    // reset() with nothing subscribed must leave it so.
    m_manager->getDevStates(0, true);
    QCOMPARE(m_manager->isDevStatesSubscribed(), false);
    m_manager->reset();
    QCOMPARE(m_manager->isDevStatesSubscribed(), false);
    QCOMPARE(m_tasks.size(), 0);
}

namespace {

// Highest versions found in the cache. They stay 0 when the query fails, and an empty table gives
// the same, since SQL max() then returns NULL, which converts to 0.
struct Maxima
{
    int info = 0;
    qint64 states = 0;
    qint64 sensors = 0;
};

// What the controller subscribes from after the first full reload.
Maxima cachedMaxima()
{
    Maxima m;
    // Looks the connection up by name, so the cache database must be open when this is called.
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    if (query.exec(QStringLiteral("select max(id_update_info), max(id_update), max(id_update_sensors) from device"))
        && query.next()) {
        m.info = query.value(0).toInt();
        m.states = query.value(1).toLongLong();
        m.sensors = query.value(2).toLongLong();
    }
    return m;
}

} // namespace

// Plays two sessions on one cache. The first fills an empty cache; then one object changes on the
// server while the client is unsubscribed, and the second session must ask from the cached
// versions and receive only that change.
void TstDevicesListNetManager::lateSubscriptionsCarryCachedMaxima()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(CacheDatabase::open(dir.path()));
    connectClient();
    // An absent GPRS types message is written as nothing and reported as
    // (11, false); once it is, every task handed on before it is written.
    bool flushed = false;
    int handed = 0;
    // The replies' sizes are read before the writer takes the message over.
    QHash<int, int> entries;
    auto writer = std::make_unique<DevicesListDbManager>();
    writer->setAccout(m_client->lastAuth().iduser());
    // Goes first at the end of the test, taking the callbacks on the locals with it.
    QObject scope;
    // The updated flag tells the empty marker from a real device types message. Once set, the flag
    // stays set until flushWriter() clears it, so later notifications cannot undo it.
    connect(writer.get(), &DevicesListDbManager::taskComplited, &scope, [&flushed](int task, bool updated) {
        flushed = flushed || (task == DevicesListTasks::GprsDevTypes && !updated);
    });
    // Queues the empty marker behind the tasks already handed over and waits for its report.
    // Without this the maxima could be read before the rows are stored.
    auto flushWriter = [&] {
        flushed = false;
        writer->addTask(DevicesListTasks::GprsDevTypes, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(flushed, 5000);
    };
    connect(m_manager.get(), &DevicesListNetManager::taskComplited, &scope,
            [&entries, &writer, &handed](const DevicesListTasks::Task &task) {
                // Counts each task, parsed or not, so the waits below depend only on the number of
                // replies.
                ++handed;
                DevicesListTasks::Task parsed = task;
                parsed.parse();
                if (const auto *info = parsed.payloadAs<PBDevicesInfoList>())
                    entries[task.type] = info->list_size();
                if (const auto *states = parsed.payloadAs<PBDevStates>())
                    entries[task.type] = states->states_size();
                // The writer gets the original with its raw bytes; the parsed copy served only for
                // reading the sizes.
                writer->addTask(task);
            });

    // One session: start() brings 5 tasks, the cache is flushed and its maxima read, then 4 late
    // subscriptions raise the count to 9. The order matters, as maxima taken before the flush
    // could be too low.
    auto startAndSubscribeLate = [&] {
        handed = 0;
        m_manager->start();
        QTRY_COMPARE_WITH_TIMEOUT(handed, 5, 5000);
        flushWriter();
        QCOMPARE(m_manager->isDevStatesSubscribed(), false);
        const Maxima m = cachedMaxima();
        // Leaves only the four late requests in the list, which the checks at the end index from 0
        // to 3.
        m_sent.clear();
        m_manager->getDevicesInfoList(m.info, true, 0);
        m_manager->getDevStates(m.states, true, 0);
        m_manager->getDevStatesSensors(m.sensors, true, 0);
        m_manager->getDevStatesTags(0, true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(handed, 9, 5000);
        flushWriter();
        QCOMPARE(m_manager->isDevStatesSubscribed(), true);
    };

    startAndSubscribeLate();
    // A failed check inside the lambda returns only from the lambda, so the test itself has to
    // stop here.
    QVERIFY(!QTest::currentTestFailed());
    const Maxima first = cachedMaxima();
    // With versions of 0 the comparisons in the second session would also hold for a manager that
    // ignored the cache.
    QVERIFY(first.info > 0);
    QVERIFY(first.states > 0);
    QVERIFY(first.sensors > 0);

    // While the client is away one object gets new information rows and a new position.
    m_manager->reset();
    QCOMPARE(m_manager->isDevStatesSubscribed(), false);
    DemoAccount &account = m_server->account();
    DemoObject &changed = account.objects.last();
    // The new row and the new position each take their own update number, so the information and
    // the state subscriptions must both notice a change.
    changed.info.append({account.nextInfoRowId(), 5, QStringLiteral("новое")});
    changed.infoUpdate = account.nextUpdate();
    changed.state.gpsUpdate = account.nextUpdate();
    // Drops the sizes of the first session. A reply missing from the second one then reads as 0
    // and fails the comparison with 1.
    entries.clear();

    startAndSubscribeLate();
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(sentTypes(), (QList<int>{PTGetDevicesInfoList, PTGetDevStates, PTGetDevStatesSensors, PTGetDevStatesTags}));
    PBGetDevicesInfoList info;
    QVERIFY(info.ParseFromString(m_sent[0].data()));
    QCOMPARE(info.idupdate(), first.info);
    PBGetDevStates states;
    QVERIFY(states.ParseFromString(m_sent[1].data()));
    // The cache keeps one state version per object, and its maximum goes into all three parts of
    // the request.
    QCOMPARE(states.idupdategps(), first.states);
    QCOMPARE(states.idupdatemisc(), first.states);
    QCOMPARE(states.idupdateio(), first.states);
    PBGetDevStatesSensors sensors;
    QVERIFY(sensors.ParseFromString(m_sent[2].data()));
    QCOMPARE(sensors.idupdate(), first.sensors);
    PBGetDevStatesTags tags;
    QVERIFY(tags.ParseFromString(m_sent[3].data()));
    QCOMPARE(tags.idupdate(), 0);
    // The server answers with what changed after the cached versions only.
    QCOMPARE(entries.value(DevicesListTasks::InfoRows), 1);
    QCOMPARE(entries.value(DevicesListTasks::States), 1);
    // The new information version has reached the cache, so another session would start from
    // there.
    QCOMPARE(cachedMaxima().info, int(changed.infoUpdate));

}

QTEST_MAIN(TstDevicesListNetManager)
#include "tst_deviceslistnetmanager.moc"
