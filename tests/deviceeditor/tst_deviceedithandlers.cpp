/*
 * Sends object editing requests from a logged-in client to a demo server in the same process, then
 * checks the reply, the account data held by the server and the packets pushed to subscribers. The
 * request and subscribe helpers turn the asynchronous client calls into plain return values by
 * waiting for the answer. Tests of pushes subscribe before they send the change, and tests of
 * refusals compare the stored data with what was there before. Server and client are built anew
 * for each test, so edits do not carry over.
 */
#include <QtTest>

#include <memory>

#include "democlient.h"
#include "demoserver.h"
#include "device.pb.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

// "idField=value" of each stored row of the object, in storage order.
QStringList storedRows(DemoServer &server, int idDev)
{
    // Reads the server's account directly rather than through a request. The object must exist,
    // since the pointer is used without a check.
    QStringList rows;
    for (const DemoInfoRow &r : server.account().object(idDev)->info)
        rows << QStringLiteral("%1=%2").arg(r.idField).arg(r.value);
    return rows;
}

// Finds the id of the row that holds the field, or returns 0 if the object has none. The same
// condition on idDev applies as above.
int storedId(DemoServer &server, int idDev, int idField)
{
    for (const DemoInfoRow &r : server.account().object(idDev)->info) {
        if (r.idField == idField)
            return r.id;
    }
    return 0;
}

}

// The object editing requests of the demo server: saving an object and the
// three shapes of information rows, the pushes that follow, and refusals.
class TestDeviceEditHandlers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void infoRowShapes_data();
    void infoRowShapes();
    void badRowChangesNothing_data();
    void badRowChangesNothing();
    void savedDeviceIsPushed();
    void badDeviceIsRefusedInRussian_data();
    void badDeviceIsRefusedInRussian();
    void errorReplyOnDemand();

private:
    PBPacket request(int type, const google::protobuf::Message &message);
    // Subscribes to the request type and returns the uid; pushes land in m_pushes.
    int subscribe(int type, const google::protobuf::Message &message);

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    // Each entry pairs the subscribed request type with the packet. The first answer to a
    // subscription is not stored here, so the size counts real pushes only.
    QList<QPair<int, PBPacket>> m_pushes;
};

void TestDeviceEditHandlers::init()
{
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    // The server has to listen before the login, which connects to its url().
    QVERIFY(m_server->listen());
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    // The test object outlives a single test, so pushes from the previous one must be dropped.
    m_pushes.clear();
}

void TestDeviceEditHandlers::cleanup()
{
    m_client.reset();
    m_server.reset();
}

// Sends a request and blocks until its reply arrives or five seconds pass. In the second case the
// returned packet carries the text "no reply".
PBPacket TestDeviceEditHandlers::request(int type, const google::protobuf::Message &message)
{
    PBPacket reply;
    bool done = false;
    m_client->request(type, message, this, [&](const PBPacket &packet) {
        reply = packet;
        done = true;
    });
    // qWaitFor keeps processing events, which the connection needs in order to deliver the reply
    // to the callback.
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        reply.set_errorstring("no reply");
    return reply;
}

int TestDeviceEditHandlers::subscribe(int type, const google::protobuf::Message &message)
{
    // The callback stays in use for later pushes after this function has returned, so the flag is
    // shared with it instead of being a captured local reference.
    auto answered = std::make_shared<bool>(false);
    const int uid = m_client->subscribe(type, message, this, [this, type, answered](const PBPacket &packet) {
        // The first packet answers the subscription itself and only sets the flag. Everything
        // after it is a push.
        if (*answered)
            m_pushes.append({type, packet});
        *answered = true;
    });
    // Returns 0 on timeout, which is why the tests require a result above 0.
    return QTest::qWaitFor([answered] { return *answered; }, 5000) ? uid : 0;
}

