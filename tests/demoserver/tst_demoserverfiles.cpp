/*
 * Drives the demo server's file packets over a real connection and checks the replies together
 * with the server's own file store. init() gives each test, and each data row, a new server and a
 * client logged in as "tovik", so ids and transfers don't carry over. exchange() is the shared
 * round trip: it sends a payload and returns the reply packet, whose data the test parses as the
 * message it expects. An upload needs two steps in order: PTSetFile announces a size and yields an
 * id, then PTFileData sends bytes under that id.
 */
#include <QtTest>

#include "democlient.h"
#include "demofilestore.h"
#include "demoserver.h"
#include "media.pb.h"

namespace {

constexpr int kUser = 1; // "tovik" of the default fixture

// Without bytes the data field stays unset, which is the form that asks for a chunk of a download;
// with bytes the same message is a chunk of an upload.
std::string chunkRequest(int id, const QByteArray &bytes = QByteArray())
{
    PBFileData data;
    data.set_id(id);
    if (!bytes.isEmpty())
        data.set_data(bytes.constData(), size_t(bytes.size()));
    return data.SerializeAsString();
}

} // namespace

// The file exchanges of the demo server seen from a bare socket: what it
// refuses, and that files and transfers belong to their user and session.
class TestDemoServerFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void uploadChunkRefusal_data();
    void uploadChunkRefusal();
    void announcementOverLimitGetsNoId();
    void otherUserSeesNothing();
    void malformedPayloadGetsErrorReply_data();
    void malformedPayloadGetsErrorReply();

private:
    PBPacket exchange(DemoClient &client, int type, const std::string &payload);

    std::unique_ptr<DemoServer> server;
    std::unique_ptr<DemoClient> client;
};

void TestDemoServerFiles::init()
{
    // The order matters: the users come from the fixture, and the client can take url() only from
    // a listening server.
    server = std::make_unique<DemoServer>();
    QVERIFY(server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(server->listen());
    client = std::make_unique<DemoClient>();
    QVERIFY(client->open(server->url()));
    QVERIFY(client->loginAndWait("tovik", "tovik"));
}

void TestDemoServerFiles::cleanup()
{
    // The client goes first, so that its connection ends while the server still exists.
    client.reset();
    server.reset();
}

PBPacket TestDemoServerFiles::exchange(DemoClient &on, int type, const std::string &payload)
{
    PBPacket reply;
    // QVERIFY can't be used here, as it returns without a value; a missing reply is only reported,
    // and the caller checks the packet it gets.
    if (!on.waitFor(on.send(type, payload), &reply))
        qWarning("no reply to packet type %d", type);
    return reply;
}

void TestDemoServerFiles::uploadChunkRefusal_data()
{
    QTest::addColumn<int>("announced"); // -1: no announcement
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("taken");

    QTest::newRow("whole-file-in-one-chunk") << 131072 << 131072 << true;
    // One byte over the chunk limit but well within the 200000 announced, so only the chunk's own
    // size can be the reason for the refusal.
    QTest::newRow("chunk-over-131072") << 200000 << 131073 << false;
    QTest::newRow("chunk-past-announced-size") << 10 << 11 << false;
    QTest::newRow("chunk-without-announcement") << -1 << 10 << false;
}

void TestDemoServerFiles::uploadChunkRefusal()
{
    QFETCH(int, announced);
    QFETCH(int, chunk);
    QFETCH(bool, taken);

    // Used as it stands only by the row without an announcement; the other rows replace it with
    // the id the server assigned.
    int id = 77;
    if (announced >= 0) {
        PBSetFile set;
        set.set_mode(3);
        set.mutable_info()->set_name("n");
        set.mutable_info()->set_path("n.bin");
        set.mutable_info()->set_size(announced);
        PBFileInfo info;
        QVERIFY(info.ParseFromString(exchange(*client, PTSetFile, set.SerializeAsString()).data()));
        QCOMPARE(info.has_id(), true);
        id = info.id();
    }

    PBFileData reply;
    QVERIFY(reply.ParseFromString(exchange(*client, PTFileData, chunkRequest(id, QByteArray(chunk, 'x'))).data()));

    // A taken chunk is answered with its own id, a refused one with id 0. The taken row's single
    // chunk equals the announced size and completes the file, so the store then holds one.
    QCOMPARE(reply.id(), taken ? id : 0);
    QCOMPARE(server->files().fileIds(kUser).size(), taken ? 1 : 0);
}

void TestDemoServerFiles::announcementOverLimitGetsNoId()
{
    PBSetFile set;
    set.set_mode(3);
    // One byte over the limit is refused at the announcement, before any data is sent.
    set.mutable_info()->set_size(DemoFileStore::kMaxUploadSize + 1);

    PBFileInfo info;
    QVERIFY(info.ParseFromString(exchange(*client, PTSetFile, set.SerializeAsString()).data()));

    QCOMPARE(info.has_id(), false);
}

void TestDemoServerFiles::otherUserSeesNothing()
{
    const int id = server->files().addFile(kUser, QStringLiteral("mine"), QByteArray("private bytes"));
    DemoClient other;
    QVERIFY(other.open(server->url()));
    QVERIFY(other.loginAndWait("operator", "operator"));

    PBGetFile get;
    get.set_id(id);
    get.set_mode(2);
    PBFileInfo info;
    QVERIFY(info.ParseFromString(exchange(other, PTGetFile, get.SerializeAsString()).data()));
    QCOMPARE(info.has_id(), false);

    // The owner's download in its own session gives the other session no chunk.
    QVERIFY(info.ParseFromString(exchange(*client, PTGetFile, get.SerializeAsString()).data()));
    QCOMPARE(info.id(), id);
    PBFileData chunk;
    QVERIFY(chunk.ParseFromString(exchange(other, PTFileData, chunkRequest(id)).data()));
    QCOMPARE(chunk.data(), std::string());

    PBDelFile del;
    del.set_id(id);
    // Deleting is refused with an error text, unlike the request above, which is answered by a
    // PBFileInfo without an id.
    QCOMPARE(exchange(other, PTDelFile, del.SerializeAsString()).has_errorstring(), true);
    QVERIFY(server->files().file(id));

    // The owner still gets the whole content, so the other session's chunk request neither used up
    // nor ended this transfer.
    QVERIFY(chunk.ParseFromString(exchange(*client, PTFileData, chunkRequest(id)).data()));
    QCOMPARE(QByteArray::fromStdString(chunk.data()), QByteArray("private bytes"));
}

void TestDemoServerFiles::malformedPayloadGetsErrorReply_data()
{
    QTest::addColumn<int>("type");

    QTest::newRow("get-file") << int(PTGetFile);
    QTest::newRow("set-file") << int(PTSetFile);
    QTest::newRow("file-data") << int(PTFileData);
    QTest::newRow("del-file") << int(PTDelFile);
}

void TestDemoServerFiles::malformedPayloadGetsErrorReply()
{
    QFETCH(int, type);

    // Each 0xff byte has the varint continuation bit set, so the first field tag never ends and
    // parsing fails for any message type.
    const PBPacket reply = exchange(*client, type, std::string("\xff\xff\xff", 3));

    QCOMPARE(QString::fromStdString(reply.errorstring()), QStringLiteral("Неверный формат запроса"));
    QCOMPARE(client->socket.state(), QAbstractSocket::ConnectedState);
}

QTEST_MAIN(TestDemoServerFiles)
#include "tst_demoserverfiles.moc"
