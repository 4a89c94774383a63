/*
 * Runs WebSocketFileService against a DemoServer and checks downloads, uploads and deletes by
 * their signals, the files on disk and what the server has stored. For each data row, init()
 * builds a fresh server, a logged-in client, a service on that client, a signal log and a
 * temporary folder, and cleanup() takes them down again. A test puts files on the server or on
 * disk, starts an operation and waits for its closing signal before it compares the results. The
 * return value of a call tells only whether the operation was accepted or turned down; success or
 * failure is read from the logged signals. The last test uses a client that was never activated,
 * to see each operation end without a connection.
 */
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "demofilestore.h"
#include "demoserver.h"
#include "media.pb.h"
#include "packet.pb.h"
#include "websocketclient/mywebsocketclient.h"
#include "websocketfileservice/websocketfileservice.h"

namespace {

constexpr int kUser = 1; // "tovik" of the default fixture
// Owner of files that the logged-in user must be able neither to download nor to delete.
constexpr int kOtherUser = 2;

// Every signal of the service in the order it came, with the error texts.
struct SignalLog
{
    QStringList events;
    // Kept apart from events, so that tests can compare events with an exact list whatever the
    // number of chunks.
    QList<QPair<int, int>> progress;

    // The lambdas hold the address of this log while the connections belong to the service. The
    // log must therefore stay where it is, neither copied nor moved, for as long as signals can
    // arrive.
    explicit SignalLog(WebSocketFileService *service)
    {
        QObject::connect(service, &WebSocketFileService::error, service,
                         [this](const QString &text) { events << QStringLiteral("error: ") + text; });
        QObject::connect(service, &WebSocketFileService::progressChanged, service,
                         [this](int done, int total) { progress << qMakePair(done, total); });
        QObject::connect(service, &WebSocketFileService::finished, service,
                         [this] { events << QStringLiteral("finished"); });
        QObject::connect(service, &WebSocketFileService::downloadFinished, service,
                         [this] { events << QStringLiteral("downloadFinished"); });
        QObject::connect(service, &WebSocketFileService::uploadFinished, service,
                         [this] { events << QStringLiteral("uploadFinished"); });
        QObject::connect(service, &WebSocketFileService::deleteFinished, service,
                         [this] { events << QStringLiteral("deleteFinished"); });
    }
};

// The size is also the seed, so a given size yields the same bytes in each run and a failure can
// be repeated. Two files in one test need different sizes to differ in content beyond their
// length. bounded(256) gives 0 to 255, so zero bytes and line ends occur too, and size 0 gives an
// empty array.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference also look at filesBelow().
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure as well. The file is closed when the function returns, so the
// content is on disk before a test hands the path to the service.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file below the folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDir dir(folder);
    // Hidden entries are included so that a leftover temporary file with a leading dot would show
    // up. NoDotAndDotDot keeps the recursion from going back up into the parent folder.
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // Each level puts its own folder name in front, so photo.jpg in folder 12 becomes
            // "12/photo.jpg". An empty folder adds nothing to the list.
            for (const QString &inner : filesBelow(entry.filePath()))
                found << entry.fileName() + QLatin1Char('/') + inner;
        } else {
            found << entry.fileName();
        }
    }
    found.sort();
    return found;
}

// The order matters, as tests compare whole lists: the signal of the operation comes first and the
// general one last. The same pair also closes a failed transfer, after its error.
const QStringList kDownloadDone{QStringLiteral("downloadFinished"), QStringLiteral("finished")};
const QStringList kUploadDone{QStringLiteral("uploadFinished"), QStringLiteral("finished")};

} // namespace

class TestWebSocketFileService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void download_data();
    void download();
    void emptyFileCreatesNothing();
    void brokenDownload_data();
    void brokenDownload();
    void unsafeServerPath_data();
    void unsafeServerPath();
    void unknownFileKeepsFolder_data();
    void unknownFileKeepsFolder();
    void uploadChunks_data();
    void uploadChunks();
    void uploadLimit_data();
    void uploadLimit();
    void uploadMissingFile();
    void deleteFile_data();
    void deleteFile();
    void oneOperationAtATime();
    void transfersInTurnAndSideBySide();
    void refusedRequests();

