#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

#include "devicecmd/devicecmdcomponent.h"
#include "devicecmd/devicecmdwidget.h"
#include "devicecmd/mylineedit.h"
#include "devicecmd/mytextbrowser.h"
#include "devicecmdfixture.h"
#include "modem.pb.h"
#include "xvfbrun.h"

// The command console docked in a window against the demo server, on a real
// X server (Xvfb): a command sent and the tracker's answer received. A
// picture of the window is kept in the build tree for a person to look at.
class TstDeviceCmdDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void commandAndAnswerAgainstTheDemoServer();

private:
    DeviceCmdFixture m_fx;
    QPointer<DeviceCmdWidget> m_console;
    // In the build tree's test folder (the tests run in a temporary one).
    QString m_artefact;
};

void TstDeviceCmdDemo::initTestCase()
{
    m_artefact = QDir::current().filePath(QStringLiteral("devicecmd-console.png"));
    m_fx.start();
    m_fx.newList();
}

void TstDeviceCmdDemo::cleanup()
{
    if (m_console)
        m_console->close();
    QTRY_VERIFY_WITH_TIMEOUT(m_console.isNull(), 2000);
}

void TstDeviceCmdDemo::commandAndAnswerAgainstTheDemoServer()
{
    // The console as the main window opens it, docked.
    QMainWindow window;
    window.resize(700, 420);
    ShellServices services;
    services.client = m_fx.client.get();
    services.commonData = &m_fx.common;
    DeviceCmdComponent component(services);
    const int subscribersBefore = m_fx.server.subscriberCount(PTGetSMSList);
    DeviceCmdWidget *console = component.showConsole(m_fx.list);
    QVERIFY(console);
    m_console = console;
    QCOMPARE(component.showConsole(m_fx.list), console);
    window.addDockWidget(Qt::LeftDockWidgetArea, console);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(console->subscriptionUid() > 0, 2000);

    console->commandLine()->setText(QStringLiteral("STATUS"));
    QTest::keyClick(console->commandLine(), Qt::Key_Return);
    const QTextDocument *document = console->log()->document();
    // The outgoing line, its delivery pushed in place, then the tracker's answer.
    QTRY_VERIFY2_WITH_TIMEOUT(answered(document, "STATUS", "STATUS: speed"),
                              qPrintable(lines(document).join(QLatin1Char('\n'))), 3000);
    QVERIFY(console->log()->toHtml().contains(QStringLiteral("#808080"))); // gray: delivered

    // The history of the object names the same messages again (their lines are replaced in
    // place by SMS id) and brings the older messages of the object.
    const int before = lines(document).size();
    QSignalSpy historyLoaded(console->log()->document(), &QTextDocument::contentsChanged);
    for (QAction *a : subMenu(console->commandMenu(), QStringLiteral("Журнал"))->actions())
        if (a->text() == QStringLiteral("Загрузить историю"))
            a->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(historyLoaded.count() > 0, 3000);
    // Still in the order they happened: the answer below its command.
    QVERIFY2(answered(document, "STATUS", "STATUS: speed"), qPrintable(lines(document).join(QLatin1Char('\n'))));
    QVERIFY(lines(document).size() >= before);

    QVERIFY(window.grab().save(m_artefact));

    // Closing the dock ends the subscription.
    console->close();
    QTRY_VERIFY_WITH_TIMEOUT(m_console.isNull(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.server.subscriberCount(PTGetSMSList) < subscribersBefore + 1, 2000);
}

int main(int argc, char *argv[])
{
    if (const int rerun = rerunUnderXvfb(argc, argv))
        return rerun;
    QApplication application(argc, argv);
    TstDeviceCmdDemo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devicecmddemo.moc"
