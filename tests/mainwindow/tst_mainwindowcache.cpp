#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include "appfixture.h"
#include "cachedatabase.h"
#include "cutshortstart.h"
#include "general/appinfo.h"
#include "localdatabase/localdatabase.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringwidget.h"
#include "notice.pb.h"
#include "noticehandlers.h"
#include "startup/startup.h"
#include "websocketclient/mywebsocketclient.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"

// The account's local cache as the window meets it at a login: a damaged
// installation, a cache replaced (also by a start killed on the way) and
// what the operator is told of it.
class TestMainWindowCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void damagedInstallationLeavesTheCacheAndEnds_data();
    void damagedInstallationLeavesTheCacheAndEnds();
    void replacedCacheIsToldOnceAfterTheLogin_data();
    void replacedCacheIsToldOnceAfterTheLogin();
    void unreadableCacheOutlastsDamagedFreshCopies_data();
    void unreadableCacheOutlastsDamagedFreshCopies();
    void startKilledWhileReplacingTheCacheIsToldByTheNext_data();
    void startKilledWhileReplacingTheCacheIsToldByTheNext();

private:
    MainWindow *startWindow(const QVariantMap &settings);
    // Deletes the window; once its last connection to the cache has closed.
    void closeWindow();
    QStringList replacedCacheHints() const;
    // Starts the window with the operator's settings and waits for its
    // login; nullptr when none came.
    MainWindow *startLoggedIn();
    // The next start finds the cache sound: it says nothing, and the kept
    // files stay as they are.
    void nextStartIsQuiet(const QStringList &kept);

    std::unique_ptr<AppFixture> m_app;
    MainWindow *m_window = nullptr;
};

void TestMainWindowCache::initTestCase()
{
    MainWindow::setInitDelayForTest(0);
    // The runtime folder holds the reference database the window prepares from.
    QVERIFY(AppFixture::useRuntimeFolder());
    HintLabel::setDurationsForTest(10, 10);
}

void TestMainWindowCache::init()
{
    AppFixture::clearDataFolder();
    m_app.reset(new AppFixture);
    QVERIFY(m_app->startServer());
}

void TestMainWindowCache::cleanup()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

MainWindow *TestMainWindowCache::startWindow(const QVariantMap &settings)
{
    AppFixture::writeSettings(settings);
    m_window = new MainWindow;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_window->client() != nullptr, 2000); }();
    m_window->client()->setReconnectTimeout(200);
    return m_window;
}

void TestMainWindowCache::closeWindow()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::connectionNames(), QStringList(), 5000);
}

QStringList TestMainWindowCache::replacedCacheHints() const
{
    QStringList texts;
    for (HintLabel *hint : m_window->hintLayout()->hints())
        if (hint->text().startsWith(QStringLiteral("Локальная БД заменена")))
            texts.append(hint->text());
    return texts;
}

namespace {
const QString ReferenceMissingText =
    QStringLiteral("Шаблон БД не найден. Переустановка программы поможет решить эту проблему.");

QString cacheFile()
{
    return AppFixture::dataFolder() + QStringLiteral("/data/mon_s0_2.db2");
}

// Every file of the cache's folder and a digest of its bytes.
QMap<QString, QByteArray> cacheFolderState()
{
    QMap<QString, QByteArray> state;
    const QDir folder(AppFixture::dataFolder() + QStringLiteral("/data"));
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(folder.filePath(name));
        state.insert(name, file.open(QIODevice::ReadOnly)
                               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                               : QByteArray());
    }
    return state;
}

// The kept files, without the logs SQLite makes beside one it opens.
QStringList replacedCacheFiles()
{
    QStringList kept;
    for (const QString &name : QDir(AppFixture::dataFolder() + QStringLiteral("/data"))
                                   .entryList({QStringLiteral("*.replaced-*")}, QDir::Files, QDir::Name))
        if (!name.endsWith(QLatin1String("-wal")) && !name.endsWith(QLatin1String("-shm")))
            kept.append(name);
    return kept;
}

