#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include "demoserver.h"
#include "appsettings/appsettings.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/sharednames.h"
#include "general/sqlquery.h"
#include "poolgate.h"
#include "session/session.h"
#include "websocketclient/mywebsocketclient.h"

// The session against the demo server in-process: the login value its
// signals carry, the clock check, the "CleanData" clean-up, the cache
// opening (and a replaced cache told once) and the reset around a new login
// or a lost connection.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void grantedLoginIsCarriedOnceParsed();
    void clockCheck_data();
    void clockCheck();
    void cleanDataEmptiesTheFoldersBeforeTheCache();
    void refusedLoginKeepsTheAccount();
    void loginDuringAResetIsTakenAfterIt();
    void lostConnectionAsksForOneReset();
    void replacedCacheIsToldAfterTheLoginThatOpensIt();

private:
    // A session on a settings file that logs in as user at the demo server.
    void startSession(const QString &user, const QString &password, bool cleanData = false);
    static LoginResult loginOf(const QSignalSpy &spy, int index = 0);

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<CommonData> m_common;
    std::unique_ptr<Session> m_session;
};

void TestSession::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillmar"));
    // The runtime folder holds the reference database the cache is prepared from.
    AppInfo::setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
}

void TestSession::init()
{
    QDir(SharedNames::dataFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(SharedNames::dataFolder()));
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(m_server->listen(0));
    SqlQuery::resetWindowThreadLoad();
}

void TestSession::cleanup()
{
    if (m_session) {
        m_session->silence();
        m_session->closeCache();
    }
    m_session.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_common.reset();
    m_settings.reset();
    m_server.reset();
}

void TestSession::startSession(const QString &user, const QString &password, bool cleanData)
{
    m_settings = AppSettings::open();
    m_settings->setValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1:%1|unsecure").arg(m_server->port()));
    m_settings->setValue(QStringLiteral("user"), user);
    m_settings->setValue(QStringLiteral("pass"), password);
    m_settings->setValue(QStringLiteral("database"), QStringLiteral("s0"));
    m_settings->setValue(QStringLiteral("CleanData"), cleanData);
    m_common = std::make_unique<CommonData>();
    m_session = std::make_unique<Session>(m_settings.get(), m_common.get());
    m_session->createConnection(QString());
    m_session->client()->setReconnectTimeout(100);
    // As the window's owner does: what resetRequested asks is done at once.
    connect(m_session.get(), &Session::resetRequested, m_session.get(), &Session::finishReset);
}

LoginResult TestSession::loginOf(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<LoginResult>();
}

void TestSession::grantedLoginIsCarriedOnceParsed()
{
    m_server->setUrl(QStringLiteral("maps"), QStringLiteral("http://127.0.0.1:1/карта.html"));
    startSession(QStringLiteral("operator"), QStringLiteral("operator"));
    QSignalSpy finished(m_session.get(), &Session::loginFinished);
    QSignalSpy opened(m_session.get(), &Session::cacheOpened);
    QCOMPARE(m_session->openStoredLogin(), true);
    QVERIFY(opened.wait(5000));
    QCOMPARE(finished.count(), 1);

    const LoginResult login = loginOf(finished);
    QCOMPARE(login.granted, true);
    QCOMPARE(login.account.login, QStringLiteral("operator"));
    QCOMPARE(login.account.database, QStringLiteral("S0"));
    QCOMPARE(login.account.idUser, 2);
    QCOMPARE(login.account.idOrg, 1);
    QCOMPARE(login.account.idGroup, 1);
    QCOMPARE(login.account.isAdmin, true);
    QCOMPARE(login.reply.isAdmin, true);
    QCOMPARE(login.reply.urls.value(QStringLiteral("maps")), QStringLiteral("http://127.0.0.1:1/карта.html"));
    QCOMPARE(login.error, QString());
    QCOMPARE(login.demo, false);
    QCOMPARE(login.clockDiffers, false);

    // The cache signal carries the same login; the account record and the
    // shared state say the same.
    QCOMPARE(loginOf(opened).account.idUser, 2);
    QCOMPARE(m_session->account()->idUser, 2);
    QCOMPARE(m_session->account()->database, QStringLiteral("S0"));
    QCOMPARE(m_common->url(QStringLiteral("maps")), QStringLiteral("http://127.0.0.1:1/карта.html"));
    QCOMPARE(m_common->demoMode, false);
    QCOMPARE(m_settings->value(QStringLiteral("clientKey")).toString().isEmpty(), false);
    const QSqlDatabase cache = QSqlDatabase::database(SharedNames::MainDatabase, false);
    QCOMPARE(cache.isOpen(), true);
    QCOMPARE(QFileInfo(cache.databaseName()).fileName(), QStringLiteral("mon_s0_2.db2"));

    // The account's row is in place when the cache opens, written by the
    // preparation's thread: the window thread writes nothing to the cache.
    QSqlQuery row(cache);
    QVERIFY(row.exec(QStringLiteral("select login, id_org, id_group from logins where id_user = 2")));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral("operator"));
    QCOMPARE(row.value(1).toInt(), 1);
    QCOMPARE(row.value(2).toInt(), 1);
    QCOMPARE(SqlQuery::windowThreadLoad(SharedNames::MainDatabase).writes, 0);
}

