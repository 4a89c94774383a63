#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include "appfixture.h"
#include "logrecorder.h"
#include "general/protectedstorage.h"
#include "mainwindow/mainwindow.h"
#include "settings/dialogsettings.h"
#include "testproxy.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"

namespace {

const QString ProxyPassword = QStringLiteral("s3cret-пароль");

QString red(const QString &text)
{
    return QStringLiteral("<font color='red'><b>%1</b></font>").arg(text);
}

} // namespace

// A proxy that fails, as the operator meets it in the window: the status bar
// and one toast name the proxy while the reconnects fail at it, and say no
// more once the proxy is turned off or lets the connection through.
class TestMainWindowProxy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failingProxyIsNamedUntilTurnedOff_data();
    void failingProxyIsNamedUntilTurnedOff();
    void proxyTickedInTheSettingsIsNamedUntilItConnects();

private:
    MainWindow *startWindow(const QVariantMap &settings);
    // Ticks or unticks the proxy on the settings page and saves; an empty
    // host or port leaves that field empty.
    void saveProxy(bool enabled, const QString &host = QString(), const QString &port = QString());
    QStringList hintTexts() const;
    QString statusText() const;

    std::unique_ptr<AppFixture> m_app;
    MainWindow *m_window = nullptr;
    std::unique_ptr<LogRecorder> m_log;
};

void TestMainWindowProxy::initTestCase()
{
    MainWindow::setInitDelayForTest(0);
    QVERIFY(AppFixture::useRuntimeFolder());
    HintLabel::setDurationsForTest(10, 10);
}

void TestMainWindowProxy::init()
{
    AppFixture::clearDataFolder();
    m_app = std::make_unique<AppFixture>();
    QVERIFY(m_app->startServer());
    m_log = std::make_unique<LogRecorder>();
}

void TestMainWindowProxy::cleanup()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // The proxy's password went nowhere into the log.
    const QStringList lines = m_log->lines();
    m_log.reset();
    QCOMPARE(lines.filter(QStringLiteral("s3cret")), QStringList());
}

MainWindow *TestMainWindowProxy::startWindow(const QVariantMap &settings)
{
    AppFixture::writeSettings(settings);
    m_window = new MainWindow;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(m_window->client() != nullptr, 2000); }();
    m_window->client()->setReconnectTimeout(200);
    return m_window;
}

void TestMainWindowProxy::saveProxy(bool enabled, const QString &host, const QString &port)
{
    QAction *entry = AppFixture::menuAction(m_window, QStringLiteral("Подключение"), QStringLiteral("Настройки"));
    QVERIFY(entry);
    entry->trigger();
    QPointer<DialogSettings> dialog = m_window->findChild<DialogSettings *>();
    QVERIFY(dialog);
    dialog->findChild<QCheckBox *>(QStringLiteral("chBoxUseProxy"))->setChecked(enabled);
    dialog->findChild<QLineEdit *>(QStringLiteral("edProxyHostName"))->setText(host);
    dialog->findChild<QLineEdit *>(QStringLiteral("edProxyPort"))->setText(port);
    dialog->findChild<QLineEdit *>(QStringLiteral("edProxyPassword"))->setText(ProxyPassword);
    dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 2000);
}

QStringList TestMainWindowProxy::hintTexts() const
{
    QStringList texts;
    for (HintLabel *hint : m_window->hintLayout()->hints())
        texts.append(hint->text());
    return texts;
}

QString TestMainWindowProxy::statusText() const
{
    auto *status = m_window->statusBar()->findChild<QLabel *>(QStringLiteral("statusLabel"));
    return status ? status->text() : QStringLiteral("(no status label)");
}

void TestMainWindowProxy::failingProxyIsNamedUntilTurnedOff_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("behind");
    QTest::addColumn<QString>("saying");
    QTest::newRow("closed-port") << "127.0.0.1" << "refusing" << "не отвечает";
    QTest::newRow("garbage-reply") << "127.0.0.1" << "garbage" << "ответил не по протоколу HTTP";
    // Not a host name at all (typed into the file by hand): it is not
    // looked up, and the status bar shows it as text, not markup.
    QTest::newRow("markup-for-a-host") << "<b>x</b>" << "" << "не найден";
}