private:
    // Tests wait on a count and not on a flag, so a second or third transfer in one test can be
    // told from the first.
    int finishedCount() const;

    // The service holds a plain pointer to the client, and the log is connected to the service, so
    // these members depend on one another in the order given.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    std::unique_ptr<WebSocketFileService> m_service;
    std::unique_ptr<SignalLog> m_log;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void TestWebSocketFileService::init()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    m_client = std::make_unique<MyWebSocketClient>(m_server->url().toString(), QStringLiteral("tovik"),
                                                   QStringLiteral("tovik"), QStringLiteral("s0"));
    m_client->setIsActive(true);
    // The tests send requests at once, so init() returns only after the login has gone through.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->isAuth(), 5000);
    m_service = std::make_unique<WebSocketFileService>(m_client.get());
    m_log = std::make_unique<SignalLog>(m_service.get());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The target lies one level below the temporary folder on purpose: a file written to "../x"
    // would land in m_dir, where unsafeServerPath() looks for it.
    m_folder = m_dir->filePath(QStringLiteral("media"));
    QVERIFY(QDir().mkpath(m_folder));
}

// Users go before what they use: the service before its client, the client before the server. The
// folder goes last, because QTemporaryDir removes its tree when destroyed. Resetting an empty
// pointer does nothing, so this also works after an init() that stopped early.
void TestWebSocketFileService::cleanup()
{
    m_log.reset();
    m_service.reset();
    m_client.reset();
    m_server.reset();
    m_dir.reset();
}

int TestWebSocketFileService::finishedCount() const
{
    return m_log->events.count(QStringLiteral("finished"));
}

void TestWebSocketFileService::download_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("previewPath");
    QTest::addColumn<QString>("expectedFile");

    // 307217 bytes in chunks of 65536 make four full chunks and a last one of 45073.
    QTest::newRow("whole-file-several-chunks") << 300 * 1024 + 17 << 65536 << int(TMFile)
                                               << "photo.jpg" << "preview/photo.jpg" << "photo.jpg";
    QTest::newRow("whole-file-with-info-bit") << 200000 << 131072 << int(TMFileInfo | TMFile)
                                              << "12/photo.jpg" << "preview/photo.jpg" << "12/photo.jpg";
    // The preview is a third of the size, here 50000 bytes, so it fits in a single chunk although
    // the file itself would need three.
    QTest::newRow("preview-mode-5") << 150000 << 65536 << int(TMFileInfo | TMFilePreview)
                                    << "photo.jpg" << "preview/photo.jpg" << "preview/photo.jpg";
    QTest::newRow("non-ascii-name") << 1000 << 65536 << int(TMFile)
                                    << "снимок 1.jpg" << "preview/снимок 1.jpg" << "снимок 1.jpg";
}

void TestWebSocketFileService::download()
{
    QFETCH(int, size);
    QFETCH(int, chunkSize);
    QFETCH(int, mode);
    QFETCH(QString, path);
    QFETCH(QString, previewPath);
    QFETCH(QString, expectedFile);

    const QByteArray content = randomBytes(size);
    // The other length gives another seed, so preview and content differ from the first bytes and
    // one cannot pass for the other.
    const QByteArray preview = randomBytes(size / 3);
    m_server->files().setDownloadChunkSize(chunkSize);
    const int id = m_server->files().addFile(kUser, QStringLiteral("Снимок"), content, path, previewPath, preview);

    QCOMPARE(m_service->downloadFile(m_folder, id, mode), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);

    QCOMPARE(m_log->events, kDownloadDone);
    // The info bit plays no part in the choice: with the file bit set the content is expected,
    // otherwise the preview.
    const QByteArray expected = (mode & TMFile) ? content : preview;
    QCOMPARE(filesBelow(m_folder), QStringList{expectedFile});
    QCOMPARE(readAll(m_folder + QLatin1Char('/') + expectedFile), expected);
    // Path, id, mode and file info must still be readable after the transfer has finished and the
    // service is idle again.
    QCOMPARE(m_service->targetPath(), m_folder + QLatin1Char('/') + expectedFile);
    QCOMPARE(m_service->idFile(), id);
    QCOMPARE(m_service->mode(), mode);
    QCOMPARE(QString::fromStdString(m_service->fileInfo().name()), QStringLiteral("Снимок"));
    QCOMPARE(m_service->isBusy(), false);

    QVERIFY(!m_log->progress.isEmpty());
    QCOMPARE(m_log->progress.last(), qMakePair(expected.size(), expected.size()));
    // One progress report before each chunk request and one after each chunk.
    const int chunks = (expected.size() + chunkSize - 1) / chunkSize;
    // The division above rounds up. For 307217 bytes and chunks of 65536 it gives (307217 + 65535)
    // / 65536 = 5, hence 10 reports; the preview row has 1 chunk and 2 reports.
    QCOMPARE(m_log->progress.size(), 2 * chunks);
}