void TestDeviceEditHandlers::infoRowShapes_data()
{
    // Each entry reads kind:field:value. The kind "id" sends the stored row id with the value,
    // "new" sends a value without an id, and "del" sends the field alone.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("stored");
    // Object 5 holds 1=МАЗ, 24=Е192АН16, 30=Водитель 5, 31=200.
    QTest::newRow("update-by-id") << QStringList{"id:24:Х001ХХ16"}
                                  << QStringList{"1=МАЗ", "24=Х001ХХ16", "30=Водитель 5", "31=200"};
    // The description comes with every apostrophe escaped and is stored as typed.
    QTest::newRow("new-description-escaped") << QStringList{"new:22:<p>It\\'s “рейс”</p>"}
                                             << QStringList{"1=МАЗ", "24=Е192АН16", "30=Водитель 5", "31=200",
                                                            "22=<p>It's “рейс”</p>"};
    // With the C++ escapes removed, a\\'b is sent and a\'b is stored: the backslash added for the
    // apostrophe goes, the typed one stays.
    QTest::newRow("typed-backslash-before-apostrophe") << QStringList{"new:22:a\\\\'b"}
                                                       << QStringList{"1=МАЗ", "24=Е192АН16", "30=Водитель 5",
                                                                      "31=200", "22=a\\'b"};
    // Field 30 already has a row, so a value without an id overwrites it in place and no second
    // row appears.
    QTest::newRow("new-value-of-a-stored-field") << QStringList{"new:30:Петров"}
                                                 << QStringList{"1=МАЗ", "24=Е192АН16", "30=Петров", "31=200"};
    QTest::newRow("delete") << QStringList{"del:30"} << QStringList{"1=МАЗ", "24=Е192АН16", "31=200"};
    // Spaces around a value must survive saving.
    QTest::newRow("value-kept-as-sent") << QStringList{"id:1:  УАЗ  "}
                                        << QStringList{"1=  УАЗ  ", "24=Е192АН16", "30=Водитель 5", "31=200"};
    // The updated row keeps its place, the new one goes to the end and the deleted one disappears,
    // which gives the order 24, 30, 31, 22.
    QTest::newRow("all-three") << QStringList{"id:24:А1", "new:22:x", "del:1"}
                               << QStringList{"24=А1", "30=Водитель 5", "31=200", "22=x"};
}

void TestDeviceEditHandlers::infoRowShapes()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, stored);
    PBGetDevicesInfoList subscription;
    subscription.set_idupdate(0);
    subscription.set_subscribe(true);
    // Subscribed before the change is sent, so that the push it causes can be counted.
    QVERIFY(subscribe(PTGetDevicesInfoList, subscription) > 0);

    PBDeviceInfoRows change;
    change.set_iddev(5);
    for (const QString &entry : rows) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        PBDeviceInfoRow *row = change.add_rows();
        row->set_idfield(parts[1].toInt());
        // The cases name only the field, so the row id is looked up in the server's data at the
        // time of sending.
        if (parts[0] == QLatin1String("id"))
            row->set_id(storedId(*m_server, 5, parts[1].toInt()));
        // Leaving the value unset is what makes the row a deletion. For the other kinds the
        // remaining parts are joined again, so a value may itself contain colons: "new:22:a:b"
        // sends "a:b".
        if (parts[0] != QLatin1String("del"))
            row->set_value(parts.mid(2).join(QLatin1Char(':')).toStdString());
    }
    const PBPacket reply = request(PTSetDeviceInfoRows, change);
    QCOMPARE(reply.has_errorcode(), false);
    QCOMPARE(storedRows(*m_server, 5), stored);

    // The push is separate from the reply and may come later, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_pushes.size(), 1, 3000);
    PBDevicesInfoList pushed;
    QVERIFY(pushed.ParseFromString(m_pushes.first().second.data()));
    QCOMPARE(pushed.list_size(), 1);
    QCOMPARE(pushed.list(0).iddev(), 5);
    // The push holds all rows of the object, not just the changed ones: "update-by-id" sends one
    // row and four come back.
    QCOMPARE(pushed.list(0).rows_size(), stored.size());
}

void TestDeviceEditHandlers::badRowChangesNothing_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<int>("rowOwner"); // the object whose stored row id is sent; 0: none
    QTest::addColumn<int>("idField");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown-object") << 999 << 0 << 24 << QStringLiteral("Объект не найден");
    // Takes the id of object 1's row for field 24 and sends it for object 5. The %1 in the message
    // is replaced by that id in the test, as it is known only at run time.
    QTest::newRow("row-of-another-object") << 5 << 1 << 24 << QStringLiteral("Нет строки информации %1");
    // The row does belong to object 5 but holds field 24, so sending it as field 1 must fail.
    QTest::newRow("row-of-another-field") << 5 << 5 << 1 << QStringLiteral("Нет строки информации %1");
    QTest::newRow("undefined-field") << 5 << 0 << 77 << QStringLiteral("Нет информационного поля 77");
}

void TestDeviceEditHandlers::badRowChangesNothing()
{
    QFETCH(int, idDev);
    QFETCH(int, rowOwner);
    QFETCH(int, idField);
    QFETCH(QString, error);
    // Row 24 of the owner, sent with the field asked for.
    const int id = rowOwner != 0 ? storedId(*m_server, rowOwner, 24) : 0;
    // Only the cases that send a row id have a %1 to fill in, and arg() prints a warning on a text
    // without one.
    if (id != 0)
        error = error.arg(id);
    const QStringList before = storedRows(*m_server, 5);
    PBDeviceInfoRows change;
    change.set_iddev(idDev);
    // A good first row must not be applied either.
    PBDeviceInfoRow *good = change.add_rows();
    // On its own this row would be accepted and would change field 30 of object 5, so a partly
    // applied request shows up in the final comparison.
    good->set_idfield(30);
    good->set_value("Петров");
    PBDeviceInfoRow *bad = change.add_rows();
    bad->set_idfield(idField);
    bad->set_value("x");
    if (id != 0)
        bad->set_id(id);
    const PBPacket reply = request(PTSetDeviceInfoRows, change);
    QCOMPARE(reply.has_errorcode(), true);
    QCOMPARE(QString::fromStdString(reply.errorstring()), error);
    QCOMPARE(storedRows(*m_server, 5), before);
}

