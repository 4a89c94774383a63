#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

#include "formchild.h"
#include "addresshandlers.h"
#include "appfixture.h"
#include "charts/chartscomponent.h"
#include "charts/plotterdockwidget.h"
#include "advancedsearch/devicesliststabwidget.h"
#include "advancedsearch/dialogadvancedsearch.h"
#include "dashboard/devicedashboard.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "events-tree.pb.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "gallery/gallerycomponent.h"
#include "gallery/gallerymanager.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerywidget.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "geocode.pb.h"
#include "mainwindow/mainwindow.h"
#include "mapview/maplayercomponent.h"
#include "deviceslist/objectrow.h"
#include "mediahandlers.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "objectinfo/objectinfowidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "reports/reportscomponent.h"
#include "reports/reportsdockwidget.h"
#include "reports/reportparametersform.h"
#include "reports/reportstab.h"
#include "settings/dialogsettings.h"
#include "settings/settingscomponent.h"
#include "webmap/webmap.h"
#include "websocketclient/websocketclient.h"
#include "widgets/hintlabel.h"
#include "wireschema.h"

// The subsystems joined to the main window, each reached the way an operator
// reaches it, against the demo server: the events page with its charts dock
// and addresses, the reports page, the gallery of the information dock and
// the dashboard's address line.
class TestMainWindowHookups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eventsPageLoadsWithChartsAndAddresses();
    void chartsButtonFollowsTheDockAndIsRemembered();
    void closingOnTheEventsPageStoresTheChartsButton_data();
    void closingOnTheEventsPageStoresTheChartsButton();
    void reportsPageListsTheServersTemplates();
    void galleryFollowsTheObjectAndIsReleasedBeforeTheConnection();
    void dashboardNamesTheAddress();
    void advancedSearchStartsAfreshAfterReloadOnTheFirstList();
    void mapFollowsTheStatusFilter();

private:
    bool login();
    bool chooseObject(int idDev);
    QString expectedAddress(double lon, double lat);
    QTabWidget *tabs() const { return m_window->monitoringWidget()->tabWidget(); }
    template<class T>
    T *component() const { return m_window->findChild<T *>(); }

    AppFixture m_app;
    MainWindow *m_window = nullptr;
    // The build tree's test folder, where the pictures go.
    QString m_output;
};

void TestMainWindowHookups::initTestCase()
{
    // The program reads its reference database from its own folder.
    m_output = QDir::currentPath();
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
    QVERIFY(m_app.startServer());
    // The operator's pictures, as the demo server program draws them.
    QCOMPARE(MediaHandlers::addDemoPictures(m_app.server, 2).size(), 4);
}

void TestMainWindowHookups::init()
{
    AppFixture::clearDataFolder();
    AppFixture::writeSettings(m_app.operatorSettings());
}

void TestMainWindowHookups::cleanup()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestMainWindowHookups::login()
{
    m_window = new MainWindow;
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    if (!authSuccess.wait(10000))
        return false;
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    const int first = m_app.server.account().objects.first().idDev;
    // A row not in the tree is an empty item, not null.
    return QTest::qWaitFor([&] { return !list->isReloading() && list->model()->itemByTag(first)->tag().isValid(); },
                           10000);
}

bool TestMainWindowHookups::chooseObject(int idDev)
{
    m_window->monitoringWidget()->devicesTab()->selectObject(idDev);
    return m_window->commonData()->idDev == idDev;
}

QString TestMainWindowHookups::expectedAddress(double lon, double lat)
{
    const PBAddress address = AddressHandlers::addressAt(m_app.server, 1, lon, lat);
    return (address.idgeolist_size() > 0 ? QStringLiteral("Геозона: ") : QString())
        + QString::fromStdString(address.label());
}