// A file of zero bytes counts as a successful download, with no error, yet leaves no file behind
// in the folder.
void TestWebSocketFileService::emptyFileCreatesNothing()
{
    const int id = m_server->files().addFile(kUser, QStringLiteral("empty"), QByteArray());

    QCOMPARE(m_service->downloadFile(m_folder, id, TMFile), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);

    QCOMPARE(m_log->events, kDownloadDone);
    QCOMPARE(filesBelow(m_folder), QStringList());
    QCOMPARE(m_service->isBusy(), false);
}

void TestWebSocketFileService::brokenDownload_data()
{
    QTest::addColumn<int>("breakAfter");
    QTest::addColumn<QByteArray>("existing");

    // The number is how many chunks the server sends before it breaks off. The file of 400000
    // bytes needs 7 chunks of 65536, so a break after 2 leaves 131072 bytes received and the rest
    // missing.
    QTest::newRow("broken-before-first-chunk") << 0 << QByteArray();
    QTest::newRow("broken-after-two-chunks") << 2 << QByteArray();
    QTest::newRow("older-file-stays-intact") << 2 << QByteArray("the older photo");
}

void TestWebSocketFileService::brokenDownload()
{
    QFETCH(int, breakAfter);
    QFETCH(QByteArray, existing);

    const QString target = m_folder + QStringLiteral("/photo.jpg");
    if (!existing.isEmpty())
        QVERIFY(writeFile(target, existing));
    m_server->files().setDownloadChunkSize(65536);
    m_server->files().setBreakDownloadAfter(breakAfter);
    const int id = m_server->files().addFile(kUser, QStringLiteral("photo"), randomBytes(400000),
                                             QStringLiteral("photo.jpg"));

    QCOMPARE(m_service->downloadFile(m_folder, id, TMFile), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);

    // finished and downloadFinished come after a failure too, so a user of the service has to look
    // at the error signal or errorString() to learn the outcome.
    QCOMPARE(m_log->events, QStringList{QStringLiteral("error: Server transfer error")} + kDownloadDone);
    QCOMPARE(m_service->errorString(), QStringLiteral("Server transfer error"));
    // Neither a partial file nor a temporary one may remain, and an older file must still be the
    // only entry.
    QCOMPARE(filesBelow(m_folder), existing.isEmpty() ? QStringList() : QStringList{QStringLiteral("photo.jpg")});
    // With no older file both sides are empty, as readAll() returns nothing for a missing file.
    // With one, its bytes must be unchanged, so received data may not go into the target before
    // the transfer is complete.
    QCOMPARE(readAll(target), existing);
    QCOMPARE(m_service->isBusy(), false);

    // Idle again: the next download runs to its end.
    m_server->files().setBreakDownloadAfter(-1);
    // The break was switched off just above with -1. In the row with an older file this run also
    // shows that a complete download does replace it.
    QCOMPARE(m_service->downloadFile(m_folder, id, TMFile), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 2, 10000);
    QCOMPARE(readAll(target), m_server->files().file(id)->content);
}

