#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDockWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "alarmhandlers.h"
#include "appfixture.h"
#include "charts/chartscomponent.h"
#include "charts/plotterdockwidget.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "formchild.h"
#include "general/commondata.h"
#include "infographic/infographiccomponent.h"
#include "infographic/infographicwidget.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "noticehandlers.h"
#include "placementfixture.h"
#include "notices/importantnoticewindow.h"
#include "notices/noticeswidget.h"
#include "shell/presssettle.h"
#include "quiet.h"
#include "shell/floatingwindows.h"
#include "windowmanager.h"

using namespace PlacementSteps;

namespace {

// Whether a window was seen away from where it stood.
struct MovesAway : QObject
{
    MovesAway(QWidget *window, const QPoint &stood)
        : m_window(window)
        , m_stood(stood)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Move && m_window->frameGeometry().topLeft() != m_stood)
            seen = true;
        return false;
    }
    QWidget *m_window;
    QPoint m_stood;
    bool seen = false;
};

} // namespace

// Where the window "Важное уведомление" stands in the real main window
// against the demo server, on a real X display in the layouts an operator
// has: over the map, off the selected object's marker as the map page
// shows it, off the docks' titles and the first columns of their lists,
// standing anew as docks open and close; what opens where it stands goes
// beside it, over the map and off the marker where there is room.
class TestImportantNoticePlacement : public PlacementTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void inTheMainWindow_data();
    void inTheMainWindow();
    void standsAnewAsTheCrewTasksOpenAndClose_data();
    void standsAnewAsTheCrewTasksOpenAndClose();
    void staysWhereItIsAboveTheProgramsWindows();
    void reopensWhereItStood_data();
    void reopensWhereItStood();
    void whatOpensWhereItStandsOpensBesideIt_data();
    void whatOpensWhereItStandsOpensBesideIt();
    void infographicAndDashboardBesideItOverTheMap_data();
    void infographicAndDashboardBesideItOverTheMap();
    void aPressInItsFirstSecondIsAnswered_data();
    void aPressInItsFirstSecondIsAnswered();
    void theFrontNoticeOutlastsARestart_data();
    void theFrontNoticeOutlastsARestart();
    void aMoveByTheWindowManagerIsNoChoiceOfTheOperator();

};

void TestImportantNoticePlacement::initTestCase()
{
    initPlacement();
}

void TestImportantNoticePlacement::init()
{
    initCase();
}

void TestImportantNoticePlacement::cleanup()
{
    cleanupCase();
}

void TestImportantNoticePlacement::inTheMainWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("crewTasks");
    QTest::addColumn<bool>("charts");
    QTest::addColumn<bool>("noticesDock");
    QTest::addColumn<bool>("search");
    // A spot free of everything exists: it stands there, within the map.
    QTest::addColumn<bool>("free");
    QTest::newRow("1280x720-guard-alarms-crewtasks-charts") << QSize(1280, 720) << true << true << false << false
                                                            << false;
    QTest::newRow("1600x1000-guard-alarms-crewtasks-notices") << QSize(1600, 1000) << true << false << true << false
                                                              << true;
    QTest::newRow("1600x1000-guard-alarms-advanced-search-open") << QSize(1600, 1000) << false << false << false
                                                                 << true << true;
}