// Runs statements on the cache through a connection of the test's own, while
// the program has none open.
bool writeCache(const QStringList &statements)
{
    return CacheDatabase::write(cacheFile(), statements);
}

// The first value of a query on the cache, read beside the program's connections.
QString cacheValue(const QString &sql)
{
    const QString name = QStringLiteral("test-cache-value");
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(cacheFile());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(sql) && query.next())
            value = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

QStringList savedLists(const QString &path = cacheFile())
{
    const QString name = QStringLiteral("test-cache-reader");
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("select name from dev_lists order by z")))
            while (query.next())
                names << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return names;
}

QMessageBox *criticalBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->windowTitle() == QStringLiteral("Критическая ошибка"))
            return box;
    }
    return nullptr;
}

} // namespace

MainWindow *TestMainWindowCache::startLoggedIn()
{
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy login(window, &MainWindow::authSuccess);
    return login.wait(5000) ? window : nullptr;
}

void TestMainWindowCache::nextStartIsQuiet(const QStringList &kept)
{
    MainWindow *window = startLoggedIn();
    QVERIFY(window);
    QCOMPARE(replacedCacheHints(), QStringList());
    QCOMPARE(replacedCacheFiles(), kept);
}

void TestMainWindowCache::damagedInstallationLeavesTheCacheAndEnds_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("reference-header-overwritten") << QStringLiteral("header");
    QTest::newRow("reference-emptied") << QStringLiteral("emptied");
    QTest::newRow("reference-cut-to-half") << QStringLiteral("half");
}

// The program's reference database damaged (a broken installation): the
// operator's cache stays as it is, the box asks for a reinstall, the program
// ends; installed again, the next start opens the same cache.
void TestMainWindowCache::damagedInstallationLeavesTheCacheAndEnds()
{
    QFETCH(QString, damage);
    // A start that made the operator's cache, in which a list was saved.
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(5000));
    closeWindow();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeCache({QStringLiteral("insert into dev_lists (id, name, state, z) values (1, 'Камазы парка', '{}', 1)")}));
    const QMap<QString, QByteArray> before = cacheFolderState();
    QVERIFY(before.contains(QStringLiteral("mon_s0_2.db2")));

    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString reference = program.filePath(QStringLiteral("data/mon.db2.ref"));
    QVERIFY(QDir().mkpath(program.filePath(QStringLiteral("data"))));
    QVERIFY(QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), reference));
    {
        QFile file(reference);
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::WriteOwner));
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("header"))
            QCOMPARE(file.write(QByteArray(96, '\x5a')), qint64(96));
        else
            QVERIFY(file.resize(damage == QLatin1String("emptied") ? 0 : file.size() / 2));
    }
    AppInfo::setProgramFolder(program.path());
    // The critical box as the program's main() installs it.
    LocalDatabase::setDefaultCriticalMessage(&Startup::showCriticalBox);
    const auto restore = qScopeGuard([] {
        LocalDatabase::setDefaultCriticalMessage({});
        AppFixture::useRuntimeFolder();
    });

    window = startWindow(m_app->operatorSettings());
    QSignalSpy teardown(window, &MainWindow::teardownFinished);
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = criticalBox()) != nullptr, 10000);
    QCOMPARE(box->text(), ReferenceMissingText);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    // Nothing of the cache touched: no file renamed, copied, patched or added.
    QCOMPARE(cacheFolderState(), before);
    QCOMPARE(replacedCacheFiles(), QStringList());
    QCOMPARE(QSqlDatabase::contains(QStringLiteral("MAINDB")), false);
    QCOMPARE(window->monitoringWidget()->isStarted(), false);
    QCOMPARE(authSuccess.count(), 1);

    // Closing the box ends the program, with exit code 1.
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE_WITH_TIMEOUT(teardown.count(), 1, 10000);
    QCOMPARE(window->isTerminated(), true);
    QCOMPARE(window->exitCode(), 1);
    closeWindow();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(cacheFolderState(), before);

    // Installed again: the same cache, with the list.
    QVERIFY(AppFixture::useRuntimeFolder());
    window = startLoggedIn();
    QVERIFY(window);
    QCOMPARE(savedLists(), QStringList{QStringLiteral("Камазы парка")});
    QCOMPARE(replacedCacheFiles(), QStringList());
    QCOMPARE(replacedCacheHints(), QStringList());
}

