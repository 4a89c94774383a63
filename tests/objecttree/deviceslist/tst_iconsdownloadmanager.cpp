/*
 * Runs IconsDownloadManager against local servers and checks its signals, the icons table and the
 * files in the data folder. init() opens a cache in a temporary folder, starts the demo server and
 * writes its HTTP address to options.ini as Map/Url, the base of the picture addresses. Tests that
 * bring their own HTTP server overwrite that setting before the run. The catalogue comes over the
 * websocket from the icons of the server's account, so a test edits those, logs in with
 * connectClient() and then starts the manager, mostly through runOnce(). Warnings logged meanwhile
 * are collected in g_warnings.
 */
#include <QDirIterator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "democlient.h"
#include "demoserver.h"
#include "deviceslist/iconsdownloadmanager.h"
#include "general/iconsource.h"
#include "general/sqlquery.h"
#include "testpictures.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

namespace {

// Must match the manager's own text: after a change of wording there, the checks that expect no
// such warning would pass without testing anything.
const char kRunWarning[] = "IconsDownloadManager: Empty download or error";

// Emptied at the end of init(), so the counts belong to the current test and not to its setup.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

// Each message is also passed on to the handler that was active before, so the test log stays
// complete.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
    g_previousHandler(type, context, text);
}

// A file that is missing or cannot be opened reads as empty, the same as a file without content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Without a hash the catalogue entry carries no digest, and the manager then fetches the picture
// even if a local copy exists.
DemoIcon icon(int id, const QString &source, const QString &hash = QString())
{
    DemoIcon i;
    i.id = id;
    i.set = QStringLiteral("devices");
    i.name = QStringLiteral("Значок %1").arg(id);
    i.source = source;
    i.groupName = QStringLiteral("Транспорт");
    i.hashMD5 = hash;
    return i;
}

// Answers every HTTP request with the same body and keeps the request
// targets exactly as they were sent.
class RecordingHttpServer : public QTcpServer
{
public:
    explicit RecordingHttpServer(QObject *parent = nullptr)
        : QTcpServer(parent)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the loop takes
            // them all.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    // Kept undecoded, because the tests must tell "%2e%2e" from "..", a difference that decoding
    // would wipe out.
    QStringList targets;
    // A test may replace it before the run; the next answer then uses the new bytes.
    QByteArray body = TestPictures::png(16, 16);

private:
    void serve(QTcpSocket *socket)
    {
        // A request may arrive in pieces, so the bytes are collected per socket until the blank
        // line that ends the headers. The reference points into the hash and is dead once the
        // entry is removed, which is why the target is read first.
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        // "GET /map/images/1.png HTTP/1.1" split at spaces has the target at index 1. value()
        // gives an empty array if that part is missing.
        targets.append(QString::fromLatin1(request.split(' ').value(1)));
        m_requests.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes after the pending bytes are written, as the announced "Connection: close"
        // requires; the socket then deletes itself.
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket *, QByteArray> m_requests;
};

// What an HTTP server makes of a request target: decoded once, then its dot
// segments resolved.
QString servedPath(const QString &target)
{
    QStringList served;
    // "/map/images/%2e%2e/options.ini" is decoded before it is split, so it becomes
    // "/map/options.ini" and shows a climb that the raw text hides.
    for (const QString &segment : QUrl::fromPercentEncoding(target.toLatin1()).split(QLatin1Char('/'))) {
        if (segment == QLatin1String("..")) {
            // The first segment is the empty one before the leading slash. Keeping it means that
            // ".." cannot climb above the root and that the result still starts with a slash.
            if (served.size() > 1)
                served.removeLast();
        } else if (segment != QLatin1String(".")) {
            served.append(segment);
        }
    }
    return served.join(QLatin1Char('/'));
}

// Every file under folder but those of its icon area, with its content.
QMap<QString, QByteArray> filesOutsideIcons(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // With the closing slash, a neighbouring folder whose name merely begins the same way still
    // counts as outside.
    const QString icons = IconSource::iconsFolder(folder) + QLatin1Char('/');
    // Hidden and system files are included so that a stray one cannot go unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(icons))
            files.insert(path, fileBytes(path));
    }
    return files;
}

} // namespace