void TestWebSocketFileService::unsafeServerPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("mode");

    QTest::newRow("parent-folder") << "../x" << int(TMFile);
    QTest::newRow("absolute") << "/etc/x" << int(TMFile);
    // Drive letters and backslashes must be refused on each platform, even where they are ordinary
    // characters in a file name.
    QTest::newRow("windows-drive") << "C:\\x" << int(TMFile);
    QTest::newRow("backslash-parent") << "..\\x" << int(TMFile);
    // The path starts harmlessly but resolves to "../x", so a look at its beginning alone would
    // not be enough.
    QTest::newRow("parent-inside-path") << "sub/../../x" << int(TMFile);
    // With an empty path there is no file name to write to, and this is an error as well.
    QTest::newRow("empty") << "" << int(TMFile);
    QTest::newRow("preview-parent-folder") << "../x" << int(TMFileInfo | TMFilePreview);
}

void TestWebSocketFileService::unsafeServerPath()
{
    QFETCH(QString, path);
    QFETCH(int, mode);

    // The same path is given for the file and for its preview, so whichever the mode selects is
    // the unsafe one.
    const int id = m_server->files().addFile(kUser, QStringLiteral("x"), QByteArray("payload"), path, path);

    QCOMPARE(m_service->downloadFile(m_folder, id, mode), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);

    // One error and the two closing signals. Only the start of the error is compared, so its
    // wording may change.
    QCOMPARE(m_log->events.size(), 3);
    QVERIFY2(m_log->events.first().startsWith(QStringLiteral("error: ")), qPrintable(m_log->events.first()));
    QCOMPARE(m_log->events.mid(1), kDownloadDone);
    // Nothing anywhere in the temporary tree, and the folder itself is still there.
    QCOMPARE(filesBelow(m_dir->path()), QStringList());
    QCOMPARE(QFileInfo(m_folder).isDir(), true);
    // This target lies outside the temporary tree, so the listing above could not show it.
    QCOMPARE(QFile::exists(QStringLiteral("/etc/x")), false);
}

void TestWebSocketFileService::unknownFileKeepsFolder_data()
{
    QTest::addColumn<bool>("otherUsersFile");

    QTest::newRow("no-such-id") << false;
    QTest::newRow("another-users-file") << true;
}

void TestWebSocketFileService::unknownFileKeepsFolder()
{
    QFETCH(bool, otherUsersFile);

    QVERIFY(writeFile(m_folder + QStringLiteral("/kept.jpg"), "kept"));
    // The id 999 stands for a file the server does not have. A file of another user must give the
    // very same error text, so the answer does not reveal that the file exists.
    const int id = otherUsersFile ? m_server->files().addFile(kOtherUser, QStringLiteral("x"), "secret") : 999;

    QCOMPARE(m_service->downloadFile(m_folder, id, TMFile), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);

    QCOMPARE(m_log->events, QStringList{QStringLiteral("error: File not found: %1").arg(id)} + kDownloadDone);
    // A failed download must leave the folder and the files already in it alone.
    QCOMPARE(filesBelow(m_folder), QStringList{QStringLiteral("kept.jpg")});
    QCOMPARE(readAll(m_folder + QStringLiteral("/kept.jpg")), QByteArray("kept"));
}

void TestWebSocketFileService::uploadChunks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("linkId");
    QTest::addColumn<int>("linkType");
    QTest::addColumn<QVector<int>>("chunks");

    // An upload chunk holds at most 131072 bytes. The rows cover the edges: no bytes give no
    // chunk, an exact fit gives one without an empty one after it, and a single byte more gives a
    // second chunk of 1.
    QTest::newRow("empty-file-sends-no-chunk") << 0 << 0 << 0 << QVector<int>();
    QTest::newRow("exactly-one-chunk") << 131072 << 0 << 0 << QVector<int>{131072};
    QTest::newRow("one-byte-over-a-chunk") << 131073 << 15 << int(LTDevice) << QVector<int>{131072, 1};
    QTest::newRow("two-chunks-and-the-rest") << 2 * 131072 + 100 << 7 << int(LTTask)
                                             << QVector<int>{131072, 131072, 100};
}

