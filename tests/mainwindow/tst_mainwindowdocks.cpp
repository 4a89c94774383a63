#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

#include <algorithm>

#include "alarmhandlers.h"
#include "appfixture.h"
#include "axislabels.h"
#include "charts/chartscomponent.h"
#include "charts/plotterdockwidget.h"
#include "charts/plotterwidget.h"
#include "formchild.h"
#include "largestsize.h"
#include "noticesdockplace.h"
#include "mapview/mapviewcomponent.h"
#include "dashboard/devicedashboard.h"
#include "demoaccount.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "events-tree.pb.h"
#include "general/commondata.h"
#include "shell/floatingwindows.h"
#include "infographic/infographicwidget.h"
#include "mainwindow/mainwindow.h"
#include "monitoringsteps.h"
#include "notices/noticeswidget.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"
#include "objectinfo/objectinfowidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "reports/reportjob.h"
#include "reports/reportparametersform.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportscomponent.h"
#include "reports/reportsdockwidget.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsjobswidget.h"
#include "reports/reportstab.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

template<class T>
T *shownDock(const QMainWindow *window, Qt::DockWidgetArea area = Qt::AllDockWidgetAreas)
{
    for (T *dock : window->findChildren<T *>())
        if (dock->isVisible() && (area == Qt::AllDockWidgetAreas || window->dockWidgetArea(dock) == area))
            return dock;
    return nullptr;
}

} // namespace

// The docks of the main window as the operator arranges them: what is open
// or closed stays so through a lost connection, the selection stays where
// the operator put it, the "Вид" entries follow the docks, and several docks
// stacked in the left column still fit a small screen.
class TestMainWindowDocks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void docksStayAsLeftAcrossReconnect_data();
    void docksStayAsLeftAcrossReconnect();
    void selectionStaysAcrossReconnect();
    void eventsPageAndChartsComeBackAfterReconnect_data();
    void eventsPageAndChartsComeBackAfterReconnect();
    void viewEntriesFollowTheDocks();
    void infographicButtonFollowsItsWindow();
    void stackedDocksFitTheSmallScreen();
    void reportFormStaysInViewOnTheSmallScreen();
    void journalTakesWhatItsRowsNeed();
    void tallOpeningDockGivesTheSizeBack_data();
    void tallOpeningDockGivesTheSizeBack();
    void mapKeepsItsHeightUnderAlarmsAndCharts();
    void chartsOpenOverAtMostHalfOfTheMap();
    void monthChartLabelsStandApart();
    void noticesKeepTheirCornerInACrampedWindow();

private:
    // Guard mode at 1280x680 with alarms over the map and the charts of the
    // days loaded (the last of them today) under it; with fuel, the alarms
    // are of objects with a fuel sensor.
    void openGuardConsoleWithCharts(int days = 2, bool fuel = false);
    MainWindow *openWindow(const QVariantMap &extra = {}, const QSize &size = QSize(1280, 720));
    // Drops the connection and waits for the next login to have started everything again.
    void reconnect();
    // An object of a nested group, made current as a click on its row does.
    // The tree is built and holds the account's objects, not only its groups
    // (they can come in a reload of their own on a busy machine).
    DevicesTab *devices() const { return m_window->monitoringWidget()->devicesTab(); }
    QAction *viewEntry(const QString &text) const { return AppFixture::menuAction(m_window.get(), "Вид", text); }

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindowDocks::initTestCase()
{
    AppFixture::shortenStartUp();
}

void TestMainWindowDocks::init()
{
    m_app = std::make_unique<AppFixture>();
}

void TestMainWindowDocks::cleanup()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
}

MainWindow *TestMainWindowDocks::openWindow(const QVariantMap &extra, const QSize &size)
{
    [&] { QVERIFY(m_app->prepareOperatorStart(extra)); }();
    m_window = AppFixture::openWindow(size);
    if (!m_window)
        return nullptr;
    m_window->client()->setReconnectTimeout(200);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(MonitoringSteps::treeLoaded(m_window.get()), 15000); }();
    return m_window.get();
}

void TestMainWindowDocks::reconnect()
{
    DevicesList *list = devices()->devicesList().data();
    QSignalSpy started(m_window.get(), &MainWindow::authSuccess);
    QSignalSpy reset(list, &DevicesList::reseted);
    m_app->server.dropConnections();
    QVERIFY(reset.wait(5000));
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(MonitoringSteps::treeLoaded(m_window.get()), 15000);
    // The rebuilt tree's view is restored and whatever follows it has run.
    QTest::qWait(50);
}

void TestMainWindowDocks::docksStayAsLeftAcrossReconnect_data()
{
    QTest::addColumn<QString>("dock");
    QTest::addColumn<bool>("open");
    QTest::newRow("object-card-closed") << "object-card" << false;
    QTest::newRow("object-card-open") << "object-card" << true;
    QTest::newRow("dashboard-closed") << "dashboard" << false;
    QTest::newRow("dashboard-open") << "dashboard" << true;
    QTest::newRow("infographic-closed") << "infographic" << false;
    QTest::newRow("infographic-open") << "infographic" << true;
    QTest::newRow("monitoring-closed") << "monitoring" << false;
    QTest::newRow("notices-closed") << "notices" << false;
    QTest::newRow("notices-open") << "notices" << true;
}