void TestMainWindowProxy::failingProxyIsNamedUntilTurnedOff()
{
    QFETCH(QString, host);
    QFETCH(QString, behind);
    QFETCH(QString, saying);
    RefusingPort closedPort;
    TestProxy garbage(TestProxy::Mode::Garbage);
    const quint16 port = behind == QLatin1String("refusing") ? closedPort.port()
                         : behind == QLatin1String("garbage") ? garbage.port()
                                                              : 3128;
    QVERIFY(port != 0);
    QVariantMap settings = m_app->operatorSettings();
    settings.insert(QStringLiteral("Proxy/Enabled"), true);
    settings.insert(QStringLiteral("Proxy/HostName"), host);
    settings.insert(QStringLiteral("Proxy/Port"), QString::number(port));
    AppFixture::writeSettings(settings);
    {
        QSettings file(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
        QVERIFY(ProtectedStorage::writePassword(file, QStringLiteral("Proxy/Password"), ProxyPassword));
    }
    QSignalSpy loggedIn(&m_app->server, &DemoServer::loggedIn);
    MainWindow *window = startWindow(settings);
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QSignalSpy attempts(window->client(), &WebSocketClient::disconnected);

    const QString text = QStringLiteral("Прокси-сервер %1:%2 %3").arg(host).arg(port).arg(saying);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), red(text.toHtmlEscaped()), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(hintTexts().count(text), 1, 2000);
    QCOMPARE(hintTexts().count(QStringLiteral("Подключение к серверу...")), 1);

    // Reconnect after reconnect fails at the proxy: the status keeps saying
    // so and the toast is not repeated.
    QTRY_VERIFY_WITH_TIMEOUT(attempts.size() >= 4, 10000);
    if (behind == QLatin1String("garbage"))
        QVERIFY(garbage.connections() >= 4);
    QCOMPARE(statusText(), red(text.toHtmlEscaped()));
    QCOMPARE(hintTexts().count(text), 1);
    QCOMPARE(hintTexts().count(QStringLiteral("Подключение к серверу...")), 1);
    QCOMPARE(loggedIn.size(), 0);

    // Turned off, the proxy is no longer named, and the next reconnect goes
    // straight to the server.
    saveProxy(false);
    QTRY_COMPARE_WITH_TIMEOUT(hintTexts().count(text), 0, 2000);
    // The reconnect may have logged in while the dialog closed.
    QTRY_COMPARE_WITH_TIMEOUT(authSuccess.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(statusText().startsWith(QStringLiteral("Трафик: ")), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(hintTexts().contains(QStringLiteral("Подключение к серверу...")), false, 2000);
    QCOMPARE(hintTexts().filter(QStringLiteral("Прокси-сервер")), QStringList());
}

void TestMainWindowProxy::proxyTickedInTheSettingsIsNamedUntilItConnects()
{
    TestProxy proxy(TestProxy::Mode::Garbage);
    QVERIFY(proxy.isListening());
    MainWindow *window = startWindow(m_app->operatorSettings());
    QSignalSpy authSuccess(window, &MainWindow::authSuccess);
    QTRY_COMPARE_WITH_TIMEOUT(authSuccess.size(), 1, 10000);
    QSignalSpy attempts(window->client(), &WebSocketClient::disconnected);

    // Ticked and saved while connected: the connection is made again, through the proxy.
    saveProxy(true, QStringLiteral("127.0.0.1"), QString::number(proxy.port()));
    const QString text = QStringLiteral("Прокси-сервер 127.0.0.1:%1 ответил не по протоколу HTTP").arg(proxy.port());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), red(text), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(hintTexts().count(text), 1, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(attempts.size() >= 3, 10000);
    QCOMPARE(hintTexts().count(text), 1);

    // The proxy starts to let the connection through: the next reconnect
    // reaches the server through it and the proxy is no longer named.
    proxy.setMode(TestProxy::Mode::Tunnel);
    QTRY_COMPARE_WITH_TIMEOUT(authSuccess.size(), 2, 10000);
    QCOMPARE(proxy.tunnels(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(hintTexts().count(text), 0, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(statusText().startsWith(QStringLiteral("Трафик: ")), 2000);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowProxy>(argc, argv);
}

#include "tst_mainwindowproxy.moc"