void TestWebSocketFileService::uploadChunks()
{
    QFETCH(int, size);
    QFETCH(int, linkId);
    QFETCH(int, linkType);
    QFETCH(QVector<int>, chunks);

    const QByteArray content = randomBytes(size);
    const QString local = m_dir->filePath(QStringLiteral("отчёт.pdf"));
    QVERIFY(writeFile(local, content));

    QCOMPARE(m_service->uploadFile(local, QStringLiteral("Отчёт"), linkId, linkType), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);

    QCOMPARE(m_log->events, kUploadDone);
    QCOMPARE(m_service->mode(), int(TMFileInfo | TMFile));
    const QList<int> ids = m_server->files().fileIds(kUser);
    QCOMPARE(ids.size(), 1);
    // After an upload idFile() holds the id under which the server stored the file.
    QCOMPARE(m_service->idFile(), ids.first());
    const DemoFile *stored = m_server->files().file(ids.first());
    QCOMPARE(stored->content, content);
    QCOMPARE(stored->chunkSizes, chunks);
    QCOMPARE(stored->name, QStringLiteral("Отчёт"));
    // The stored path is made of the new id and the local file name, while the name given to
    // uploadFile() is stored separately.
    QCOMPARE(stored->path, QStringLiteral("%1_отчёт.pdf").arg(stored->id));
    QCOMPARE(stored->idLink, linkId);
    QCOMPARE(stored->linkType, linkType);
    // The first report comes before any byte is sent. For the empty file the first and the last
    // are both (0, 0).
    QCOMPARE(m_log->progress.first(), qMakePair(0, size));
    QCOMPARE(m_log->progress.last(), qMakePair(size, size));
}

void TestWebSocketFileService::uploadLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expectedError");

    // The limit of 3145728 bytes is 3 * 1024 * 1024 and is itself still allowed; the first size to
    // be refused is one byte more.
    QTest::newRow("at-the-limit") << 3145728 << QString();
    QTest::newRow("one-byte-over") << 3145729 << "File is to big: 3145729, max: 3145728";
}

void TestWebSocketFileService::uploadLimit()
{
    QFETCH(int, size);
    QFETCH(QString, expectedError);

    const QByteArray content = randomBytes(size);
    const QString local = m_dir->filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(local, content));

    // A file over the limit is turned down with false, yet the error and both closing signals are
    // still sent.
    QCOMPARE(m_service->uploadFile(local, QStringLiteral("big"), 0, LTDevice), expectedError.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);

    if (!expectedError.isEmpty()) {
        QCOMPARE(m_log->events, QStringList{QStringLiteral("error: ") + expectedError} + kUploadDone);
        // Nothing of the refused file may reach the server, not even an empty entry.
        QCOMPARE(m_server->files().fileIds(kUser), QList<int>());
        QCOMPARE(QFileInfo(local).size(), qint64(size));
        return;
    }
    QCOMPARE(m_log->events, kUploadDone);
    const QList<int> ids = m_server->files().fileIds(kUser);
    QCOMPARE(ids.size(), 1);
    QCOMPARE(m_server->files().file(ids.first())->content, content);
    // 3145728 / 131072 is exactly 24, so all chunks are full and no shorter one follows.
    QCOMPARE(m_server->files().file(ids.first())->chunkSizes, QVector<int>(24, 131072));
}

// The signals are compared right after the call with no event loop in between, so a missing file
// has to be reported from within uploadFile() itself.
void TestWebSocketFileService::uploadMissingFile()
{
    const QString local = m_dir->filePath(QStringLiteral("gone.jpg"));

    QCOMPARE(m_service->uploadFile(local, QStringLiteral("gone"), 0, LTDevice), false);

    QCOMPARE(m_log->events, QStringList{QStringLiteral("error: File not exists: ") + local} + kUploadDone);
    QCOMPARE(m_service->isBusy(), false);
}

void TestWebSocketFileService::deleteFile_data()
{
    QTest::addColumn<int>("owner"); // 0: no such file
    QTest::addColumn<bool>("refused");

    QTest::newRow("own-file") << kUser << false;
    QTest::newRow("unknown-id-is-not-finished") << 0 << true;
    QTest::newRow("another-users-file-is-not-finished") << kOtherUser << true;
}