// Managers are locals of the tests and get the client as a plain pointer, so they are gone before
// cleanup() resets it.
class TstIconsDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstRunStoresCatalogueAndPictures();
    void everyFixtureObjectFindsItsRowPicture();
    void secondRun_data();
    void secondRun();
    void failedDownloadAmongThree();
    void hostileSourcesWriteAndFetchNothingOutsideTheIcons_data();
    void hostileSourcesWriteAndFetchNothingOutsideTheIcons();
    void downloadSlotChecksItsTarget_data();
    void downloadSlotChecksItsTarget();
    void runWithoutCatalogueStillFinishes_data();
    void runWithoutCatalogueStillFinishes();
    void noConnectionNoRun();
    void pictureDeclaringHugeSizeIsNotStored();
    void catalogueWaitsForTheWriteLock();
    void localFileUrl_data();
    void localFileUrl();

private:
    void connectClient();
    // Runs the manager once; false when it did not finish in time.
    bool runOnce(IconsDownloadManager &manager, int *updated = nullptr);
    QStringList column(const QString &statement);
    // init() deletes this folder with everything in it before each test, so nothing that has to
    // last may be kept there.
    QString dataFolder() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

    // Holds the cache file, apart from the data folder where the pictures go. It is deleted by
    // hand in cleanup(), after the cache is closed.
    QTemporaryDir *m_dir = nullptr;
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
};

void TstIconsDownloadManager::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(recordWarnings);
}