// The window of a given size without a window manager (as Xvfb alone shows
// it), in the layouts of a guard console: clear of the selected object's
// marker, the docks' titles and the crew tasks' first column; within the map
// and over no other window where there is such a place.
void TestImportantNoticePlacement::inTheMainWindow()
{
    QFETCH(QSize, size);
    QFETCH(bool, crewTasks);
    QFETCH(bool, charts);
    QFETCH(bool, noticesDock);
    QFETCH(bool, search);
    QFETCH(bool, free);
    QVERIFY(m_app->prepareOperatorStart({{QStringLiteral("GuardMode"), true}}));
    DemoNotices *store = DemoNotices::of(m_app->server);
    store->setAlarmChance(0);
    m_window = AppFixture::openWindow(size);
    QVERIFY(m_window);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    // Alarms on three objects: the alarms dock over the map, an alarm's
    // object selected and centred on the map.
    const QList<int> alarmed = m_app->server.account().objects.keys().mid(0, 3);
    for (int idDev : alarmed)
        QVERIFY(AlarmHandlers::raiseAlarm(m_app->server, idDev));
    QTRY_VERIFY_WITH_TIMEOUT(alarmed.contains(m_window->commonData()->idDev), 15000);
    if (crewTasks) {
        auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
        QVERIFY2(crew, "the guard-crew plug-in is not loaded");
        crew->show();
    }
    if (charts) {
        // A day of the selected object loaded: its charts under the map.
        m_window->monitoringWidget()->tabWidget()->setCurrentIndex(1);
        EventsTab *page = m_window->findChild<EventsComponent *>()->eventsTab();
        formChild<QCheckBox>(page->widget(), "btnTimeInterval")->setChecked(true);
        const QDate today = QDate::currentDate();
        formChild<QDateTimeEdit>(page->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
        formChild<QDateTimeEdit>(page->widget(), "deEventsStart")
            ->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0)));
        QSignalSpy updated(page->eventsList().data(), &EventsList::updated);
        formChild<QPushButton>(page->widget(), "btnGetEvents")->click();
        QVERIFY(updated.wait(15000));
        PlotterDockWidget *plots = m_window->findChild<ChartsComponent *>()->dock();
        QVERIFY(plots);
        QTRY_VERIFY_WITH_TIMEOUT(plots->isVisible() && !plots->groupNames().isEmpty(), 15000);
    }
    NoticesWidget *notices = m_window->findChild<NoticesWidget *>();
    QVERIFY(notices);
    if (noticesDock) {
        QTRY_COMPARE_WITH_TIMEOUT(notices->button()->isEnabled(), true, 5000);
        notices->button()->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(notices->isVisible(), true, 5000);
    }
    QDialog *dialog = nullptr;
    if (search)
        QVERIFY((dialog = openAdvancedSearch()));
    // While the events page shows a track the map shows no markers.
    if (!charts)
        QTRY_VERIFY_WITH_TIMEOUT(pageMarker().isValid(), 20000);
    Quiet::wait(Quiet::events);

    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);

    const QRect frame = window->frameGeometry();
    const QRect map = globalRect(m_window->centralWidget());
    QList<QRect> others;
    QList<QRect> windows;
    for (QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
        if (dock->isVisible()) {
            others << globalRect(dock);
            if (dock->isWindow())
                windows << globalRect(dock);
        }
    }
    if (dialog) {
        others << globalRect(dialog);
        windows << globalRect(dialog);
    }
    const QString why = notClear(window);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QStringList around;
    for (const QRect &other : qAsConst(others))
        around << text(other);
    const QString where = QStringLiteral("window %1, map %2, others %3")
                              .arg(text(frame), text(map), around.join(QStringLiteral("; ")));
    if (free) {
        QVERIFY2(map.contains(frame), qPrintable(where));
        for (const QRect &other : qAsConst(others))
            QVERIFY2(!frame.intersects(other), qPrintable(where));
    } else {
        // The map is narrower than the window here: over none of the main
        // window's own windows.
        for (const QRect &other : qAsConst(windows))
            QVERIFY2(!frame.intersects(other), qPrintable(where));
    }
}

void TestImportantNoticePlacement::standsAnewAsTheCrewTasksOpenAndClose_data()
{
    // A framed window of this size, else maximized on the 1600x1000 screen.
    QTest::addColumn<QSize>("framed");
    QTest::newRow("1280x720-window") << QSize(1280, 720);
    QTest::newRow("1600x1000-maximized") << QSize();
}

