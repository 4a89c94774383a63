#include <QDockWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include "alarmhandlers.h"
#include "crewtasks.h"
#include "demoserver.h"
#include "guardconsole.h"
#include "monitoringwidget/monitoringwidget.h"
#include "quiet.h"
#include "widgets/hintlayout.h"
#include "websocketclient/websocketclient.h"

using namespace GuardConsole;

namespace {

// Watches the window and its docks from the moment it is made and notes
// every moment a dock open then (or one of the same name made anew, as the
// alarms dock is) stands at another left edge or width, or the window has
// another width. Heights may change: the alarms dock leaves while no alarm
// is listed.
class DockWidthWatch : public QObject
{
public:
    explicit DockWidthWatch(QMainWindow *window)
        : m_window(window)
        , m_width(window->width())
    {
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock->isVisible() && !dock->isFloating())
                m_docks.insert(dock->objectName(), dock->geometry());
        }
        window->installEventFilter(this);
        watchDocks();
    }

    QStringList changes;

    QString docks() const
    {
        QStringList names;
        for (auto it = m_docks.cbegin(); it != m_docks.cend(); ++it)
            names << QStringLiteral("%1 %2 wide at %3").arg(it.key()).arg(it.value().width()).arg(it.value().x());
        return names.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::ChildAdded:
            watchDocks();
            check();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watchDocks()
    {
        for (QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
            if (!m_watched.contains(dock)) {
                m_watched.append(dock);
                dock->installEventFilter(this);
            }
        }
    }

    void check()
    {
        if (m_window->width() != m_width)
            note(QStringLiteral("window %1 wide, was %2").arg(m_window->width()).arg(m_width));
        for (QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
            const auto before = m_docks.constFind(dock->objectName());
            if (before == m_docks.cend() || !dock->isVisible() || dock->isFloating())
                continue;
            if (dock->x() != before->x() || dock->width() != before->width())
                note(QStringLiteral("%1 %2 wide at %3, was %4 at %5")
                         .arg(dock->objectName())
                         .arg(dock->width())
                         .arg(dock->x())
                         .arg(before->width())
                         .arg(before->x()));
        }
    }

    void note(const QString &change)
    {
        if (!changes.contains(change))
            changes << change;
    }

    QMainWindow *m_window;
    int m_width;
    QMap<QString, QRect> m_docks;
    QList<QPointer<QDockWidget>> m_watched;
};

} // namespace

// The guard console's docks through a lost connection: the operator's
// columns keep their widths while the alarms dock leaves and comes back,
// and while the connection's toasts come and go over the map.
class TestGuardConsoleDocks : public QObject
{
    Q_OBJECT

private slots:
    void docksKeepTheirWidthsThroughAReconnect();
};

void TestGuardConsoleDocks::docksKeepTheirWidthsThroughAReconnect()
{
    AppFixture app;
    std::unique_ptr<MainWindow> opened;
    // The whole screen, as the window stands maximized.
    openGuardConsole(app, {}, &opened, QSize(1600, 1000));
    if (QTest::currentTestFailed())
        return;
    MainWindow &window = *opened;
    QVERIFY(AlarmHandlers::raiseAlarm(app.server, 5, QStringLiteral("Нападение")));
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>() && window.findChild<AlarmsWidget *>()->isVisible(),
                             15000);
    // The crews' tasks opened by their button in the status bar.
    QDockWidget *crewDock = CrewTasks::open(&window);
    QVERIFY(crewDock);
    // The login's toasts have gone, and the window stands as the screen has it.
    QTRY_VERIFY_WITH_TIMEOUT(window.hintLayout()->hints().isEmpty(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(1600, 1000), 5000);
    Quiet::wait(Quiet::animations);

    DockWidthWatch watch(&window);
    QVERIFY2(watch.docks().contains(QStringLiteral("guardCrewDock")), qPrintable(watch.docks()));
    window.client()->setReconnectTimeout(100);
    QSignalSpy reseted(window.monitoringWidget(), &MonitoringWidget::reseted);
    QSignalSpy authSuccess(&window, &MainWindow::authSuccess);
    const quint16 port = app.server.port();
    app.server.closeSockets();
    QVERIFY(reseted.wait(10000));
    // The outage lasts while its toast is up.
    QTRY_VERIFY_WITH_TIMEOUT(!window.hintLayout()->hints().isEmpty(), 5000);
    QVERIFY(app.server.listen(port));
    QVERIFY(authSuccess.wait(15000));
    // The alarm is listed again, and every toast of the reconnection has come and gone.
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<AlarmsWidget *>() && window.findChild<AlarmsWidget *>()->isVisible(),
                             15000);
    QTRY_VERIFY_WITH_TIMEOUT(window.hintLayout()->hints().isEmpty(), 15000);
    Quiet::wait(Quiet::animations);
    QVERIFY2(watch.changes.isEmpty(), qPrintable(watch.docks() + QStringLiteral("\n") + watch.changes.join('\n')));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestGuardConsoleDocks>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_guardconsoledocks.moc"
