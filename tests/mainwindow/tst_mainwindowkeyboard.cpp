#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "events/eventstab.h"
#include "mainwindow/mainwindow.h"
#include "formchild.h"
#include "monitoringsteps.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "websocketclient/mywebsocketclient.h"

// The keyboard stays where the operator put it: a lost connection, the
// reset it brings and the next login move the focus nowhere, so that what is
// typed meanwhile and afterwards lands where the operator was typing.
class TestMainWindowKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void quickSearchKeepsTheKeysThroughAReconnect_data();
    void quickSearchKeepsTheKeysThroughAReconnect();
    void focusElsewhereStaysThroughAReconnect_data();
    void focusElsewhereStaysThroughAReconnect();

private:
    void openWindow(bool guardMode);
    // Keys as an operator types them: into the window that has the keyboard,
    // which hands them to its focus widget. False when no window has it.
    static bool type(const QString &text);
    // Stops the monitoring server and waits until the window has reset.
    void stopServer();
    // Starts it again on its port and waits for the login and the tree.
    void startServer();
    QLineEdit *searchEdit() const;
    DevicesTab *devices() const { return m_window->monitoringWidget()->devicesTab(); }

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
    quint16 m_port = 0;
};

void TestMainWindowKeyboard::initTestCase()
{
    AppFixture::shortenStartUp();
}

void TestMainWindowKeyboard::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

void TestMainWindowKeyboard::openWindow(bool guardMode)
{
    m_app = std::make_unique<AppFixture>();
    QVariantMap settings;
    if (guardMode)
        settings.insert(QStringLiteral("GuardMode"), true);
    QVERIFY(m_app->prepareOperatorStart(settings));
    m_window = AppFixture::openWindow(QSize(1280, 720));
    QVERIFY(m_window);
    m_window->client()->setReconnectTimeout(100);
    QTRY_VERIFY_WITH_TIMEOUT(MonitoringSteps::treeLoaded(m_window.get()), 15000);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

bool TestMainWindowKeyboard::type(const QString &text)
{
    for (const QChar c : text) {
        QWindow *window = QGuiApplication::focusWindow();
        if (!window)
            return false;
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
    return true;
}

void TestMainWindowKeyboard::stopServer()
{
    QSignalSpy reseted(m_window->monitoringWidget(), &MonitoringWidget::reseted);
    m_port = m_app->server.port();
    m_app->server.closeSockets();
    QVERIFY(reseted.wait(10000));
}

void TestMainWindowKeyboard::startServer()
{
    QSignalSpy started(m_window.get(), &MainWindow::authSuccess);
    QVERIFY(m_app->server.listen(m_port));
    QVERIFY(started.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(MonitoringSteps::treeLoaded(m_window.get()), 15000);
}

QLineEdit *TestMainWindowKeyboard::searchEdit() const
{
    return devices()->widget()->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
}

void TestMainWindowKeyboard::quickSearchKeepsTheKeysThroughAReconnect_data()
{
    QTest::addColumn<bool>("guardMode");
    QTest::newRow("monitoring") << false;
    QTest::newRow("guard-console") << true;
}

// The operator types into "Быстрый поиск" when the server goes away: the
// reset empties the field (the tree it searched is gone) and leaves the
// keyboard in it, so that the name typed during the outage is there, and
// the rest typed after the login follows it.
void TestMainWindowKeyboard::quickSearchKeepsTheKeysThroughAReconnect()
{
    QFETCH(bool, guardMode);
    openWindow(guardMode);
    if (QTest::currentTestFailed())
        return;
    QLineEdit *search = searchEdit();
    QVERIFY(search);
    search->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(search), 2000);
    QVERIFY(type(QStringLiteral("Сотр")));
    QCOMPARE(search->text(), QStringLiteral("Сотр"));

    stopServer();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(search->text(), QString());
    QVERIFY2(QApplication::focusWidget() == search, qPrintable(describe(QApplication::focusWidget())));
    QVERIFY(type(QStringLiteral("Сотрудник")));
    QCOMPARE(search->text(), QStringLiteral("Сотрудник"));

    startServer();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(QApplication::focusWidget() == search, qPrintable(describe(QApplication::focusWidget())));
    QVERIFY(type(QStringLiteral(" 1")));
    QCOMPARE(search->text(), QStringLiteral("Сотрудник 1"));
}

void TestMainWindowKeyboard::focusElsewhereStaysThroughAReconnect_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("toTheDock");

    QTest::newRow("object-list") << "object-list" << false;
    QTest::newRow("nothing") << "nothing" << false;
    // The page goes with the reset: the keyboard comes to the monitoring
    // dock itself, not to a field of the objects page that replaces it.
    QTest::newRow("events-page") << "events-page" << true;
}

// Without the operator in the quick search, nothing puts the keyboard there
// (nor anywhere else): the widget that had it keeps it, through the busy
// reload of the list too.
void TestMainWindowKeyboard::focusElsewhereStaysThroughAReconnect()
{
    QFETCH(QString, where);
    QFETCH(bool, toTheDock);
    openWindow(false);
    if (QTest::currentTestFailed())
        return;
    QWidget *focused = nullptr;
    if (where == QLatin1String("object-list")) {
        focused = devices()->widget()->findChild<QQuickWidget *>(QStringLiteral("deviceListView"));
    } else if (where == QLatin1String("events-page")) {
        const DemoObject *object = m_app->firstObject(false);
        QVERIFY(object);
        devices()->selectObject(object->idDev);
        QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
        QTRY_VERIFY_WITH_TIMEOUT(tabs->isTabEnabled(1), 5000);
        tabs->setCurrentIndex(1);
        focused = m_window->findChild<EventsComponent *>()->eventsTab()->widget()->findChild<QDateTimeEdit *>(
            QStringLiteral("deEventsStart"));
    } else if (QWidget *current = QApplication::focusWidget()) {
        current->clearFocus();
    }
    if (focused) {
        QVERIFY(focused->isVisible());
        focused->setFocus(Qt::MouseFocusReason);
    }
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), focused, 2000);
    QWidget *expected = toTheDock ? m_window->monitoringWidget() : focused;

    stopServer();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(QApplication::focusWidget() == expected, qPrintable(describe(QApplication::focusWidget())));
    startServer();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(QApplication::focusWidget() == expected, qPrintable(describe(QApplication::focusWidget())));
    QVERIFY(searchEdit()->text().isEmpty());
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowKeyboard>(argc, argv);
}

#include "tst_mainwindowkeyboard.moc"