// Under a window manager in the guard console, the alarms dock across the
// top of the map and an alarm's object selected: the window stands off the
// object's marker (as the map page shows it) and off every dock's title;
// the crew tasks open beside the map (it narrows): it stands anew, off the
// marker, the docks' titles and the crew tasks' "Объект" column; they close:
// back over the map, off all of them.
void TestImportantNoticePlacement::standsAnewAsTheCrewTasksOpenAndClose()
{
    QFETCH(QSize, framed);
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    NoticesWidget *notices = openGuardConsole(3, framed);
    QVERIFY(notices);
    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    const auto map = [this] { return globalRect(m_window->centralWidget()); };
    QString why = notClear(window);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(map().contains(window->frameGeometry()),
             qPrintable(text(window->frameGeometry()) + QStringLiteral(" map ") + text(map())));
    shoot(name + QStringLiteral("-first-place"));

    auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crew, "the guard-crew plug-in is not loaded");
    const QRect before = map();
    crew->show();
    QTRY_VERIFY_WITH_TIMEOUT(map().width() < before.width(), 5000);
    // The map page centres the object in the narrower map and says so.
    QTRY_VERIFY_WITH_TIMEOUT(pageMarker().isValid() && pageMarker().center().x() < before.center().x(), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty(),
                              qPrintable(notClear(window)), 5000);
    Quiet::wait(Quiet::events);
    why = notClear(window);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(window->isVisible(), true);
    shoot(name + QStringLiteral("-crew-tasks-open"));

    crew->close();
    QTRY_COMPARE_WITH_TIMEOUT(map().width(), before.width(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(map().contains(window->frameGeometry()), 5000);
    Quiet::wait(Quiet::events);
    why = notClear(window);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    shoot(name + QStringLiteral("-crew-tasks-closed"));
}

// Under a window manager, in the guard console at 1280x720: the crew tasks
// narrowing the map make it stand anew, clear of them; the notices dock
// opens beside it, or it makes way; "Расширенный поиск" dragged over it
// leaves it where it is, wholly on screen, and no window of the program
// stands above it.
void TestImportantNoticePlacement::staysWhereItIsAboveTheProgramsWindows()
{
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");

    NoticesWidget *notices = openGuardConsole(2);
    QVERIFY(notices);

    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    QString why = notClear(window);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The crew tasks open: it stands anew where it must.
    auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crew, "the guard-crew plug-in is not loaded");
    crew->show();
    QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty(),
                              qPrintable(notClear(window)), 5000);
    Quiet::wait(Quiet::events);

    // The notices dock opens: beside it, or the window makes way; neither
    // stands under the other, and the window covers nothing of the dock.
    notices->button()->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(notices->isVisible(), true, 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(!notices->frameGeometry().intersects(window->frameGeometry()),
                              qPrintable(text(notices->frameGeometry()) + QLatin1Char(' ')
                                         + text(window->frameGeometry())),
                              5000);
    Quiet::wait(Quiet::events);
    QVERIFY(!notices->frameGeometry().intersects(window->frameGeometry()));

    // "Расширенный поиск" opens (beside the window, or the window makes way
    // where the dialog has no room beside it), and the operator drags it
    // over the window.
    QDialog *dialog = openAdvancedSearch();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTRY_VERIFY2_WITH_TIMEOUT(!dialog->frameGeometry().intersects(window->frameGeometry()),
                              qPrintable(text(dialog->frameGeometry()) + QLatin1Char(' ')
                                         + text(window->frameGeometry())),
                              5000);
    Quiet::wait(Quiet::events);
    const QRect frame = window->frameGeometry();
    dialog->move(frame.topLeft() - QPoint(60, 30));
    dialog->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), dialog->windowHandle(), 5000);
    Quiet::wait(Quiet::events);
    QVERIFY(dialog->frameGeometry().intersects(frame));
    QCOMPARE(window->frameGeometry(), frame);
    QCOMPARE(window->isVisible(), true);
    const QList<const QWidget *> others{m_window.get(), notices, dialog};
    QTRY_COMPARE_WITH_TIMEOUT(above(window, others), QStringList(), 5000);

    // The operator works in the main window and in the notices dock: it
    // stays above them, where it is.
    m_window->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), m_window->windowHandle(), 5000);
    notices->activateWindow();
    Quiet::wait(Quiet::events);
    QTRY_COMPARE_WITH_TIMEOUT(above(window, others), QStringList(), 5000);
    QCOMPARE(window->frameGeometry(), frame);
    dialog->close();
}

void TestImportantNoticePlacement::reopensWhereItStood_data()
{
    // A window of this size, framed (else maximized, as the program shows it).
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("drag");
    QTest::newRow("maximized-after-a-drag") << QSize() << true;
    QTest::newRow("maximized-without-a-drag") << QSize() << false;
    QTest::newRow("1280x720-window-after-a-drag") << QSize(1280, 720) << true;
    QTest::newRow("1280x720-window-without-a-drag") << QSize(1280, 720) << false;
}