// Each dock is opened and, for the closed rows, closed by the operator
// before the connection drops; after the next login it is as it was left.
void TestMainWindowDocks::docksStayAsLeftAcrossReconnect()
{
    QFETCH(QString, dock);
    QFETCH(bool, open);
    QVERIFY(openWindow());
    const int object = MonitoringSteps::selectNestedObject(m_window.get());
    QVERIFY(object > 0);

    const auto shown = [this, dock]() -> QWidget * {
        if (dock == QLatin1String("object-card"))
            return shownDock<ObjectInfoWidget>(m_window.get());
        if (dock == QLatin1String("dashboard"))
            return shownDock<DeviceDashboard>(m_window.get());
        if (dock == QLatin1String("infographic"))
            return shownDock<InfographicWidget>(m_window.get());
        if (dock == QLatin1String("notices"))
            return shownDock<NoticesWidget>(m_window.get());
        return m_window->monitoringWidget()->isVisible() ? m_window->monitoringWidget() : nullptr;
    };
    if (dock == QLatin1String("object-card"))
        devices()->showObjectInfo(object);
    else if (dock == QLatin1String("dashboard"))
        devices()->showDashboard();
    else if (dock == QLatin1String("infographic"))
        devices()->showInfographic();
    else if (dock == QLatin1String("notices")) {
        QPushButton *button = m_window->findChild<NoticesWidget *>()->button();
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 3000);
        button->setChecked(true);
    }
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 3000);
    if (!open) {
        shown()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!shown(), 3000);
    }

    reconnect();
    if (open)
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 3000);
    else
        QCOMPARE(shown(), nullptr);
    if (dock != QLatin1String("object-card") && dock != QLatin1String("infographic")) {
        const QHash<QString, QString> entries{
            {"dashboard", "Приборная панель"}, {"monitoring", "Мониторинг"}, {"notices", "Уведомления"}};
        QAction *entry = viewEntry(entries.value(dock));
        QVERIFY(entry);
        QCOMPARE(entry->isChecked(), open);
    }
}

// The object the operator chose stays current after the next login, and so
// do the open groups above it; the events page's caption keeps its name.
void TestMainWindowDocks::selectionStaysAcrossReconnect()
{
    QVERIFY(openWindow());
    const int object = MonitoringSteps::selectNestedObject(m_window.get());
    QVERIFY(object > 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->commonData()->idDev, object, 2000);
    const QString caption = m_window->monitoringWidget()->eventsCaption();

    reconnect();
    QmlTreeModel *model = devices()->devicesList()->model();
    QCOMPARE(model->currentItem()->tag().toInt(), object);
    QCOMPARE(m_window->commonData()->idDev, object);
    for (QmlTreeModelItem *group = model->currentItem()->parent(); group; group = group->parent())
        QVERIFY2(!group->isCollapsed(), qPrintable(group->name()));
    QCOMPARE(m_window->monitoringWidget()->eventsCaption(), caption);
}

void TestMainWindowDocks::eventsPageAndChartsComeBackAfterReconnect_data()
{
    QTest::addColumn<bool>("chartsOpen");
    QTest::newRow("charts-open") << true;
    QTest::newRow("charts-closed") << false;
}

// The operator reads an object's events, with or without the charts, when
// the connection drops: the page goes while nothing can be loaded; after the
// next login it is back with the same events, and the charts as they were.
void TestMainWindowDocks::eventsPageAndChartsComeBackAfterReconnect()
{
    QFETCH(bool, chartsOpen);
    QVERIFY(openWindow());
    const int object = MonitoringSteps::selectNestedObject(m_window.get());
    QVERIFY(object > 0);
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    auto *events = m_window->findChild<EventsComponent *>();
    auto *charts = m_window->findChild<ChartsComponent *>();
    QVERIFY(events && charts);
    QWidget *page = events->eventsTab()->widget();
    tabs->setCurrentIndex(1);
    page->findChild<QCheckBox *>("btnTimeInterval")->setChecked(true);
    const QDate today = QDate::currentDate();
    page->findChild<QDateTimeEdit *>("deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    page->findChild<QDateTimeEdit *>("deEventsStart")->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0)));
    EventsList *list = events->eventsList().data();
    QSignalSpy updated(list, &EventsList::updated);
    page->findChild<QPushButton *>("btnGetEvents")->click();
    QVERIFY(updated.wait(10000));
    const int rows = list->proxyModel()->rowCount();
    QVERIFY(rows > 0);
    QTRY_VERIFY_WITH_TIMEOUT(charts->dock() && charts->dock()->isVisible(), 3000);
    if (!chartsOpen)
        charts->dock()->close();

    reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), 1, 3000);
    QVERIFY(list->eventsTree());
    QCOMPARE(int(list->eventsTree()->iddev()), object);
    QCOMPARE(list->proxyModel()->rowCount(), rows);
    QTRY_COMPARE_WITH_TIMEOUT(charts->dock()->isVisible(), chartsOpen, 3000);
    if (chartsOpen)
        QTRY_VERIFY_WITH_TIMEOUT(charts->dock()->groupNames().contains(QStringLiteral("Основное")), 3000);

    // Another page chosen by the operator stays after the next reconnect.
    tabs->setCurrentIndex(0);
    reconnect();
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(charts->dock()->isVisible(), false);
}

