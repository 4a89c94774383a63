#include <QCheckBox>
#include <QDateTimeEdit>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QMenu>
#include <QToolButton>
#include <QWebFrame>
#include <QWebPage>
#include <QWizard>
#include <QtTest>

#include <memory>

#include "../alarms/guardconsole.h"
#include "formchild.h"
#include "alarmhandlers.h"
#include "alarms/alarmswidget.h"
#include "appfixture.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "gallery/gallerymanager.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerywidget.h"
#include "geozones/geozones.h"
#include "geozones/geozonesclient.h"
#include "geozones/geozonescomponent.h"
#include "geozones/geozonesdockwidget.h"
#include "geozones/pageroutes.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "mainwindow/mainwindow.h"
#include "monitoringsteps.h"
#include "demofilestore.h"
#include "mediahandlers.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "mapview/mapviewcomponent.h"
#include "noticehandlers.h"
#include "notices/importantnoticeband.h"
#include "notices/noticesfiltermodel.h"
#include "notices/noticescomponent.h"
#include "notices/noticemappopup.h"
#include "notices/noticeswidget.h"
#include "notice.pb.h"
#include "objectinfo/objectinfowidget.h"
#include "quickitems.h"
#include "newdevicewizard/devicetypepage.h"
#include "newdevicewizard/newdevicewizard.h"
#include "newdevicewizard/reasonlabel.h"
#include "dialogdeviceeditor/deviceeditorcomponent.h"
#include "reports/reportjob.h"
#include "reports/reportparametersform.h"
#include "reports/reportqueuecontroller.h"
#include "reports/reportscomponent.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsjobswidget.h"
#include "reports/reportstab.h"
#include "settings/dialogsettings.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/webkitscriptsmanager.h"
#include "quiet.h"

// Pictures of the client's docks, pages and dialogs as the operator sees
// them on the screen: the real main window against the demo server in guard
// mode, logged in as the run profile does. scripts/screens.sh runs it under
// Xvfb at 1280x720 and 1600x1000 with LANG=C.UTF-8; each picture is the
// whole screen, saved as build/screens/NAME-WIDTHxHEIGHT.png. Each step also
// checks that its view is there, so the run fails when one cannot be shown.
class TestScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void objectsPage();
    void eventsPage();
    void chartsDock();
    void chartsOfAMonth();
    void noticesDock();
    void noticesSearchFindsNothing();
    void importantNotice();
    void noticesCleared();
    void alarmsDock();
    void alarmReport();
    void chartsOfAMonthUnderAlarms();
    void noticeOnTheMap();
    void geozonesPage();
    void routesPage();
    void routeEditor();
    void reportsPage();
    void objectCard();
    void reportsBesideTheCardWithJobs();
    void reportsWithCardAndConsole();
    void wizardWithALongReason();
    void settingsDialog();

private:
    // The whole screen, as a person at it sees it.
    void shoot(const QString &name);
    // The events of the last 30 days up to today's end asked for, the first
    // row chosen and the charts shown: shot under this name, then hidden.
    void shootChartsOfAMonth(const QString &name);
    QAction *menuEntry(const QString &text) const;
    GeoZones *geoZones() const { return m_window->findChild<GeoZonesComponent *>()->geoZones(); }
    NoticesWidget *notices() const { return m_window->findChild<NoticesComponent *>()->widget(); }
    EventsTab *events() const { return m_window->findChild<EventsComponent *>()->eventsTab(); }

    AppFixture m_app;
    std::unique_ptr<MainWindow> m_window;
    QString m_folder;
    QString m_size;
    int m_moving = 0;
};

void TestScreens::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the pictures need an X display (scripts/screens.sh runs Xvfb)");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    m_size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    m_folder = qEnvironmentVariable("QUILLMAR_SCREENS_DIR", QStringLiteral(SCREENS_DIR));
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(m_app.prepareOperatorStart(
        {{QStringLiteral("GuardMode"), true}, {QStringLiteral("ModSecurity/UseReportForm"), true}}));
    m_window = AppFixture::openWindow();
    QVERIFY(m_window);
    // Maximised as a window manager would (Xvfb has none).
    m_window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    const DemoObject *moving = m_app.firstObject(true);
    QVERIFY(moving);
    m_moving = moving->idDev;
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->itemByTag(m_moving) != nullptr, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(list->isReloading(), false, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->itemByTag(m_moving)->data(QStringLiteral("tm_event")).toDouble() > 0,
                             10000);
}