// Acknowledged until it closes and opened again by the next alarm, five
// times: it comes back exactly where it stood, where the operator dragged it
// or where it first appeared.
void TestImportantNoticePlacement::reopensWhereItStood()
{
    QFETCH(QSize, size);
    QFETCH(bool, drag);
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");

    NoticesWidget *notices = openGuardConsole(0, size);
    QVERIFY(notices);

    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    QRect stood = window->frameGeometry();
    if (drag) {
        QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is not installed");
        // To the map's bottom left corner, where it covers nothing.
        const QRect map = globalRect(m_window->centralWidget());
        QVERIFY(dragByTitleBar(window, QPoint(map.left() + 40, map.bottom() - stood.height() - 60)));
        stood = window->frameGeometry();
    }
    auto *acknowledge = window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));
    QVERIFY(acknowledge);
    for (int round = 1; round <= 5; ++round) {
        QTRY_COMPARE_WITH_TIMEOUT(window->currentListed(), true, 5000);
        QTest::mouseClick(acknowledge, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->isVisible(), false, 5000);
        DemoNotices::of(m_app->server)
            ->publish(alarm(QStringLiteral("Сотрудник %1: нажата тревожная кнопка").arg(40 + round)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->isVisible(), true, 10000);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The window manager has framed it again.
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().size(), stood.size(), 5000);
        Quiet::wait(Quiet::events);
        QVERIFY2(window->frameGeometry().topLeft() == stood.topLeft(),
                 qPrintable(QStringLiteral("round %1: %2 instead of %3")
                                .arg(round)
                                .arg(QString::fromLatin1(QTest::toString(window->frameGeometry())),
                                     QString::fromLatin1(QTest::toString(stood)))));
    }
}

// What the operator opens.
enum class Opening { Dashboard, NoticesDock, FloatingDock, AdvancedSearch };

void TestImportantNoticePlacement::whatOpensWhereItStandsOpensBesideIt_data()
{
    QTest::addColumn<int>("opening");
    // Where the operator put the window first, relative to the map (none:
    // where it appeared, the map's top right).
    QTest::addColumn<QString>("at");
    QTest::newRow("dashboard-at-the-maps-top-right") << int(Opening::Dashboard) << QString();
    QTest::newRow("notices-dock-at-the-maps-bottom-right") << int(Opening::NoticesDock) << QStringLiteral("bottom-right");
    QTest::newRow("crew-tasks-floating-at-the-maps-top-left") << int(Opening::FloatingDock) << QStringLiteral("top-left");
    QTest::newRow("advanced-search-at-the-windows-centre") << int(Opening::AdvancedSearch) << QStringLiteral("centre");
}

// Under a window manager in the guard console: a window, floating dock or
// dialog of the program that opens where the important-notice window stands
// goes beside it, whole on the screen and under none of it, or (where there
// is no room beside it off what the operator acts on) the window makes way;
// the window stays above everything of the program.
void TestImportantNoticePlacement::whatOpensWhereItStandsOpensBesideIt()
{
    QFETCH(int, opening);
    QFETCH(QString, at);
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    NoticesWidget *notices = openGuardConsole(1);
    QVERIFY(notices);
    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);

    const QRect map = globalRect(m_window->centralWidget());
    const QSize size = window->frameGeometry().size();
    QPoint to;
    if (at == QLatin1String("bottom-right"))
        to = map.bottomRight() - QPoint(size.width() + 10, size.height() + 70);
    else if (at == QLatin1String("top-left"))
        to = map.topLeft() + QPoint(10, 10);
    else if (at == QLatin1String("centre"))
        to = m_window->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
    if (!to.isNull()) {
        QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is not installed");
        QVERIFY(dragByTitleBar(window, to));
    }
    const QRect stands = window->frameGeometry();

    QWidget *opened = nullptr;
    switch (Opening(opening)) {
    case Opening::Dashboard: {
        // The object's context menu, "Приборная панель".
        m_window->monitoringWidget()->devicesTab()->showDashboard();
        QTRY_VERIFY_WITH_TIMEOUT((opened = m_window->findChild<QDockWidget *>(QStringLiteral("DeviceDashboard"))), 5000);
        break;
    }
    case Opening::NoticesDock:
        notices->button()->setChecked(true);
        opened = notices;
        break;
    case Opening::FloatingDock: {
        auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
        QVERIFY2(crew, "the guard-crew plug-in is not loaded");
        crew->hide();
        crew->setFloating(true);
        // Where the operator left it floating last: where the window stands now.
        crew->move(stands.topLeft());
        crew->show();
        opened = crew;
        break;
    }
    case Opening::AdvancedSearch:
        opened = openAdvancedSearch();
        break;
    }
    QVERIFY(opened);
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    const QRect screen = m_window->screen()->availableGeometry();
    const auto where = [&] {
        return QStringLiteral("%1 at %2, the window at %3")
            .arg(opened->objectName(), QString::fromLatin1(QTest::toString(opened->frameGeometry())),
                 QString::fromLatin1(QTest::toString(window->frameGeometry())));
    };
    const auto apart = [&] { return !opened->frameGeometry().intersects(window->frameGeometry()); };
    QTRY_VERIFY2_WITH_TIMEOUT(apart(), qPrintable(where()), 5000);
    Quiet::wait(Quiet::events);
    QVERIFY2(apart(), qPrintable(where()));
    QVERIFY2(screen.contains(opened->frameGeometry()), qPrintable(where()));
    QVERIFY2(screen.contains(window->frameGeometry()), qPrintable(where()));
    // Where it opened beside the window, the window stayed.
    QVERIFY2(opened->frameGeometry().intersects(stands) || window->frameGeometry() == stands, qPrintable(where()));
    QCOMPARE(window->isVisible(), true);
    QTRY_COMPARE_WITH_TIMEOUT(above(window, {m_window.get(), opened}), QStringList(), 5000);
}