void TestSession::clockCheck_data()
{
    QTest::addColumn<int>("serverAhead");
    QTest::addColumn<bool>("differs");
    QTest::newRow("in-step") << 0 << false;
    QTest::newRow("server-150s-ahead") << 150 << true;
    QTest::newRow("server-150s-behind") << -150 << false;
    QTest::newRow("server-200s-behind") << -200 << true;
}

void TestSession::clockCheck()
{
    QFETCH(int, serverAhead);
    QFETCH(bool, differs);
    m_server->setClockOffset(serverAhead);
    startSession(QStringLiteral("operator"), QStringLiteral("operator"));
    QSignalSpy finished(m_session.get(), &Session::loginFinished);
    QSignalSpy opened(m_session.get(), &Session::cacheOpened);
    m_session->openStoredLogin();
    QVERIFY(finished.wait(5000));
    QCOMPARE(loginOf(finished).clockDiffers, differs);
    QVERIFY(qAbs(loginOf(finished).reply.serverTime - QDateTime::currentSecsSinceEpoch() - serverAhead) < 10);
    // The warning does not stop the login.
    QVERIFY(opened.count() == 1 || opened.wait(5000));
}

void TestSession::cleanDataEmptiesTheFoldersBeforeTheCache()
{
    const QStringList folders = {QStringLiteral("content"), QStringLiteral("data"), QStringLiteral("images"),
                                 QStringLiteral("tmp"), QStringLiteral("downloads")};
    const QString root = SharedNames::dataFolder();
    for (const QString &folder : folders) {
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + folder + QStringLiteral("/inner")));
        QFile marker(root + QLatin1Char('/') + folder + QStringLiteral("/inner/old.txt"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    startSession(QStringLiteral("operator"), QStringLiteral("operator"), true);
    QStringList leftAtLogin;
    QObject firstLogin;
    connect(m_session.get(), &Session::loginFinished, &firstLogin, [&] {
        for (const QString &folder : folders)
            if (QFileInfo::exists(root + QLatin1Char('/') + folder + QStringLiteral("/inner")))
                leftAtLogin.append(folder);
    });
    QSignalSpy opened(m_session.get(), &Session::cacheOpened);
    m_session->openStoredLogin();
    QVERIFY(opened.wait(5000));
    QCOMPARE(leftAtLogin, QStringList());
    QCOMPARE(m_settings->value(QStringLiteral("CleanData")).toBool(), false);
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/data/mon_s0_2.db2")));

    // Asked once, done once: the next login leaves the folders alone.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/images/inner")));
    m_session->client()->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    QVERIFY(opened.wait(5000));
    QCOMPARE(QFileInfo::exists(root + QStringLiteral("/images/inner")), true);
}

void TestSession::refusedLoginKeepsTheAccount()
{
    startSession(QStringLiteral("operator"), QStringLiteral("wrong"));
    QSignalSpy finished(m_session.get(), &Session::loginFinished);
    QSignalSpy opened(m_session.get(), &Session::cacheOpened);
    m_session->openStoredLogin();
    QVERIFY(finished.wait(5000));
    const LoginResult login = loginOf(finished);
    QCOMPARE(login.granted, false);
    QCOMPARE(login.error, QStringLiteral("Неверный логин или пароль"));
    QCOMPARE(login.account.idUser, -1);
    QCOMPARE(login.account.login, QStringLiteral("operator"));
    QCOMPARE(m_session->account()->idUser, -1);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(QSqlDatabase::contains(SharedNames::MainDatabase), false);
}

void TestSession::loginDuringAResetIsTakenAfterIt()
{
    startSession(QStringLiteral("operator"), QStringLiteral("operator"));
    QSignalSpy opened(m_session.get(), &Session::cacheOpened);
    m_session->openStoredLogin();
    QVERIFY(opened.wait(5000));

    // The owner's reset takes its time: the login result waits for it.
    disconnect(m_session.get(), &Session::resetRequested, m_session.get(), &Session::finishReset);
    QSignalSpy resets(m_session.get(), &Session::resetRequested);
    QSignalSpy finished(m_session.get(), &Session::loginFinished);
    QSignalSpy loggedIn(m_server.get(), &DemoServer::loggedIn);
    m_session->client()->getAuth(QStringLiteral("tovik"), QStringLiteral("tovik"), QStringLiteral("s0"));
    QCOMPARE(resets.count(), 1);
    QCOMPARE(m_session->isResetting(), true);
    QVERIFY(loggedIn.wait(3000));
    QTRY_COMPARE_WITH_TIMEOUT(m_session->client()->isAuth(), true, 2000);
    QCOMPARE(finished.count(), 0);

    m_session->finishReset();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(loginOf(finished).demo, true);
    QCOMPARE(loginOf(finished).account.idUser, 1);
    QVERIFY(opened.wait(5000));
    QCOMPARE(m_common->demoMode, true);
}

void TestSession::lostConnectionAsksForOneReset()
{
    startSession(QStringLiteral("operator"), QStringLiteral("operator"));
    QSignalSpy opened(m_session.get(), &Session::cacheOpened);
    m_session->openStoredLogin();
    QVERIFY(opened.wait(5000));

    QSignalSpy resets(m_session.get(), &Session::resetRequested);
    QSignalSpy lost(m_session.get(), &Session::connectionLost);
    QSignalSpy restored(m_session.get(), &Session::connectionRestored);
    m_server->dropConnections();
    QVERIFY(lost.wait(3000));
    // A further failure while the connection is down changes nothing.
    emit m_session->client()->netError();
    QCOMPARE(lost.count(), 1);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(QSqlDatabase::contains(SharedNames::MainDatabase), false);

    // The connection comes back and logs in again by itself; the cache opens anew.
    QVERIFY(restored.count() == 1 || restored.wait(3000));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, 5000);
    QCOMPARE(restored.count(), 1);
    QCOMPARE(QSqlDatabase::database(SharedNames::MainDatabase, false).isOpen(), true);
}