void TestScreens::cleanupTestCase()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestScreens::shoot(const QString &name)
{
    // Let animations (rows growing in, the current row's marker) come to rest.
    Quiet::wait(2 * Quiet::animations);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(!picture.isNull());
    const QString file = QStringLiteral("%1/%2-%3.png").arg(m_folder, name, m_size);
    QVERIFY(picture.save(file));
    qInfo().noquote() << "Screen:" << file;
}

QAction *TestScreens::menuEntry(const QString &text) const
{
    for (QMenu *menu : m_window->menuBar()->findChildren<QMenu *>()) {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

void TestScreens::objectsPage()
{
    m_window->monitoringWidget()->devicesTab()->selectObject(m_moving);
    shoot(QStringLiteral("objects-page"));
}

void TestScreens::eventsPage()
{
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    tabs->setCurrentIndex(1);
    EventsTab *page = events();
    // Yesterday and today, so the page has a whole day to show at any time of day.
    const QDate today = QDate::currentDate();
    formChild<QCheckBox>(page->widget(), "btnTimeInterval")->setChecked(true);
    formChild<QDateTimeEdit>(page->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    formChild<QDateTimeEdit>(page->widget(), "deEventsStart")->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0)));
    QSignalSpy updated(page->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(page->widget(), "btnGetEvents")->click();
    QVERIFY(updated.wait(15000));
    QmlTreeProxyModel *proxy = page->eventsList()->proxyModel();
    QVERIFY(proxy->rowCount() >= 2);
    // The header and the latest day with trips opened, as the operator would (just after midnight
    // today has none yet).
    proxy->onRowClicked(0, 0);
    proxy->expand();
    const int days = proxy->rowCount();
    for (int row = days - 1; row > 0 && proxy->rowCount() == days; --row) {
        proxy->onRowClicked(row, 0);
        proxy->expand();
    }
    QVERIFY(proxy->rowCount() > days);
    proxy->onRowClicked(proxy->rowCount() - 1, 0);
    shoot(QStringLiteral("events-page"));
}

void TestScreens::chartsDock()
{
    formChild<QPushButton>(events()->widget(), "btnCharts")->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(formChild<QPushButton>(events()->widget(), "btnCharts")->isChecked(), 3000);
    shoot(QStringLiteral("charts-dock"));
    formChild<QPushButton>(events()->widget(), "btnCharts")->setChecked(false);
}

// A month of a fuel object: the fuel chart names fills and drains alike
// and its value axis its numbers, however low the dock leaves it.
void TestScreens::chartsOfAMonth()
{
    shootChartsOfAMonth(QStringLiteral("charts-month"));
}

void TestScreens::shootChartsOfAMonth(const QString &name)
{
    EventsTab *page = events();
    const QDate today = QDate::currentDate();
    formChild<QDateTimeEdit>(page->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    formChild<QDateTimeEdit>(page->widget(), "deEventsStart")->setDateTime(QDateTime(today.addDays(-30), QTime(0, 0)));
    QSignalSpy updated(page->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(page->widget(), "btnGetEvents")->click();
    QVERIFY(updated.wait(15000));
    page->eventsList()->proxyModel()->onRowClicked(0, 0);
    formChild<QPushButton>(page->widget(), "btnCharts")->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(formChild<QPushButton>(page->widget(), "btnCharts")->isChecked(), 3000);
    shoot(name);
    formChild<QPushButton>(page->widget(), "btnCharts")->setChecked(false);
}

void TestScreens::noticesDock()
{
    NoticesWidget *dock = notices();
    QTRY_VERIFY_WITH_TIMEOUT(dock->proxy()->rowCount() > 0, 15000);
    dock->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    shoot(QStringLiteral("notices-dock"));
}

void TestScreens::noticesSearchFindsNothing()
{
    NoticesWidget *dock = notices();
    auto *search = dock->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    search->setText(QStringLiteral("нет такого"));
    QCOMPARE(dock->proxy()->rowCount(), 0);
    QCOMPARE(dock->isVisible(), true);
    shoot(QStringLiteral("notices-search-empty"));
    search->clear();
    dock->button()->setChecked(false);
}

void TestScreens::importantNotice()
{
    PBNotice notice;
    notice.set_channel("ovlex.alarm");
    notice.set_type(3);
    notice.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    notice.set_title(QStringLiteral("Тревожная кнопка").toStdString());
    notice.set_message(QStringLiteral("Нажата тревожная кнопка на объекте «Проверка»").toStdString());
    notice.set_senderdata(R"({"name":"Проверка","important":true,"idEvent":"500","lon":"49.1","lat":"55.8"})");
    PBNotice second = notice;
    second.set_title(QStringLiteral("Выход из зоны охраны").toStdString());
    second.set_message(QStringLiteral("Объект «Склад 2» покинул охраняемую зону").toStdString());
    second.set_senderdata(R"({"name":"Склад 2","important":true,"idEvent":"501"})");
    DemoNotices::of(m_app.server)->publish({notice, second});
    ImportantNoticeBand *band = notices()->importantBand();
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds().size(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(band->isVisible(), true, 5000);
    shoot(QStringLiteral("important-notice"));
    band->showWaiting();
    shoot(QStringLiteral("important-notice-waiting"));
    band->findChild<QMenu *>(QStringLiteral("importantNoticeWaiting"))->close();
    band->clear();
}

void TestScreens::noticesCleared()
{
    NoticesWidget *dock = notices();
    QTRY_VERIFY_WITH_TIMEOUT(dock->proxy()->rowCount() > 0, 15000);
    QVERIFY(QMetaObject::invokeMethod(dock, "clearAll"));
    // An empty list hides the dock; opened again, it says the list is empty.
    QCOMPARE(dock->isVisible(), false);
    dock->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    shoot(QStringLiteral("notices-cleared"));
    dock->button()->setChecked(false);
}

void TestScreens::alarmsDock()
{
    const QList<int> objects{5, 7};
    for (int idDev : objects)
        QVERIFY(AlarmHandlers::raiseAlarm(m_app.server, idDev, QStringLiteral("Нападение")));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<AlarmsWidget *>(), 15000);
    AlarmsWidget *dock = m_window->findChild<AlarmsWidget *>();
    QTRY_COMPARE_WITH_TIMEOUT(dock->windowTitle(), QStringLiteral("Активные тревоги [2]"), 15000);
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(view->rootObject(), QStringLiteral("guardName")).size() >= 3, true,
                              15000);
    // The newest alarm's row becomes current a moment after it came and
    // chooses its object: the picture shows that, and the later views choose
    // their own objects only after it.
    auto *alarmModel =
        qobject_cast<QmlTreeProxyModel *>(view->rootContext()->contextProperty("alarmModel").value<QObject *>());
    QVERIFY(alarmModel);
    QTRY_COMPARE_WITH_TIMEOUT(alarmModel->treeModel()->currentItem() ? alarmModel->treeModel()->currentItem()->tag().toInt()
                                                                     : 0,
                              objects.last(), 15000);
    m_window->monitoringWidget()->devicesTab()->muteButton()->click();
    shoot(QStringLiteral("alarms-dock"));
}

void TestScreens::alarmReport()
{
    AlarmsWidget *dock = m_window->findChild<AlarmsWidget *>();
    QVERIFY(dock);
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    GuardConsole::click(view, QuickItems::find(view->rootObject(), QStringLiteral("btnCancel")).first());
    QTRY_VERIFY_WITH_TIMEOUT(dock->dialog(), 5000);
    QVERIFY(QTest::qWaitForWindowExposed(dock->dialog()));
    shoot(QStringLiteral("alarm-report"));
    dock->dialog()->reject();
}

// The month of an alarm's object under the alarms dock: the charts are at
// their lowest, and the fuel chart still names fills and drains alike and
// its value axis a value.
void TestScreens::chartsOfAMonthUnderAlarms()
{
    // The moving alarm's object, whose tank is filled and drained.
    m_window->monitoringWidget()->devicesTab()->selectObject(7);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->commonData()->idDev, 7, 5000);
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    QTRY_VERIFY_WITH_TIMEOUT(tabs->isTabEnabled(1), 10000);
    tabs->setCurrentIndex(1);
    formChild<QCheckBox>(events()->widget(), "btnTimeInterval")->setChecked(true);
    shootChartsOfAMonth(QStringLiteral("charts-month-alarms"));
    tabs->setCurrentIndex(0);
}

// A notice's pop-up on the map ("на карте") beside the alarms dock with the
// notices dock and the charts open (and the crew tasks, where the guard-crew
// plug-in lies in a "plugins" folder beside this program): whole, in the
// part of the small map those leave clear, off the map's buttons.
void TestScreens::noticeOnTheMap()
{
    auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    if (crew)
        crew->show();
    m_window->monitoringWidget()->devicesTab()->selectObject(7);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->commonData()->idDev, 7, 5000);
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    QTRY_VERIFY_WITH_TIMEOUT(tabs->isTabEnabled(1), 10000);
    tabs->setCurrentIndex(1);
    QPushButton *charts = formChild<QPushButton>(events()->widget(), "btnCharts");
    charts->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(charts->isChecked(), 3000);
    // A notice in the list (an earlier view may have cleared it).
    PBNotice alarm;
    alarm.set_channel("ovlex.alarm");
    alarm.set_type(3);
    alarm.set_time(quint32(QDateTime::currentSecsSinceEpoch()));
    alarm.set_title(QStringLiteral("КАМАЗ Х779ХМ16 Тревога").toStdString());
    alarm.set_message(QStringLiteral("КАМАЗ Х779ХМ16: нажата тревожная кнопка").toStdString());
    alarm.set_senderdata(R"({"name":"КАМАЗ Х779ХМ16","idEvent":"502"})");
    DemoNotices::of(m_app.server)->publish({alarm});
    NoticesWidget *dock = notices();
    QTRY_VERIFY_WITH_TIMEOUT(dock->proxy()->rowCount() > 0, 15000);
    dock->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    // Its toast ("Получено новое уведомление") come and gone.
    (void)QTest::qWaitFor([this] { return !m_window->hintLayout()->hints().isEmpty(); }, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->hintLayout()->hints().isEmpty(), 15000);
    const QmlTreeModelItem *row = m_window->monitoringWidget()->devicesList()->model()->itemByTag(7);
    QVERIFY(row);
    const QString lon = row->data(QStringLiteral("lon")).toString();
    const QString lat = row->data(QStringLiteral("lat")).toString();
    const QString place = QStringLiteral(R"({"name":"КАМАЗ Х779ХМ16","lon":"%1","lat":"%2"})").arg(lon, lat);
    m_window->findChild<NoticesComponent *>()->mapPopup()->show(
        {{QStringLiteral("id"), 900},
         {QStringLiteral("title"), QStringLiteral("КАМАЗ Х779ХМ16 Тревога")},
         {QStringLiteral("message"), QStringLiteral("КАМАЗ Х779ХМ16: нажата тревожная кнопка")},
         {QStringLiteral("timeString"), QDateTime::currentDateTime().toString(QStringLiteral("hh:mm dd.MM.yy"))},
         {QStringLiteral("senderData"), place}});
    auto *scripts = qobject_cast<WebKitScriptsManager *>(m_window->findChild<MapViewComponent *>()->scriptsManager());
    QVERIFY(scripts && scripts->page());
    QWebFrame *frame = scripts->page()->mainFrame();
    const auto page = [frame] {
        const QString dump = frame->evaluateJavaScript(QStringLiteral("dump()")).toString();
        return QJsonDocument::fromJson(dump.toUtf8()).object();
    };
    QTRY_COMPARE_WITH_TIMEOUT(
        page().value(QStringLiteral("notice")).toObject().value(QStringLiteral("addresses")).toArray().size(), 1,
        10000);
    // Whole in a part of the map the windows leave clear, off the map's buttons.
    const auto rectOf = [](const QJsonValue &value) {
        const QJsonObject box = value.toObject();
        return QRectF(box.value(QStringLiteral("x")).toDouble(), box.value(QStringLiteral("y")).toDouble(),
                      box.value(QStringLiteral("width")).toDouble(), box.value(QStringLiteral("height")).toDouble());
    };
    const QJsonObject state = page();
    const QRectF popup = rectOf(state.value(QStringLiteral("notice")).toObject().value(QStringLiteral("box")));
    bool clear = false;
    for (const QJsonValue &area : state.value(QStringLiteral("clearAreas")).toArray())
        clear = clear || rectOf(area).adjusted(-0.5, -0.5, 0.5, 0.5).contains(popup);
    QVERIFY2(clear, qPrintable(QString::fromUtf8(QJsonDocument(state.value(QStringLiteral("clearAreas")).toArray())
                                                     .toJson(QJsonDocument::Compact))));
    for (const QJsonValue &control : state.value(QStringLiteral("controls")).toArray())
        QVERIFY(!rectOf(control).intersects(popup));
    shoot(QStringLiteral("notice-on-the-map"));
    frame->evaluateJavaScript(QStringLiteral("document.querySelector('.leaflet-popup-close-button').click()"));
    dock->button()->setChecked(false);
    charts->setChecked(false);
    tabs->setCurrentIndex(0);
    if (crew)
        crew->hide();
}