void TestMainWindowDocks::viewEntriesFollowTheDocks()
{
    QVERIFY(openWindow());
    QAction *dashboard = viewEntry("Приборная панель");
    QAction *monitoring = viewEntry("Мониторинг");
    QAction *geozones = viewEntry("Менеджер геозон/маршрутов");
    QVERIFY(dashboard && monitoring && geozones);

    // Opened from the object's menu, closed by its own button.
    QCOMPARE(dashboard->isChecked(), false);
    devices()->showDashboard();
    QTRY_VERIFY_WITH_TIMEOUT(shownDock<DeviceDashboard>(m_window.get()), 2000);
    QCOMPARE(dashboard->isChecked(), true);
    shownDock<DeviceDashboard>(m_window.get())->close();
    QTRY_COMPARE_WITH_TIMEOUT(dashboard->isChecked(), false, 2000);
    dashboard->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(shownDock<DeviceDashboard>(m_window.get()), 2000);
    QCOMPARE(dashboard->isChecked(), true);
    dashboard->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!shownDock<DeviceDashboard>(m_window.get()), 2000);

    // The geozones manager opens as a tab over the monitoring dock, which
    // stays open behind it.
    geozones->trigger();
    QDockWidget *manager = m_window->findChild<QDockWidget *>(QStringLiteral("GeoZonesDockWidget"));
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(manager->isVisible(), 2000);
    QCOMPARE(m_window->tabifiedDockWidgets(manager).contains(m_window->monitoringWidget()), true);
    QCOMPARE(geozones->isChecked(), true);
    QCOMPARE(monitoring->isChecked(), true);
    manager->close();
    QTRY_COMPARE_WITH_TIMEOUT(geozones->isChecked(), false, 2000);
    QCOMPARE(monitoring->isChecked(), true);
}

// "Инфографика" is pressed exactly while the infographic shows: closed by
// its own ×, one click opens it again; opened or closed from elsewhere, the
// button follows.
void TestMainWindowDocks::infographicButtonFollowsItsWindow()
{
    QVERIFY(openWindow());
    QToolButton *button = formChild<QToolButton>(devices()->widget(), "btnCharts");
    const auto shown = [this] { return shownDock<InfographicWidget>(m_window.get()); };
    QCOMPARE(button->isChecked(), false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 3000);
    QCOMPARE(button->isChecked(), true);

    // The dock's own ×: its title bar's button where Qt draws the title
    // bar, else the window manager's, which asks the window to close.
    InfographicWidget *window = shown();
    auto *cross = window->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
    if (cross && cross->isVisible()) {
        QTest::mouseClick(cross, Qt::LeftButton);
    } else {
        QVERIFY(window->windowHandle());
        QCloseEvent close;
        QCoreApplication::sendEvent(window->windowHandle(), &close);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 3000);
    QCOMPARE(button->isChecked(), false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 3000);
    QCOMPARE(button->isChecked(), true);

    // A second click closes it; opened by the program, the button is pressed.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 3000);
    QCOMPARE(button->isChecked(), false);
    devices()->showInfographic();
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 3000);
    QCOMPARE(button->isChecked(), true);
    devices()->closeInfographic();
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 3000);
    QCOMPARE(button->isChecked(), false);
}