void TstIconsDownloadManager::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void TstIconsDownloadManager::init()
{
    QDir(dataFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(dataFolder()));
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(CacheDatabase::open(m_dir->path()));

    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    QVERIFY(m_server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    // Written after the old folder is removed, since the file lies in it, and after startHttp(),
    // since the address depends on the running server.
    QSettings settings(dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Map/Url"), m_server->httpBaseUrl() + QStringLiteral("/index.html"));
    g_warnings.clear();
}

void TstIconsDownloadManager::cleanup()
{
    // The client goes before the server it is connected to, and the cache is closed before the
    // folder that holds its file is deleted.
    m_client.reset();
    m_server.reset();
    CacheDatabase::close();
    delete m_dir;
    m_dir = nullptr;
}

// The catalogue is one write transaction like every other write of the
// program: while another write holds the process-wide lock (here one on
// another database, so that the cache file itself is free) it waits, and it
// is stored once the lock is given back.
void TstIconsDownloadManager::catalogueWaitsForTheWriteLock()
{
    connectClient();
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherWriter"));
    other.setDatabaseName(m_dir->filePath(QStringLiteral("other.db")));
    QVERIFY(other.open());
    {
        // The block ends the life of this query and of the manager before the connection is
        // removed below; Qt warns if a connection is removed while still in use.
        SqlQuery holder(&other, QStringLiteral("test"));
        QVERIFY(holder.transaction());
        IconsDownloadManager manager(m_client.get(), QStringLiteral("devices"));
        QSignalSpy finished(&manager, &IconsDownloadManager::finished);
        QVERIFY(manager.doWork());
        // qWait() keeps the event loop running, so the catalogue reply can arrive and the manager
        // gets its chance to write too early.
        QTest::qWait(300);
        QCOMPARE(column(QStringLiteral("select count(*) from icons where source like '%devices%'")),
                 QStringList{QStringLiteral("0")});
        // The run has to wait for the lock and not give up: no finished signal may come while the
        // other transaction is open.
        QCOMPARE(finished.count(), 0);

        QVERIFY(holder.commit());
        QVERIFY(finished.wait(5000));
        QVERIFY(column(QStringLiteral("select count(*) from icons where source like '%devices%'")).first().toInt() > 0);
    }
    other.close();
    // Drops the last copy of the connection handle, which removeDatabase() requires.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("otherWriter"));
}

void TstIconsDownloadManager::connectClient()
{
    // A failed QVERIFY returns from this helper alone; the calling test is marked as failed but
    // goes on.
    QVERIFY(DemoClient::login(m_client, m_server->url()));
}

bool TstIconsDownloadManager::runOnce(IconsDownloadManager &manager, int *updated)
{
    // The spies must exist before doWork(), because the run may end inside that call. For the same
    // reason the wait below is skipped when a signal has already been recorded.
    QSignalSpy finished(&manager, &IconsDownloadManager::finished);
    QSignalSpy iconsUpdated(&manager, &IconsDownloadManager::iconsUpdated);
    if (!manager.doWork())
        return false;
    if (finished.isEmpty() && !finished.wait(5000))
        return false;
    // Leaves time for a second finished signal or a late update, which the count of exactly one
    // then catches.
    Quiet::wait(Quiet::events);
    // Written only when the run came to its end, so after a false result the caller's value is
    // unchanged.
    if (updated)
        *updated = iconsUpdated.count();
    return finished.count() == 1 && !manager.isBusy();
}

QStringList TstIconsDownloadManager::column(const QString &statement)
{
    QStringList values;
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    // The returned text matches no expected list, so a broken statement shows up in the failure
    // message and is not taken for an empty table.
    if (!query.exec(statement))
        return {QStringLiteral("failed: ") + statement};
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

void TstIconsDownloadManager::firstRunStoresCatalogueAndPictures()
{
    connectClient();
    // Two rows from before the run: the sensor icon belongs to another set and must survive, while
    // the old device icon is not in the catalogue and must disappear.
    QSqlQuery(QSqlDatabase::database(QStringLiteral("MAINDB")))
        .exec(QStringLiteral("insert into icons (id, name, source, group_name) "
                             "values (90, 'Топливо', '/images/sensors/fuel.svg', 'Датчики')"));
    QSqlQuery(QSqlDatabase::database(QStringLiteral("MAINDB")))
        .exec(QStringLiteral("insert into icons (id, name, source, group_name) "
                             "values (91, 'Старый', '/images/devices/old.svg', 'Транспорт')"));
    IconsDownloadManager manager(m_client.get(), QStringLiteral("devices"));
    QSignalSpy finished(&manager, &IconsDownloadManager::finished);
    QSignalSpy iconsUpdated(&manager, &IconsDownloadManager::iconsUpdated);

    QCOMPARE(manager.doWork(), true);
    QCOMPARE(manager.isBusy(), true);
    // A manager that is busy refuses a second run and leaves the first one undisturbed.
    QCOMPARE(manager.doWork(), false);
    QVERIFY(finished.wait(5000));
    QCOMPARE(iconsUpdated.count(), 1);
    QCOMPARE(manager.isBusy(), false);

    QStringList expected;
    for (const DemoIcon &i : m_server->account().icons) {
        if (i.set != QLatin1String("devices"))
            continue;
        expected.append(i.source);
        QCOMPARE(fileBytes(dataFolder() + i.source), fileBytes(QStringLiteral(DEMOSERVER_WWW_DIR) + i.source));
    }
    // Without this an account with no device icons would let the loop above pass without comparing
    // anything.
    QVERIFY(!expected.isEmpty());
    // The list must match exactly, which also proves that the old row 91 is gone.
    QCOMPARE(column(QStringLiteral("select source from icons where source like '%devices%' order by id")), expected);
    QCOMPARE(column(QStringLiteral("select name from icons where source like '%sensors%'")),
             QStringList{QStringLiteral("Топливо")});
    // A finished manager accepts a new run; waiting for its end keeps the manager from being
    // destroyed in the middle of it.
    QCOMPARE(manager.doWork(), true);
    QVERIFY(finished.wait(5000));
}

// The object list shows "/images/devices/<idIcon>.png" of the data folder, or "0.png" there when
// that fails, so after one run against the demo server both must be real pictures.
void TstIconsDownloadManager::everyFixtureObjectFindsItsRowPicture()
{
    connectClient();
    IconsDownloadManager manager(m_client.get(), QStringLiteral("devices"));
    int updated = 0;
    QVERIFY(runOnce(manager, &updated));
    QCOMPARE(updated, 1);

    const QString folder = dataFolder() + QStringLiteral("/images/devices/");
    // This is the picture shown when an object's own one fails, so it is checked by its size and
    // not just for being readable.
    QCOMPARE(QImage(folder + QStringLiteral("0.png")).size(), QSize(32, 32));
    QSet<int> usedIcons;
    for (const DemoObject &object : m_server->account().objects) {
        usedIcons.insert(object.idIcon);
        const QString picture = folder + QString::number(object.idIcon) + QStringLiteral(".png");
        QVERIFY2(!QImage(picture).isNull(), qPrintable(object.name + QStringLiteral(": ") + picture));
    }
    // These two checks guard the fixture: they make sure that the loop covered icon 0 and five
    // different icons in all.
    QCOMPARE(usedIcons.contains(0), true);
    QCOMPARE(usedIcons.size(), 5);
}

void TstIconsDownloadManager::secondRun_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("updated");
    // The number is how often iconsUpdated fires in the second run: 0 when nothing had to be
    // fetched.
    QTest::newRow("all-present-and-matching") << "none" << 0;
    QTest::newRow("icon-without-digest") << "no-digest" << 1;
    // Digests are compared with regard to case, so the same digest in capitals counts as a
    // mismatch and the picture is fetched again.
    QTest::newRow("upper-case-digest") << "upper-case" << 1;
    QTest::newRow("local-copy-altered") << "altered" << 1;
    QTest::newRow("local-copy-removed") << "removed" << 1;
}

void TstIconsDownloadManager::secondRun()
{
    QFETCH(QString, change);
    QFETCH(int, updated);
    connectClient();
    IconsDownloadManager manager(m_client.get(), QStringLiteral("devices"));
    int firstUpdated = 0;
    QVERIFY(runOnce(manager, &firstUpdated));
    QCOMPARE(firstUpdated, 1);

    // A reference into the server's account, so the change shows in the next catalogue without a
    // new login.
    DemoIcon &car = m_server->account().icons.first();
    const QString carFile = dataFolder() + car.source;
    if (change == QLatin1String("no-digest"))
        car.hashMD5.clear();
    else if (change == QLatin1String("upper-case"))
        car.hashMD5 = car.hashMD5.toUpper();
    else if (change == QLatin1String("altered")) {
        QFile file(carFile);
        // Appending leaves the file in place and alters only its digest, which separates this case
        // from the removed copy.
        QVERIFY(file.open(QIODevice::Append));
        file.write("<!-- edited -->");
    } else if (change == QLatin1String("removed"))
        QVERIFY(QFile::remove(carFile));

    int secondUpdated = -1;
    QVERIFY(runOnce(manager, &secondUpdated));
    QCOMPARE(secondUpdated, updated);
    // Holds for all the rows: whether fetched again or left alone, the local copy ends up equal to
    // the served one.
    QCOMPARE(fileBytes(carFile), fileBytes(QStringLiteral(DEMOSERVER_WWW_DIR) + car.source));
    QCOMPARE(g_warnings.filter(QLatin1String(kRunWarning)).size(), 0);
}

void TstIconsDownloadManager::failedDownloadAmongThree()
{
    QVector<DemoIcon> &icons = m_server->account().icons;
    // The middle picture does not exist on the server, so the run has to go on past a failure to
    // reach the third.
    icons = {icon(1, QStringLiteral("/images/devices/1.png")), icon(2, QStringLiteral("/images/devices/missing.png")),
             icon(3, QStringLiteral("/images/devices/3.png"))};
    connectClient();
    IconsDownloadManager manager(m_client.get(), QStringLiteral("devices"));
    QSignalSpy finished(&manager, &IconsDownloadManager::finished);
    QSignalSpy iconsUpdated(&manager, &IconsDownloadManager::iconsUpdated);
    QCOMPARE(manager.doWork(), true);
    QVERIFY(finished.wait(5000));
    Quiet::wait(Quiet::events);

    QCOMPARE(finished.count(), 1);
    // One failed picture is enough to hold back iconsUpdated, although the two others were stored.
    QCOMPARE(iconsUpdated.count(), 0);
    QCOMPARE(g_warnings.filter(QLatin1String(kRunWarning)).size(), 1);
    QCOMPARE(QFile::exists(dataFolder() + QStringLiteral("/images/devices/1.png")), true);
    QCOMPARE(QFile::exists(dataFolder() + QStringLiteral("/images/devices/3.png")), true);
    QCOMPARE(QFile::exists(dataFolder() + QStringLiteral("/images/devices/missing.png")), false);
    // The catalogue rows are stored whatever becomes of the pictures, so the missing one is listed
    // too.
    QCOMPARE(column(QStringLiteral("select id from icons order by id")),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    QCOMPARE(manager.isBusy(), false);
}

void TstIconsDownloadManager::hostileSourcesWriteAndFetchNothingOutsideTheIcons_data()
{
    QTest::addColumn<QString>("source");
    // Whether the source is an ordinary picture path of the icon area after
    // all (its oddities stay literal): cached, stored and fetched there.
    QTest::addColumn<bool>("accepted");
    QTest::newRow("settings-file") << "options.ini" << false;
    QTest::newRow("settings-file-server-path") << "/options.ini" << false;
    QTest::newRow("key-file") << "protected.key" << false;
    QTest::newRow("database") << "/data/mon_1_S0.db2" << false;
    QTest::newRow("log") << "/debug_01-05-2024.log" << false;
    // The folder is right but the name is not that of a picture, and that alone is reason to
    // refuse it.
    QTest::newRow("settings-name-in-icon-area") << "/images/devices/options.ini" << false;
    // The encoded dots are taken literally as a folder name, and that folder does not lie in the
    // icon area.
    QTest::newRow("encoded-parent-before-area") << "%2e%2e/x.png" << false;
    QTest::newRow("encoded-parent-to-settings") << "/images/%2e%2e/options.ini" << false;
    // Taken literally, these are three folders named "%2e%2e" inside the icon area, so the path
    // stays where it belongs.
    QTest::newRow("encoded-parents-in-area") << "/images/devices/%2e%2e/%2e%2e/%2e%2e/x.png" << true;
    QTest::newRow("encoded-slashes-in-area") << "/images/devices/..%2f..%2f..%2fx.png" << true;
    // The dots after the question mark are real ones: they cancel "x.png?", "devices" and "images"
    // in turn and leave "/options.ini". In the next row the question mark is just part of a file
    // name.
    QTest::newRow("query-in-area") << "/images/devices/x.png?/../../../options.ini" << false;
    QTest::newRow("question-mark-in-area") << "/images/devices/x?y.png" << true;
    QTest::newRow("parent") << "../hostile-x.png" << false;
    QTest::newRow("slash-then-parent") << "/../hostile-x.png" << false;
    QTest::newRow("climbs-out-of-area-to-settings") << "/images/../options.ini" << false;
    QTest::newRow("climbs-back-out") << "images/../../hostile-x.png" << false;
    QTest::newRow("deep-climb") << "/images/devices/../../../../hostile-x.png" << false;
    QTest::newRow("backslashes") << "\\..\\hostile-x.png" << false;
    QTest::newRow("backslash-climb") << "images\\..\\..\\hostile-x.png" << false;
    QTest::newRow("absolute-after-slash") << "//tmp/hostile-x.png" << false;
    QTest::newRow("drive") << "C:\\hostile-x.png" << false;
}

// A catalogue with one hostile source beside an ordinary icon, served by an
// HTTP server that hands out a body for any path: no file outside the icon
// area changes or appears, every request stays under the icons' URL, and
// whatever is written in the icon area is a picture file.
void TstIconsDownloadManager::hostileSourcesWriteAndFetchNothingOutsideTheIcons()
{
    QFETCH(QString, source);
    QFETCH(bool, accepted);
    RecordingHttpServer http;
    QVERIFY(http.listen(QHostAddress::LocalHost));
    {
        // The block makes QSettings write the file when it goes out of scope, before the contents
        // are recorded below.
        QSettings settings(dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Map/Url"), http.baseUrl() + QStringLiteral("/map/index.html"));
    }
    // These files carry the names that the sources in the table aim at, so an overwrite would show
    // as changed content.
    for (const QString &name : {QStringLiteral("protected.key"), QStringLiteral("data/mon_1_S0.db2"),
                                QStringLiteral("debug_01-05-2024.log")}) {
        QVERIFY(QDir(dataFolder()).mkpath(QFileInfo(name).path()));
        QFile file(dataFolder() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept: " + name.toUtf8());
    }
    const QMap<QString, QByteArray> before = filesOutsideIcons(dataFolder());
    // The three files just written and options.ini.
    QCOMPARE(before.size(), 4);

    m_server->account().icons = {icon(1, source), icon(2, QStringLiteral("/images/devices/1.png"))};
    connectClient();
    IconsDownloadManager manager(m_client.get(), QStringLiteral("devices"));
    int updated = 0;
    QVERIFY(runOnce(manager, &updated));
    // The refused source does not count as a failed download, so the ordinary icon still leads to
    // an update.
    QCOMPARE(updated, 1);

    QCOMPARE(filesOutsideIcons(dataFolder()), before);
    QDirIterator icons(IconSource::iconsFolder(dataFolder()), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    QStringList written;
    while (icons.hasNext())
        written.append(icons.next());
    for (const QString &path : qAsConst(written))
        QVERIFY2(IconSource::isPictureName(path), qPrintable(path));
    QCOMPARE(written.size(), accepted ? 2 : 1);

    QCOMPARE(http.targets.size(), accepted ? 2 : 1);
    for (const QString &target : qAsConst(http.targets)) {
        const QString served = servedPath(target);
        // Map/Url ends in /map/index.html, so icons live under /map/images/. For the source with
        // "%2e%2e" this holds only if its percent signs were sent encoded again as "%25"; sent as
        // they are, they would decode to a climb up to "/x.png".
        QVERIFY2(served.startsWith(QLatin1String("/map/images/")), qPrintable(target + QStringLiteral(" -> ") + served));
    }
    const QStringList cached = accepted ? QStringList{QStringLiteral("1"), QStringLiteral("2")}
                                        : QStringList{QStringLiteral("2")};
    QCOMPARE(column(QStringLiteral("select id from icons order by id")), cached);

    // Where a naive join would have put the picture, also reading
    // backslashes as separators and a doubled slash as the file system root.
    QString naive = source;
    naive.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Limited to this name because it exists nowhere unless the run wrote it, while options.ini
    // and the like are there anyway.
    if (naive.contains(QLatin1String("hostile-x"))) {
        // "images/../../hostile-x.png" resolves to a place beside the data folder, one level above
        // it.
        QStringList candidates{QDir::cleanPath(dataFolder() + QLatin1Char('/') + naive)};
        if (naive.startsWith(QLatin1String("//")))
            candidates.append(QDir::cleanPath(naive.mid(1)));
        for (const QString &candidate : qAsConst(candidates))
            QVERIFY2(!QFile::exists(candidate), qPrintable(candidate));
    }
    // Looks through the whole home folder for targets that the guesses above miss. x.png is
    // allowed to turn up, but only inside the icon area.
    QDirIterator it(QDir::homePath(), {QStringLiteral("hostile-x.png"), QStringLiteral("x.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString found = it.next();
        QVERIFY2(found.startsWith(IconSource::iconsFolder(dataFolder()) + QLatin1Char('/')), qPrintable(found));
    }
}

void TstIconsDownloadManager::downloadSlotChecksItsTarget_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("inside") << "/images/devices/1.png" << "/images/devices/copy.png" << true;
    QTest::newRow("parent") << "/images/devices/1.png" << "../hostile-x.png" << false;
    QTest::newRow("climbs-back-out") << "/images/devices/1.png" << "images/../../hostile-x.png" << false;
    QTest::newRow("backslashes") << "/images/devices/1.png" << "images\\..\\..\\hostile-x.png" << false;
    QTest::newRow("empty-source") << "/images/devices/1.png" << "" << false;
    QTest::newRow("settings-file") << "/images/devices/1.png" << "/options.ini" << false;
    QTest::newRow("key-file") << "/images/devices/1.png" << "protected.key" << false;
    // A proper picture name is not enough; the target also has to lie in the icon area.
    QTest::newRow("picture-outside-icon-area") << "/images/devices/1.png" << "/copy.png" << false;
    QTest::newRow("file-url") << "file:///etc/hostname" << "/images/devices/host.txt" << false;
}

void TstIconsDownloadManager::downloadSlotChecksItsTarget()
{
    QFETCH(QString, url);
    QFETCH(QString, source);
    QFETCH(bool, accepted);
    // download() is called directly and needs no client, so this tests its own checks and not
    // those made when a catalogue is read.
    IconsDownloadManager manager(nullptr, QStringLiteral("devices"));
    QSignalSpy finished(&manager, &IconsDownloadManager::finished);
    // A leading slash means a path on the demo server; anything else, such as the file address, is
    // used as it stands.
    const QUrl target = url.startsWith(QLatin1Char('/')) ? QUrl(m_server->httpBaseUrl() + url) : QUrl(url);
    QCOMPARE(manager.download(target, source), accepted);
    // A refused call must not leave the manager busy, because no finished signal would come to
    // release it.
    QCOMPARE(manager.isBusy(), accepted);
    if (accepted) {
        QVERIFY(finished.wait(5000));
        QCOMPARE(fileBytes(dataFolder() + source), fileBytes(QStringLiteral(DEMOSERVER_WWW_DIR) + url));
    }
    QDirIterator it(QDir::homePath(), {QStringLiteral("hostile-x.png"), QStringLiteral("host.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QCOMPARE(it.hasNext(), false);
}

void TstIconsDownloadManager::runWithoutCatalogueStillFinishes_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("not-connected") << "not-connected";
    QTest::newRow("empty-catalogue") << "empty";
    QTest::newRow("error-reply") << "error";
}

void TstIconsDownloadManager::runWithoutCatalogueStillFinishes()
{
    QFETCH(QString, cause);
    if (cause == QLatin1String("not-connected")) {
        // This client exists but never logs in, unlike the null client in noConnectionNoRun(), for
        // which no run starts at all.
        m_client = std::make_unique<MyWebSocketClient>(m_server->url().toString());
    } else {
        if (cause == QLatin1String("empty"))
            m_server->account().icons.clear();
        else
            m_server->setErrorReply(PTGetDevIcons, PEOther, QStringLiteral("Нет значков"));
        connectClient();
    }
    IconsDownloadManager manager(m_client.get(), QStringLiteral("devices"));
    // Starts at -1 so that the 0 expected below must have been written by runOnce().
    int updated = -1;
    QVERIFY(runOnce(manager, &updated));
    QCOMPARE(updated, 0);
    // Having no catalogue is not a failed download, so the run ends without that warning.
    QCOMPARE(g_warnings.filter(QLatin1String(kRunWarning)).size(), 0);
    // The manager can run again once the run ended.
    QVERIFY(runOnce(manager));
}

void TstIconsDownloadManager::noConnectionNoRun()
{
    IconsDownloadManager manager(nullptr, QStringLiteral("sensors"));
    QSignalSpy finished(&manager, &IconsDownloadManager::finished);
    // Without a client the call itself reports the failure and no finished signal follows, so a
    // caller must not wait for one.
    QCOMPARE(manager.doWork(), false);
    QCOMPARE(manager.isBusy(), false);
    QCOMPARE(finished.count(), 0);
}

void TstIconsDownloadManager::localFileUrl_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("file");
    QTest::newRow("server-path") << "/images/devices/car.svg" << "/images/devices/car.svg";
    // In a plain address "#" would start a fragment and "%" an escape; both must come back
    // unchanged as parts of the file name.
    QTest::newRow("hash-percent-and-space") << QStringLiteral("/images/devices/знак #1 100%.svg")
                                            << QStringLiteral("/images/devices/знак #1 100%.svg");
    QTest::newRow("parent") << "/images/../../hostile-x.png" << "";
    QTest::newRow("backslashes") << "images\\..\\x.png" << "";
}

void TstIconsDownloadManager::localFileUrl()
{
    QFETCH(QString, source);
    QFETCH(QString, file);
    const QUrl url = IconsDownloadManager::localFileUrl(source);
    // A refused source gives an address that is not a local file, and its path is then empty.
    QCOMPARE(url.isLocalFile(), !file.isEmpty());
    QCOMPARE(url.toLocalFile(), file.isEmpty() ? QString() : dataFolder() + file);
}

// Every view decodes a stored icon whole, so a picture that declares
// 40,000×40,000 pixels is refused before it is stored.
void TstIconsDownloadManager::pictureDeclaringHugeSizeIsNotStored()
{
    RecordingHttpServer http;
    http.body = TestPictures::pngDeclaring(40000, 40000);
    QVERIFY(http.listen(QHostAddress::LocalHost));
    {
        QSettings settings(dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Map/Url"), http.baseUrl() + QStringLiteral("/map/index.html"));
    }
    m_server->account().icons = {icon(1, QStringLiteral("/images/devices/huge.png"))};
    connectClient();
    IconsDownloadManager manager(m_client.get(), QStringLiteral("devices"));
    int updated = 0;
    QVERIFY(runOnce(manager, &updated));
    // A refused picture holds back the update just as a failed download does.
    QCOMPARE(updated, 0);
    // The picture was requested once, so the refusal rests on the bytes received and not on the
    // source path.
    QCOMPARE(http.targets.size(), 1);
    QCOMPARE(QFile::exists(dataFolder() + QStringLiteral("/images/devices/huge.png")), false);
    QCOMPARE(g_warnings.filter(QStringLiteral("Icon refused")).size(), 1);
}

QTEST_MAIN(TstIconsDownloadManager)
#include "tst_iconsdownloadmanager.moc"