void TestMainWindowCache::replacedCacheIsToldOnceAfterTheLogin_data()
{
    QTest::addColumn<bool>("savedList");
    QTest::newRow("newer-version-with-a-saved-list") << true;
    QTest::newRow("newer-version-holding-nothing-of-the-operators") << false;
}

// A replaced cache is told once, after the login, with the kept file's name;
// a plain start says nothing, nor does a replaced file that held nothing of
// the operator's own.
void TestMainWindowCache::replacedCacheIsToldOnceAfterTheLogin()
{
    QFETCH(bool, savedList);
    MainWindow *window = startLoggedIn();
    QVERIFY(window);
    QCOMPARE(replacedCacheHints(), QStringList());
    closeWindow();
    if (QTest::currentTestFailed())
        return;

    // Back from a later release: the cache is of a newer version.
    QStringList statements{QStringLiteral("PRAGMA user_version = 99")};
    if (savedList)
        statements << QStringLiteral("insert into dev_lists (id, name, state, z) values (1, 'Камазы парка', '{}', 1)");
    QVERIFY(writeCache(statements));
    window = startWindow(m_app->operatorSettings());
    QSignalSpy replacedLogin(window, &MainWindow::authSuccess);
    QVERIFY(replacedLogin.wait(5000));
    const QStringList kept = replacedCacheFiles();
    if (!savedList) {
        QCOMPARE(kept, QStringList());
        QCOMPARE(replacedCacheHints(), QStringList());
        return;
    }
    QCOMPARE(kept.size(), 1);
    // The operator's list is in the file named.
    QCOMPARE(savedLists(AppFixture::dataFolder() + QStringLiteral("/data/") + kept.first()),
             QStringList{QStringLiteral("Камазы парка")});
    QCOMPARE(savedLists(), QStringList());
    QCOMPARE(replacedCacheHints(),
             QStringList{QStringLiteral("Локальная БД заменена новой: прежний файл создан более новой версией "
                                        "программы.\nСохранённые списки, избранное и подтверждения уведомлений "
                                        "сброшены.\nПрежний файл сохранён как %1\nв папке %2")
                             .arg(kept.first(), QDir::toNativeSeparators(AppFixture::dataFolder() + "/data"))});
    for (HintLabel *hint : window->hintLayout()->hints()) {
        if (hint->text().startsWith(QStringLiteral("Локальная БД заменена"))) {
            QCOMPARE(hint->kind(), 1);
            QCOMPARE(hint->showTime(), 60000);
        }
    }
    // Told once: a further login in the same run adds nothing.
    window->client()->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    QVERIFY(replacedLogin.wait(5000));
    QCOMPARE(replacedCacheHints().size(), 1);
    closeWindow();
    if (QTest::currentTestFailed())
        return;

    // Nor at the next start, which finds the new cache sound.
    nextStartIsQuiet(kept);
}

void TestMainWindowCache::unreadableCacheOutlastsDamagedFreshCopies_data()
{
    QTest::addColumn<bool>("withdrawals");
    QTest::newRow("sessions-writing-the-servers-rows") << false;
    // The server withdraws a notice the list shows in each session: the
    // program closes it itself.
    QTest::newRow("a-shown-notice-withdrawn-in-each-session") << true;
}