void TestScreens::geozonesPage()
{
    geoZones()->showWidget(true);
    QTRY_VERIFY_WITH_TIMEOUT(geoZones()->dock() && geoZones()->dock()->isVisible(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!geoZones()->client()->geoZones().isEmpty(), 15000);
    shoot(QStringLiteral("geozones-page"));
}

void TestScreens::routesPage()
{
    GeoZonesDockWidget *dock = geoZones()->dock();
    dock->tabWidget()->setCurrentIndex(1);
    PageRoutes *page = dock->pageRoutes();
    QTRY_VERIFY_WITH_TIMEOUT(!geoZones()->client()->routes().isEmpty(), 15000);
    auto *routes = page->findChild<QAbstractItemView *>(QStringLiteral("listRoutes"));
    QVERIFY(routes);
    QTRY_VERIFY_WITH_TIMEOUT(routes->model()->rowCount() > 0, 5000);
    routes->setCurrentIndex(routes->model()->index(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(page->currentRouteId() > 0, 5000);
    shoot(QStringLiteral("routes-page"));
}

void TestScreens::routeEditor()
{
    PageRoutes *page = geoZones()->dock()->pageRoutes();
    page->findChild<QPushButton *>(QStringLiteral("btnEdit"))->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = page->findChild<QDialog *>(QStringLiteral("DialogRouteEditor"))) != nullptr, 5000);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    shoot(QStringLiteral("route-editor"));
    dialog->reject();
    geoZones()->showWidget(false);
}

void TestScreens::reportsPage()
{
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    // The generator and the shipped templates lie beside the program; their
    // list places the page in its tab.
    ReportsTab *reports = m_window->findChild<ReportsComponent *>()->reportsTab();
    reports->setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    reports->loadTemplates();
    QTRY_VERIFY_WITH_TIMEOUT(tabs->widget(ReportsTab::ReportsTabIndex)->isAncestorOf(reports->page()), 10000);
    tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), ReportsTab::ReportsTabIndex, 5000);
    shoot(QStringLiteral("reports-page"));
}