void TestMainWindowHookups::eventsPageLoadsWithChartsAndAddresses()
{
    QVERIFY(login());
    auto *events = component<EventsComponent>();
    auto *charts = component<ChartsComponent>();
    QVERIFY(events && events->eventsTab() && charts);
    EventsTab *page = events->eventsTab();
    // The page sits in the monitoring dock's "События" tab, closed until an object is chosen.
    QVERIFY(tabs()->widget(1)->isAncestorOf(page->widget()));
    QCOMPARE(tabs()->isTabEnabled(1), false);

    const DemoObject *moving = m_app.firstObject(true);
    QVERIFY(moving);
    QVERIFY(chooseObject(moving->idDev));
    QCOMPARE(tabs()->isTabEnabled(1), true);
    QCOMPARE(formChild<QLabel>(page->widget(), "lblEventsDeviceName")->text(), QStringLiteral("<b>%1</b>").arg(moving->name.toHtmlEscaped()));

    // Showing the page ticks " Графики" (nothing stored yet), which opens the charts under the map.
    tabs()->setCurrentIndex(1);
    QCOMPARE(formChild<QPushButton>(page->widget(), "btnCharts")->isChecked(), true);
    QVERIFY(charts->dock());
    QTRY_COMPARE_WITH_TIMEOUT(charts->dock()->isVisible(), true, 3000);
    QCOMPARE(m_window->dockWidgetArea(charts->dock()), Qt::BottomDockWidgetArea);

    const QDate today = QDate::currentDate();
    formChild<QCheckBox>(page->widget(), "btnTimeInterval")->setChecked(true);
    formChild<QDateTimeEdit>(page->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    formChild<QDateTimeEdit>(page->widget(), "deEventsStart")->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0)));
    EventsList *list = page->eventsList().data();
    QSignalSpy updated(list, &EventsList::updated);
    formChild<QPushButton>(page->widget(), "btnGetEvents")->click();
    // The operator cannot leave the page while its events load, and the
    // attempt changes nothing: the track stays, the charts stay.
    QCOMPARE(page->isBusy(), true);
    QSignalSpy clearTrack(m_window->monitoringWidget(), &MonitoringWidget::clearTrack);
    QSignalSpy pageChanged(m_window->monitoringWidget(), &MonitoringWidget::pageChanged);
    for (int other : {0, 2}) {
        tabs()->setCurrentIndex(other);
        QCOMPARE(tabs()->currentIndex(), 1);
    }
    QCOMPARE(clearTrack.count(), 0);
    QCOMPARE(pageChanged.count(), 0);
    QCOMPARE(formChild<QPushButton>(page->widget(), "btnCharts")->isChecked(), true);
    QVERIFY(updated.wait(10000));

    // The header and two days, drawn in the charts dock.
    QCOMPARE(list->proxyModel()->rowCount(), 3);
    QCOMPARE(int(list->eventsTree()->iddev()), moving->idDev);
    QTRY_VERIFY_WITH_TIMEOUT(charts->dock()->groupNames().contains(QStringLiteral("Основное")), 5000);
    // Parkings are named by the window's geocoder.
    QmlTreeModel *model = list->model();
    const PBEventsTreeNode &yesterday = list->eventsTree()->root().children(0);
    const PBEventsTreeNode *parking = nullptr;
    for (const PBEventsTreeNode &segment : yesterday.children())
        if (!segment.ismoving() && segment.points_size() > 0) {
            parking = &segment;
            break;
        }
    QVERIFY(parking);
    const QString address = expectedAddress(parking->points(0).lon(), parking->points(0).lat());
    QVERIFY(!address.isEmpty());
    const auto named = [&] {
        for (int row = 0; row < model->rowCount(); ++row)
            if (EventsList::node(model->item(row)) == parking)
                return model->item(row)->name();
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(named(), address, 10000);
    QVERIFY(m_window->grab().save(m_output + QStringLiteral("/hookups-events.png")));

    // A notice picks another object while the page shows these events: the
    // page names the new object over no events, and no track stays on the map.
    const DemoObject *other = nullptr;
    for (const DemoObject &object : m_app.server.account().objects) {
        if (object.idDev != moving->idDev) {
            other = &object;
            break;
        }
    }
    QVERIFY(other);
    QVERIFY(chooseObject(other->idDev));
    QCOMPARE(tabs()->currentIndex(), 1);
    QCOMPARE(formChild<QLabel>(page->widget(), "lblEventsDeviceName")->text(), QStringLiteral("<b>%1</b>").arg(other->name.toHtmlEscaped()));
    QVERIFY(!list->eventsTree());
    QCOMPARE(list->proxyModel()->rowCount(), 0);
    WebMap *map = component<MapLayerComponent>()->webMap();
    QVERIFY(map);
    QTRY_VERIFY_WITH_TIMEOUT(!map->isTrackShown() && !map->isTrackJobRunning(), 3000);
}