void TestWebSocketFileService::deleteFile()
{
    QFETCH(int, owner);
    QFETCH(bool, refused);

    // Owner 0 adds no file and asks for id 999 instead.
    const int id = owner != 0 ? m_server->files().addFile(owner, QStringLiteral("x"), "bytes") : 999;

    // True means only that the request was accepted. Whether the file could be deleted is known
    // when the reply arrives, and until then the service stays busy.
    QCOMPARE(m_service->deleteFile(id), true);
    QCOMPARE(m_service->isBusy(), true);
    // A delete ends in exactly one signal: deleteFinished or the error. Unlike a transfer it sends
    // no general finished signal, and a refused delete must not look like a completed one.
    const QStringList expected{refused ? QStringLiteral("error: File delete error: %1 Файл не найден").arg(id)
                                       : QStringLiteral("deleteFinished")};
    QTRY_COMPARE_WITH_TIMEOUT(m_log->events, expected, 5000);

    // The file is still there only in the row of the other user. The own file has been deleted,
    // and id 999 never existed, so both give a null pointer on a false right-hand side.
    QCOMPARE(m_server->files().file(id) != nullptr, owner == kOtherUser);
    QCOMPARE(m_service->isBusy(), false);
}

void TestWebSocketFileService::oneOperationAtATime()
{
    // Small chunks make the download long: 100000 bytes in chunks of 4096 take 25 requests.
    m_server->files().setDownloadChunkSize(4096);
    const QByteArray content = randomBytes(100000);
    const int id = m_server->files().addFile(kUser, QStringLiteral("a"), content, QStringLiteral("a.bin"));
    const int other = m_server->files().addFile(kUser, QStringLiteral("b"), "other", QStringLiteral("b.bin"));
    const QString local = m_dir->filePath(QStringLiteral("up.bin"));
    QVERIFY(writeFile(local, "upload"));

    // Checked before the event loop runs again, so the download is surely still under way.
    QCOMPARE(m_service->downloadFile(m_folder, id, TMFile), true);
    QCOMPARE(m_service->downloadFile(m_folder, other, TMFile), false);
    QCOMPARE(m_service->uploadFile(local, QStringLiteral("up"), 0, LTDevice), false);
    QCOMPARE(m_service->deleteFile(other), false);
    // The refused calls must not overwrite the state of the running operation.
    QCOMPARE(m_service->idFile(), id);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);
    // No error is logged for the refused calls: being busy is told by the return value alone.
    QCOMPARE(m_log->events, kDownloadDone);
    QCOMPARE(filesBelow(m_folder), QStringList{QStringLiteral("a.bin")});
    QCOMPARE(readAll(m_folder + QStringLiteral("/a.bin")), content);

    // A pending delete blocks the others too.
    QCOMPARE(m_service->deleteFile(other), true);
    QCOMPARE(m_service->downloadFile(m_folder, id, TMFile), false);
    QCOMPARE(m_service->uploadFile(local, QStringLiteral("up"), 0, LTDevice), false);
    QTRY_COMPARE_WITH_TIMEOUT(m_log->events.last(), QStringLiteral("deleteFinished"), 5000);
    // Only the first file is left: the delete went through, and neither refused upload stored
    // anything.
    QCOMPARE(m_server->files().fileIds(kUser), QList<int>{id});
}