void TestDeviceEditHandlers::savedDeviceIsPushed()
{
    PBGetDeviceList subscription;
    subscription.set_idupdate(0);
    subscription.set_subscribe(true);
    QVERIFY(subscribe(PTGetDeviceList, subscription) > 0);

    PBDevice device;
    device.set_iddev(5);
    // The name is sent with plain apostrophes, without the escaping used for descriptions, and
    // must come back unchanged.
    device.set_name("O'Brien's МАЗ");
    device.set_iddevgroup(3);
    device.set_iddevtype(2);
    device.set_serial("");
    device.set_sim1("+79990000000");
    device.set_sim2("");
    device.set_idicon(4);
    const PBPacket reply = request(PTSetDevice, device);
    QCOMPARE(reply.has_errorcode(), false);
    PBDevice saved;
    // The reply carries the saved record, so a client can take its new state from there.
    QVERIFY(saved.ParseFromString(reply.data()));
    QCOMPARE(saved.iddev(), 5);
    QCOMPARE(QString::fromStdString(saved.name()), QStringLiteral("O'Brien's МАЗ"));
    QCOMPARE(saved.iddevgroup(), 3);
    QCOMPARE(saved.idicon(), 4);

    QTRY_COMPARE_WITH_TIMEOUT(m_pushes.size(), 1, 3000);
    PBDeviceList pushed;
    QVERIFY(pushed.ParseFromString(m_pushes.first().second.data()));
    // The push is a partial list with just the changed object, and a receiver must not treat it as
    // the complete list.
    QCOMPARE(pushed.isfull(), false);
    QCOMPARE(pushed.device_size(), 1);
    QCOMPARE(pushed.device(0).iddev(), 5);
    QCOMPARE(QString::fromStdString(pushed.device(0).name()), QStringLiteral("O'Brien's МАЗ"));
    QCOMPARE(QString::fromStdString(pushed.device(0).sim1()), QStringLiteral("+79990000000"));
}

void TestDeviceEditHandlers::badDeviceIsRefusedInRussian_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("idGroup");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty-name") << 5 << QString() << 0 << QStringLiteral("Не задано название объекта");
    // A name made only of spaces and tabs counts as empty.
    QTest::newRow("blank-name") << 5 << QStringLiteral(" \t ") << 0 << QStringLiteral("Не задано название объекта");
    // An id of 0 asks for a new object, and the name is required there too.
    QTest::newRow("new-object-without-name") << 0 << QStringLiteral("  ") << 0
                                             << QStringLiteral("Не задано название объекта");
    QTest::newRow("unknown-object") << 999 << QStringLiteral("Кран") << 0 << QStringLiteral("Объект не найден");
    QTest::newRow("unknown-group") << 5 << QStringLiteral("Кран") << 444 << QStringLiteral("Группа не найдена");
}

void TestDeviceEditHandlers::badDeviceIsRefusedInRussian()
{
    QFETCH(int, idDev);
    QFETCH(QString, name);
    QFETCH(int, idGroup);
    QFETCH(QString, error);
    // Counted before the request, so that an object created in spite of the refusal would be
    // noticed.
    const int objects = m_server->account().objects.size();
    PBDevice device;
    device.set_iddev(idDev);
    device.set_name(name.toStdString());
    device.set_iddevgroup(idGroup);
    const PBPacket reply = request(PTSetDevice, device);
    QCOMPARE(reply.has_errorcode(), true);
    QCOMPARE(QString::fromStdString(reply.errorstring()), error);
    QCOMPARE(m_server->account().objects.size(), objects);
    QCOMPARE(m_server->account().object(5)->name, QStringLiteral("МАЗ Е192АН16"));
}

void TestDeviceEditHandlers::errorReplyOnDemand()
{
    // Makes the server answer this request type with the given code and text. The last check shows
    // that the rename is not carried out.
    m_server->setErrorReply(PTSetDevice, 7, QStringLiteral("Объект заблокирован"));
    PBDevice device;
    device.set_iddev(5);
    device.set_name("Другое имя");
    const PBPacket reply = request(PTSetDevice, device);
    QCOMPARE(reply.errorcode(), 7);
    QCOMPARE(QString::fromStdString(reply.errorstring()), QStringLiteral("Объект заблокирован"));
    QCOMPARE(m_server->account().object(5)->name, QStringLiteral("МАЗ Е192АН16"));
}

// These tests need an event loop but no widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestDeviceEditHandlers)
#include "tst_deviceedithandlers.moc"