// The operator's cache (saved lists, favourites, a closed notice) with its
// header overwritten is kept, not knowing what it holds, and the toast says
// so; three later starts each meet a fresh copy that a session used and that
// was damaged too: each is replaced without a word and without being kept,
// and the operator's file stays, byte for byte.
void TestMainWindowCache::unreadableCacheOutlastsDamagedFreshCopies()
{
    QFETCH(bool, withdrawals);
    const auto overwriteHeader = [] {
        QFile file(cacheFile());
        return file.open(QIODevice::ReadWrite) && file.write(QByteArray(100, '\x5a')) == 100;
    };
    const QString folder = QDir::toNativeSeparators(AppFixture::dataFolder() + QStringLiteral("/data"));
    MainWindow *window = startLoggedIn();
    QVERIFY(window);
    closeWindow();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeCache({QStringLiteral("insert into dev_lists (id, name, state, z) values "
                                       "(1, 'Камазы парка', '{}', 1), (2, 'Автобусы', '{}', 2)"),
                        QStringLiteral("update device set f_favorite = 1 where id_dev in "
                                       "(select id_dev from device order by id_dev limit 2)"),
                        QStringLiteral("update notices set f_closed = 1 where local_id = "
                                       "(select min(local_id) from notices)")}));
    QCOMPARE(savedLists().size(), 2);
    QCOMPARE(QFile::exists(cacheFile() + QStringLiteral(".fresh")), false);
    QVERIFY(overwriteHeader());
    QByteArray operators;
    {
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        operators = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    QString kept;
    for (int start = 1; start <= 4; ++start) {
        if (start > 1) {
            // The session before wrote the server's rows, nothing of the operator's.
            QCOMPARE(QFile::exists(cacheFile() + QStringLiteral(".fresh")), true);
            QVERIFY(overwriteHeader());
        }
        window = startLoggedIn();
        QVERIFY(window);
        const QStringList keptFiles = replacedCacheFiles();
        QCOMPARE(keptFiles.size(), 1);
        if (start == 1) {
            kept = keptFiles.first();
            QCOMPARE(replacedCacheHints(),
                     QStringList{QStringLiteral("Локальная БД заменена новой: прежний файл повреждён.\n"
                                                "Сохранённые списки, избранное и подтверждения уведомлений,\n"
                                                "если они были, сброшены.\nПрежний файл сохранён как %1\n"
                                                "в папке %2")
                                     .arg(kept, folder)});
        } else {
            QCOMPARE(keptFiles.first(), kept);
            QCOMPARE(replacedCacheHints(), QStringList());
        }
        QCOMPARE(savedLists(), QStringList());
        if (withdrawals) {
            PBNotice notice;
            notice.set_channel("offline.link");
            notice.set_type(2);
            notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
            notice.set_title(QStringLiteral("Нет связи").toStdString());
            notice.set_message(QStringLiteral("Объект %1 не выходит на связь").arg(start).toStdString());
            DemoNotices *notices = DemoNotices::of(m_app->server);
            const int id = notices->publish(notice, 0);
            // Shown in the list, then withdrawn: the notices thread closes
            // it as it leaves the list (and deletes the withdrawn row then).
            const QString shown = QStringLiteral("select count(*) from notices where id = %1 and uid is not null")
                                      .arg(id);
            QTRY_COMPARE_WITH_TIMEOUT(cacheValue(shown), QStringLiteral("1"), 10000);
            QVERIFY(notices->withdraw(id));
            QTRY_COMPARE_WITH_TIMEOUT(cacheValue(shown), QStringLiteral("0"), 10000);
            QCOMPARE(QFile::exists(cacheFile() + QStringLiteral(".fresh")), true);
        }
        closeWindow();
        if (QTest::currentTestFailed())
            return;
    }

    QFile file(AppFixture::dataFolder() + QStringLiteral("/data/") + kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), operators);
}

void TestMainWindowCache::startKilledWhileReplacingTheCacheIsToldByTheNext_data()
{
    // "this" release, or the "previous" one, which kept the file the same
    // way but wrote no record of it.
    QTest::addColumn<QString>("release");
    // "header" (the file's first bytes overwritten: nothing reads) or
    // "index" (a page of an index: the rows still read).
    QTest::addColumn<QString>("damage");
    QTest::newRow("this-release-header") << "this" << "header";
    QTest::newRow("previous-release-index-page") << "previous" << "index";
}

