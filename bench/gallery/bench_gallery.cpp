// The media gallery: the time from choosing an object with 200 pictures
// (30 KiB previews) until its grid rows are there, against the demo server
// running in a thread of its own over loopback, with no previews cached
// (each fetched one at a time) and with all of them cached; and the
// integrity check over 10,000 media rows whose previews all match, and
// whose previews are all missing (every row deleted).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchloop.h"
#include "demofilestore.h"
#include "demoserver.h"
#include "gallery/gallerymanager.h"
#include "gallery/gallerymodel.h"
#include "general/sqlquery.h"
#include "media.pb.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

constexpr int kMedia = 200;
constexpr int kPreviewBytes = 30 * 1024;
constexpr int kIntegrityRows = 10000;
constexpr int kRuns = 5;
constexpr int kObject = 5;

// The argument is a copy, so sorting leaves the caller's order alone. With five runs the result is
// the element at index 2; an even count would give the upper of the two middle values, and an
// empty vector gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

void exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    query.exec(statement);
}

// Milliseconds from setIdLink until the grid has all its rows.
double timeToGrid(GalleryManager &manager)
{
    // Moves off the object before the clock starts, because an earlier call left kObject selected
    // and each measurement has to begin with a switch to it.
    manager.setIdLink(0);
    QElapsedTimer timer;
    timer.start();
    manager.setIdLink(kObject);
    // The wait needs exactly kMedia rows, the number main links to kObject. A wait that gives up
    // returns -1, which no elapsed time can equal.
    if (!waitUntil([&] { return manager.model()->rowCount() == kMedia; }))
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

void benchGrid(GalleryManager &manager)
{
    std::vector<double> cold;
    std::vector<double> warm;
    for (int run = 0; run < kRuns; ++run) {
        // Both the media rows and the preview files have to go, or the cold run would find part of
        // its data cached. The warm run has to follow the cold one directly, since that is what
        // fills the cache again.
        exec(QStringLiteral("delete from media"));
        QDir(manager.mediaDir()).removeRecursively();
        cold.push_back(timeToGrid(manager));
        warm.push_back(timeToGrid(manager));
    }
    std::printf("%d pictures, %d KiB previews: grid after %.0f ms with nothing cached (median of %d), "
                "%.1f ms with all previews cached\n",
                kMedia, kPreviewBytes / 1024, median(cold), kRuns, median(warm));
}

void benchIntegrity(GalleryManager &manager)
{
    const QString dir = manager.mediaDir() + QStringLiteral("/bench");
    QDir().mkpath(dir);
    for (int i = 0; i < kIntegrityRows; ++i) {
        QFile file(dir + QStringLiteral("/%1.jpg").arg(i));
        file.open(QIODevice::WriteOnly);
        // File i gets 100 + i % 50 bytes, the same formula fill binds to the size column: file 73
        // has 123 bytes. The two have to change together, or the matching case stops matching.
        file.write(QByteArray(100 + i % 50, 'x'));
    }
    const auto fill = [] {
        // Every run starts from a full table, because the previous run dropped rows and changed
        // sizes. Emptying the table first lets ids 1 to 10000 be inserted again without a clash.
        exec(QStringLiteral("delete from media"));
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"));
        SqlQuery query(&db);
        // Without one transaction around the loop SQLite would commit each of the 10,000 inserts
        // separately.
        query.transaction();
        for (int i = 0; i < kIntegrityRows; ++i) {
            query.prepare(QStringLiteral("insert into media(id,name,path,preview_path,size) values(?,?,?,?,?)"));
            query.addBindValue(i + 1);
            query.addBindValue(QStringLiteral("picture %1").arg(i));
            query.addBindValue(QStringLiteral("bench/full%1.jpg").arg(i));
            query.addBindValue(QStringLiteral("bench/%1.jpg").arg(i));
            query.addBindValue(100 + i % 50);
            query.exec();
        }
        query.commit();
    };
    std::vector<double> matching;
    std::vector<double> missing;
    for (int run = 0; run < kRuns; ++run) {
        fill();
        QElapsedTimer timer;
        timer.start();
        manager.integrityCheck();
        matching.push_back(timer.nsecsElapsed() / 1e6);
        // Makes every size one larger than its file, for instance 100 becomes 101, so no row
        // matches although this step leaves the files on disk. The timer restarts afterwards,
        // which keeps the update out of the result.
        exec(QStringLiteral("update media set size = size + 1"));
        timer.start();
        manager.integrityCheck();
        missing.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("integrity check of %d rows: %.0f ms all previews matching, %.0f ms all %d rows dropped (median of %d)\n",
                kIntegrityRows, median(matching), median(missing), kIntegrityRows, kRuns);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // it lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The integrity check warns once per dropped row; only other warnings are shown.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (!text.contains(QLatin1String("Integrity error")))
            quietMessages(type, context, text);
    });
    QStandardPaths::setTestModeEnabled(true);

    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    DemoServer *server = nullptr;
    // The lambda runs in serverThread, where serverContext lives, so the server object belongs to
    // that thread. Blocking until it is done lets it write to the local server pointer and lets
    // the check below read the outcome.
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new DemoServer;
            if (!server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")) || !server->listen()) {
                delete server;
                server = nullptr;
                return;
            }
            for (int i = 0; i < kMedia; ++i) {
                const int id = server->files().addFile(1, QStringLiteral("picture %1").arg(i), randomBytes(64 * 1024),
                                                       QString(), QString(), randomBytes(kPreviewBytes));
                server->files().setLink(id, kObject, LTDevice);
            }
        },
        Qt::BlockingQueuedConnection);
    if (!server)
        return 1;

    QTemporaryDir dir;
    QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), dir.filePath(QStringLiteral("mon.db2")));
    {
        // The handle and its queries end with this block; removeDatabase at the end of main
        // expects that nothing still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("MAINDB"));
        db.setDatabaseName(dir.filePath(QStringLiteral("mon.db2")));
        if (!db.open())
            return 1;
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }

    int result = 0;
    {
        MyWebSocketClient client(server->url().toString(), QStringLiteral("tovik"), QStringLiteral("tovik"),
                                 QStringLiteral("s0"));
        client.setIsActive(true);
        if (!waitUntil([&client] { return client.isAuth(); }, 5000)) {
            // Records the failure instead of returning, so that the server, its thread and the
            // database connection are still shut down in order below.
            result = 1;
        } else {
            auto manager = QSharedPointer<GalleryManager>::create(&client, QStringLiteral("MAINDB"), 1);
            QDir(manager->mediaDir()).removeRecursively();
            manager->addView();
            benchGrid(*manager);
            benchIntegrity(*manager);
            QDir(QFileInfo(manager->mediaDir()).absolutePath()).removeRecursively();
        }
    }
    // The server is deleted in its own thread, and before quit, because the event loop there has
    // to deliver this call. The client and the manager are already gone with the block above.
    QMetaObject::invokeMethod(&serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    QSqlDatabase::database(QStringLiteral("MAINDB"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("MAINDB"));
    return result;
}
