#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QWindow>
#include <QtTest>

#include <memory>

#include "appfixture.h"
#include "democlient.h"
#include "devicecmd/devicecmdform.h"
#include "devicecmd/devicecmdwidget.h"
#include "devicecmd/mylineedit.h"
#include "devicecmd/mytextbrowser.h"
#include "mainwindow/mainwindow.h"
#include "formchild.h"
#include "modem.pb.h"
#include "monitoringsteps.h"
#include "packet.pb.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A key as the keyboard gives it: to the window that has the keyboard, which
// hands it to its focus widget. False when no window has it.
bool press(Qt::Key key, const QString &text)
{
    QWindow *window = QGuiApplication::focusWindow();
    if (!window)
        return false;
    QTest::sendKeyEvent(QTest::Click, window, key, text, Qt::NoModifier);
    return true;
}

} // namespace

// The command console of the real window against the demo server, on a real
// X display (Xvfb): a GPRS command picked from the console's menu with the
// mouse goes out with the next Return, whether it takes data (a payload
// picked with it, in the command line) or not (its command line is
// disabled), and the console shows what came of it.
class TestConsoleKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void returnSendsThePickedGprsCommand_data();
    void returnSendsThePickedGprsCommand();

private:
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
    QList<PBPacket> m_sent;
};

void TestConsoleKeys::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUILLMAR_UNDER_XVFB"))
        QSKIP("needs Xvfb (xvfb-run) for the pop-up menus and the keyboard of a real display");
    AppFixture::shortenStartUp();
}

void TestConsoleKeys::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
    m_sent.clear();
}

void TestConsoleKeys::returnSendsThePickedGprsCommand_data()
{
    // The entries under "GPRS": the command, then the payload picked for it
    // from the macro file beside the program, if any.
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<int>("idGprs");
    // Sent with the command; empty for a command that takes no data.
    QTest::addColumn<QString>("payload");
    // What the log shows after the command went out.
    QTest::addColumn<QString>("shown");
    QTest::newRow("no-data") << QStringList{"Запрос координат"} << 2 << "" << "POS: ";
    QTest::newRow("data-picked") << QStringList{"Выход 1 вкл.", "0"} << 3 << "0" << "GPRS [3] OUT 1 1 0";
}

void TestConsoleKeys::returnSendsThePickedGprsCommand()
{
    QFETCH(QStringList, path);
    QFETCH(int, idGprs);
    QFETCH(QString, payload);
    QFETCH(QString, shown);
    m_app = std::make_unique<AppFixture>();
    QVERIFY(m_app->prepareOperatorStart());
    m_window = AppFixture::openWindow(QSize(1280, 720 - 40));
    QVERIFY(m_window);
    QTRY_VERIFY_WITH_TIMEOUT(MonitoringSteps::treeLoaded(m_window.get()), 15000);
    DemoClient::recordSent(m_window->client(), this, &m_sent);
    // An object of the type whose commands the demo server's tracker answers.
    QVERIFY(MonitoringSteps::selectObject(m_window.get(), 1));
    QVERIFY(MonitoringSteps::runObjectMenuEntry(m_window.get(), QStringLiteral("SMS/GPRS команды")));
    DeviceCmdWidget *console = m_window->findChild<DeviceCmdWidget *>();
    QVERIFY(console);
    QTRY_VERIFY_WITH_TIMEOUT(console->isVisible() && console->subscriptionUid() > 0, 5000);
    QAction *gprsEntry = entry(console->commandMenu(), QStringLiteral("GPRS"));
    QVERIFY(gprsEntry);
    QTRY_VERIFY_WITH_TIMEOUT(gprsEntry->isEnabled(), 5000);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // "≡", "GPRS", the command: each clicked as the operator clicks it.
    QPushButton *menuButton = console->form()->btnMenu;
    QTest::mouseClick(menuButton, Qt::LeftButton);
    QMenu *menu = console->commandMenu();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), static_cast<QWidget *>(menu), 3000);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(gprsEntry).center());
    QMenu *submenu = gprsEntry->menu();
    for (const QString &text : path) {
        QVERIFY(submenu);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), static_cast<QWidget *>(submenu), 3000);
        QAction *picked = entry(submenu, text);
        QVERIFY2(picked, qPrintable(text));
        QMenu *shownMenu = submenu;
        submenu = picked->menu();
        QTest::mouseClick(shownMenu, Qt::LeftButton, Qt::NoModifier, shownMenu->actionGeometry(picked).center());
    }
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), static_cast<QWidget *>(nullptr), 3000);
    QCheckBox *gprs = console->form()->chBoxGPRS;
    QCOMPARE(gprs->isChecked(), true);
    QCOMPARE(gprs->text(), QStringLiteral("GPRS [%1]: %2").arg(idGprs).arg(path.first()));
    QCOMPARE(console->commandLine()->isEnabled(), !payload.isEmpty());
    QCOMPARE(console->commandLine()->text(), payload);
    // The keys are in the window that holds the console.
    QTRY_VERIFY2_WITH_TIMEOUT(QGuiApplication::focusWindow() == console->window()->windowHandle(),
                              qPrintable(QStringLiteral("the keys go to %1 in %2")
                                             .arg(describe(QApplication::focusWidget()))
                                             .arg(QGuiApplication::focusWindow()
                                                      ? QGuiApplication::focusWindow()->objectName()
                                                      : QStringLiteral("no window"))),
                              3000);

    QVERIFY(press(Qt::Key_Return, QStringLiteral("\r")));
    QList<PBRunDevSendSMS> sent;
    for (const PBPacket &packet : qAsConst(m_sent)) {
        PBRunDevSendSMS message;
        if (packet.type() == PTRunDevSendSMS && message.ParseFromString(packet.data()))
            sent.append(message);
    }
    QVERIFY2(sent.size() == 1, qPrintable(QStringLiteral("%1 commands sent; the keys went to %2")
                                              .arg(sent.size()).arg(describe(QApplication::focusWidget()))));
    QCOMPARE(sent.first().iddev(), 1);
    QCOMPARE(sent.first().idgprs(), idGprs);
    QCOMPARE(sent.first().has_payload(), !payload.isEmpty());
    QCOMPARE(QString::fromStdString(sent.first().payload()), payload);
    QCOMPARE(gprs->isChecked(), false);

    // The server took it: the command's line, then what the tracker said.
    const QTextDocument *log = console->log()->document();
    QTRY_VERIFY2_WITH_TIMEOUT(log->toPlainText().contains(shown), qPrintable(log->toPlainText()), 5000);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestConsoleKeys>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_consolekeys.moc"
