/*
 * Starts a demo server and a client in one process, sends requests or uploads through the client,
 * then reads the resulting files and objects straight from the server. Replies, uploads and
 * deletions arrive asynchronously, so the tests wait on a flag, a counter or a QSignalSpy before
 * they compare anything. The named calls share the helper call(), which turns a callback into a
 * plain return value. The fixture is the state the tests share.
 */
#include <QtTest>

#include <QImageReader>

#include "device.pb.h"
#include "galleryfixture.h"
#include "general/namedcall.h"
#include "websocketfileservice/websocketfileservice.h"
#include "quiet.h"

namespace {

// QImageReader opens the closed buffer itself. setData has to come before that, because QBuffer
// refuses new data while open. Unreadable bytes give an invalid size.
QSize imageSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return QImageReader(&buffer).size();
}

} // namespace

// The demo server's side of the gallery: previews, the two named calls and
// what an upload and a delete do to an object's pictures.
class TestMediaHandlers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row as well. uploadGetsPreviewOnArrival
    // depends on a fresh start, since it expects exactly one file for its user.
    void init() { QVERIFY(f.start()); }
    void cleanup() { f.stop(); }

    void previewsAreScaledJpegs_data();
    void previewsAreScaledJpegs();
    void uploadGetsPreviewOnArrival();
    void listNamesOwnPicturesOfTheObject();
    void mainMedia_data();
    void mainMedia();
    void deletingMainPictureClearsIt();
    void demoPicturesForDefaultAccount();

private:
    PBPacket call(const NamedCall &call);

    GalleryFixture f;
};

// Sends the request and runs the event loop until the callback has copied the reply, for at most
// five seconds. After a timeout the test is marked as failed and the caller gets a default packet.
PBPacket TestMediaHandlers::call(const NamedCall &call)
{
    PBPacket reply;
    bool done = false;
    QObject context;
    f.client->request(PTGetTable, call.message(), &context, [&](const PBPacket &packet) {
        reply = packet;
        done = true;
    });
    // On failure the macro leaves its function with a bare return, which does not compile in a
    // function returning PBPacket, so it sits in a void lambda.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 5000); }();
    return reply;
}

// The rows fit a box of 160 by 120 with the proportions kept: 600x1200 is limited by its height,
// 120 / 1200 = 0.1, which gives 60x120. A picture already inside the box keeps its size.
void TestMediaHandlers::previewsAreScaledJpegs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("preview");
    QTest::newRow("landscape") << QSize(1024, 768) << QSize(160, 120);
    QTest::newRow("portrait") << QSize(600, 1200) << QSize(60, 120);
    QTest::newRow("small-kept") << QSize(100, 50) << QSize(100, 50);
}

void TestMediaHandlers::previewsAreScaledJpegs()
{
    QFETCH(QSize, size);
    QFETCH(QSize, preview);
    const QByteArray bytes = MediaHandlers::makePreview(GalleryFixture::picture(3, size.width(), size.height()));
    QCOMPARE(imageSize(bytes), preview);
    // Bytes that cannot be read as a picture come back unchanged.
    QCOMPARE(MediaHandlers::makePreview("not a picture"), QByteArray("not a picture"));
}