void TestImportantNoticePlacement::infographicAndDashboardBesideItOverTheMap_data()
{
    // A framed window of this size, else maximized on the 1600x1000 screen.
    QTest::addColumn<QSize>("framed");
    QTest::addColumn<bool>("infographic");
    QTest::newRow("1280x720-window-infographic") << QSize(1280, 720) << true;
    QTest::newRow("1280x720-window-dashboard") << QSize(1280, 720) << false;
    QTest::newRow("1600x1000-maximized-infographic") << QSize() << true;
    QTest::newRow("1600x1000-maximized-dashboard") << QSize() << false;
}

// Under a window manager in the guard console, the window at the map's top
// right: "Инфографика" (the objects page's button) and the dashboard open
// over the map, not over the object list at its left; the dashboard beside
// the window off the selected object's marker, and the infographic there
// where the map has room for that, else at its own place, the map's bottom
// left, the window making way: nothing of it stands under the window.
void TestImportantNoticePlacement::infographicAndDashboardBesideItOverTheMap()
{
    QFETCH(QSize, framed);
    QFETCH(bool, infographic);
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    NoticesWidget *notices = openGuardConsole(1, framed);
    QVERIFY(notices);
    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    const QRect map = globalRect(m_window->centralWidget());
    // At the map's top right: where it first stands on a large map, else
    // where the operator drags it (on a low map it stands at the top left,
    // its right corner reaching the marker's row).
    const QPoint topRight = map.topRight() + QPoint(-4 - window->frameGeometry().width() + 1, 4);
    if (window->frameGeometry().topLeft() != topRight) {
        QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is not installed");
        QVERIFY(dragByTitleBar(window, topRight));
    }
    const QRect stands = window->frameGeometry();

    QWidget *opened = nullptr;
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    if (infographic) {
        m_window->monitoringWidget()->tabWidget()->setCurrentIndex(0);
        formChild<QAbstractButton>(devices->widget(), "btnCharts")->click();
        QTRY_VERIFY_WITH_TIMEOUT((opened = m_window->findChild<InfographicComponent *>()->infographic()), 5000);
    } else {
        devices->showDashboard();
        QTRY_VERIFY_WITH_TIMEOUT((opened = m_window->findChild<QDockWidget *>(QStringLiteral("DeviceDashboard"))), 5000);
    }
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    const QRect tree = globalRect(m_window->monitoringWidget());
    const QRect marker = pageMarker();
    QVERIFY(marker.isValid());
    const auto where = [&] {
        return QStringLiteral("%1 at %2, the window at %3, map %4, tree %5, marker %6")
            .arg(opened->objectName(), text(opened->frameGeometry()), text(window->frameGeometry()), text(map),
                 text(tree), text(marker));
    };
    // Beside the window where the map has room for it there (the
    // infographic's frame as the window manager has drawn it), else at the
    // map's bottom left, its own place.
    const auto placed = [&] {
        const QRect frame = opened->frameGeometry();
        const bool beside = !frame.intersects(stands) && !frame.intersects(marker);
        return map.contains(frame) && (beside || (infographic && frame.left() == map.left()));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(placed(), qPrintable(where()), 5000);
    Quiet::wait(Quiet::events);
    QVERIFY2(placed(), qPrintable(where()));
    const QRect frame = opened->frameGeometry();
    QVERIFY2(!frame.intersects(tree), qPrintable(where()));
    // The dashboard is always beside it.
    QVERIFY2(infographic || (!frame.intersects(stands) && !frame.intersects(marker)), qPrintable(where()));
    // Nothing of what opened is left under the window.
    QTRY_VERIFY2_WITH_TIMEOUT(!frame.intersects(window->frameGeometry()), qPrintable(where()), 5000);
    QVERIFY2(m_window->screen()->availableGeometry().contains(window->frameGeometry()), qPrintable(where()));
    QTRY_COMPARE_WITH_TIMEOUT(above(window, {m_window.get(), opened}), QStringList(), 5000);
    shoot(QString::fromLatin1(QTest::currentDataTag()));
}

// Under a window manager in the guard console: the operator clicks
// "Подтвердить" as the window appears. The press is not taken (the notice
// had not been on screen for a second) and the window says so; the line
// under the button shows it is about to take a press, and once it has gone
// a click takes the notice. The window's buttons read the program's
// clock through PressSettle; here the test holds that clock, so that the
// first click comes within the first second however busy the machine is.
void TestImportantNoticePlacement::aPressInItsFirstSecondIsAnswered_data()
{
    standsAnewAsTheCrewTasksOpenAndClose_data();
}

void TestImportantNoticePlacement::aPressInItsFirstSecondIsAnswered()
{
    QFETCH(QSize, framed);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is not installed");
    NoticesWidget *notices = openGuardConsole(1, framed);
    QVERIFY(notices);
    qint64 now = PressSettle::now();
    PressSettle::setClockForTest([&now] { return now; });
    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    auto *acknowledge = window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));
    QWidget *line = window->findChild<QWidget *>(QStringLiteral("importantNoticeAcknowledgeSettle"));
    QWidget *refusal = window->findChild<QWidget *>(QStringLiteral("importantNoticeRefusal"));
    QVERIFY(acknowledge && line && refusal);
    QCOMPARE(acknowledge->isEnabled(), true);
    QCOMPARE(line->property("settling").toBool(), true);
    QVERIFY(line->isVisible());
    QSignalSpy acknowledged(window, &ImportantNoticeWindow::acknowledged);
    const int shown = window->currentId();

    const auto clickAcknowledge = [&] {
        const QPoint at = acknowledge->mapToGlobal(acknowledge->rect().center());
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    };
    QVERIFY(clickAcknowledge());
    QTRY_COMPARE_WITH_TIMEOUT(window->notTakenText(),
                              QStringLiteral("Окно только что открылось: нажмите ещё раз."),
                              5000);
    QTRY_VERIFY_WITH_TIMEOUT(refusal->isVisible(), 5000);
    QCOMPARE(acknowledged.size(), 0);
    QCOMPARE(window->currentId(), shown);
    QVERIFY(window->isVisible());
    // The answer stands on the window, wholly on the screen.
    const QRect said(refusal->mapToGlobal(QPoint(0, 0)), refusal->size());
    QVERIFY2(window->frameGeometry().contains(said), qPrintable(text(said) + QLatin1Char(' ') + text(window->frameGeometry())));
    QVERIFY(window->screen()->availableGeometry().contains(window->frameGeometry()));
    if (!qEnvironmentVariableIsEmpty("QUILLMAR_SCREENS_DIR")) {
        QTest::qWait(200); // painted on the screen for the picture
        shoot(name + QStringLiteral("-first-second-press-answered"));
    }

    // The notice has been on screen for a second: the line goes, a click takes it.
    now += PressSettle::SettleMs;
    QTRY_COMPARE_WITH_TIMEOUT(line->property("settling").toBool(), false, 5000);
    QVERIFY(clickAcknowledge());
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged.size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->heldIds().contains(shown), 5000);
}