// The operator's cache (a saved list, two favourites, a closed and an
// acknowledged notice) is damaged; the start that replaces it is killed
// once it has moved the file aside, before it made the fresh copy. The next
// start makes the copy and tells the operator as the killed one would have,
// naming the kept file; the one after says nothing.
void TestMainWindowCache::startKilledWhileReplacingTheCacheIsToldByTheNext()
{
    QFETCH(QString, release);
    QFETCH(QString, damage);
    MainWindow *window = startLoggedIn();
    QVERIFY(window);
    // The account's objects and notices are in the cache.
    QTRY_VERIFY_WITH_TIMEOUT(cacheValue(QStringLiteral("select count(*) from device")).toInt() >= 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(cacheValue(QStringLiteral("select count(*) from notices")).toInt() >= 2, 10000);
    closeWindow();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeCache({QStringLiteral("insert into dev_lists (id, name, state, z) values "
                                       "(1, 'Камазы парка', '{}', 1)"),
                        QStringLiteral("update device set f_favorite = 1 where id_dev in "
                                       "(select id_dev from device order by id_dev limit 2)"),
                        QStringLiteral("update notices set f_closed = 1 where local_id = "
                                       "(select min(local_id) from notices)"),
                        QStringLiteral("update notices set acked_id_update = id_update where local_id = "
                                       "(select max(local_id) from notices)")}));
    QCOMPARE(cacheValue(QStringLiteral("select count(*) from device where f_favorite = 1")), QStringLiteral("2"));
    QCOMPARE(cacheValue(QStringLiteral("select count(*) from notices where f_closed = 1 or acked_id_update = "
                                       "id_update")),
             QStringLiteral("2"));
    if (damage == QLatin1String("index")) {
        const qint64 page = cacheValue(QStringLiteral("select rootpage from sqlite_master where name = "
                                                      "'notices_id'"))
                                .toLongLong();
        const qint64 pageSize = cacheValue(QStringLiteral("PRAGMA page_size")).toLongLong();
        QVERIFY(page > 1 && pageSize > 0);
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek((page - 1) * pageSize));
        QCOMPARE(file.write(QByteArray(int(pageSize), '\xff')), pageSize);
    } else {
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(QByteArray(100, '\x5a')), qint64(100));
    }
    const auto hash = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    };
    const QByteArray operators = hash(cacheFile());

    QVERIFY(CutShortStart::run(cacheFile(), AppInfo::programFile(QStringLiteral("data/mon.db2.ref")),
                               QStringLiteral("kept")));
    if (release == QLatin1String("previous"))
        QVERIFY(QFile::remove(cacheFile() + QStringLiteral(".untold")));
    const QStringList kept = replacedCacheFiles();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(QFile::exists(cacheFile()), false);

    window = startLoggedIn();
    QVERIFY(window);
    // The rows of a file whose index alone is damaged still read: they are
    // lost for sure.
    const QString lost = damage == QLatin1String("index")
                             ? QStringLiteral("Сохранённые списки, избранное и подтверждения уведомлений сброшены.")
                             : QStringLiteral("Сохранённые списки, избранное и подтверждения уведомлений,\n"
                                              "если они были, сброшены.");
    QCOMPARE(replacedCacheHints(),
             QStringList{QStringLiteral("Локальная БД заменена новой: прежний файл повреждён.\n%1\n"
                                        "Прежний файл сохранён как %2\nв папке %3")
                             .arg(lost, kept.first(),
                                  QDir::toNativeSeparators(AppFixture::dataFolder() + QStringLiteral("/data")))});
    QCOMPARE(savedLists(), QStringList());
    QCOMPARE(replacedCacheFiles(), kept);
    QCOMPARE(hash(AppFixture::dataFolder() + QStringLiteral("/data/") + kept.first()), operators);
    closeWindow();
    if (QTest::currentTestFailed())
        return;

    nextStartIsQuiet(kept);
}

int main(int argc, char *argv[])
{
    const int child = CutShortStart::runChild(argc, argv);
    if (child >= 0)
        return child;
    return runWindowTest<TestMainWindowCache>(argc, argv);
}

#include "tst_mainwindowcache.moc"