void TestMainWindowHookups::chartsButtonFollowsTheDockAndIsRemembered()
{
    QVERIFY(login());
    auto *events = component<EventsComponent>();
    auto *charts = component<ChartsComponent>();
    QVERIFY(chooseObject(m_app.firstObject(true)->idDev));
    tabs()->setCurrentIndex(1);
    QPushButton *button = formChild<QPushButton>(events->eventsTab()->widget(), "btnCharts");
    QTRY_VERIFY_WITH_TIMEOUT(charts->dock() && charts->dock()->isVisible(), 3000);

    // Closing the dock unticks the button; leaving the page remembers that.
    charts->dock()->close();
    QCOMPARE(button->isChecked(), false);
    tabs()->setCurrentIndex(0);
    QCOMPARE(m_window->settings()->value(QStringLiteral("PlotterVisible")).toBool(), false);
    tabs()->setCurrentIndex(1);
    QCOMPARE(button->isChecked(), false);
    QCOMPARE(charts->dock()->isVisible(), false);

    // Ticked again, shown again; leaving the page hides the charts.
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(charts->dock()->isVisible(), true, 3000);
    tabs()->setCurrentIndex(0);
    QCOMPARE(m_window->settings()->value(QStringLiteral("PlotterVisible")).toBool(), true);
    QCOMPARE(button->isChecked(), false);
    QCOMPARE(charts->dock()->isVisible(), false);

    // The dock's height is kept for the next opening when the window closes.
    tabs()->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(charts->dock()->isVisible(), true, 3000);
    const int height = charts->dock()->height();
    QSignalSpy torn(m_window, &MainWindow::teardownFinished);
    m_window->close();
    QVERIFY(torn.count() == 1 || torn.wait(5000));
    QSettings stored(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("PlotterHeight")).toInt(), height);
}

void TestMainWindowHookups::closingOnTheEventsPageStoresTheChartsButton_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("charts-shown") << true;
    QTest::newRow("charts-closed") << false;
}

// The program closed while the events page is shown stores " Графики" as
// the operator left it there, as leaving the page does.
void TestMainWindowHookups::closingOnTheEventsPageStoresTheChartsButton()
{
    QFETCH(bool, shown);
    QVERIFY(login());
    auto *charts = component<ChartsComponent>();
    QVERIFY(chooseObject(m_app.firstObject(true)->idDev));
    tabs()->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(charts->dock() && charts->dock()->isVisible(), 3000);
    if (!shown)
        charts->dock()->close();
    // What an earlier session stored says the opposite.
    m_window->settings()->setValue(QStringLiteral("PlotterVisible"), !shown);
    QSignalSpy torn(m_window, &MainWindow::teardownFinished);
    m_window->close();
    QVERIFY(torn.count() == 1 || torn.wait(5000));
    QSettings stored(AppFixture::dataFolder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("PlotterVisible")).toBool(), shown);
}