// Under a window manager in the guard console, three alarms of one minute
// wait in the window, the first to come in front; the program is closed and
// started again: the same one is in front, the others wait, and the window
// stands clear over the map once the main window is laid out again.
void TestImportantNoticePlacement::theFrontNoticeOutlastsARestart_data()
{
    standsAnewAsTheCrewTasksOpenAndClose_data();
}

void TestImportantNoticePlacement::theFrontNoticeOutlastsARestart()
{
    QFETCH(QSize, framed);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    NoticesWidget *notices = openGuardConsole(1, framed);
    QVERIFY(notices);
    ImportantNoticeWindow *window = notices->importantWindow();
    window->clear();
    const quint32 minute = quint32(QDateTime::currentSecsSinceEpoch() - 60);
    QList<int> ids;
    for (const QString &title : {QStringLiteral("Сотрудник 10: нажата тревожная кнопка"),
                                 QStringLiteral("УАЗ Е843РУ16: нажата тревожная кнопка"),
                                 QStringLiteral("ГАЗель С572ЕН16: нажата тревожная кнопка")}) {
        PBNotice notice = alarm(title);
        notice.set_time(minute);
        ids << DemoNotices::of(m_app->server)->publish(notice, 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->heldIds().size(), ids.size(), 10000);
    }
    QCOMPARE(window->currentId(), ids.first());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    shoot(name + QStringLiteral("-three-waiting-before-a-restart"));

    QVERIFY(restart(framed));
    window = m_window->findChild<ImportantNoticeWindow *>();
    QVERIFY(window);
    // The same cache file again, not a copy beside it (the files say which).
    QTRY_VERIFY2_WITH_TIMEOUT(window->heldIds().size() == ids.size(), qPrintable(cacheFiles()), 30000);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Quiet::wait(Quiet::events);
    QCOMPARE(window->currentId(), ids.first());
    QCOMPARE(window->waitingCount(), ids.size() - 1);
    // It stands where it stood, over the map as the main window is laid out again.
    const auto where = [&] {
        return notClear(window) + QStringLiteral(" window %1 (client %2) map %3 pointer %4,%5")
            .arg(text(window->frameGeometry()), text(window->geometry()), text(globalRect(m_window->centralWidget())))
            .arg(QCursor::pos().x())
            .arg(QCursor::pos().y());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty()
                                  && globalRect(m_window->centralWidget()).contains(window->frameGeometry()),
                              qPrintable(where()), 15000);
    shoot(name + QStringLiteral("-three-waiting-after-a-restart"));
}