// The reports in a dock of their own, the object card and the command
// console stacked under the monitoring dock on a 1280x720 screen: the
// window's minimum size still fits the screen (with room for a title bar),
// so the status bar stays on it.
void TestMainWindowDocks::stackedDocksFitTheSmallScreen()
{
    QVERIFY(openWindow());
    const int object = MonitoringSteps::selectNestedObject(m_window.get());
    QVERIFY(object > 0);
    // The reports in a dock of their own, as the page's dock button puts them.
    auto *reports = m_window->findChild<ReportsComponent *>();
    QVERIFY(reports && reports->reportsTab());
    reports->reportsTab()->setDockViewMode(true, true);
    devices()->showObjectInfo(object);
    emit devices()->deviceCmdWidgetRequested();

    const auto leftDocks = [this] {
        QStringList titles;
        for (QDockWidget *dock : m_window->findChildren<QDockWidget *>())
            if (dock->isVisible() && m_window->dockWidgetArea(dock) == Qt::LeftDockWidgetArea)
                titles << dock->windowTitle();
        return titles;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(leftDocks().size() == 4, qPrintable(leftDocks().join(", ")), 5000);
    QVERIFY2(leftDocks().contains(QStringLiteral("Отчеты")) && leftDocks().contains(QStringLiteral("SMS/GPRS команды")),
             qPrintable(leftDocks().join(", ")));
    const auto sizes = [this] {
        QStringList lines{QStringLiteral("window %1 min %2").arg(m_window->height()).arg(m_window->minimumHeight())};
        for (QDockWidget *dock : m_window->findChildren<QDockWidget *>())
            if (dock->isVisible())
                lines << QStringLiteral("%1: %2 min %3 hint %4 content %5").arg(dock->windowTitle()).arg(dock->height())
                             .arg(dock->minimumHeight()).arg(dock->minimumSizeHint().height())
                             .arg(dock->widget() ? dock->widget()->minimumSizeHint().height() : -1);
        return lines.join(QStringLiteral("; "));
    };
    // A dock may open with a tall minimum for a moment (its opening height).
    QTRY_VERIFY2_WITH_TIMEOUT(m_window->minimumSizeHint().height() <= 720 - 40 && m_window->minimumHeight() <= 720 - 40,
                              qPrintable(sizes()), 3000);
    QVERIFY2(m_window->minimumSizeHint().width() <= 1280, qPrintable(QString::number(m_window->minimumSizeHint().width())));
    m_window->resize(1280, 720 - 40);
    QTRY_VERIFY2_WITH_TIMEOUT(m_window->height() == 720 - 40, qPrintable(sizes()), 2000);
    // The console's command line stays in sight: its log is what shrinks.
    auto *line = m_window->findChild<QLineEdit *>(QStringLiteral("commandLine"));
    QVERIFY(line);
    QTRY_COMPARE_WITH_TIMEOUT(line->visibleRegion().boundingRect().size(), line->size(), 2000);
}

namespace {

// The widget shows whole: no scroll area, dock or window edge cuts it.
bool shownWhole(const QWidget *widget)
{
    return widget->isVisible() && widget->visibleRegion().boundingRect().size() == widget->size();
}

} // namespace

// The reports page in the monitoring dock with the object card and the
// command console under it on a 1280x720 screen: the report's template,
// period, format and "Создать отчет" stay in view, also after the page went into a dock of its
// own and came back, which gives the docks in the column their heights back.
void TestMainWindowDocks::reportFormStaysInViewOnTheSmallScreen()
{
    QVERIFY(openWindow());
    m_window->resize(1280, 720 - 40);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1280, 720 - 40), 2000);
    const int object = MonitoringSteps::selectNestedObject(m_window.get());
    QVERIFY(object > 0);
    devices()->showObjectInfo(object);
    emit devices()->deviceCmdWidgetRequested();
    QTRY_VERIFY_WITH_TIMEOUT(shownDock<ObjectInfoWidget>(m_window.get(), Qt::LeftDockWidgetArea), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<QLineEdit *>(QStringLiteral("commandLine"))
                                 && m_window->findChild<QLineEdit *>(QStringLiteral("commandLine"))->isVisible(),
                             5000);
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    ReportsTab *reports = m_window->findChild<ReportsComponent *>()->reportsTab();
    QWidget *page = reports->page();
    // The generator and the shipped templates lie beside the program; the
    // first template list places the page in its tab.
    reports->setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    reports->loadTemplates();
    QTRY_VERIFY_WITH_TIMEOUT(tabs->widget(ReportsTab::ReportsTabIndex)->isAncestorOf(page), 10000);
    // A fresh profile has no template chosen: the operator picks one, which
    // brings "Создать отчет".
    reports->form()->selectTemplate(QString());
    QVERIFY(!reports->form()->templateFileName().isEmpty());
    tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), int(ReportsTab::ReportsTabIndex), 5000);
    auto *format = page->findChild<QPushButton *>(QStringLiteral("btnRepFormat"));
    auto *create = reports->form()->toolButtons()->findChild<QPushButton *>(QStringLiteral("btnRepCreate"));
    auto *viewMode = reports->form()->toolButtons()->findChild<QPushButton *>(QStringLiteral("btnRepViewMode"));
    auto *templateButton = page->findChild<QPushButton *>(QStringLiteral("btnReportTemplate"));
    auto *end = page->findChild<QWidget *>(QStringLiteral("deRepEnd"));
    QVERIFY(format && create && viewMode && templateButton && end);
    // The form's template, period, format and "Создать отчет" together.
    const auto formInView = [&] {
        return shownWhole(templateButton) && shownWhole(end) && shownWhole(format) && shownWhole(create);
    };
    // The docks of the left column with their heights, top to bottom.
    const auto column = [this] {
        QList<QDockWidget *> docks;
        for (QDockWidget *dock : m_window->findChildren<QDockWidget *>())
            if (dock->isVisible() && m_window->dockWidgetArea(dock) == Qt::LeftDockWidgetArea)
                docks << dock;
        std::sort(docks.begin(), docks.end(), [](QDockWidget *a, QDockWidget *b) { return a->y() < b->y(); });
        QStringList lines;
        for (QDockWidget *dock : qAsConst(docks))
            lines << QStringLiteral("%1: %2").arg(dock->windowTitle()).arg(dock->height());
        return lines.join(QStringLiteral("; "));
    };
    const auto sizes = [&] {
        return QStringLiteral("window %1; %2; format %3 of %4, create %5 of %6, end %7 of %8")
            .arg(m_window->height()).arg(column())
            .arg(format->visibleRegion().boundingRect().height()).arg(format->height())
            .arg(create->visibleRegion().boundingRect().height()).arg(create->height())
            .arg(end->visibleRegion().boundingRect().height()).arg(end->height());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(formInView(), qPrintable(sizes()), 5000);
    const QString before = column();

    viewMode->click();
    QTRY_VERIFY_WITH_TIMEOUT(reports->dock() && reports->dock()->isVisible(), 5000);
    // Past the dock's opening height.
    QTRY_VERIFY_WITH_TIMEOUT(reports->dock()->minimumHeight() < 200, 5000);
    viewMode->click();
    QTRY_VERIFY_WITH_TIMEOUT(!reports->dock() && tabs->widget(ReportsTab::ReportsTabIndex)->isAncestorOf(page), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), int(ReportsTab::ReportsTabIndex), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(column(), before, 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(formInView(), qPrintable(sizes()), 5000);
    QCOMPARE(m_window->height(), 720 - 40);
}

// Guard mode on a 1280x720 screen: the reports page's journal takes what
// its rows need, up to its share of the room. Without a job it keeps only
// its bar, and alone in the column the form shows whole, without scrolling.
// A few jobs take their rows' height, no more; many take their share (half
// the room, or the height the operator gave it with the splitter), never so
// much that the form's template, period, format and "Создать отчет" leave
// the view, and never less than the first row whole. Cleared, it folds; its
// next jobs bring back the height the operator gave it. With the
// information card under the monitoring dock an empty journal leaves the
// form all the room but its bar.
void TestMainWindowDocks::journalTakesWhatItsRowsNeed()
{
    QVERIFY(openWindow({{QStringLiteral("GuardMode"), true}}));
    m_window->resize(1280, 720 - 40);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1280, 720 - 40), 2000);
    const int object = MonitoringSteps::selectNestedObject(m_window.get());
    QVERIFY(object > 0);
    // A shipped template without a month list or shifts: the form's rows
    // down to the dates.
    ReportsTab *reports = MonitoringSteps::openReportsWith(m_window.get(), QStringLiteral("std_trips_parkings.conf"));
    QVERIFY(reports);
    QWidget *page = reports->page();

    QSplitter *splitter = reports->splitter();
    ReportsJobsWidget *journal = reports->jobsWidget();
    QVERIFY(splitter && journal);
    ReportsJobsModel *model = reports->queue()->jobsModel();
    auto *start = page->findChild<QDateTimeEdit *>(QStringLiteral("deRepStart"));
    auto *end = page->findChild<QDateTimeEdit *>(QStringLiteral("deRepEnd"));
    auto *area = page->findChild<QScrollArea *>(QStringLiteral("repScrollArea"));
    auto *format = reports->form()->toolButtons()->findChild<QPushButton *>(QStringLiteral("btnRepFormat"));
    auto *create = reports->form()->toolButtons()->findChild<QPushButton *>(QStringLiteral("btnRepCreate"));
    QVERIFY(start && end && area && format && create);
    const auto sizes = [&] {
        return QStringLiteral("window %1, splitter %2: form %3 (scroll box %4 of %5), journal %6 (rows need %7, "
                              "the first %8, empty %9); dates shown %10 of %11")
            .arg(m_window->height()).arg(splitter->height()).arg(page->height())
            .arg(area->viewport()->height()).arg(area->widget()->height())
            .arg(journal->height()).arg(journal->neededHeight()).arg(journal->leastHeight())
            .arg(journal->emptyHeight())
            .arg(start->visibleRegion().boundingRect().height()).arg(start->height());
    };
    const auto formInView = [&] {
        return shownWhole(start) && shownWhole(end) && shownWhole(format) && shownWhole(create);
    };
    // The room of the splitter goes to the form and the journal, nothing else.
    const auto formHasTheRest = [&] {
        return page->height() == splitter->height() - splitter->handleWidth() - journal->height();
    };
    const auto addJobs = [&](int count) {
        for (int i = 0; i < count; ++i) {
            auto *job = new ReportJob;
            job->request.set_name("Поездки и стоянки");
            job->targetName = QStringLiteral("Объект");
            const int id = model->appendJob(job);
            model->onProgressChanged(ReportJob::Finished, id);
        }
    };

    // The empty journal keeps its bar; the form shows whole.
    QTRY_VERIFY2_WITH_TIMEOUT(journal->height() == journal->emptyHeight() && formInView()
                                  && area->widget()->height() <= area->viewport()->height(),
                              qPrintable(sizes()), 5000);
    QVERIFY2(journal->emptyHeight() <= 40, qPrintable(sizes()));
    const int room = splitter->height() - splitter->handleWidth();

    // Three jobs: their rows, no more, well below half the room.
    addJobs(3);
    QTRY_VERIFY2_WITH_TIMEOUT(journal->neededHeight() == journal->emptyHeight() + 3 * journal->rowHeight()
                                  && journal->height() == journal->neededHeight() && formHasTheRest()
                                  && formInView(),
                              qPrintable(sizes()), 5000);
    QVERIFY2(journal->height() < room / 2, qPrintable(sizes()));

    // Ten: more than its share; the form keeps its template, period, format
    // and "Создать отчет", the journal its first row.
    addJobs(7);
    QTRY_VERIFY2_WITH_TIMEOUT(journal->neededHeight() == journal->emptyHeight() + 10 * journal->rowHeight()
                                  && journal->height() > 3 * journal->rowHeight() && formHasTheRest(),
                              qPrintable(sizes()), 5000);
    QVERIFY2(journal->height() <= room / 2 && journal->height() < journal->neededHeight(), qPrintable(sizes()));
    QVERIFY2(formInView(), qPrintable(sizes()));

    // The operator drags the journal lower: two rows and its bar.
    const int lower = journal->emptyHeight() + 2 * journal->rowHeight();
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    const QPoint to = grip + QPoint(0, journal->height() - lower);
    QMouseEvent drag(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drag);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
    QTRY_VERIFY2_WITH_TIMEOUT(journal->height() == lower && formHasTheRest(), qPrintable(sizes()), 5000);

    // Cleared, it folds to its bar; its next jobs bring the height the operator gave it.
    model->clearJobs();
    QTRY_VERIFY2_WITH_TIMEOUT(journal->height() == journal->emptyHeight() && formHasTheRest(), qPrintable(sizes()),
                              5000);
    addJobs(3);
    QTRY_VERIFY2_WITH_TIMEOUT(journal->height() == lower && formHasTheRest(), qPrintable(sizes()), 5000);
    model->clearJobs();

    // The card under the monitoring dock: an empty journal leaves the form
    // all the room but its bar; a job shows whole, with no room to spare.
    devices()->showObjectInfo(object);
    QTRY_VERIFY_WITH_TIMEOUT(shownDock<ObjectInfoWidget>(m_window.get(), Qt::LeftDockWidgetArea), 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(journal->height() == journal->emptyHeight() && formHasTheRest()
                                  && area->widget()->height() > area->viewport()->height(),
                              qPrintable(sizes()), 5000);
    addJobs(1);
    QTRY_VERIFY2_WITH_TIMEOUT(journal->height() >= journal->leastHeight()
                                  && journal->height() <= journal->neededHeight() && formHasTheRest(),
                              qPrintable(sizes()), 5000);
    QCOMPARE(m_window->height(), 720 - 40);
}

