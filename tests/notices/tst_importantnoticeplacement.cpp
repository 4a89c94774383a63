#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDockWidget>
#include <QProcess>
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
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "noticehandlers.h"
#include "notices/importantnoticeplacement.h"
#include "notices/importantnoticewindow.h"
#include "notices/noticeswidget.h"
#include "quiet.h"

namespace {

PBNotice alarm(const QString &title)
{
    PBNotice notice;
    notice.set_channel("ovlex.alarm");
    notice.set_type(3);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_ttl(600);
    notice.set_title(title.toStdString());
    notice.set_message(QStringLiteral("Нажата тревожная кнопка").toStdString());
    notice.set_senderdata(R"({"name":"Проверка","important":true,"idEvent":"701"})");
    return notice;
}

QRect globalRect(const QWidget *widget)
{
    return widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

using Layout = ImportantNoticePlacement::Layout;
const QSize Frame(380, 240);

// The program's windows as the window manager stacks them, bottom first.
QList<WId> stacking()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(5000))
        return {};
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<WId> windows;
    for (const QString &id : text.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        windows << WId(id.trimmed().toULongLong(nullptr, 16));
    return windows;
}

// The names of the windows stacked above the important-notice window.
QStringList above(const QWidget *window, const QList<const QWidget *> &others)
{
    const QList<WId> order = stacking();
    const int at = order.indexOf(window->winId());
    QStringList names;
    for (const QWidget *other : others) {
        if (at < 0 || order.indexOf(other->winId()) > at)
            names << other->objectName();
    }
    return names;
}

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// The operator drags the window by its title bar so that its frame's top
// left lands at to, as the window manager moves it.
bool dragByTitleBar(QWidget *window, const QPoint &to)
{
    const QRect frame = window->frameGeometry();
    const QPoint from = frame.topLeft() + QPoint(frame.width() / 2, (window->geometry().top() - frame.top()) / 2);
    const QPoint by = to - frame.topLeft();
    if (!xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                  QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + by * step / 4;
        if (!xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}))
            return false;
    }
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")})
        && QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == to; }, 5000);
}

// A window manager (openbox) for the test's display while it lives. It
// names itself on the root window early in its start, before it maps and
// frames the windows shown (a window shown then may stay unmapped): it is
// ready once it has framed a probe window.
class WindowManager
{
public:
    WindowManager() { m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}); }
    ~WindowManager()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    bool started()
    {
        const auto named = [] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return xprop.waitForFinished(5000) && xprop.readAllStandardOutput().contains("window id");
        };
        if (!m_process.waitForStarted(5000) || !QTest::qWaitFor(named, 10000))
            return false;
        QWidget probe;
        probe.resize(40, 40);
        probe.show();
        return QTest::qWaitFor([&probe] { return probe.frameGeometry() != probe.geometry(); }, 10000);
    }

private:
    QProcess m_process;
};

} // namespace

Q_DECLARE_METATYPE(ImportantNoticePlacement::Layout)

// Where the window "Важное уведомление" stands: over the map, clear of its
// centre (the selected object's marker), of the docks around the map and of
// the open dialogs; where nothing is free, covering least and never the
// marker. The arithmetic first, then the real main window against the demo
// server on a real X display in the layouts an operator has.
class TestImportantNoticePlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void place_data();
    void place();
    void inTheMainWindow_data();
    void inTheMainWindow();
    void staysWhereItIsAboveTheProgramsWindows();
    void reopensWhereItStood_data();
    void reopensWhereItStood();
    void whatOpensWhereItStandsOpensBesideIt_data();
    void whatOpensWhereItStandsOpensBesideIt();

private:
    // Opens "Расширенный поиск" from the objects page; null when it did not open.
    QDialog *openAdvancedSearch();
    // An important notice comes; the window shows it alone.
    ImportantNoticeWindow *popUpAlarm(NoticesWidget *notices);
    // The guard console logged in (maximized, or a framed window of that
    // size), the demo server's own alarm notices off, alarms raised on the
    // first objects and one of them selected, the notices started; its
    // notices dock, or null when any of it failed.
    NoticesWidget *openGuardConsole(int alarms, const QSize &framed = QSize());

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
};

void TestImportantNoticePlacement::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
}

void TestImportantNoticePlacement::init()
{
    AppFixture::clearDataFolder();
    m_app = std::make_unique<AppFixture>();
}