void TestScreens::objectCard()
{
    // The demo server's pictures of its first objects, as the program's demo
    // server draws them for the administrator the run profile logs in as.
    int owner = 0;
    for (const DemoUser &user : m_app.server.account().users) {
        if (user.isAdmin && owner == 0)
            owner = user.idUser;
    }
    const QList<int> pictures = MediaHandlers::addDemoPictures(m_app.server, owner);
    QVERIFY(!pictures.isEmpty());
    const int idDev = m_app.server.files().file(pictures.first())->idLink;
    DevicesTab *devices = m_window->monitoringWidget()->devicesTab();
    m_window->monitoringWidget()->tabWidget()->setCurrentIndex(0);
    devices->selectObject(idDev);
    devices->showObjectInfo(idDev);
    ObjectInfoWidget *card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = m_window->findChild<ObjectInfoWidget *>()) && card->isVisible(), 5000);
    card->findChild<QTabWidget *>(QStringLiteral("tabWidget"))
        ->setCurrentWidget(card->findChild<QWidget *>(QStringLiteral("tabGallery")));
    auto *gallery = card->findChild<GalleryWidget *>();
    QVERIFY(gallery);
    QTRY_COMPARE_WITH_TIMEOUT(gallery->manager()->model()->rowCount() >= 1, true, 10000);
    QQuickItem *page = gallery->rootObject();
    QQuickItem *viewer = QuickItems::find(page, QStringLiteral("imageView")).value(0);
    QQuickItem *image = QuickItems::find(page, QStringLiteral("viewerImage")).value(0);
    QVERIFY(viewer && image);
    QMetaObject::invokeMethod(page, "setCurrentIndex", Q_ARG(QVariant, 0));
    QQmlProperty(viewer, "state").write(QStringLiteral("expanded"));
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->property("isPreview").toBool() && !viewer->property("expanding").toBool()
                                 && image->property("status").toInt() == 1, // Image.Ready
                             10000);
    shoot(QStringLiteral("object-card"));
}