void TestMediaHandlers::uploadGetsPreviewOnArrival()
{
    const QString source = f.dir->filePath(QStringLiteral("up.jpg"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(GalleryFixture::picture(1, 800, 600));
    file.close();
    WebSocketFileService service(f.client.get());
    // The spy is connected before the upload starts so that the signal cannot be missed.
    QSignalSpy finished(&service, &WebSocketFileService::uploadFinished);
    QVERIFY(service.uploadFile(source, QStringLiteral("Снимок"), GalleryFixture::kObject, LTDevice));
    QVERIFY(finished.wait(5000));

    const QList<int> ids = f.server->files().fileIds(GalleryFixture::kUser);
    QCOMPARE(ids.size(), 1);
    const DemoFile *stored = f.server->files().file(ids.first());
    QCOMPARE(stored->idLink, GalleryFixture::kObject);
    QCOMPARE(imageSize(stored->content), QSize(800, 600));
    QCOMPARE(imageSize(stored->preview), QSize(160, 120));
    // The path joins the file id and the name of the source file, not the title passed to
    // uploadFile: id 12 would give preview/12_up.jpg.
    QCOMPARE(stored->previewPath, QStringLiteral("preview/%1_up.jpg").arg(ids.first()));
}

void TestMediaHandlers::listNamesOwnPicturesOfTheObject()
{
    const QList<int> mine = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    // Three additions that must stay out of the reply: a picture of another object, one added
    // under 2 instead of kUser, and a file linked to no object.
    f.addMedia(GalleryFixture::kEmptyObject, {"c"});
    MediaHandlers::addMedia(*f.server, 2, GalleryFixture::kObject, QStringLiteral("другого"), "x");
    f.server->files().addFile(GalleryFixture::kUser, QStringLiteral("unlinked"), "x");

    const PBPacket reply = call(NamedCall(QStringLiteral("media.get_device_media")).addUser().addInt(GalleryFixture::kObject));
    PBTable table;
    QVERIFY(table.ParseFromString(reply.data()));
    QCOMPARE(table.rows_size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(table.rows(i).values(0).vint(), GalleryFixture::kObject);
        QCOMPARE(table.rows(i).values(1).vint(), mine[i]);
    }
    // Without the user argument the call has to answer with an error code.
    const PBPacket bad = call(NamedCall(QStringLiteral("media.get_device_media")).addInt(GalleryFixture::kObject));
    QVERIFY(bad.errorcode() != 0);
}

void TestMediaHandlers::mainMedia_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("own-picture") << "own" << true;
    QTest::newRow("null-clears") << "null" << true;
    QTest::newRow("other-objects-picture") << "other" << false;
    QTest::newRow("unknown-picture") << "unknown" << false;
    QTest::newRow("string-argument") << "string" << false;
}

void TestMediaHandlers::mainMedia()
{
    QFETCH(QString, which);
    QFETCH(bool, accepted);
    const QList<int> own = f.addMedia(GalleryFixture::kObject, {"a"});
    const QList<int> other = f.addMedia(GalleryFixture::kEmptyObject, {"b"});
    DemoObject *object = f.server->account().object(GalleryFixture::kObject);
    // 4242 is neither the id under test nor 0, so a refused call shows as an unchanged value and a
    // null argument as a change to 0.
    object->idMedia = 4242;
    // The object list's subscription, to see the pushed object.
    PBGetDeviceList params;
    params.set_idupdate(0);
    params.set_subscribe(true);
    QList<PBDeviceList> pushes;
    QObject context;
    f.client->subscribe(PTGetDeviceList, params, &context, [&pushes](const PBPacket &packet) {
        PBDeviceList list;
        if (list.ParseFromString(packet.data()) && !list.isfull())
            pushes << list;
    });
    // The subscription must be registered before the change is requested, or the push could go out
    // with nobody listening.
    QTRY_COMPARE_WITH_TIMEOUT(f.server->subscriberCount(PTGetDeviceList), 1, 5000);

    NamedCall request(QStringLiteral("media.set_device_main_media"));
    request.addUser().addInt(GalleryFixture::kObject);
    if (which == QLatin1String("own"))
        request.addInt(own.first());
    else if (which == QLatin1String("null"))
        request.addNull();
    else if (which == QLatin1String("other"))
        request.addInt(other.first());
    else if (which == QLatin1String("unknown"))
        request.addInt(999);
    else
        request.addString(QStringLiteral("1"));
    const PBPacket reply = call(request);

    QCOMPARE(reply.errorcode() == 0, accepted);
    const int expected = !accepted ? 4242 : which == QLatin1String("own") ? own.first() : 0;
    QCOMPARE(object->idMedia, expected);
    if (accepted) {
        QTRY_COMPARE_WITH_TIMEOUT(pushes.size(), 1, 5000);
        QCOMPARE(pushes.first().device(0).iddev(), GalleryFixture::kObject);
        QCOMPARE(pushes.first().device(0).idmedia(), expected);
    } else {
        // That no push came can be checked only after giving one time to arrive.
        Quiet::wait();
        QCOMPARE(pushes.size(), 0);
    }
}

void TestMediaHandlers::deletingMainPictureClearsIt()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    DemoObject *object = f.server->account().object(GalleryFixture::kObject);
    object->idMedia = ids[1];
    WebSocketFileService service(f.client.get());
    QSignalSpy deleted(&service, &WebSocketFileService::deleteFinished);
    QVERIFY(service.deleteFile(ids[0]));
    QVERIFY(deleted.wait(5000));
    // Deleting a picture that is not the main one leaves idMedia alone; deleting the main one
    // below resets it to 0.
    QCOMPARE(object->idMedia, ids[1]);
    QVERIFY(service.deleteFile(ids[1]));
    QVERIFY(deleted.wait(5000));
    QCOMPARE(object->idMedia, 0);
}

void TestMediaHandlers::demoPicturesForDefaultAccount()
{
    const QList<int> ids = MediaHandlers::addDemoPictures(*f.server);
    QCOMPARE(ids.size(), 4);
    const int first = f.server->account().objects.firstKey();
    QCOMPARE(f.server->account().object(first)->idMedia, ids.first());
    int ofFirst = 0;
    for (int id : ids) {
        const DemoFile *file = f.server->files().file(id);
        QCOMPARE(file->idUser, f.server->account().users.first().idUser);
        QCOMPARE(imageSize(file->content), QSize(1024, 768));
        QCOMPARE(imageSize(file->preview), QSize(160, 120));
        // Three of the four pictures belong to the object with the lowest key, and the first id is
        // its main picture.
        ofFirst += file->idLink == first ? 1 : 0;
    }
    QCOMPARE(ofFirst, 3);
}

QTEST_MAIN(TestMediaHandlers)
#include "tst_mediahandlers.moc"
