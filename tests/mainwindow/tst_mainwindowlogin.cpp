/*
 * Drives a real MainWindow against a demo server in the same process and checks what the login
 * brings about: signals, window title, hints, settings, the MAINDB connection and the packets the
 * server receives. A test takes the server that init() started, shapes its answers where needed,
 * and then calls startWindow(), which writes the settings and waits for the client. Whatever is to
 * shape the first login must be in place before that call, because the login goes out without
 * further help. The tests then wait on signal spies, and cleanup() deletes the window before the
 * server. The free functions at the top serve the tests that read the log or rewrite the login
 * reply.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QPointer>
#include <QScopeGuard>
#include <QMutex>
#include <QStatusBar>
#include <QTimeZone>
#include <QToolButton>
#include <QWebSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

#include "appfixture.h"
#include "auth.pb.h"
#include "demosession.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "dialogauth/dialogauth.h"
#include "general/commondata.h"
#include "general/sqlquery.h"
#include "general/useraccount.h"
#include "general/utils.h"
#include "poolgate.h"
#include "infographic/infographicwidget.h"
#include "updater/updateflow.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "widgets/waitingspinnerwidget.h"
#include "mainwindow/mainwindow.h"
#include "updater/updatecheck.h"
#include "monitoringwidget/monitoringwidget.h"
#include "packet.pb.h"
#include "websocketclient/websocketclient.h"
#include "wireschema.h"
#include "quiet.h"

namespace {
// Log lines in the order they came. The teardown test clears the list before it installs
// collectMessages() and later searches it for the order of the steps.
QStringList messages;

// A check whose work does nothing, so its outcome is the signal that the test emits on it and no
// real update source is asked.
class FakeUpdateCheck : public UpdateCheck
{
public:
    using UpdateCheck::UpdateCheck;
    void doWork() override {}
};

void collectMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    // The line is kept and not passed on to the earlier handler, so while this handler is
    // installed the log is missing from the test output. That is why the teardown test prints the
    // whole list when a step is missing.
    messages.append(text);
}

// How many times a line starting so was logged, from any thread.
QMutex countedMutex;
// The keys are the beginnings to look for and must be entered with 0 before countMessages() is
// installed: the handler raises counts that exist and adds no keys of its own.
QHash<QString, int> counted;
// The handler that was installed before countMessages(); it gets the lines passed on and is put
// back at the end. With null here the lines are counted and go no further.
QtMessageHandler countingPrevious = nullptr;

void countMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        // The inner braces release the lock before the line is passed on, so that other threads
        // which log or ask countOf() do not wait for the previous handler's output.
        QMutexLocker lock(&countedMutex);
        // One line can raise several counts, since it is held against all keys. With the key
        // "Prepare db result" at 0, a line that begins with these words brings it to 1, whatever
        // follows them; the same words further inside a line do not count.
        for (auto it = counted.begin(); it != counted.end(); ++it) {
            if (text.startsWith(it.key()))
                ++it.value();
        }
    }
    if (countingPrevious)
        countingPrevious(type, context, text);
}

int countOf(const QString &start)
{
    QMutexLocker lock(&countedMutex);
    // A beginning that was not entered in counted reads as 0, the same as one that was entered and
    // not seen yet.
    return counted.value(start);
}

// A login handler that lets a test shape the login reply's data.
void replaceLogin(DemoServer &server, const std::function<void(QJsonObject &)> &adjust)
{
    // Must be called before startWindow(), or the first login may be answered by the handler
    // registered earlier. The handler keeps its own copy of adjust and runs it for each granted
    // login, not for refused ones.
    server.registerHandler(PTGetAuth, [&server, adjust](DemoSession &session, const PBPacket &request) {
        PBGetAuth login;
        login.ParseFromString(request.data());
        // The user is looked up by the digest in the request, so an unknown name and a wrong
        // password both end in the null case below.
        const DemoUser *user = server.account().userByDigest(QByteArray::fromStdString(login.hash()));
        PBPacket reply;
        reply.set_uid(request.uid());
        reply.set_type(PTAuth);
        PBAuth auth;
        if (!user) {
            // A refusal is an ordinary PTAuth reply with the user id -1 and an error text. The
            // tags in that text let refusedLoginShowsHintAndServerText() tell whether the box
            // shows markup as plain characters.
            auth.set_iduser(-1);
            reply.set_data(auth.SerializeAsString());
            reply.set_errorstring("<b>Доступ</b> запрещён");
            session.sendPacket(reply);
            return;
        }
        // The session takes the user before the reply leaves, so requests that the client sends on
        // receiving it meet a session that already has its user.
        session.setUser(*user);
        auth.set_iduser(user->idUser);
        auth.set_idgroup(user->idGroup);
        auth.set_idorg(user->idOrg);
        auth.set_clientkey("key-1");
        QJsonObject data{{QStringLiteral("isAdmin"), user->isAdmin}};
        // Runs after isAdmin has been entered, so adjust can change or remove that value as well
        // as add others. An adjust that does nothing leaves a plain granted login.
        adjust(data);
        // The reply is nested: the JSON text becomes a field of PBAuth, and the serialized PBAuth
        // becomes the data of the packet.
        auth.set_data(QJsonDocument(data).toJson(QJsonDocument::Compact).toStdString());
        reply.set_data(auth.SerializeAsString());
        session.sendPacket(reply);
    }, DemoServer::Access::Public);
}
}

// The life of a login: connect, log in, prepare and open the local database,
// start, lose the connection, start again, refuse, shut down.
class TestMainWindowLogin : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once and init() and cleanup() around each test, for each row of
    // a _data() function too, so two rows of one test share neither server nor window.
    void initTestCase();
    void init();
    void cleanup();
    void loginPreparesTheDatabaseAndStarts();
    void secondLoginUpdatesTheLoginsRow();
    void loginResultDuringAResetIsHandledAfterIt();
    void typedDatabaseNameStaysInsideTheDataFolder();
    void clockCheck_data();
    void clockCheck();
    void lostConnectionResetsAndStartsAgainOnce_data();
    void lostConnectionResetsAndStartsAgainOnce();
    void connectionLostWhileTheDatabaseIsPreparedStartsNothing();
    void refusedLoginShowsHintAndServerText();
    void refusedLoginLeavesNoBusySign_data();
    void refusedLoginLeavesNoBusySign();
    void trafficAndErrorToast();
    void closingWhileConnectedTearsDownInOrder();
    void demonstrationLoginSetsDemoMode();
    void demonstrationInfographicPressesItsButton();
    void closingSoonAfterADemonstrationLoginIsSafe();
    void automaticServerChoiceIsRemembered();
    void cleanDataRemovesTheCachedFolders();
    void titleNamesTheCustomTimeZone_data();
    void titleNamesTheCustomTimeZone();
    void guardModeRepeatsOneErrorSound();
    void serverUpdateOfferStartsACheck();

private:
    MainWindow *startWindow(const QVariantMap &settings);
    // Deletes the window; once its last connection to the cache has closed.
    void closeWindow();
    // One entry for each hint in the layout at the moment of the call, with equal texts kept, so
    // that count() can show that a hint was not put up twice.
    QStringList hintTexts() const;
    // The busy signs turning over the object list.
    int objectListSpinners() const;

    std::unique_ptr<AppFixture> m_app;
    // Owned by hand and not by a parent: a test may leave early at a failed check, and cleanup()
    // then still deletes the window and sets this back to null.
    MainWindow *m_window = nullptr;
};

void TestMainWindowLogin::initTestCase()
{
    // These are static settings, so they are made once here, before the first window is built, and
    // hold for the windows of all tests.
    MainWindow::setInitDelayForTest(0);
    // The runtime folder holds the reference database the window prepares from.
    QVERIFY(AppFixture::useRuntimeFolder());
    HintLabel::setDurationsForTest(10, 10);
}

void TestMainWindowLogin::init()
{
    // The cache of the previous test goes first, so that a database file found later was made by
    // this test's login. The server must be listening before a window is built, because the
    // settings handed to the window contain its port.
    AppFixture::clearDataFolder();
    m_app.reset(new AppFixture);
    QVERIFY(m_app->startServer());
}

void TestMainWindowLogin::cleanup()
{
    // The window goes while the server still exists, so its client closes against a live peer.
    // After a test that failed before building a window the pointer is null and the delete does
    // nothing.
    delete m_window;
    m_window = nullptr;
    // Objects given to deleteLater() wait for an event loop that does not run at this point;
    // sending the events by hand deletes them before the fixture goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

MainWindow *TestMainWindowLogin::startWindow(const QVariantMap &settings)
{
    // The settings must be written before the window is constructed, since it is given nothing
    // else to tell it the server and the login.
    AppFixture::writeSettings(settings);
    m_window = new MainWindow;
    // On a timeout the macro executes a bare return, which a function returning a pointer cannot
    // contain; the lambda returns void and so gives it a place. The client does not exist right
    // after construction, hence the wait, which also runs the event loop.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_window->client() != nullptr, 2000); }();
    // A short pause before reconnecting keeps the tests that lose the connection quick.
    // connectionLostWhileTheDatabaseIsPreparedStartsNothing() sets a long one over it for the
    // opposite purpose.
    m_window->client()->setReconnectTimeout(200);
    return m_window;
}

void TestMainWindowLogin::closeWindow()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::connectionNames(), QStringList(), 5000);
}

QStringList TestMainWindowLogin::hintTexts() const
{
    QStringList texts;
    for (HintLabel *hint : m_window->hintLayout()->hints())
        texts.append(hint->text());
    return texts;
}

int TestMainWindowLogin::objectListSpinners() const
{
    QWidget *view = m_window->monitoringWidget()->devicesTab()->widget()->findChild<QWidget *>(
        QStringLiteral("deviceListView"));
    // Without the view the result is -1, so a comparison with 0 fails instead of taking a missing
    // list for an idle one.
    return view ? view->findChildren<WaitingSpinnerWidget *>().size() : -1;
}

void TestMainWindowLogin::loginPreparesTheDatabaseAndStarts()
{
    // Both server spies are made before the window, since startWindow() runs the event loop and
    // the first packets may arrive before it returns.
    QSignalSpy received(&m_app->server, &DemoServer::packetReceived);
    QSignalSpy loggedIn(&m_app->server, &DemoServer::loggedIn);
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    // The stored login goes out as soon as init has run.
    QVERIFY(loggedIn.count() == 1 || loggedIn.wait(5000));
    // QSignalSpy::wait() waits for a further emission and does not see one already recorded. The
    // count is therefore asked first: the login may have been completed during the wait above.
    QVERIFY(authSuccess.count() == 1 || authSuccess.wait(3000));

    // The file name is made from the database in lower case and the user id: "S0" and user 2 give
    // mon_s0_2.db2.
    const QString file = AppFixture::dataFolder() + QStringLiteral("/data/mon_s0_2.db2");
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    // With false the connection is not opened by asking for it, so isOpen() reports what the
    // window did. The later tests look up MAINDB in the same way.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"), false);
    QCOMPARE(db.isOpen(), true);
    // Canonical paths make the comparison independent of links and relative parts. They are empty
    // for a missing file, which is why the file's existence is checked first.
    QCOMPARE(QFileInfo(db.databaseName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    QSqlQuery row(db);
    QVERIFY(row.exec(QStringLiteral("select id_user, login, id_org, id_group from logins")));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toInt(), 2);
    QCOMPARE(row.value(1).toString(), QStringLiteral("operator"));
    QCOMPARE(row.value(2).toInt(), 1);
    QCOMPARE(row.value(3).toInt(), 1);
    // The login leaves exactly one row in a newly prepared database.
    QCOMPARE(row.next(), false);

    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmar 2.4.0 / operator"));
    QCOMPARE(window->monitoringWidget()->isEnabled(), true);
    QCOMPARE(window->monitoringWidget()->isStarted(), true);
    QCOMPARE(window->account()->idUser, 2);
    QCOMPARE(window->account()->isAdmin, true);
    QCOMPARE(window->account()->database, QStringLiteral("S0"));
    QCOMPARE(window->commonData()->demoMode, false);
    QCOMPARE(window->commonData()->url(QStringLiteral("maps")), m_app->server.urls().value(QStringLiteral("maps")));
    QVERIFY(hintTexts().contains(QStringLiteral("Авторизация пользователя [operator] на сервере [S0] успешна")));
    QCOMPARE(window->settings()->value(QStringLiteral("clientKey")).toString().isEmpty(), false);
    QCOMPARE(window->settings()->value(QStringLiteral("Server")).toString(),
             QStringLiteral("127.0.0.1:%1|unsecure").arg(m_app->server.port()));

    // The login first; then the icon catalogue and the object list of the
    // devices tab, which subscribes to states once its first tree is built.
    const auto types = [&received] {
        // The list is built anew at each call, so the polling check below sees packets that arrive
        // while it waits.
        QList<int> list;
        for (const QList<QVariant> &packet : received)
            list.append(packet.at(0).toInt());
        return list;
    };
    // The request for state tags is the one waited for; once it is there, the other requests of
    // the start are looked up without any further wait.
    QTRY_VERIFY_WITH_TIMEOUT(types().contains(PTGetDevStatesTags), 5000);
    QCOMPARE(types().first(), int(PTGetAuth));
    for (const int type : {PTGetDevIcons, PTGetMonitoringConfig, PTGetDevGroups, PTGetDeviceList, PTGetDevStates})
        QVERIFY2(types().contains(type), qPrintable(QString::number(type)));
}

void TestMainWindowLogin::secondLoginUpdatesTheLoginsRow()
{
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    {
        // The braces end the query before the next login, whose reset closes this connection; a
        // query still alive would keep hold of it.
        QSqlQuery change(QSqlDatabase::database(QStringLiteral("MAINDB"), false));
        QVERIFY(change.exec(QStringLiteral("update logins set login = 'first', id_org = 77, id_group = 78")));
    }
    // Logs in again over the connection that is already logged in, as the same user 2. The checks
    // below find the changed row again: the organisation and group are back from 77 and 78 to 1
    // and 1, while the login text stays "first", so an existing row is updated in part and not
    // written anew.
    window->client()->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    QVERIFY(authSuccess.wait(3000));
    QSqlQuery row(QSqlDatabase::database(QStringLiteral("MAINDB"), false));
    QVERIFY(row.exec(QStringLiteral("select login, id_org, id_group from logins where id_user = 2")));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral("first"));
    QCOMPARE(row.value(1).toInt(), 1);
    QCOMPARE(row.value(2).toInt(), 1);
}

void TestMainWindowLogin::loginResultDuringAResetIsHandledAfterIt()
{
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));

    // Components whose reset ends later: hold the dock's end of the reset back.
    QVERIFY(disconnect(window->monitoringWidget(), &MonitoringWidget::reseted, nullptr, nullptr));
    // With the dock's signal cut off, the window is not told that the reset is over. The second
    // login then reaches the state under test: granted by the server while the reset is still
    // open.
    QSignalSpy loggedIn(&m_app->server, &DemoServer::loggedIn);
    window->client()->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    QVERIFY(loggedIn.wait(2000));
    // A wait that must run out: within it the client is logged in, yet the window announces
    // nothing and the dock stays stopped.
    QCOMPARE(authSuccess.wait(300), false);
    QCOMPARE(window->client()->isAuth(), true);
    QCOMPARE(window->monitoringWidget()->isStarted(), false);

    // The reset ends: the login result that waited is handled now.
    QVERIFY(QMetaObject::invokeMethod(window, "onReset"));
    QVERIFY(authSuccess.wait(3000));
    // One emission for the first login and one for the login that waited; a third would mean that
    // the kept result was handled twice.
    QCOMPARE(authSuccess.count(), 2);
    QCOMPARE(QSqlDatabase::database(QStringLiteral("MAINDB"), false).isOpen(), true);
    QCOMPARE(window->monitoringWidget()->isStarted(), true);
}

void TestMainWindowLogin::typedDatabaseNameStaysInsideTheDataFolder()
{
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    // What the operator typed after "@" reaches the server and comes back as
    // the account's database; the demo server accepts any database name.
    window->client()->getAuth(QStringLiteral("operator@../../evil"), QStringLiteral("operator"), QString());
    QVERIFY(authSuccess.wait(3000));
    // The account keeps the name as the server returned it, in upper case and with its dots and
    // slashes; the cleaning concerns the file name alone.
    QCOMPARE(window->account()->database, QStringLiteral("../../EVIL"));
    // Each of the six characters of "../../" becomes an underscore, and one more stands after
    // "mon", which makes seven before "evil". The user id 2 follows as for an ordinary name.
    const QString expected = AppFixture::dataFolder() + QStringLiteral("/data/mon_______evil_2.db2");
    QCOMPARE(QFileInfo(QSqlDatabase::database(QStringLiteral("MAINDB"), false).databaseName()).absoluteFilePath(),
             QFileInfo(expected).absoluteFilePath());
    QCOMPARE(QFileInfo::exists(AppFixture::dataFolder() + QStringLiteral("/../evil_2.db2")), false);
}

void TestMainWindowLogin::clockCheck_data()
{
    // A QVariant and not an int, so that the last row can stand for a reply without any server
    // time, which 0 could not express.
    QTest::addColumn<QVariant>("serverAhead");
    QTest::addColumn<bool>("warned");
    // The tolerance is not the same in both directions: 150 seconds ahead bring the warning, 150
    // behind do not, and 200 behind do. The rows pin both sides, so a change to one common limit
    // would show here.
    QTest::newRow("server-150s-ahead") << QVariant(150) << true;
    QTest::newRow("server-150s-behind") << QVariant(-150) << false;
    QTest::newRow("server-200s-behind") << QVariant(-200) << true;
    QTest::newRow("no-server-time") << QVariant() << false;
}

void TestMainWindowLogin::clockCheck()
{
    QFETCH(QVariant, serverAhead);
    QFETCH(bool, warned);
    // The offset is captured by value because the handler stays registered in the server after
    // this function has returned. The time itself is taken when the login arrives, so a slow start
    // of the window does not shift the difference.
    replaceLogin(m_app->server, [serverAhead](QJsonObject &data) {
        if (serverAhead.isValid())
            data.insert(QStringLiteral("serverTime"), QDateTime::currentSecsSinceEpoch() + serverAhead.toInt());
    });
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    // Looked up without polling: a warning must be on screen by the time authSuccess has been
    // received, and in the rows without one the list must be empty then.
    const QList<QMessageBox *> found = AppFixture::visibleBoxes(m_window, QStringLiteral("Предупреждение"));
    QCOMPARE(found.size(), warned ? 1 : 0);
    if (warned)
        QCOMPARE(found.first()->text(), QStringLiteral("Системное время установлено неверно, проверьте настройки "
                                                       "часового пояса и времени вашего компьютера."));
}

void TestMainWindowLogin::lostConnectionResetsAndStartsAgainOnce_data()
{
    QTest::addColumn<bool>("socketError");
    QTest::newRow("dropped-with-socket-error") << true;
    QTest::newRow("closed-cleanly-by-the-server") << false;
}

void TestMainWindowLogin::lostConnectionResetsAndStartsAgainOnce()
{
    QFETCH(bool, socketError);
    // The counters belong to the process and not to a window, so what earlier tests left in them
    // is cleared before this window begins to write.
    SqlQuery::resetWindowThreadLoad();
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    auto *status = window->statusBar()->findChild<QLabel *>(QStringLiteral("statusLabel"));

    // Hold the next login back until the lost state has been looked at.
    m_app->server.setHolding(true);
    // Made before the connections are cut, so it records the sessions of the reconnect and not the
    // one that is about to end.
    QSignalSpy reconnected(&m_app->server, &DemoServer::sessionOpened);
    if (socketError) {
        m_app->server.dropConnections();
    } else {
        // Closing the server's end of the web socket goes through the closing handshake, so the
        // client sees an orderly end, whereas dropConnections() in the other row gives it a socket
        // error. Both must lead to the same reset and one new start.
        for (DemoSession *session : m_app->server.sessions())
            session->findChild<QWebSocket *>()->close();
    }
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("<font color='red'><b>Связь отсутствует</b></font>"), 2000);
    QCOMPARE(hintTexts().count(QStringLiteral("Подключение к серверу...")), 1);
    // The components reset one a turn of the event loop; the cache closes after the last.
    QTRY_COMPARE_WITH_TIMEOUT(window->monitoringWidget()->isStarted(), false, 2000);
    // Not merely closed but removed: the name itself must be gone from the list of connections
    // before a new start can register it again.
    QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::contains(QStringLiteral("MAINDB")), false, 2000);

    // The client may be back before the cache has closed; its login, held
    // so far, is answered now.
    QTRY_VERIFY_WITH_TIMEOUT(reconnected.count() > 0, 10000);
    m_app->server.setHolding(false);
    // Two in total, the first login and the one after the reconnect. The wait further down makes
    // sure that the number does not grow.
    QTRY_COMPARE_WITH_TIMEOUT(authSuccess.count(), 2, 10000);
    QCOMPARE(window->monitoringWidget()->isStarted(), true);
    QTRY_COMPARE_WITH_TIMEOUT(hintTexts().contains(QStringLiteral("Подключение к серверу...")), false, 1000);
    QVERIFY(hintTexts().contains(QStringLiteral("Подключение к серверу установлено")));
    // No second start follows later.
    QCOMPARE(authSuccess.wait(300), false);
    // Two logins, their starts and the reset between them wrote the cache
    // from workers only: the window thread never waits for the cache's writers.
    QCOMPARE(SqlQuery::windowThreadLoad(QStringLiteral("MAINDB")).writes, 0);
    QCOMPARE(SqlQuery::windowThreadLoad(QStringLiteral("MAINDB")).waits, 0);
}

void TestMainWindowLogin::connectionLostWhileTheDatabaseIsPreparedStartsNothing()
{
    // Keep the preparation queued on the pool until the loss has been handled.
    PoolGate gate;

    MainWindow *window = startWindow(m_app->operatorSettings());
    // Replaces the short pause set by startWindow(), so that the client does not come back during
    // the test and a start by a second login cannot be mistaken for one by the lost login.
    window->client()->setReconnectTimeout(60000);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    // The title names the login just before the preparation is queued, once
    // the reset that the login itself asked for is over.
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Quillmar 2.4.0 / operator"), 3000);
    // Made only after the title has changed, when the login's own reset is over, so that its count
    // speaks of the lost connection alone.
    QSignalSpy reseted(window->monitoringWidget(), &MonitoringWidget::reseted);

    // The granted login turned the object list's busy sign.
    QCOMPARE(objectListSpinners(), 1);

    const QString prepared = QStringLiteral("Prepare db result");
    const QString resetDone = QStringLiteral("[Session] Reset completed");
    // Filled before the handler is installed, while nothing else reads the table, so no lock is
    // taken here.
    counted = {{prepared, 0}, {resetDone, 0}};
    countingPrevious = qInstallMessageHandler(countMessages);
    // The guard also runs when a check below fails and returns early; otherwise the counting
    // handler would stay in place for the following tests.
    const auto uninstall = qScopeGuard([] { qInstallMessageHandler(countingPrevious); });
    m_app->server.dropConnections();
    QVERIFY(reseted.count() == 1 || reseted.wait(2000));
    // The preparation may run only now, after the dock has reported its reset. Its result
    // therefore belongs to a login that is already lost, and the window has to drop it.
    gate.openAndWait();
    // The preparation's result has come and the reset has ended, in
    // whichever order they fell.
    QTRY_COMPARE_WITH_TIMEOUT(countOf(prepared), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(resetDone), 1, 10000);
    // The checks that follow expect that nothing happened, so events still on their way get time
    // to arrive first.
    Quiet::wait(Quiet::events);

    QCOMPARE(authSuccess.count(), 0);
    QCOMPARE(window->monitoringWidget()->isStarted(), false);
    QCOMPARE(QSqlDatabase::contains(QStringLiteral("MAINDB")), false);
    // Nothing loads until the connection is back.
    QCOMPARE(objectListSpinners(), 0);
}

void TestMainWindowLogin::refusedLoginShowsHintAndServerText()
{
    // The reply data needs no change here; the handler is wanted for its refusal text with markup,
    // which the server's usual refusal does not have.
    replaceLogin(m_app->server, [](QJsonObject &) {});
    // The demonstration login opens the dialog; the operator types a wrong password.
    MainWindow *window = startWindow(m_app->serverSettings());
    DialogAuth *dialog = nullptr;
    // The assignment is part of the polled condition, so the search is repeated on each try and
    // the pointer is set once the dialog exists. The other dialog tests use the same form.
    QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<DialogAuth *>()) != nullptr, 2000);
    QSignalSpy authFailed(window, &MainWindow::authFailed);
    QSignalSpy disconnected(window->client(), &WebSocketClient::disconnected);
    dialog->findChild<QLineEdit *>(QStringLiteral("editUser"))->setText(QStringLiteral("operator@s0"));
    dialog->findChild<QLineEdit *>(QStringLiteral("editPass"))->setText(QStringLiteral("wrong"));
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("btnOk"));
    button->click();
    // The click disables the button at once, before any answer, so the login cannot be sent twice.
    // The refusal must enable it again, which is checked below.
    QCOMPARE(button->isEnabled(), false);
    QVERIFY(authFailed.wait(3000));

    QVERIFY(hintTexts().contains(QStringLiteral("Ошибка авторизации пользователя")));
    // The server's reason is told once, in the box, not also as a toast.
    QCOMPARE(hintTexts().contains(QStringLiteral("<b>Доступ</b> запрещён")), false);
    const QList<QMessageBox *> found = AppFixture::visibleBoxes(m_window, QStringLiteral("Ошибка авторизации"));
    QCOMPARE(found.size(), 1);
    // Plain text is what makes the tags appear as characters; with automatic detection the box
    // would render the word in bold.
    QCOMPARE(found.first()->textFormat(), Qt::PlainText);
    QCOMPARE(found.first()->text(), QStringLiteral("<b>Доступ</b> запрещён"));
    QCOMPARE(button->isEnabled(), true);
    QCOMPARE(button->text(), QStringLiteral("OK"));
    QCOMPARE(window->account()->idUser, -1);
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmar 2.4.0"));
    // The refusal switches the connection off: that is no lost connection.
    QVERIFY(disconnected.count() > 0 || disconnected.wait(2000));
    QCOMPARE(hintTexts().contains(QStringLiteral("Подключение к серверу...")), false);
}

void TestMainWindowLogin::refusedLoginLeavesNoBusySign_data()
{
    // The value names the state the window is in when the refusal reaches it; the test takes a
    // different path to that state for each row.
    QTest::addColumn<QString>("before");
    QTest::newRow("refused-at-the-first-login") << "dialog";
    QTest::newRow("refused-after-the-tree-was-read") << "tree-read";
    QTest::newRow("refused-while-the-database-is-prepared") << "preparing";
}

// A refused login loads nothing: the object list shows no busy sign, whether
// the refusal follows the start's dialog, a tree already read or a granted
// login whose database was still being prepared.
void TestMainWindowLogin::refusedLoginLeavesNoBusySign()
{
    QFETCH(QString, before);
    // In the last row the preparation stays queued on the pool until the
    // refusal has been handled.
    std::optional<PoolGate> gate;

    if (before == QLatin1String("dialog")) {
        // The demonstration login opens the dialog; the operator types a wrong password.
        MainWindow *window = startWindow(m_app->serverSettings());
        DialogAuth *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<DialogAuth *>()) != nullptr, 2000);
        QSignalSpy authFailed(window, &MainWindow::authFailed);
        dialog->findChild<QLineEdit *>(QStringLiteral("editUser"))->setText(QStringLiteral("operator@s0"));
        dialog->findChild<QLineEdit *>(QStringLiteral("editPass"))->setText(QStringLiteral("wrong"));
        dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        QVERIFY(authFailed.wait(3000));
    } else {
        // The gate has to be in place before the window starts, or the preparation could already
        // be running when the refusal comes. In the other rows it stays empty.
        if (before == QLatin1String("preparing"))
            gate.emplace();
        MainWindow *window = startWindow(m_app->operatorSettings());
        if (gate) {
            // The title names the login just before the preparation is queued.
            QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Quillmar 2.4.0 / operator"), 3000);
            // One turning sign before the refusal makes the 0 afterwards meaningful: there was
            // something to take away.
            QCOMPARE(objectListSpinners(), 1);
        } else {
            QSignalSpy authSuccess(window, &MainWindow::authSuccess);
            QVERIFY(authSuccess.wait(3000));
            DevicesList *list = window->monitoringWidget()->devicesTab()->devicesList().data();
            // The end of the reload alone could also be seen before a tree was there, so an item
            // of the tree is asked for as well.
            QTRY_VERIFY_WITH_TIMEOUT(!list->isReloading() && list->model()->itemByTag(5), 10000);
            QCOMPARE(objectListSpinners(), 0);
        }
        // Made after the granted login, so that it waits for the refusal of the second request,
        // which goes out over the connection already in use.
        QSignalSpy authFailed(window, &MainWindow::authFailed);
        window->client()->getAuth(QStringLiteral("operator"), QStringLiteral("wrong"), QStringLiteral("s0"));
        QVERIFY(authFailed.wait(3000));
    }
    const QList<QMessageBox *> found = AppFixture::visibleBoxes(m_window, QStringLiteral("Ошибка авторизации"));
    QCOMPARE(found.size(), 1);
    // The server's own login handler answers in this test, hence a different text from the one
    // that replaceLogin() sends.
    QCOMPARE(found.first()->text(), QStringLiteral("Неверный логин или пароль"));
    // Checked with the box still open and again after it has been closed and events have settled,
    // because closing the box could set off a load of its own.
    QCOMPARE(objectListSpinners(), 0);
    found.first()->button(QMessageBox::Ok)->click();
    Quiet::wait();
    QCOMPARE(objectListSpinners(), 0);
    QCOMPARE(m_window->monitoringWidget()->isStarted(), false);
}

void TestMainWindowLogin::trafficAndErrorToast()
{
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    auto *status = window->statusBar()->findChild<QLabel *>(QStringLiteral("statusLabel"));

    const qint64 before = window->commonData()->traffic;
    // Counts as the connection reports them; a negative count is no traffic.
    emit window->client()->bytesDownloaded(1536);
    emit window->client()->onSocketBytesUploaded(512);
    emit window->client()->bytesDownloaded(-4096);
    // 1536 received and 512 sent make 2048, and -4096 adds nothing. The event loop does not run
    // between the reading of before and this line, so no real traffic can slip into the sum.
    QCOMPARE(window->commonData()->traffic, before + 2048);
    QCOMPARE(status->text(), QStringLiteral("Трафик: %1").arg(formatBytes(quint64(before + 2048))));

    m_app->server.setErrorReply(PTGetDeviceList, 3, QStringLiteral("Нет доступа к <списку>"));
    // The request is made by hand and its callback is empty: what matters is the error reply,
    // which has to become a toast without the caller doing anything about it.
    window->client()->requestWithoutPayload(PTGetDeviceList, window, [](const PBPacket &) {});
    // Shown as it came, as text; counted where the object list's own request got it too.
    const auto errorToast = [window]() -> HintLabel * {
        for (HintLabel *hint : window->hintLayout()->hints())
            if (hint->fullText() == QStringLiteral("Нет доступа к <списку>"))
                return hint;
        // Null until the toast is there, which lets the polling check below repeat the search. The
        // hint is looked up afresh each time and not kept in a pointer.
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(errorToast(), 2000);
    // Only the beginning is compared, because the shown text may carry a count after the message
    // when the error came more than once; fullText() above is compared whole.
    QVERIFY2(errorToast()->text().startsWith(QStringLiteral("Нет доступа к <списку>")), qPrintable(errorToast()->text()));
    for (HintLabel *hint : window->hintLayout()->hints())
        if (hint == errorToast()) {
            QCOMPARE(hint->kind(), 1);
            QCOMPARE(hint->showTime(), 7000);
        }
}

void TestMainWindowLogin::closingWhileConnectedTearsDownInOrder()
{
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    QSignalSpy sessionClosed(&m_app->server, &DemoServer::sessionClosed);
    QSignalSpy teardown(window, &MainWindow::teardownFinished);

    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    // The loop ends the way the program's main ends it: after the teardown,
    // not when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // Queued, so that the loop is left after the teardown has returned to it and not from inside
    // the signal. The exit code is read at that later moment.
    connect(window, &MainWindow::teardownFinished, qApp,
            [window] { QCoreApplication::exit(window->exitCode()); }, Qt::QueuedConnection);
    // The close is put off until exec() runs, because exit() has no effect on a loop that has not
    // started yet.
    QTimer::singleShot(0, window, &QWidget::close);
    const int exitCode = QCoreApplication::exec();
    // Put back before the first check, so that a failure is reported through the usual handler and
    // an early return does not leave collectMessages() installed.
    qInstallMessageHandler(previous);
    QApplication::setQuitOnLastWindowClosed(true);

    QCOMPARE(exitCode, 0);
    QCOMPARE(teardown.count(), 1);
    QCOMPARE(window->isTerminated(), true);
    // The window object outlives its teardown; its dock and client are gone, and the accessors
    // must give null and not a stale pointer.
    QCOMPARE(window->monitoringWidget(), nullptr);
    QCOMPARE(window->client(), nullptr);
    // A worker still writing at the close removes its own connection as it ends.
    QTRY_COMPARE_WITH_TIMEOUT(QSqlDatabase::connectionNames(), QStringList(), 5000);
    QVERIFY(sessionClosed.count() == 1 || sessionClosed.wait(2000));

    const QStringList order = {
        QStringLiteral("Closing application..."),
        QStringLiteral("[MainWindow] Terminate"),
        QStringLiteral("[MainWindow] Terminate: icons downloader"),
        QStringLiteral("[MainWindow] Terminate: monitoring dock"),
        QStringLiteral("[Close database] Connection: \"MAINDB\""),
        QStringLiteral("[MainWindow] Terminate: connection"),
        QStringLiteral("[MainWindow] Terminate complited"),
    };
    // Starting at -1 makes the first search begin at index 0. Each later one begins just after the
    // previous find, so a step found at 4 makes the next search start at 5. Other lines may stand
    // between the steps. A missing step gives -1, which is not greater than at, and fails the
    // check.
    int at = -1;
    for (const QString &step : order) {
        const int found = messages.indexOf(step, at + 1);
        QVERIFY2(found > at, qPrintable(QStringLiteral("missing or out of order: ") + step + QLatin1Char('\n')
                                        + messages.join(QLatin1Char('\n'))));
        at = found;
    }
    // The socket closed before the teardown began.
    const int socketClosed = messages.indexOf(QRegularExpression(QStringLiteral(".*Socket is disconnected.*")));
    // The search in a list matches the pattern against whole entries, hence the wildcards on both
    // sides of it. A line that is absent gives -1 and fails here before the order is compared.
    QVERIFY(socketClosed > 0);
    QVERIFY(socketClosed < messages.indexOf(QStringLiteral("[MainWindow] Terminate")));

    // Closing again changes nothing.
    window->close();
    QCOMPARE(teardown.count(), 1);
}

void TestMainWindowLogin::demonstrationLoginSetsDemoMode()
{
    MainWindow *window = startWindow(m_app->serverSettings());
    DialogAuth *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<DialogAuth *>()) != nullptr, 2000);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    // The fields are left as the dialog filled them, and that is what makes this the demonstration
    // login.
    dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    QVERIFY(authSuccess.wait(3000));
    QCOMPARE(window->commonData()->demoMode, true);
    QCOMPARE(hintTexts().count(QStringLiteral("Демонстрационный вход. Режим ограниченного функционала.")), 1);
    // The dialog closed itself on success.
    QTRY_COMPARE_WITH_TIMEOUT(window->findChild<DialogAuth *>(), nullptr, 1000);

    // Another login ends the demonstration mode and its hint.
    window->client()->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
    // The spy already holds the first emission; wait() returns true only for a further one, the
    // one of the second login.
    QVERIFY(authSuccess.wait(3000));
    QCOMPARE(window->commonData()->demoMode, false);
    QTRY_COMPARE_WITH_TIMEOUT(hintTexts().contains(QStringLiteral("Демонстрационный вход. Режим ограниченного функционала.")),
                              false, 1000);
}

// The infographic that a demonstration login opens by itself shows its
// button pressed, and one click on it closes it.
void TestMainWindowLogin::demonstrationInfographicPressesItsButton()
{
    MainWindow *window = startWindow(m_app->serverSettings());
    DialogAuth *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<DialogAuth *>()) != nullptr, 2000);
    DevicesTab *devices = window->monitoringWidget()->devicesTab();
    // Set before the login, which starts the delay, so that the infographic opens soon and the
    // test need not wait out the usual time.
    devices->setDemoPagesDelay(100);
    QToolButton *button = devices->widget()->findChild<QToolButton *>(QStringLiteral("btnCharts"));
    QVERIFY(button);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    QVERIFY(authSuccess.wait(3000));
    QCOMPARE(window->commonData()->demoMode, true);
    // A QPointer becomes null when the widget is deleted, so the check after the click accepts
    // both ways of closing, hidden or deleted, without touching a dead object.
    QPointer<InfographicWidget> infographic;
    QTRY_VERIFY_WITH_TIMEOUT((infographic = window->findChild<InfographicWidget *>()) && infographic->isVisible(), 5000);
    QCOMPARE(button->isChecked(), true);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!infographic || !infographic->isVisible(), 3000);
    QCOMPARE(button->isChecked(), false);
}

void TestMainWindowLogin::closingSoonAfterADemonstrationLoginIsSafe()
{
    MainWindow *window = startWindow(m_app->serverSettings());
    DialogAuth *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<DialogAuth *>()) != nullptr, 2000);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    QVERIFY(authSuccess.wait(3000));
    // Started when the login is reported, so that the wait at the end is measured from the login
    // and not from the close.
    QElapsedTimer sinceLogin;
    sinceLogin.start();

    // The teardown deletes the dock before the infographic is due to open.
    QSignalSpy teardown(window, &MainWindow::teardownFinished);
    window->close();
    QVERIFY(teardown.count() == 1 || teardown.wait(4000));
    QCOMPARE(window->monitoringWidget(), nullptr);
    // Waits until 5500 ms have passed since the login: if the teardown took 400 ms, 5100 remain,
    // and if it took longer than the whole span the wait is 0. The demonstration delay is not
    // shortened here, so a timer that survived the dock would fire within this wait.
    QTest::qWait(int(qMax<qint64>(0, 5500 - sinceLogin.elapsed())));
    QCOMPARE(window->monitoringWidget(), nullptr);
}

void TestMainWindowLogin::automaticServerChoiceIsRemembered()
{
    QVariantMap settings = m_app->operatorSettings();
    // With "auto" the window has to find its server in ServersList, so the list is given one entry
    // that leads to the demo server.
    settings.insert(QStringLiteral("Server"), QStringLiteral("auto"));
    settings.insert(QStringLiteral("ServersList"), QStringLiteral("Demo=127.0.0.1:%1|unsecure").arg(m_app->server.port()));
    MainWindow *window = startWindow(settings);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    // The setting keeps the word "auto" and gets the chosen address after a semicolon, so the
    // choice stays automatic and yet tells which server was taken.
    QCOMPARE(window->settings()->value(QStringLiteral("Server")).toString(),
             QStringLiteral("auto;") + window->client()->rootUrl());
}

void TestMainWindowLogin::cleanDataRemovesTheCachedFolders()
{
    const QStringList folders = {QStringLiteral("content"), QStringLiteral("data"), QStringLiteral("images"),
                                 QStringLiteral("tmp"), QStringLiteral("downloads")};
    for (const QString &folder : folders) {
        // A folder with a file inside it makes sure that the cleanup removes filled folders and
        // not just empty ones. The inner folder is what is checked later, since data itself comes
        // back when the database is prepared.
        QVERIFY(QDir().mkpath(AppFixture::dataFolder() + QLatin1Char('/') + folder + QStringLiteral("/inner")));
        QFile marker(AppFixture::dataFolder() + QLatin1Char('/') + folder + QStringLiteral("/inner/old.txt"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    QVariantMap settings = m_app->operatorSettings();
    settings.insert(QStringLiteral("CleanData"), true);
    MainWindow *window = startWindow(settings);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    for (const QString &folder : folders)
        QCOMPARE(QFileInfo::exists(AppFixture::dataFolder() + QLatin1Char('/') + folder + QStringLiteral("/inner")),
                 false);
    // The database was prepared after the cleanup.
    QVERIFY(QFileInfo::exists(AppFixture::dataFolder() + QStringLiteral("/data/mon_s0_2.db2")));
    // The request to clean is used up by one start; left set, it would empty the cache again at
    // the next one.
    QCOMPARE(window->settings()->value(QStringLiteral("CleanData")).toBool(), false);
}

void TestMainWindowLogin::titleNamesTheCustomTimeZone_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("known-zone") << 10800 << " / Московское время (МСК)";
    // The expected name is worked out from the zone and locale of the machine that runs the test,
    // so the row does not depend on where that is.
    QTest::newRow("unknown-zone-gets-the-system-name")
        << 12345 << QStringLiteral(" / ") + QTimeZone::systemTimeZone().displayName(QTimeZone::GenericTime,
                                                                                   QTimeZone::LongName, QLocale());
}

void TestMainWindowLogin::titleNamesTheCustomTimeZone()
{
    QFETCH(int, zone);
    QFETCH(QString, suffix);
    QVariantMap settings = m_app->operatorSettings();
    settings.insert(QStringLiteral("CustomTimeZone"), zone);
    MainWindow *window = startWindow(settings);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmar 2.4.0 / operator") + suffix);
}

void TestMainWindowLogin::guardModeRepeatsOneErrorSound()
{
    QVariantMap settings = m_app->operatorSettings();
    settings.insert(QStringLiteral("GuardMode"), true);
    MainWindow *window = startWindow(settings);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    // The repeating sound is recognised by its timer, an active one with an interval of 2000 among
    // the window's children. Any other timer added to the window with that interval would be
    // counted too.
    const auto soundTimers = [window] {
        int count = 0;
        for (QTimer *timer : window->findChildren<QTimer *>())
            count += timer->interval() == 2000 && timer->isActive() ? 1 : 0;
        return count;
    };
    QCOMPARE(soundTimers(), 0);
    // The client's next login waits until the lost state has been looked at.
    m_app->server.setHolding(true);
    m_app->server.dropConnections();
    QTRY_COMPARE_WITH_TIMEOUT(soundTimers(), 1, 2000);
    // Further failures while the connection is down add nothing.
    emit window->client()->netError();
    // A second failure must find the running timer and leave it alone; otherwise the sounds would
    // pile up with each failed attempt to reconnect.
    QCOMPARE(soundTimers(), 1);
    QCOMPARE(hintTexts().count(QStringLiteral("Подключение к серверу...")), 1);
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillmar 2.4.0 / Пульт охраны / operator"));

    m_app->server.setHolding(false);
    // The held login is answered after the release, and the sound must stop by itself once the
    // connection is back.
    QTRY_COMPARE_WITH_TIMEOUT(soundTimers(), 0, 10000);
}

void TestMainWindowLogin::serverUpdateOfferStartsACheck()
{
    QStringList sources;
    int checks = 0;
    // The check of the start would otherwise race the offer on a loaded machine:
    // once it runs first, the offer finds a check under way and is dropped.
    UpdateFlow::setStartDelayForTest(60 * 1000);
    // The delay is static, so it is restored on every way out of the test, failed checks included.
    const auto restoreDelay = qScopeGuard([] { UpdateFlow::setStartDelayForTest(1000); });
    MainWindow *window = startWindow(m_app->operatorSettings());
    UpdaterHooks hooks;
    hooks.createCheck = [&checks](QWidget *owner, bool, bool) {
        ++checks;
        // The owner becomes the parent of the check. The signal is put off by a timer because the
        // window can connect to the check only after this function has returned it; with the check
        // as context the timer does nothing once the check is gone.
        auto *check = new FakeUpdateCheck(owner);
        // Found and not downloaded: the button appears.
        QTimer::singleShot(0, check, [check] { emit check->newUpdatesAvaible(); });
        return check;
    };
    hooks.setUpdatesPath = [&sources](const QString &source) { sources.append(source); };
    window->setUpdaterHooks(hooks);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(3000));
    // The offer is measured against this number and not against 0, so a check made during the
    // start would not disturb the result.
    const int before = checks;

    m_app->server.sendAppUpdate(QStringLiteral("http://127.0.0.1:1/updates.xml"));
    QTRY_COMPARE_WITH_TIMEOUT(checks, before + 1, 2000);
    // The address from the offer must have been handed to the updater unchanged and once.
    QCOMPARE(sources, QStringList({QStringLiteral("http://127.0.0.1:1/updates.xml")}));
    QTRY_VERIFY_WITH_TIMEOUT(window->statusBar()->findChild<QPushButton *>(QStringLiteral("updateButton")), 1000);

    // While the button is shown a further offer is ignored.
    m_app->server.sendAppUpdate(QStringLiteral("http://127.0.0.1:1/other.xml"));
    // The pong comes back after the offer, so the offer has been handled by then.
    bool pong = false;
    window->client()->requestWithoutPayload(PTPing, window, [&pong](const PBPacket &) { pong = true; });
    QTRY_VERIFY_WITH_TIMEOUT(pong, 1000);
    // The second offer has neither started a check nor changed the update source, as the unchanged
    // number of recorded addresses shows below.
    QCOMPARE(checks, before + 1);
    QCOMPARE(sources.size(), 1);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowLogin>(argc, argv);
}

#include "tst_mainwindowlogin.moc"