void TestMainWindowDocks::tallOpeningDockGivesTheSizeBack_data()
{
    QTest::addColumn<int>("opening");
    QTest::newRow("within-the-screen") << 450;
    QTest::newRow("taller-than-the-screen") << 900;
}

// A dock that opens with a tall minimum (an opening height, lowered a moment
// later) grows the window, never past the screen's available area; once
// the minimum is lowered the window gets its size back.
void TestMainWindowDocks::tallOpeningDockGivesTheSizeBack()
{
    QFETCH(int, opening);
    QVERIFY(openWindow());
    const QSize room = m_window->screen()->availableGeometry().size();
    const QSize size(room.width() - 100, room.height() - 200);
    m_window->resize(size);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), size, 2000);
    LargestSize largest(m_window.get());
    auto *dock = new QDockWidget(QStringLiteral("Высокий"), m_window.get());
    dock->setWidget(new QWidget);
    dock->setMinimumHeight(opening);
    m_window->services().host->addDock(Qt::LeftDockWidgetArea, dock);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->height() > size.height(), 2000);
    dock->setMinimumHeight(100);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), size, 2000);
    QVERIFY2(largest.size.height() <= room.height(), qPrintable(QString::number(largest.size.height())));
}

void TestMainWindowDocks::openGuardConsoleWithCharts(int days, bool fuel)
{
    QVERIFY(openWindow({{QStringLiteral("GuardMode"), true}}));
    m_window->resize(1280, 680);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1280, 680), 2000);
    QList<int> alarmed;
    for (const DemoObject &object : m_app->server.account().objects) {
        const bool hasFuel = std::any_of(object.sensors.cbegin(), object.sensors.cend(),
                                         [](const DemoSensor &sensor) { return sensor.type == 1; });
        if (alarmed.size() < 3 && (hasFuel || !fuel))
            alarmed << object.idDev;
    }
    QCOMPARE(alarmed.size(), 3);
    for (int idDev : alarmed)
        QVERIFY(AlarmHandlers::raiseAlarm(m_app->server, idDev));
    QTRY_VERIFY_WITH_TIMEOUT(shownDock<QDockWidget>(m_window.get(), Qt::TopDockWidgetArea), 10000);
    // The console chooses an alarm's object, and keeps it while its row is chosen: its day is loaded.
    QTRY_VERIFY_WITH_TIMEOUT(alarmed.contains(m_window->commonData()->idDev), 10000);
    // Its events page opens once the object list has ended its reload.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->monitoringWidget()->tabWidget()->isTabEnabled(1), 10000);
    m_window->monitoringWidget()->tabWidget()->setCurrentIndex(1);
    EventsTab *page = m_window->findChild<EventsComponent *>()->eventsTab();
    formChild<QCheckBox>(page->widget(), "btnTimeInterval")->setChecked(true);
    const QDate today = QDate::currentDate();
    formChild<QDateTimeEdit>(page->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    formChild<QDateTimeEdit>(page->widget(), "deEventsStart")
        ->setDateTime(QDateTime(today.addDays(1 - days), QTime(0, 0)));
    QSignalSpy updated(page->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(page->widget(), "btnGetEvents")->click();
    QVERIFY(updated.wait(10000));
    PlotterDockWidget *charts = m_window->findChild<ChartsComponent *>()->dock();
    QVERIFY(charts);
    QTRY_VERIFY_WITH_TIMEOUT(charts->isVisible() && !charts->groupNames().isEmpty(), 10000);
}

// Guard mode on a 1280x720 screen: the alarms dock over the map and the
// charts of a loaded day under it. The map keeps a usable height, the charts
// give way (they scroll), and the window stays on the screen.
void TestMainWindowDocks::mapKeepsItsHeightUnderAlarmsAndCharts()
{
    openGuardConsoleWithCharts();
    if (QTest::currentTestFailed())
        return;
    QDockWidget *alarms = shownDock<QDockWidget>(m_window.get(), Qt::TopDockWidgetArea);
    QVERIFY(alarms);
    PlotterDockWidget *charts = m_window->findChild<ChartsComponent *>()->dock();

    const auto sizes = [&] {
        return QStringLiteral("window %1 map %2 alarms %3 charts %4 (min %5)")
            .arg(m_window->height()).arg(m_window->mapView()->height()).arg(alarms->height())
            .arg(charts->height()).arg(charts->minimumSizeHint().height());
    };
    // Once the charts' opening height has passed.
    QTRY_VERIFY2_WITH_TIMEOUT(m_window->height() == 680
                                  && m_window->mapView()->height() >= MapViewComponent::MinimumHeight,
                              qPrintable(sizes()), 5000);
    QVERIFY2(alarms->isVisible() && charts->height() > 0, qPrintable(sizes()));
}

// A 1280x720 screen without alarms: the charts of a loaded day open under
// the map over at most half of the column they share with it, whatever their
// contents would like; made taller by the operator and opened again (the
// events page left and taken again), they come back at most half again.
void TestMainWindowDocks::chartsOpenOverAtMostHalfOfTheMap()
{
    QVERIFY(openWindow());
    m_window->resize(1280, 680);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1280, 680), 2000);
    QVERIFY(MonitoringSteps::selectNestedObject(m_window.get()));
    m_window->monitoringWidget()->tabWidget()->setCurrentIndex(1);
    EventsTab *page = m_window->findChild<EventsComponent *>()->eventsTab();
    QSignalSpy updated(page->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(page->widget(), "btnGetEvents")->click();
    QVERIFY(updated.wait(10000));
    PlotterDockWidget *charts = m_window->findChild<ChartsComponent *>()->dock();
    QVERIFY(charts);
    QWidget *map = m_window->mapView();
    const auto sizes = [&] {
        return QStringLiteral("map %1 charts %2").arg(map->height()).arg(charts->height());
    };
    const auto atMostHalf = [&] { return charts->isVisible() && charts->height() <= map->height() + 10; };
    QTRY_VERIFY2_WITH_TIMEOUT(atMostHalf() && charts->maximumHeight() > charts->height(), qPrintable(sizes()), 5000);
    QVERIFY2(atMostHalf(), qPrintable(sizes()));

    // The operator drags them taller, leaves the events page and comes back.
    m_window->resizeDocks({charts}, {map->height() + charts->height() - MapViewComponent::MinimumHeight},
                          Qt::Vertical);
    QTRY_VERIFY2_WITH_TIMEOUT(charts->height() > map->height(), qPrintable(sizes()), 5000);
    m_window->monitoringWidget()->tabWidget()->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(!charts->isVisible(), 5000);
    m_window->monitoringWidget()->tabWidget()->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(charts->isVisible(), 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(atMostHalf() && charts->maximumHeight() > charts->height(), qPrintable(sizes()), 5000);
    QVERIFY2(atMostHalf(), qPrintable(sizes()));
}

// Guard mode on a 1280x720 screen with the alarms over the map and the
// charts of a month under it, the fuel among them: the charts are low, no
// two tick labels of an axis are drawn over each other, the fuel chart's
// value axis names a value and its labels name fills and drains alike.
void TestMainWindowDocks::monthChartLabelsStandApart()
{
    openGuardConsoleWithCharts(31, true);
    if (QTest::currentTestFailed())
        return;
    PlotterDockWidget *charts = m_window->findChild<ChartsComponent *>()->dock();
    const auto shownPlots = [charts] {
        QList<MyPlot *> plots;
        for (MyPlot *plot : charts->findChildren<MyPlot *>()) {
            if (plot->isVisible() && plot->height() > 0)
                plots << plot;
        }
        return plots;
    };
    const auto fuelChart = [&] {
        for (MyPlot *plot : shownPlots()) {
            if (PlotterWidget::chartTitle(plot).startsWith(QStringLiteral("Топливо")))
                return plot;
        }
        return static_cast<MyPlot *>(nullptr);
    };
    const auto overlapping = [&] {
        QStringList found;
        for (MyPlot *plot : shownPlots()) {
            for (const QCPAxis *axis : {plot->yAxis, plot->yAxis2, plot->xAxis}) {
                const QString overlaps = AxisLabels::overlaps(axis);
                if (!overlaps.isEmpty())
                    found << QStringLiteral("%1 (%2 high): %3").arg(plot->name()).arg(plot->height()).arg(overlaps);
            }
        }
        return found.join(QStringLiteral("; "));
    };
    // Once the month is drawn and the charts' opening height has passed.
    QTRY_VERIFY_WITH_TIMEOUT(fuelChart() && m_window->height() == 680, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(overlapping().isEmpty(), qPrintable(overlapping()), 5000);
    MyPlot *fuel = fuelChart();
    // Its value axis names a value, whole inside the chart.
    const auto axis = [fuel] {
        return QStringLiteral("%1 high: %2").arg(fuel->height()).arg(AxisLabels::describe(fuel->yAxis));
    };
    const auto axisNamesAValue = [fuel] {
        const QList<AxisLabels::Label> labels = AxisLabels::labels(fuel->yAxis);
        return !labels.isEmpty() && std::all_of(labels.cbegin(), labels.cend(), [fuel](const AxisLabels::Label &label) {
            return fuel->rect().contains(label.rect);
        });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(axisNamesAValue(), qPrintable(axis()), 5000);
    // Fills and drains alike are labelled, however few labels find room.
    MyGraph *graph = fuel->graph(0);
    QVERIFY(graph);
    const auto marks = [graph] {
        QStringList shown;
        for (const int index : graph->indexLabelIndexes()) {
            const QCPItemText *item = graph->indexLabel(index);
            if (item && item->visible() && item->brush().style() != Qt::NoBrush && !item->text().isEmpty())
                shown << item->text();
        }
        return shown;
    };
    const auto named = [&](const QString &full, QChar sign) {
        const QStringList shown = marks();
        return std::any_of(shown.cbegin(), shown.cend(),
                           [&](const QString &text) { return text.startsWith(full) || text.startsWith(sign); });
    };
    const QString fill = QStringLiteral("Заправка");
    const QString drain = QStringLiteral("Cлив");
    QTRY_VERIFY2_WITH_TIMEOUT(named(fill, QLatin1Char('+')) && named(drain, QChar(0x2212)),
                              qPrintable(QStringLiteral("%1 high, labels: %2").arg(fuel->height())
                                             .arg(marks().join(QStringLiteral(", ")))),
                              5000);
    QVERIFY2(AxisLabels::labels(m_window->findChild<PlotterWidget *>()->timePlotter()->xAxis).size() >= 3,
             "the time scale names days");
}

// The guard console of a 1280x720 screen with a wide dock of crew tasks
// beside the map (as the guard-crew plug-in docks it): the map area is
// narrower than the notices dock, which still opens at the map area's right
// (above the foot band's strip and the toasts' strip) and reaches left from
// there over the alarms, within the window, rather than somewhere away from
// it.
void TestMainWindowDocks::noticesKeepTheirCornerInACrampedWindow()
{
    openGuardConsoleWithCharts();
    if (QTest::currentTestFailed())
        return;
    auto *tasks = new QDockWidget(QStringLiteral("Задачи экипажей"), m_window.get());
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *table = new QTableWidget(1, 4);
    table->setHorizontalHeaderLabels({"Объект", "Тревога", "Экипаж", "Время"});
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("ГАЗель Е809РР16")));
    layout->addWidget(table);
    layout->addWidget(new QPushButton(QStringLiteral("Снять задачу")), 0, Qt::AlignRight);
    tasks->setWidget(content);
    tasks->setMinimumWidth(500);
    m_window->addDockWidget(Qt::RightDockWidgetArea, tasks);
    QTRY_VERIFY_WITH_TIMEOUT(tasks->isVisible() && m_window->height() == 680, 5000);

    NoticesWidget *notices = m_window->findChild<NoticesWidget *>();
    QTRY_VERIFY_WITH_TIMEOUT(notices->button()->isEnabled(), 5000);
    notices->button()->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(notices->isVisible(), 5000);
    const FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    QVERIFY(floating);
    const auto where = [&] {
        return QStringLiteral("dock %1, map area %2")
            .arg(QString::fromLatin1(QTest::toString(notices->frameGeometry())),
                 QString::fromLatin1(QTest::toString(floating->mapArea())));
    };
    QVERIFY2(floating->mapArea().width() < notices->frameGeometry().width(), qPrintable(where()));
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(NoticesDockPlace::inPlace(notices, floating, m_window->hintLayout(), &why),
                              qPrintable(why), 5000);
    QVERIFY(!notices->frameGeometry().intersects(floating->footStrip()));
    // Over the window, not past its edges.
    const QRect window(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    QVERIFY(window.contains(notices->frameGeometry()));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowDocks>(argc, argv);
}

#include "tst_mainwindowdocks.moc"