void TestImportantNoticePlacement::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

NoticesWidget *TestImportantNoticePlacement::openGuardConsole(int alarms, const QSize &framed)
{
    if (!m_app->prepareOperatorStart({{QStringLiteral("GuardMode"), true}}))
        return nullptr;
    DemoNotices::of(m_app->server)->setAlarmChance(0);
    m_window = AppFixture::openWindow();
    if (!m_window)
        return nullptr;
    if (framed.isValid()) {
        m_window->showNormal();
        m_window->resize(framed);
        if (!QTest::qWaitFor([&] { return m_window->size() == framed; }, 5000)
            || !QTest::qWaitFor([&] { return m_window->frameGeometry().size() != framed; }, 5000))
            return nullptr;
    }
    const QList<int> alarmed = m_app->server.account().objects.keys().mid(0, alarms);
    for (int idDev : alarmed) {
        if (!AlarmHandlers::raiseAlarm(m_app->server, idDev))
            return nullptr;
    }
    if (!alarmed.isEmpty() && !QTest::qWaitFor([&] { return alarmed.contains(m_window->commonData()->idDev); }, 15000))
        return nullptr;
    NoticesWidget *notices = m_window->findChild<NoticesWidget *>();
    if (!notices || !QTest::qWaitFor([notices] { return notices->button()->isEnabled(); }, 5000))
        return nullptr;
    Quiet::wait(Quiet::events);
    return notices;
}

QDialog *TestImportantNoticePlacement::openAdvancedSearch()
{
    m_window->monitoringWidget()->tabWidget()->setCurrentIndex(0);
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    formChild<QPushButton>(devices->widget(), "btnSearchAdvanced")->setChecked(true);
    QDialog *dialog = nullptr;
    const bool open = QTest::qWaitFor([&] {
        dialog = m_window->findChild<QDialog *>(QStringLiteral("DialogAdvancedSearch"));
        return dialog && dialog->isVisible();
    }, 5000);
    return open ? dialog : nullptr;
}

ImportantNoticeWindow *TestImportantNoticePlacement::popUpAlarm(NoticesWidget *notices)
{
    ImportantNoticeWindow *window = notices->importantWindow();
    window->clear();
    DemoNotices::of(m_app->server)->publish(alarm(QStringLiteral("Сотрудник 42: нажата тревожная кнопка")), 0);
    if (!QTest::qWaitFor([window] { return window->isVisible(); }, 10000) || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    Quiet::wait(Quiet::events);
    return window;
}

void TestImportantNoticePlacement::place_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QRect>("expected");
    // A maximized window on 1600x1000: the object list at the left, the map right of it.
    Layout wide{QRect(530, 60, 1070, 900), QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 1000), {}};
    QTest::newRow("free-map-top-right") << wide << QRect(1216, 64, 380, 240);
    Layout dashboard = wide;
    dashboard.windows = {QRect(1240, 60, 360, 300)};
    QTest::newRow("top-right-taken-top-left") << dashboard << QRect(534, 64, 380, 240);
    Layout dialog = dashboard;
    dialog.windows << QRect(530, 60, 500, 400);
    QTest::newRow("top-corners-taken-bottom-left") << dialog << QRect(534, 716, 380, 240);
    // A map lower than twice the window: its right corners reach the
    // marker's row and the label at its right, the left ones stand beside.
    Layout low{QRect(530, 300, 1070, 400), QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 1000), {}};
    QTest::newRow("low-map-top-left-beside-the-marker") << low << QRect(534, 304, 380, 240);
    // The map narrower and lower than the window (1280x720 with docks on
    // every side): it stands above the marker, over the map's top and as
    // little of the docks as it can.
    Layout cramped{QRect(527, 318, 250, 372), QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720), {}};
    QTest::newRow("cramped-map-covers-least") << cramped << QRect(461, 239, 380, 240);
}