// The reports page beside the object card with five reports made: the
// form keeps its template, period, format and "Создать отчет" in view.
void TestScreens::reportsBesideTheCardWithJobs()
{
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    ReportsTab *reports = m_window->findChild<ReportsComponent *>()->reportsTab();
    reports->form()->selectTemplate(QString());
    tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), ReportsTab::ReportsTabIndex, 5000);
    QVERIFY(MonitoringSteps::addFinishedReports(reports, 5));
    QTRY_COMPARE_WITH_TIMEOUT(reports->jobsWidget()->maximumHeight(), reports->jobsWidget()->neededHeight(), 5000);
    shoot(QStringLiteral("reports-card-jobs"));
    reports->queue()->jobsModel()->clearJobs();
}

// The card on its information table, the console under it, the reports
// page in its tab: the form's template, period, format and "Создать отчет"
// in view together.
void TestScreens::reportsWithCardAndConsole()
{
    auto *card = m_window->findChild<ObjectInfoWidget *>();
    QVERIFY(card);
    card->findChild<QTabWidget *>(QStringLiteral("tabWidget"))
        ->setCurrentWidget(card->findChild<QWidget *>(QStringLiteral("tabInfo")));
    emit m_window->monitoringWidget()->devicesTab()->deviceCmdWidgetRequested();
    QLineEdit *command = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((command = m_window->findChild<QLineEdit *>(QStringLiteral("commandLine")))
                                 && command->isVisible(),
                             5000);
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
    QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), ReportsTab::ReportsTabIndex, 5000);
    auto *end = m_window->findChild<ReportsComponent *>()->reportsTab()->page()->findChild<QWidget *>(
        QStringLiteral("deRepEnd"));
    QVERIFY(end);
    QTRY_COMPARE_WITH_TIMEOUT(end->visibleRegion().boundingRect().size(), end->size(), 5000);
    shoot(QStringLiteral("reports-card-console"));
    for (QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
        if (qobject_cast<ObjectInfoWidget *>(dock) || dock->isAncestorOf(command))
            dock->close();
    }
}