void TestMainWindowHookups::reportsPageListsTheServersTemplates()
{
    m_window = new MainWindow;
    QTRY_VERIFY_WITH_TIMEOUT(component<ReportsComponent>() && component<ReportsComponent>()->reportsTab(), 3000);
    ReportsComponent *reports = component<ReportsComponent>();
    ReportsTab *page = reports->reportsTab();
    // The generator and the shipped templates lie beside the program.
    page->setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(10000));
    QVERIFY(page->downloadManager());

    const auto menuLines = [page] {
        QStringList lines;
        for (QAction *action : page->form()->templatesMenu()->actions())
            lines.append(action->isSeparator() ? QStringLiteral("# ") + action->text() : action->text());
        return lines;
    };
    QTRY_VERIFY_WITH_TIMEOUT(menuLines().contains(QStringLiteral("# Отчеты организации")), 10000);
    QVERIFY(menuLines().contains(QStringLiteral("# Мои отчеты")));
    QVERIFY(menuLines().contains(QStringLiteral("# Стандартные отчеты")));
    QCOMPARE(tabs()->isTabEnabled(ReportsTab::ReportsTabIndex), true);
    // In its tab: the page in the monitoring dock's "Отчеты" page.
    QTRY_VERIFY_WITH_TIMEOUT(tabs()->widget(ReportsTab::ReportsTabIndex)->isAncestorOf(page->page()), 3000);
    tabs()->setCurrentIndex(ReportsTab::ReportsTabIndex);
    QVERIFY(m_window->grab().save(m_output + QStringLiteral("/hookups-reports.png")));

    auto *settings = component<SettingsComponent>();
    const auto saveDialog = [settings] {
        DialogSettings *dialog = settings->dialog();
        if (!dialog)
            return false;
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        return dialog->result() == QDialog::Accepted;
    };
    QSignalSpy settingsRequested(reports, &ReportsComponent::settingsRequested);
    page->form()->toolButtons()->findChild<QPushButton *>(QStringLiteral("btnSettings"))->click();
    QCOMPARE(settingsRequested.count(), 1);
    QCOMPARE(settingsRequested.first().first().toString(), QStringLiteral("Отчеты"));
    // The dialog shows the page as it is (in its tab); saved with another
    // setting changed, the page stays in its tab.
    QTRY_VERIFY_WITH_TIMEOUT(settings->dialog(), 3000);
    QCOMPARE(settings->dialog()->findChild<QCheckBox *>(QStringLiteral("chBoxDockViewMode"))->isChecked(), false);
    settings->dialog()->findChild<QCheckBox *>(QStringLiteral("chBoxNoticesSound"))->setChecked(true);
    QVERIFY(saveDialog());
    QCOMPARE(m_window->settings()->contains(QStringLiteral("Reports/DockViewMode")), false);
    QCOMPARE(page->dockViewMode(), false);
    tabs()->setCurrentIndex(ReportsTab::ReportsTabIndex);
    QCOMPARE(tabs()->currentIndex(), ReportsTab::ReportsTabIndex);
    QVERIFY(tabs()->widget(ReportsTab::ReportsTabIndex)->isAncestorOf(page->page()));
    page->form()->toolButtons()->findChild<QPushButton *>(QStringLiteral("btnSettings"))->click();

    // In dock mode the tab opens the reports dock on the left instead.
    tabs()->setCurrentIndex(0);
    page->setDockViewMode(true, false);
    tabs()->setCurrentIndex(ReportsTab::ReportsTabIndex);
    QCOMPARE(tabs()->currentIndex(), 0);
    QVERIFY(page->dock());
    QTRY_COMPARE_WITH_TIMEOUT(page->dock()->isVisible(), true, 3000);
    QCOMPARE(m_window->dockWidgetArea(page->dock()), Qt::LeftDockWidgetArea);

    // Saved from the page's settings button, the settings restore the stored
    // form; saved from the main menu, the operator's unsaved choice stays.
    QComboBox *partition = page->page()->findChild<QComboBox *>(QStringLiteral("cmBoxDataPartition"));
    QTRY_VERIFY_WITH_TIMEOUT(settings->dialog(), 3000);
    QVERIFY(saveDialog());
    QCOMPARE(partition->currentIndex(), 0);
    partition->setCurrentIndex(2);
    QVERIFY(settings->openSettings());
    QVERIFY(saveDialog());
    QCOMPARE(partition->currentIndex(), 2);
    page->form()->toolButtons()->findChild<QPushButton *>(QStringLiteral("btnSettings"))->click();
    QVERIFY(saveDialog());
    QCOMPARE(partition->currentIndex(), 0);
}

