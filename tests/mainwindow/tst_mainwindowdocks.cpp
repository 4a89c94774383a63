#include <QAction>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtTest>

#include "appfixture.h"
#include "dashboard/devicedashboard.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "general/commondata.h"
#include "infographic/infographicwidget.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "objectinfo/objectinfowidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "reports/reportscomponent.h"
#include "reports/reportstab.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

template<class T>
T *shownDock(const QMainWindow *window)
{
    for (T *dock : window->findChildren<T *>())
        if (dock->isVisible())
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
    void viewEntriesFollowTheDocks();
    void stackedDocksFitTheSmallScreen();
    void tallOpeningDockGivesTheSizeBack();

private:
    MainWindow *openWindow(const QVariantMap &extra = {}, const QSize &size = QSize(1280, 720));
    // Drops the connection and waits for the next login to have started everything again.
    void reconnect();
    // An object of a nested group, made current as a click on its row does.
    int selectNestedObject();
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
    DevicesList *list = devices()->devicesList().data();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!list->isReloading() && list->model()->rowCount() > 3, 15000); }();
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
    QTRY_VERIFY_WITH_TIMEOUT(!list->isReloading() && list->model()->rowCount() > 3, 15000);
    // The rebuilt tree's view is restored and whatever follows it has run.
    QTest::qWait(50);
}

int TestMainWindowDocks::selectNestedObject()
{
    QmlTreeModel *model = devices()->devicesList()->model();
    QmlTreeModelItem *found = nullptr;
    // On a loaded machine the nested groups' objects may come a moment after the first rows.
    QTest::qWaitFor(
        [model, &found] {
            for (int row = 0; row < model->rowCount() && !found; ++row) {
                QmlTreeModelItem *item = model->item(row);
                const QmlTreeModelItem *group = item->parent();
                if (item->tag().toInt() > 0 && group && group->parent() && group->parent()->tag().toInt() < 0
                    && group->parent()->tag().toInt() != -1234567890)
                    found = item;
            }
            return found != nullptr;
        },
        5000);
    if (!found)
        return 0;
    model->setCurrentItem(found, true);
    return found->tag().toInt();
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
}

// Each dock is opened and, for the closed rows, closed by the operator
// before the connection drops; after the next login it is as it was left.
void TestMainWindowDocks::docksStayAsLeftAcrossReconnect()
{
    QFETCH(QString, dock);
    QFETCH(bool, open);
    QVERIFY(openWindow());
    const int object = selectNestedObject();
    QVERIFY(object > 0);

    const auto shown = [this, dock]() -> QWidget * {
        if (dock == QLatin1String("object-card"))
            return shownDock<ObjectInfoWidget>(m_window.get());
        if (dock == QLatin1String("dashboard"))
            return shownDock<DeviceDashboard>(m_window.get());
        if (dock == QLatin1String("infographic"))
            return shownDock<InfographicWidget>(m_window.get());
        return m_window->monitoringWidget()->isVisible() ? m_window->monitoringWidget() : nullptr;
    };
    if (dock == QLatin1String("object-card"))
        devices()->showObjectInfo(object);
    else if (dock == QLatin1String("dashboard"))
        devices()->showDashboard();
    else if (dock == QLatin1String("infographic"))
        devices()->showInfographic();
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
    if (dock == QLatin1String("dashboard") || dock == QLatin1String("monitoring")) {
        QAction *entry = viewEntry(dock == QLatin1String("dashboard") ? "Приборная панель" : "Мониторинг");
        QVERIFY(entry);
        QCOMPARE(entry->isChecked(), open);
    }
}

// The object the operator chose stays current after the next login, and so
// do the open groups above it; the events page's caption keeps its name.
void TestMainWindowDocks::selectionStaysAcrossReconnect()
{
    QVERIFY(openWindow());
    const int object = selectNestedObject();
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

// The reports in a dock of their own, the object card and the command
// console stacked under the monitoring dock on a 1280x720 screen: the
// window's minimum size still fits the screen (with room for a title bar),
// so the status bar stays on it.
void TestMainWindowDocks::stackedDocksFitTheSmallScreen()
{
    QVERIFY(openWindow());
    const int object = selectNestedObject();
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

// A dock that opens with a tall minimum (an opening height, lowered a moment
// later) grows the window; once the minimum is lowered the window gets its
// size back instead of staying past the screen.
void TestMainWindowDocks::tallOpeningDockGivesTheSizeBack()
{
    QVERIFY(openWindow());
    m_window->resize(1280, 680);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1280, 680), 2000);
    auto *dock = new QDockWidget(QStringLiteral("Высокий"), m_window.get());
    dock->setWidget(new QWidget);
    dock->setMinimumHeight(900);
    m_window->services().host->addDock(Qt::LeftDockWidgetArea, dock);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->height() > 720, 2000);
    dock->setMinimumHeight(100);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1280, 680), 2000);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowDocks>(argc, argv);
}

#include "tst_mainwindowdocks.moc"