// The new-object wizard refused an identifier that an object with a long
// name has: the reason under the field, shortened in its middle to its two
// lines, the whole of it in its tool tip.
void TestScreens::wizardWithALongReason()
{
    DemoObject *owner = m_app.server.account().object(1);
    QVERIFY(owner);
    owner->name = QStringLiteral("UAZ S939AV16 emergency repair service of the northern district depot number seven");
    auto *component = m_window->findChild<DeviceEditorComponent *>();
    QVERIFY(component);
    component->showWizard(0);
    NewDeviceWizard *wizard = component->wizard();
    QVERIFY(wizard);
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Тягач"));
    wizard->button(QWizard::NextButton)->click();
    auto *page = qobject_cast<DeviceTypePage *>(wizard->currentPage());
    QVERIFY(page);
    page->typeBox()->setCurrentIndex(1);
    page->serialEdit()->setText(owner->serial);
    emit page->serialEdit()->editingFinished();
    QTRY_VERIFY_WITH_TIMEOUT(page->serialReason()->isVisible() && !page->serialReason()->reason().isEmpty(), 5000);
    shoot(QStringLiteral("wizard-long-reason"));
    wizard->reject();
}

void TestScreens::settingsDialog()
{
    QAction *entry = menuEntry(QStringLiteral("Настройки"));
    QVERIFY(entry);
    entry->trigger();
    QDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = m_window->findChild<DialogSettings *>()) != nullptr, 5000);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    shoot(QStringLiteral("settings-dialog"));
    dialog->reject();
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestScreens>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_screens.moc"