// Under a window manager in the guard console at 1280x720: the window
// manager moves the window by itself (as it may while it frames a window it
// maps), over the docks' titles, the pointer elsewhere: that is no place the
// operator chose, and the window stands anew clear of them. Dragged by its
// title bar to a place that covers nothing the operator acts on, the place
// is the operator's and kept.
void TestImportantNoticePlacement::aMoveByTheWindowManagerIsNoChoiceOfTheOperator()
{
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is not installed");
    NoticesWidget *notices = openGuardConsole(1, QSize(1280, 720));
    QVERIFY(notices);
    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    QString why = notClear(window);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QRect stood = window->frameGeometry();
    // Over the first title (the docks' titles come first, the monitoring dock's).
    const QList<QRect> docks = titles();
    QVERIFY(!docks.isEmpty());
    const QPoint over = docks.first().topLeft() + QPoint(20, 0);
    // The program may put it back before a look at it would see it away:
    // every move it makes is watched.
    MovesAway moves(window, stood.topLeft());
    QVERIFY(xdotool({QStringLiteral("windowmove"), QString::number(window->winId()), QString::number(over.x()),
                     QString::number(over.y())}));
    QTRY_VERIFY_WITH_TIMEOUT(moves.seen, 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty(), qPrintable(notClear(window)),
                              10000);

    // The operator drags it to the map's bottom left: it stays, also as the
    // map area changes (narrower at its right).
    const QRect map = globalRect(m_window->centralWidget());
    const QPoint to(map.left() + 12, map.bottom() - window->frameGeometry().height() - 12);
    QVERIFY(window->frameGeometry().topLeft() != to);
    QVERIFY(dragByTitleBar(window, to));
    auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crew, "the guard-crew plug-in is not loaded");
    crew->show();
    QTRY_VERIFY_WITH_TIMEOUT(globalRect(m_window->centralWidget()).width() < map.width(), 5000);
    Quiet::wait(Quiet::events);
    QCOMPARE(window->frameGeometry().topLeft(), to);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestImportantNoticePlacement>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_importantnoticeplacement.moc"