void TestImportantNoticePlacement::place()
{
    QFETCH(Layout, layout);
    QFETCH(QRect, expected);
    const QRect frame = ImportantNoticePlacement::place(layout, Frame);
    QCOMPARE(frame, expected);
    QCOMPARE(ImportantNoticePlacement::coversMarker(layout, frame), false);
    QVERIFY(layout.screen.contains(frame));
    for (const QRect &window : qAsConst(layout.windows))
        QVERIFY(!frame.intersects(window));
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
    Quiet::wait(Quiet::events);

    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);

    const QRect frame = window->frameGeometry();
    const QRect map = globalRect(m_window->centralWidget());
    const QRect screen = m_window->screen()->availableGeometry();
    QList<QRect> others;
    Layout layout{map, m_window->frameGeometry(), screen, {}};
    for (QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
        if (dock->isVisible()) {
            others << globalRect(dock);
            if (dock->isWindow())
                layout.windows << globalRect(dock);
        }
    }
    if (dialog) {
        others << globalRect(dialog);
        layout.windows << globalRect(dialog);
    }
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QStringList around;
    for (const QRect &other : qAsConst(others))
        around << text(other);
    const QString where = QStringLiteral("window %1, map %2, others %3")
                              .arg(text(frame), text(map), around.join(QStringLiteral("; ")));
    QVERIFY2(screen.contains(frame), qPrintable(where));
    QVERIFY2(!frame.intersects(ImportantNoticePlacement::markerArea(map)), qPrintable(where));
    if (free) {
        QVERIFY2(map.contains(frame), qPrintable(where));
        for (const QRect &other : qAsConst(others))
            QVERIFY2(!frame.intersects(other), qPrintable(where));
    } else {
        // The map is smaller than the window here: beside it, touching it,
        // over none of the main window's own windows.
        QVERIFY2(frame.intersects(map), qPrintable(where));
        for (const QRect &other : qAsConst(layout.windows))
            QVERIFY2(!frame.intersects(other), qPrintable(where));
    }
}

// Under a window manager, in the guard console at 1280x720: once shown it
// stays where it is, wholly on screen, while the crew tasks, the notices
// dock and "Расширенный поиск" open, even over it, and no window of the
// program stands above it.
void TestImportantNoticePlacement::staysWhereItIsAboveTheProgramsWindows()
{
    WindowManager manager;
    if (!manager.started())
        QSKIP("openbox is not installed");

    NoticesWidget *notices = openGuardConsole(2);
    QVERIFY(notices);

    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    const QRect frame = window->frameGeometry();
    const QRect screen = m_window->screen()->availableGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QTest::toString(frame)));
    QCOMPARE(ImportantNoticePlacement::coversMarker({globalRect(m_window->centralWidget()), {}, {}, {}}, frame), false);

    // The crew tasks dock and the notices dock open.
    auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crew, "the guard-crew plug-in is not loaded");
    crew->show();
    notices->button()->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(notices->isVisible(), true, 5000);
    Quiet::wait(Quiet::events);
    QCOMPARE(window->frameGeometry(), frame);

    // "Расширенный поиск" opens, and the operator drags it over the window.
    QDialog *dialog = openAdvancedSearch();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    Quiet::wait(Quiet::events);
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
    if (!manager.started())
        QSKIP("openbox is not installed");

    NoticesWidget *notices = openGuardConsole(0, size);
    QVERIFY(notices);

    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    QRect stood = window->frameGeometry();
    if (drag) {
        if (!xdotool({QStringLiteral("version")}))
            QSKIP("xdotool is not installed");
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
// goes beside it, whole on the screen and under none of it; the window does
// not move and stays above everything of the program.
void TestImportantNoticePlacement::whatOpensWhereItStandsOpensBesideIt()
{
    QFETCH(int, opening);
    QFETCH(QString, at);
    WindowManager manager;
    if (!manager.started())
        QSKIP("openbox is not installed");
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
        if (!xdotool({QStringLiteral("version")}))
            QSKIP("xdotool is not installed");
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
    QTRY_VERIFY2_WITH_TIMEOUT(!opened->frameGeometry().intersects(stands), qPrintable(where()), 5000);
    Quiet::wait(Quiet::events);
    QVERIFY2(!opened->frameGeometry().intersects(stands), qPrintable(where()));
    QVERIFY2(screen.contains(opened->frameGeometry()), qPrintable(where()));
    QCOMPARE(window->frameGeometry(), stands);
    QCOMPARE(window->isVisible(), true);
    QTRY_COMPARE_WITH_TIMEOUT(above(window, {m_window.get(), opened}), QStringList(), 5000);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestImportantNoticePlacement>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_importantnoticeplacement.moc"