// The login whose preparation replaced the cache was lost before the cache
// opened: the next login that opens it tells of the replacement, once.
void TestSession::replacedCacheIsToldAfterTheLoginThatOpensIt()
{
    // A cache left by a later release, with a list the operator saved.
    const QString cache = SharedNames::dataFolder() + QStringLiteral("/data/mon_s0_2.db2");
    QVERIFY(QDir().mkpath(SharedNames::dataFolder() + QStringLiteral("/data")));
    QVERIFY(QFile::copy(AppInfo::programFile(QStringLiteral("data/mon.db2.ref")), cache));
    QVERIFY(QFile(cache).setPermissions(QFile(cache).permissions() | QFileDevice::WriteOwner));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later-release"));
        db.setDatabaseName(cache);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("insert into dev_lists (id, name, z) values (1, 'Камазы парка', 1)")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 99")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("later-release"));

    // The preparation waits on the pool until the connection has been lost.
    PoolGate gate;

    startSession(QStringLiteral("operator"), QStringLiteral("operator"));
    QStringList told;
    connect(m_session.get(), &Session::cacheOpened, this, [&told] { told << QStringLiteral("opened"); });
    ReplacedDatabase replaced;
    connect(m_session.get(), &Session::cacheReplaced, this, [&](const ReplacedDatabase &file) {
        told << QStringLiteral("replaced");
        replaced = file;
    });
    QSignalSpy finished(m_session.get(), &Session::loginFinished);
    QSignalSpy lost(m_session.get(), &Session::connectionLost);
    m_session->openStoredLogin();
    QVERIFY(finished.wait(5000));
    m_server->dropConnections();
    QVERIFY(lost.wait(3000));
    gate.open();

    // Whether the lost login's cache opened before the next login or the
    // next login's request overtook it, one login goes on, and is told.
    QTRY_COMPARE_WITH_TIMEOUT(told, (QStringList{QStringLiteral("opened"), QStringLiteral("replaced")}), 10000);
    QCOMPARE(replaced.reason, QStringLiteral("newer-version"));
    QCOMPARE(QFileInfo(replaced.keptPath).dir().absolutePath(), QFileInfo(cache).dir().absolutePath());
    QVERIFY2(QFileInfo(replaced.keptPath).fileName().startsWith(QStringLiteral("mon_s0_2.db2.replaced-")),
             qPrintable(replaced.keptPath));
    QVERIFY(QFileInfo::exists(replaced.keptPath));

    // A further login finds the cache sound: nothing more is told.
    m_session->client()->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 3, 10000);
    QCOMPARE(told.last(), QStringLiteral("opened"));
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