void TestMainWindowHookups::galleryFollowsTheObjectAndIsReleasedBeforeTheConnection()
{
    QVERIFY(login());
    auto *gallery = component<GalleryComponent>();
    QVERIFY(gallery && gallery->manager());
    GalleryManager *manager = gallery->manager().data();
    // The demo pictures belong to the account's first two objects.
    const QList<int> ids = m_app.server.account().objects.keys();
    const int first = ids.at(0);
    const int second = ids.at(1);

    // The information dock shows the chosen object's pictures.
    QVERIFY(chooseObject(first));
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    devices->showObjectInfo(first);
    auto *info = m_window->findChild<ObjectInfoWidget *>();
    QVERIFY(info);
    QVERIFY(info->findChild<GalleryWidget *>());
    QCOMPARE(manager->idLink(), first);
    QTRY_COMPARE_WITH_TIMEOUT(manager->model()->rowCount(), 3, 10000);

    // The hover summary finds the main photo's preview in the gallery's folder.
    QVERIFY(!manager->mediaDir().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(ObjectInfoWidget::infoHtml(first, manager->mediaDir()).contains(manager->mediaDir()),
                             10000);

    // Choosing another object moves the gallery with it.
    QVERIFY(chooseObject(second));
    QCOMPARE(manager->idLink(), second);
    QTRY_COMPARE_WITH_TIMEOUT(manager->model()->rowCount(), 1, 10000);

    // Closing releases the manager while the connection still exists.
    const QWeakPointer<GalleryManager> weak = gallery->manager();
    const QPointer<WebSocketClient> client = m_window->client();
    bool releasedFirst = false;
    connect(m_window, &MainWindow::teardownFinished, this, [&] { releasedFirst = weak.isNull() && client; });
    QSignalSpy torn(m_window, &MainWindow::teardownFinished);
    m_window->close();
    QVERIFY(torn.count() == 1 || torn.wait(5000));
    QCOMPARE(releasedFirst, true);
}

void TestMainWindowHookups::dashboardNamesTheAddress()
{
    QVERIFY(login());
    const DemoObject *standing = m_app.firstObject(false);
    QVERIFY(standing);
    QVERIFY(chooseObject(standing->idDev));
    m_window->monitoringWidget()->devicesTab()->showDashboard();
    auto *dashboard = m_window->findChild<DeviceDashboard *>();
    QVERIFY(dashboard);
    QmlTreeModelItem *row = m_window->monitoringWidget()->devicesList()->model()->itemByTag(standing->idDev);
    QVERIFY(row->tag().isValid());
    // The address of where the object is now, as its row says.
    const auto expected = [this, row] {
        return expectedAddress(row->data(QStringLiteral("lon")).toDouble(), row->data(QStringLiteral("lat")).toDouble());
    };
    QVERIFY(!expected().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(dashboard->address(), expected(), 10000);
}

void TestMainWindowHookups::advancedSearchStartsAfreshAfterReloadOnTheFirstList()
{
    QVERIFY(login());
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    const QSharedPointer<DevicesList> list = devices->devicesList();
    formChild<QPushButton>(devices->widget(), "btnSearchAdvanced")->setChecked(true);
    auto *dialog = m_window->findChild<DialogAdvancedSearch *>();
    auto *bar = devices->widget()->findChild<DevicesListsTabWidget *>();
    QVERIFY(dialog && bar);
    auto *types = dialog->findChild<QListWidget *>();
    QVERIFY(types && types->count() > 0);
    // A choice made in the form, without letting it search.
    const auto tick = [types] {
        const QSignalBlocker quiet(types);
        types->item(0)->setCheckState(Qt::Checked);
    };

    // On a saved list or the search the form stays as the operator left it.
    tick();
    bar->setCurrentIndex(bar->count() - 1);
    QVERIFY(bar->currentIndex() > 0);
    emit list->reloadFinished(true);
    QCOMPARE(types->item(0)->checkState(), Qt::Checked);

    // On the first list the tree's reload starts the form afresh.
    bar->setCurrentIndex(0);
    tick();
    emit list->reloadFinished(true);
    QCOMPARE(types->item(0)->checkState(), Qt::Unchecked);
    formChild<QPushButton>(devices->widget(), "btnSearchAdvanced")->setChecked(false);
}

// "Без связи" narrows the tree under the root row, which stays current: the
// objects it filters out leave the map at once, and "Все" brings them back.
void TestMainWindowHookups::mapFollowsTheStatusFilter()
{
    QVERIFY(login());
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    const QSharedPointer<DevicesList> list = devices->devicesList();
    WebMap *map = component<MapLayerComponent>()->webMap();
    QVERIFY(map);
    map->setReloadDelays(50, 50);
    QmlTreeModel *model = list->model();
    model->setCurrentItemByTag(ObjectRow::RootTag);
    const auto onMap = [map] {
        QList<int> ids = map->labelIds();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const auto filteredOut = [model] {
        QSet<int> ids;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QmlTreeModelItem *item = model->item(row);
            if (item->tag().toInt() > 0 && item->isFiltered())
                ids.insert(item->tag().toInt());
        }
        return ids;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!map->isReloadPending() && map->labelIds().size() > 1, 10000);
    const QList<int> all = onMap();

    const auto choose = [devices](const QString &text) {
        for (QAction *action : formChild<QToolButton>(devices->widget(), "btnFilter")->menu()->actions()) {
            if (action->text() == text)
                action->trigger();
        }
    };
    choose(QStringLiteral("Без связи"));
    QCOMPARE(model->currentItem()->tag().toInt(), ObjectRow::RootTag);
    const QSet<int> hidden = filteredOut();
    QVERIFY(!hidden.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!map->isReloadPending() && onMap().size() < all.size(), 5000);
    for (const int id : onMap())
        QVERIFY2(!hidden.contains(id) || model->itemByTag(id)->data(QStringLiteral("f_favorite")).toInt() > 0,
                 qPrintable(QString::number(id)));

    choose(QStringLiteral("Все"));
    QTRY_COMPARE_WITH_TIMEOUT(onMap(), all, 5000);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowHookups>(argc, argv);
}

#include "tst_mainwindowhookups.moc"
