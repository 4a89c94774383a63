/*
 * Drives a GalleryManager against the in-process demo server and compares what it leaves in four
 * places: the rows of the model, the "MAINDB" cache, the files on disk and the packets sent. The
 * usual path is to put pictures on the server, choose the object with show(), act through the
 * manager and wait in the event loop for the outcome. The server, cache and manager are built anew
 * for each run, and the manager needs a registered view before it accepts an object. After each
 * run the window thread must not have written to the cache.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QDirIterator>
#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>

#include "galleryfixture.h"
#include "general/sqlquery.h"
#include "media.pb.h"
#include "objectinfo/objectinfowidget.h"
#include "websocketfileservice/websocketfileservice.h"
#include "quiet.h"

namespace {

QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Reads format and size through QImageReader without decoding the picture. Anything but a JPEG
// gives an invalid size, so comparing the result checks the format as well.
QSize jpegSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return reader.format() == "jpeg" ? reader.size() : QSize();
}

// The suffix in the name decides the format QImage writes. An empty result means that the picture
// could not be saved.
QString writePicture(const QString &folder, const QString &name, const QImage &image)
{
    const QString path = folder + QLatin1Char('/') + name;
    return image.save(path) ? path : QString();
}

// Collects the message boxes that hang under the parent as "title/text", so one comparison covers
// both. A test without an expected message compares with an empty list.
QStringList messages(QWidget *parent)
{
    QStringList texts;
    for (QMessageBox *box : parent->findChildren<QMessageBox *>(QStringLiteral("galleryMessage")))
        texts << box->windowTitle() + QLatin1Char('/') + box->text();
    return texts;
}

} // namespace

// Qt Test calls init() and cleanup() around every data row too, not just around every test, so the
// rows of a table share neither server nor cache.
class TestGalleryManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void previewsOneAtATimeThenSortedRows();
    void cachedPreviewsShowAtOnce();
    void nothingWithoutViewOrObject();
    void repeatedListCallsLinkOnce();
    void fullImageRequestsQueueAndEnd();
    void upload_data();
    void upload();
    void uploadRefused_data();
    void uploadRefused();
    void mainMediaCall_data();
    void mainMediaCall();
    void changedObjectUpdatesMainFlag();
    void integrityCheck_data();
    void integrityCheck();
    void droppedPreviewFetchedAgain();
    void serverPathsStayInsideMediaFolder_data();
    void serverPathsStayInsideMediaFolder();
    void mediaFolderOfAccount_data();
    void mediaFolderOfAccount();
    void deleteMedia_data();
    void deleteMedia();
    void deleteRowWithUnsafePathRemovesNothingOutside();
    void saveCopy_data();
    void saveCopy();
    void saveDialogProposesAFileInThePictures_data();
    void saveDialogProposesAFileInThePictures();
    void hoverSummaryShowsMainPreview();

private:
    // Usable only between init() and cleanup(), as the fixture's manager is null outside of them.
    GalleryManager &manager() { return *f.manager; }
    GalleryModel *model() { return f.manager->model(); }
    // Shows the object and waits until its rows are there.
    bool show(int idDev, int rows);

    GalleryFixture f;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// The order matters: start() creates the manager that the other lines use, and without a view the
// manager would ignore setIdLink.
void TestGalleryManager::init()
{
    QVERIFY(f.start());
    // Counting starts after the fixture has opened the cache. What tests write themselves with
    // GalleryFixture::run goes through a plain QSqlQuery, so cleanup() can still demand 0.
    SqlQuery::resetWindowThreadLoad();
    f.manager->addView();
    m_tester = std::make_unique<QAbstractItemModelTester>(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestGalleryManager::cleanup()
{
    // The tester watches a model obtained from the manager, so it goes before stop() releases the
    // manager.
    m_tester.reset();
    // Links, pictures and removals are written by a worker of the manager's
    // own; the window thread only reads the cache.
    QCOMPARE(SqlQuery::windowThreadLoad(QStringLiteral("MAINDB")).writes, 0);
    f.stop();
}

// Waits up to 5 seconds for the row count and an idle file service together, as rows alone do not
// tell that transfers have ended. The condition is tested before events are processed, so a wait
// for 0 rows can end before the server has answered.
bool TestGalleryManager::show(int idDev, int rows)
{
    manager().setIdLink(idDev);
    return QTest::qWaitFor([&] { return model()->rowCount() == rows && !manager().fileService()->isBusy(); }, 5000);
}

void TestGalleryManager::previewsOneAtATimeThenSortedRows()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"Первое", "Второе", "Третье"});
    // Packets and rows go into one list, because the test is about their order relative to each
    // other.
    QStringList events;
    // Declared after events and so destroyed before it: the connections end with this object, and
    // no lambda can append to a list that is gone.
    QObject context;
    connect(f.client.get(), &WebSocketClient::socketSendBinaryMessage, &context, [&events](const QByteArray &bytes) {
        PBPacket packet;
        packet.ParseFromArray(bytes.constData(), bytes.size());
        PBGetFile get;
        PBFileData data;
        if (packet.type() == PTGetFile && get.ParseFromString(packet.data()))
            events << QStringLiteral("get %1 mode %2").arg(get.id()).arg(get.mode());
        else if (packet.type() == PTFileData && data.ParseFromString(packet.data()))
            events << QStringLiteral("chunk %1").arg(data.id());
    });
    // Notes just the first row of an insertion. Three rows inserted as one block would give a
    // single entry, so the expected list also demands one insertion per row.
    connect(model(), &QAbstractItemModel::rowsInserted, &context, [&](const QModelIndex &, int first, int) {
        events << QStringLiteral("row %1").arg(model()->index(first, 0).data(GalleryModel::IdRole).toInt());
    });

    QVERIFY(show(GalleryFixture::kObject, 3));

    // Each preview is fetched whole before the next is asked for, and the
    // rows come together after the last, ascending by id.
    QStringList expected;
    // For ids 1, 2 and 3 this gives "get 1 mode 5", "chunk 1", "get 2 mode 5", "chunk 2", "get 3
    // mode 5", "chunk 3", and then "row 1", "row 2", "row 3". One chunk per picture means that
    // each preview arrives in a single piece.
    for (int id : ids)
        expected << QStringLiteral("get %1 mode 5").arg(id) << QStringLiteral("chunk %1").arg(id);
    for (int id : ids)
        expected << QStringLiteral("row %1").arg(id);
    QCOMPARE(events, expected);

    const QVariantMap first = model()->get(0);
    QCOMPARE(first.keys(), (QStringList{"id", "idLink", "main", "path", "previewPath", "size"}));
    QCOMPARE(first.value("idLink").toInt(), GalleryFixture::kObject);
    // The key is there but its value is invalid until the full image has been fetched; so far only
    // previews were.
    QVERIFY(!first.value("path").isValid());
    QCOMPARE(QFileInfo(first.value("previewPath").toString()).size(), qint64(first.value("size").toInt()));
    QCOMPARE(model()->index(1, 0).data().toString(), QStringLiteral("Второе"));
    // Rows are 0 to 2 here, so 3 is the first one past the end and gives an empty map.
    QCOMPARE(model()->get(3), QVariantMap());
    QCOMPARE(f.calls("media.get_device_media").size(), 1);
    const PBGetTable call = f.calls("media.get_device_media").first();
    // The user goes out as the defined value DFIdUser and not as a number; only the object is a
    // plain integer.
    QCOMPARE(call.values(0).vdefined(), DFIdUser);
    QCOMPARE(call.values(1).vint(), GalleryFixture::kObject);
}

// The first visit fills the cache, the switch to the empty object takes the rows away, and
// clearing sent leaves only what the return causes. The list itself may be asked for again; only
// file requests must be absent.
void TestGalleryManager::cachedPreviewsShowAtOnce()
{
    f.addMedia(GalleryFixture::kObject, {"a", "b"});
    QVERIFY(show(GalleryFixture::kObject, 2));
    QVERIFY(show(GalleryFixture::kEmptyObject, 0));
    f.sent.clear();

    manager().setIdLink(GalleryFixture::kObject);
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 2, 5000);
    QCOMPARE(f.fileRequests(), QStringList());
}

// With no view setIdLink leaves idLink at 0 although the object has a picture. The single list
// call counted at the end belongs to show(), so neither the ignored choice nor the switch to
// object 0 may ask the server.
void TestGalleryManager::nothingWithoutViewOrObject()
{
    f.addMedia(GalleryFixture::kObject, {"a"});
    manager().removeView();
    manager().removeView(); // stays at 0
    QCOMPARE(manager().viewCount(), 0);
    manager().setIdLink(GalleryFixture::kObject);
    QCOMPARE(manager().idLink(), 0);

    manager().addView();
    QVERIFY(show(GalleryFixture::kObject, 1));
    manager().setIdLink(0);
    QCOMPARE(model()->rowCount(), 0);
    QCOMPARE(manager().idLink(), 0);
    // Leaves time for a late call or row to turn up before the final counts.
    Quiet::wait();
    QCOMPARE(f.calls("media.get_device_media").size(), 1);
    QCOMPARE(model()->rowCount(), 0);
}

void TestGalleryManager::repeatedListCallsLinkOnce()
{
    // Showing the object information calls setIdLink once more for the
    // object that has just become current.
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b", "c"});
    manager().setIdLink(GalleryFixture::kObject);
    manager().setIdLink(GalleryFixture::kObject);
    QTRY_COMPARE_WITH_TIMEOUT(f.modelIds(), ids, 5000);
    Quiet::wait();
    QCOMPARE(f.modelIds(), ids);
    // Two list requests for three pictures must leave 3 links, not 6.
    QCOMPARE(GalleryFixture::scalar("select count(*) from device_media where id_dev = ?", {GalleryFixture::kObject}).toInt(), 3);

    // A list answered after another object was chosen is not stored.
    manager().setIdLink(GalleryFixture::kObject);
    // No events are processed between the two calls, so the answer for the first object arrives
    // when the second is already current. The count falls from 3 to 0: choosing the object again
    // also drops its links stored before, and the late answer must not bring them back.
    manager().setIdLink(GalleryFixture::kEmptyObject);
    Quiet::wait();
    QCOMPARE(GalleryFixture::scalar("select count(*) from device_media").toInt(), 0);
    QCOMPARE(model()->rowCount(), 0);
}

void TestGalleryManager::fullImageRequestsQueueAndEnd()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    QVERIFY(show(GalleryFixture::kObject, 2));
    QSignalSpy updated(&manager(), &GalleryManager::dataUpdated);
    f.sent.clear();

    // The second request comes while the first is still open, because the event loop has not run
    // in between.
    manager().onGetMedia(ids[1]);
    manager().onGetMedia(ids[1]);
    // QSignalSpy::wait only notices emissions made after it starts, so dataUpdated has to come
    // from the event loop and not from within onGetMedia.
    QVERIFY(updated.wait(5000));
    Quiet::wait();
    // Both requests end with the one download.
    QCOMPARE(updated.count(), 1);
    // Mode 2 is the full image here, against mode 5 for the previews.
    QCOMPARE(f.fileRequests(), QStringList{QStringLiteral("%1/2").arg(ids[1])});
    const QVariantMap data = updated.first().first().toMap();
    QCOMPARE(data.value("id").toInt(), ids[1]);
    QFile full(data.value("path").toString());
    QVERIFY(full.open(QIODevice::ReadOnly));
    QCOMPARE(full.readAll(), f.server->files().file(ids[1])->content);
    // The path reaches the model row as well as the signal, and both must name the same file.
    QCOMPARE(model()->get(1).value("path"), data.value("path"));

    // The full image of a picture no longer shown ends with an empty map.
    manager().setIdLink(GalleryFixture::kEmptyObject);
    manager().onGetMedia(ids[0]);
    QVERIFY(updated.wait(5000));
    // The spy still holds the emission of the first download, hence last() and not first().
    QCOMPARE(updated.last().first().toMap(), QVariantMap());
}

// A picture is fitted into 1280x720 with its proportions kept and fractions dropped. 2000x1500 is
// limited by its height, 2000 * 720 / 1500 = 960. 1281x720 is limited by its width, 720 * 1280 /
// 1281 = 719.4, so 719. 1280x721 gives 1280 * 720 / 721 = 1278.2, so 1278. A picture that already
// fits is not enlarged.
void TestGalleryManager::upload_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("uploaded");
    QTest::newRow("2000x1500-scaled") << QSize(2000, 1500) << QSize(960, 720);
    QTest::newRow("1280x720-unscaled") << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("1281x720-scaled") << QSize(1281, 720) << QSize(1280, 719);
    QTest::newRow("1280x721-scaled") << QSize(1280, 721) << QSize(1278, 720);
    QTest::newRow("small-unscaled") << QSize(300, 200) << QSize(300, 200);
}

void TestGalleryManager::upload()
{
    QFETCH(QSize, size);
    QFETCH(QSize, uploaded);
    // Makes the object current, which an upload needs; with object 0 it is refused, as
    // uploadRefused() shows.
    QVERIFY(show(GalleryFixture::kObject, 0));
    // The name has two dots on purpose. Only the part before the first one survives, so
    // "снимок.1.png" becomes "снимок.jpg" in the tmp folder and "<id>_снимок.jpg" on the server.
    const QString source = writePicture(f.dir->path(), QStringLiteral("снимок.1.png"),
                                        MediaHandlers::drawPicture(0, size.width(), size.height()));
    QVERIFY(!source.isEmpty());

    QWidget parent;
    manager().onAddMedia(&parent, QUrl::fromLocalFile(source).toString(), QStringLiteral("Новый снимок"));
    // The list is reloaded with the new picture once it is up.
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 1, 5000);
    QCOMPARE(messages(&parent), QStringList());

    const QList<int> ids = f.server->files().fileIds(GalleryFixture::kUser);
    // The id is not known beforehand, so it is taken from the server, where exactly one file may
    // exist after one upload.
    QCOMPARE(ids.size(), 1);
    const DemoFile *file = f.server->files().file(ids.first());
    QCOMPARE(jpegSize(file->content), uploaded);
    QCOMPARE(file->name, QStringLiteral("Новый снимок"));
    QCOMPARE(file->idLink, GalleryFixture::kObject);
    QCOMPARE(file->linkType, int(LTDevice));
    QCOMPARE(file->path, QStringLiteral("%1_снимок.jpg").arg(ids.first()));
    QVERIFY(QFileInfo::exists(appData() + QStringLiteral("/tmp/снимок.jpg")));
    QCOMPARE(f.modelIds(), ids);
    QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("Новый снимок"));
}

// The message column has the "title/text" form of messages(). The "no-object" row uses a sound
// picture, so the missing object is the only reason left to refuse it.
void TestGalleryManager::uploadRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("idLink");
    QTest::addColumn<QString>("message");
    QTest::newRow("over-3145728-bytes") << "big" << int(GalleryFixture::kObject) << "Ошибка/Ошибка загрузки";
    QTest::newRow("not-a-picture") << "text" << int(GalleryFixture::kObject) << "Ошибка/Файл не открывается";
    QTest::newRow("missing-file") << "missing" << int(GalleryFixture::kObject) << "Ошибка/Файл не открывается";
    QTest::newRow("no-object") << "small" << 0 << "Ошибка/Объект не выбран";
}

void TestGalleryManager::uploadRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, idLink);
    QFETCH(QString, message);
    manager().setIdLink(idLink);
    // The "missing" kind has no branch below, so this path is passed on without a file behind it.
    QString source = f.dir->filePath(QStringLiteral("picture.png"));
    if (kind == QLatin1String("big")) {
        // A picture whose comments alone make the JPEG larger than an upload may be.
        QImage image = MediaHandlers::drawPicture(1, 64, 48);
        // 50 notes of 65000 characters make 3250000 bytes, above the 3145728 allowed, while the
        // picture itself is only 64x48. Each note stays below the 65533 bytes that one JPEG
        // comment segment can hold.
        for (int i = 0; i < 50; ++i)
            image.setText(QStringLiteral("note%1").arg(i), QString(65000, QLatin1Char('a' + i % 26)));
        QVERIFY(image.save(source));
    } else if (kind == QLatin1String("text")) {
        QFile text(source);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture here");
    } else if (kind == QLatin1String("small")) {
        QVERIFY(MediaHandlers::drawPicture(1, 64, 48).save(source));
    }

    QWidget parent;
    manager().onAddMedia(&parent, QUrl::fromLocalFile(source).toString(), QStringLiteral("x"));
    // Compared without waiting: a refusal must be reported before onAddMedia returns.
    QCOMPARE(messages(&parent), QStringList{message});
    // Confirms that the converted JPEG really exceeded the limit, so the message was caused by its
    // size and not by a failed conversion.
    if (kind == QLatin1String("big"))
        QVERIFY(QFileInfo(appData() + QStringLiteral("/tmp/picture.jpg")).size() > WebSocketFileService::kMaxUploadSize);
    // An upload started in spite of the message would reach the server during this wait.
    Quiet::wait();
    QCOMPARE(f.server->files().fileIds(GalleryFixture::kUser), QList<int>());
}

// The 1 in idMedia is only a mark for "use the picture"; the test replaces it with the id the
// server gave. 0 is passed on as it is and must travel as a defined value, not as the integer 0.
void TestGalleryManager::mainMediaCall_data()
{
    QTest::addColumn<int>("idMedia");
    QTest::addColumn<int>("cellCase");
    QTest::newRow("a-picture") << 1 << int(PBTableCell::kVInt);
    QTest::newRow("none-as-null") << 0 << int(PBTableCell::kVDefined);
}

void TestGalleryManager::mainMediaCall()
{
    QFETCH(int, idMedia);
    QFETCH(int, cellCase);
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a"});
    QVERIFY(show(GalleryFixture::kObject, 1));
    const int id = idMedia != 0 ? ids.first() : 0;

    manager().onSetMainMedia(GalleryFixture::kObject, id);
    // The reply reloads the list.
    QTRY_COMPARE_WITH_TIMEOUT(f.calls("media.get_device_media").size(), 2, 5000);
    // value(0) gives an empty call if none was sent, so the size check fails cleanly where first()
    // would be invalid.
    const PBGetTable call = f.calls("media.set_device_main_media").value(0);
    QCOMPARE(call.values_size(), 3);
    QCOMPARE(call.values(0).vdefined(), DFIdUser);
    QCOMPARE(call.values(1).vint(), GalleryFixture::kObject);
    QCOMPARE(int(call.values(2).Value_case()), cellCase);
    // Holds for the null case too: protobuf returns 0 for an integer member of a oneof that is not
    // set, and id is 0 then.
    QCOMPARE(call.values(2).vint(), id);
    QCOMPARE(f.server->account().object(GalleryFixture::kObject)->idMedia, id);
}

void TestGalleryManager::changedObjectUpdatesMainFlag()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    // The main flag comes from id_media of the object's cached row, so that row must exist before
    // the object is shown.
    QVERIFY(GalleryFixture::run("insert into device (id_dev, id_media) values (?, ?)", {GalleryFixture::kObject, ids[0]}));
    QVERIFY(show(GalleryFixture::kObject, 2));
    QCOMPARE(model()->get(0).value("main").toBool(), true);
    QCOMPARE(model()->get(1).value("main").toBool(), false);
    QSignalSpy reset(model(), &QAbstractItemModel::modelReset);

    // The object list wrote the pushed object: the flags follow in place.
    QVERIFY(GalleryFixture::run("update device set id_media = ? where id_dev = ?", {ids[1], GalleryFixture::kObject}));
    // The cache already names the second picture, but the change list holds only object 77, so the
    // flags must stay as they were. They follow once the list contains the shown object, even if
    // it is not the first entry.
    manager().onChangedDevices(QJsonArray{QJsonObject{{"idDev", 77}}});
    QCOMPARE(model()->get(1).value("main").toBool(), false);
    manager().onChangedDevices(QJsonArray{QJsonObject{{"idDev", 77}}, QJsonObject{{"idDev", GalleryFixture::kObject}}});
    QCOMPARE(model()->get(0).value("main").toBool(), false);
    QCOMPARE(model()->get(1).value("main").toBool(), true);
    // A model reset would have views lose selection and scroll position, so the flags must change
    // without one.
    QCOMPARE(reset.count(), 0);
}

// A size of 0 means that there is nothing to compare, so the row stays even without a file. The
// last two rows test the path on its own: "../1.jpg" has a file of the right size and
// "/etc/hostname" has size 0, yet both rows must go.
void TestGalleryManager::integrityCheck_data()
{
    QTest::addColumn<QVariant>("previewPath");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("fileBytes"); // -1: no file
    QTest::addColumn<bool>("kept");
    QTest::newRow("size-matches") << QVariant("preview/1.jpg") << 10 << 10 << true;
    QTest::newRow("size-differs") << QVariant("preview/1.jpg") << 10 << 9 << false;
    QTest::newRow("file-missing") << QVariant("preview/1.jpg") << 10 << -1 << false;
    QTest::newRow("size-0-no-file") << QVariant("preview/1.jpg") << 0 << -1 << true;
    // A null string, which is bound as SQL NULL, unlike an empty path.
    QTest::newRow("no-preview-path") << QVariant(QVariant::String) << 10 << -1 << true;
    QTest::newRow("path-leaves-folder") << QVariant("../1.jpg") << 10 << 10 << false;
    QTest::newRow("absolute-path") << QVariant("/etc/hostname") << 0 << -1 << false;
}

void TestGalleryManager::integrityCheck()
{
    QFETCH(QVariant, previewPath);
    QFETCH(int, size);
    QFETCH(int, fileBytes);
    QFETCH(bool, kept);
    const QString dir = manager().mediaDir();
    QVERIFY(dir.endsWith(QStringLiteral("/content/s0/media")));
    if (fileBytes >= 0) {
        // cleanPath resolves the "..", so "../1.jpg" is written beside the media folder and the
        // row fails for its path, not for a missing file.
        const QString path = QDir::cleanPath(dir + QLatin1Char('/') + previewPath.toString());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(fileBytes, 'x'));
    }
    QVERIFY(GalleryFixture::run("insert into media (id, name, path, preview_path, size) values (1, 'x', 'a.jpg', ?, ?)",
                                {previewPath, size}));
    // A second row without a preview, which must outlive the check whatever happens to the first.
    QVERIFY(GalleryFixture::run("insert into media (id, name, path, preview_path, size) values (2, 'y', 'b.jpg', NULL, 5)"));

    manager().integrityCheck();
    // A broken row goes off the window thread; nothing is written for a sound one.
    QTRY_COMPARE_WITH_TIMEOUT(GalleryFixture::scalar("select count(*) from media where id = 1").toInt(),
                              kept ? 1 : 0, 5000);
    QCOMPARE(GalleryFixture::scalar("select count(*) from media where id = 2").toInt(), 1);
}

void TestGalleryManager::droppedPreviewFetchedAgain()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    QVERIFY(show(GalleryFixture::kObject, 2));
    const QString preview = model()->get(1).value("previewPath").toString();
    QFile file(preview);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("torn");
    // Closing writes out the 4 bytes, so the check sees the new size on disk and not a buffered
    // one.
    file.close();

    manager().integrityCheck();
    QTRY_COMPARE_WITH_TIMEOUT(GalleryFixture::scalar("select count(*) from media").toInt(), 1, 5000);
    f.sent.clear();
    QVERIFY(show(GalleryFixture::kObject, 2));
    // Only the dropped preview is asked for, in mode 5; the other one still comes from the cache.
    QCOMPARE(f.fileRequests(), QStringList{QStringLiteral("%1/5").arg(ids[1])});
    QCOMPARE(QFileInfo(preview).size(), qint64(f.server->files().file(ids[1])->preview.size()));
}

// Four ways to leave a folder: a leading "..", a ".." hidden behind a real folder
// ("preview/../../../x.jpg" comes down to "../../x.jpg"), an absolute path, and a drive prefix
// without any slash.
void TestGalleryManager::serverPathsStayInsideMediaFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent") << "../x.jpg";
    QTest::newRow("deeper-parent") << "preview/../../../x.jpg";
    QTest::newRow("absolute") << "/tmp/gallery-x.jpg";
    QTest::newRow("drive") << "C:x.jpg";
}

void TestGalleryManager::serverPathsStayInsideMediaFolder()
{
    QFETCH(QString, path);
    const QList<int> good = f.addMedia(GalleryFixture::kObject, {"good"});
    const int bad = f.server->files().addFile(GalleryFixture::kUser, QStringLiteral("bad"), GalleryFixture::picture(2, 40, 30),
                                              path, path);
    f.server->files().setLink(bad, GalleryFixture::kObject, LTDevice);
    // The search starts one level above the application data folder, so that a file which climbed
    // out of it is found as well.
    const QString dataRoot = QFileInfo(appData()).absolutePath();
    const auto filesUnder = [](const QString &folder) {
        QStringList found;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    const QStringList before = filesUnder(dataRoot);

    // Two pictures are linked to the object, but only the one with a usable path may become a row.
    QVERIFY(show(GalleryFixture::kObject, 1));
    QCOMPARE(f.modelIds(), good);
    // Asks for the refused picture directly, since the full image takes a different request than
    // the preview.
    manager().onGetMedia(bad);
    QTRY_VERIFY_WITH_TIMEOUT(!manager().fileService()->isBusy(), 5000);
    Quiet::wait();
    // Nothing was written but the good picture's preview in the media folder.
    QStringList added = filesUnder(dataRoot);
    // Takes away what was there before, so that leftovers of other runs do not count as written by
    // this one.
    for (const QString &file : before)
        added.removeAll(file);
    QCOMPARE(added.size(), 1);
    QVERIFY(added.first().startsWith(manager().mediaDir() + QLatin1Char('/')));
    // The absolute path lies outside the searched tree, so it needs a check of its own.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/gallery-x.jpg")));
}

// The folder is the database name in lower case, Cyrillic letters included. A name that is empty,
// is ".." or contains a separator gives no folder at all, where a cleaned-up name could end in the
// folder of another account.
void TestGalleryManager::mediaFolderOfAccount_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("folder"); // under the application data folder; empty: none
    QTest::newRow("plain") << "S0" << "/content/s0/media";
    QTest::newRow("non-ascii") << "БАЗА" << "/content/база/media";
    QTest::newRow("parent") << ".." << "";
    QTest::newRow("separator") << "A/../../B" << "";
    QTest::newRow("nested") << "A/B" << "";
    QTest::newRow("empty") << "" << "";
}

void TestGalleryManager::mediaFolderOfAccount()
{
    QFETCH(QString, database);
    QFETCH(QString, folder);
    // No connection is needed: the folder follows from the database name alone. The local manager
    // hides the accessor of the same name, so the fixture's manager is not involved.
    WebSocketClient client(QUrl(), QStringLiteral("x"), QStringLiteral("y"), database);
    GalleryManager manager(&client, QStringLiteral("MAINDB"), 1);
    QCOMPARE(manager.mediaDir(), folder.isEmpty() ? QString() : appData() + folder);
    QCOMPARE(GalleryManager::mediaDirFor(database), manager.mediaDir());
}

void TestGalleryManager::deleteMedia_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("deleted") << false;
    QTest::newRow("refused-by-server") << true;
}

void TestGalleryManager::deleteMedia()
{
    QFETCH(bool, refused);
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    QVERIFY(show(GalleryFixture::kObject, 2));
    QSignalSpy updated(&manager(), &GalleryManager::dataUpdated);
    // Fetches the full image first, so that the deletion has two files to remove and not just the
    // preview.
    manager().onGetMedia(ids[0]);
    QVERIFY(updated.wait(5000));
    // Both paths are kept now, as the row that holds them disappears with the deletion.
    const QString full = model()->get(0).value("path").toString();
    const QString preview = model()->get(0).value("previewPath").toString();
    QVERIFY(QFileInfo::exists(full) && QFileInfo::exists(preview));
    // Makes the demo server answer every file deletion with this error until clearErrorReplies()
    // is called.
    if (refused)
        f.server->setErrorReply(PTDelFile, PEOther, QStringLiteral("Нет прав"));

    QWidget parent;
    manager().onDelMedia(ids[0], &parent);
    // The files and the row stay until the server has answered.
    QVERIFY(QFileInfo::exists(full) && QFileInfo::exists(preview));
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(messages(&parent).size(), 1, 5000);
        QVERIFY2(messages(&parent).first().startsWith(QStringLiteral("Ошибка/Ошибка удаления: ")), qPrintable(messages(&parent).first()));
        QVERIFY(messages(&parent).first().contains(QStringLiteral("Нет прав")));
        QVERIFY(QFileInfo::exists(full) && QFileInfo::exists(preview));
        QCOMPARE(GalleryFixture::scalar("select count(*) from media where id = ?", {ids[0]}).toInt(), 1);
        QCOMPARE(f.modelIds(), ids);
        QVERIFY(f.server->files().file(ids[0]));
        // The service is free again.
        f.server->clearErrorReplies();
        // The same deletion once more, now accepted, shows that a refusal does not block later
        // ones. From here on both data rows expect the same end state.
        manager().onDelMedia(ids[0], &parent);
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.modelIds(), QList<int>{ids[1]}, 5000);
    QVERIFY(!QFileInfo::exists(full) && !QFileInfo::exists(preview));
    QCOMPARE(GalleryFixture::scalar("select count(*) from media where id = ?", {ids[0]}).toInt(), 0);
    QVERIFY(!f.server->files().file(ids[0]));
    // The one message of the refused run is from the first attempt; the successful deletion adds
    // none.
    QCOMPARE(messages(&parent).size(), refused ? 1 : 0);
}

void TestGalleryManager::deleteRowWithUnsafePathRemovesNothingOutside()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a"});
    QVERIFY(show(GalleryFixture::kObject, 1));
    // A row as a server path once named it: one step outside the media folder.
    const QString outside = QFileInfo(manager().mediaDir()).absolutePath() + QStringLiteral("/keep.jpg");
    QFile keep(outside);
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("keep");
    keep.close();
    QVERIFY(GalleryFixture::run("update media set path = '../keep.jpg', preview_path = '../keep.jpg' where id = ?", {ids[0]}));

    manager().onDelMedia(ids[0]);
    // The row must still go: an unusable path spares the file but does not stop the deletion.
    QTRY_COMPARE_WITH_TIMEOUT(GalleryFixture::scalar("select count(*) from media").toInt(), 0, 5000);
    QVERIFY(QFileInfo::exists(outside));
}

// ".jpg" is added unless the name already ends in it, in upper or lower case. Another suffix is
// not replaced, so "copy.sh" becomes "copy.sh.jpg" and never a file of a different type.
void TestGalleryManager::saveCopy_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("fullOnDisk");
    QTest::newRow("suffix-added") << "copy" << "copy.jpg" << true;
    QTest::newRow("jpg-kept") << "copy.JPG" << "copy.JPG" << true;
    QTest::newRow("other-suffix") << "copy.sh" << "copy.sh.jpg" << true;
    QTest::newRow("full-image-missing") << "copy" << "" << false;
}

void TestGalleryManager::saveCopy()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    QFETCH(bool, fullOnDisk);
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a"});
    QVERIFY(show(GalleryFixture::kObject, 1));
    if (fullOnDisk) {
        QSignalSpy updated(&manager(), &GalleryManager::dataUpdated);
        manager().onGetMedia(ids[0]);
        QVERIFY(updated.wait(5000));
    } else {
        // The row now names a file that does not exist, so the save has a path but nothing to
        // copy.
        QVERIFY(GalleryFixture::run("update media set path = 'never-fetched.jpg'"));
    }
    QStringList opened;
    // Records the folder instead of opening it on the desktop of the machine that runs the tests.
    manager().setFolderOpener([&opened](const QString &folder) { opened << folder; });
    const QString target = f.dir->path() + QStringLiteral("/saved");
    QVERIFY(QDir().mkpath(target));

    QWidget parent;
    manager().onSaveMedia(&parent, 999); // no such picture: nothing
    QVERIFY(!parent.findChild<QFileDialog *>());
    manager().onSaveMedia(&parent, ids[0]);
    // The dialog is found by its object name without waiting, so it has to exist when onSaveMedia
    // returns.
    auto *dialog = parent.findChild<QFileDialog *>(QStringLiteral("gallerySaveDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Сохранить"));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Изображение (*.jpg)")});
    // Stands in for the user's choice. The slot runs during the emit, so the copy and the messages
    // can be checked right after it.
    emit dialog->fileSelected(target + QLatin1Char('/') + chosen);

    if (fullOnDisk) {
        QFile copy(target + QLatin1Char('/') + saved);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), f.server->files().file(ids[0])->content);
        QCOMPARE(opened, QStringList{target});
        QCOMPARE(messages(&parent), QStringList());
    } else {
        // A failed save must not open the folder either.
        QCOMPARE(opened, QStringList());
        QCOMPARE(messages(&parent), QStringList{QStringLiteral("Ошибка/Ошибка сохранения файла")});
    }
}

// In "../../.bashrc" the five dots and two slashes each become an underscore, which gives seven in
// front of "bashrc". A name that is empty or only spaces falls back to "Фото" and the picture's
// id, for which %1 stands here.
void TestGalleryManager::saveDialogProposesAFileInThePictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("comment") << QStringLiteral("Кабина водителя") << QStringLiteral("Кабина водителя.jpg");
    QTest::newRow("path-in-comment") << QStringLiteral("../../.bashrc") << QStringLiteral("_______bashrc.jpg");
    QTest::newRow("no-comment") << QString() << QStringLiteral("Фото %1.jpg");
    QTest::newRow("blank-comment") << QStringLiteral("  ") << QStringLiteral("Фото %1.jpg");
}

void TestGalleryManager::saveDialogProposesAFileInThePictures()
{
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {name});
    QVERIFY(show(GalleryFixture::kObject, 1));
    // Only the fallback names contain a place marker; QString::arg would print a warning for the
    // others.
    if (proposed.contains(QLatin1String("%1")))
        proposed = proposed.arg(ids[0]);
    // A fresh account of the system: no pictures folder yet.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVERIFY(!pictures.isEmpty());
    QDir(pictures).removeRecursively();

    QWidget parent;
    manager().onSaveMedia(&parent, ids[0]);
    auto *dialog = parent.findChild<QFileDialog *>(QStringLiteral("gallerySaveDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->directory().absolutePath(), QDir(pictures).absolutePath());
    QCOMPARE(dialog->selectedFiles(), QStringList{pictures + QLatin1Char('/') + proposed});
    // The folder was removed above, so it can only exist because onSaveMedia created it for the
    // dialog.
    QVERIFY(QFileInfo(pictures).isDir());
}

void TestGalleryManager::hoverSummaryShowsMainPreview()
{
    const QList<int> ids = f.addMedia(GalleryFixture::kObject, {"a", "b"});
    // Names the second picture as the main one, so a summary that simply took the first would show
    // the wrong preview.
    QVERIFY(GalleryFixture::run("insert into device (id_dev, name, id_media) values (?, 'Тягач', ?)",
                                {GalleryFixture::kObject, ids[1]}));
    // Asked before the object is shown: the main picture is known but its preview has not been
    // downloaded, so the placeholder must appear.
    const QString before = ObjectInfoWidget::infoHtml(GalleryFixture::kObject, manager().mediaDir());
    QVERIFY(before.contains(QStringLiteral("qrc:///img/no-preview.png")));

    QVERIFY(show(GalleryFixture::kObject, 2));
    const QString preview = model()->get(1).value("previewPath").toString();
    const QString html = ObjectInfoWidget::infoHtml(GalleryFixture::kObject, manager().mediaDir());
    // The summary names a checked copy of the preview beside the media, not the download itself.
    const QRegularExpressionMatch source = QRegularExpression(QStringLiteral("<img src='([^']*)'")).match(html);
    QVERIFY2(source.hasMatch(), qPrintable(html));
    // The source is a percent-encoded URL and has to be decoded before it can be compared with a
    // local path.
    const QString copy = QUrl::fromEncoded(source.captured(1).toUtf8()).toLocalFile();
    QVERIFY2(copy.startsWith(manager().mediaDir() + QStringLiteral("/.checked/")), qPrintable(html));
    QCOMPARE(QImage(copy).size(), QImage(preview).size());
}

QTEST_MAIN(TestGalleryManager)
#include "tst_gallerymanager.moc"