// The chunk buffers kept from chunk to chunk (the service's, and the demo
// server's for every session) carry no bytes of one transfer into another:
// two connections download side by side, then one service uploads and
// downloads again with other chunk sizes.
void TestWebSocketFileService::transfersInTurnAndSideBySide()
{
    // The second connection logs in as the same user, so both files are within its reach.
    MyWebSocketClient otherClient(m_server->url().toString(), QStringLiteral("tovik"), QStringLiteral("tovik"),
                                  QStringLiteral("s0"));
    otherClient.setIsActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(otherClient.isAuth(), 5000);
    WebSocketFileService otherService(&otherClient);
    SignalLog otherLog(&otherService);

    m_server->files().setDownloadChunkSize(65536);
    const QByteArray large = randomBytes(300000);
    // In chunks of 65536 this file ends with 4465 bytes. A short last chunk after a full one is
    // where bytes left in a reused buffer would show.
    const QByteArray small = randomBytes(70001);
    const int largeId = m_server->files().addFile(kUser, QStringLiteral("large"), large, QStringLiteral("large.bin"));
    const int smallId = m_server->files().addFile(kUser, QStringLiteral("small"), small, QStringLiteral("small.bin"));
    // Separate folders keep the two downloads apart on disk, so each result can be read on its
    // own.
    const QString otherFolder = m_dir->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(otherFolder));

    QCOMPARE(m_service->downloadFile(m_folder, largeId, TMFile), true);
    QCOMPARE(otherService.downloadFile(otherFolder, smallId, TMFile), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(otherLog.events, kDownloadDone, 10000);
    QCOMPARE(readAll(m_folder + QStringLiteral("/large.bin")), large);
    QCOMPARE(readAll(otherFolder + QStringLiteral("/small.bin")), small);

    // The second chunk has 5000 bytes and follows a full one, the same edge for the upload.
    const QByteArray upload = randomBytes(131072 + 5000);
    const QString local = m_dir->filePath(QStringLiteral("up.bin"));
    QVERIFY(writeFile(local, upload));
    QCOMPARE(m_service->uploadFile(local, QStringLiteral("up"), 0, LTDevice), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 2, 10000);
    QCOMPARE(m_server->files().file(m_service->idFile())->content, upload);

    // Chunks are now smaller than in the earlier transfers: 70001 bytes make 17 chunks of 4096 and
    // a last one of 369.
    m_server->files().setDownloadChunkSize(4096);
    QCOMPARE(m_service->downloadFile(m_folder, smallId, TMFile), true);
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 3, 10000);
    QCOMPARE(readAll(m_folder + QStringLiteral("/small.bin")), small);
    // The log is not cleared between the three transfers, so the list also shows that none of them
    // reported an error or finished twice.
    QCOMPARE(m_log->events, kDownloadDone + kUploadDone + kDownloadDone);
}

// Without a connection every request is refused at once; each operation ends
// as it does when the connection drops while the reply is pending.
void TestWebSocketFileService::refusedRequests()
{
    WebSocketClient offline;
    WebSocketFileService service(&offline);
    SignalLog log(&service);
    const QString local = m_dir->filePath(QStringLiteral("up.bin"));
    QVERIFY(writeFile(local, "upload"));

    // The call returns true although the operation has already failed by then: it was accepted,
    // and its end was signalled before the call returned. The next check can thus compare the
    // events without waiting.
    QCOMPARE(service.downloadFile(m_folder, 5, TMFile), true);
    QCOMPARE(log.events, QStringList{QStringLiteral("error: File not found: 5")} + kDownloadDone);
    QCOMPARE(QFileInfo(m_folder).isDir(), true);

    // Cleared so that each operation is compared with its own signals only.
    log.events.clear();
    QCOMPARE(service.uploadFile(local, QStringLiteral("up"), 0, LTDevice), true);
    QCOMPARE(log.events, QStringList{QStringLiteral("error: File service not ready")} + kUploadDone);

    log.events.clear();
    QCOMPARE(service.deleteFile(5), true);
    QCOMPARE(log.events.size(), 1);
    // Only the start is fixed, with the id in it; the reason that follows is left open.
    QVERIFY2(log.events.first().startsWith(QStringLiteral("error: File delete error: 5")), qPrintable(log.events.first()));
    QCOMPARE(service.isBusy(), false);

    QCOMPARE(service.downloadFile(m_folder, 5, TMFilePreview), true);
    // The info bit alone names no bytes to fetch, neither file nor preview, so such a download is
    // turned down at the start, whereas the preview bit alone is accepted.
    QCOMPARE(service.downloadFile(m_folder, 5, TMFileInfo), false);
}

// The clients and sockets need the event loop of the application object created here. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestWebSocketFileService)
#include "tst_websocketfileservice.moc"
