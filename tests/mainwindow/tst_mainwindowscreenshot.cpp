#include <QCheckBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScreen>
#include <QtTest>

#include <cstdlib>

#include "formchild.h"
#include "dashboard/devicedashboard.h"
#include "dialogauth/dialogauth.h"
#include "infographic/infographicwidget.h"
#include "widgets/hintlayout.h"
#include "appfixture.h"
#include "charts/chartscomponent.h"
#include "charts/plotterdockwidget.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "widgets/hintlabel.h"
#include "mainwindow/mainwindow.h"
#include "mapview/maplayercomponent.h"
#include "webmap/webmap.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "websocketclient/websocketclient.h"
#include "wireschema.h"
#include "quiet.h"

// On a real X server (Xvfb): a picture of the main window with the live
// object list after a login to the demo server, kept in the build tree for a
// person to look at, and a first start of the program itself.
class TestMainWindowScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void afterLogin();
    void eventsAndChartsOverDays_data();
    void eventsAndChartsOverDays();
    void demonstrationWindowsCoverNoControl_data();
    void demonstrationWindowsCoverNoControl();
    void firstStartOfTheProgramWritesItsVersion();
};

void TestMainWindowScreenshot::afterLogin()
{
    const QString output = QDir::current().filePath(QStringLiteral("mainwindow-screenshot.png"));
    AppFixture app;
    QVERIFY(app.prepareOperatorStart());

    const std::unique_ptr<MainWindow> opened = AppFixture::openWindow();
    QVERIFY(opened);
    MainWindow &window = *opened;
    // The live object list: built from the server's account, with the first
    // object's group opened.
    const QSharedPointer<DevicesList> list = window.monitoringWidget()->devicesList();
    const int objects = app.server.account().objects.size();
    const auto objectRows = [&list] {
        int rows = 0;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            rows += list->model()->item(r)->tag().toInt() > 0 ? 1 : 0;
        return rows;
    };
    QTRY_COMPARE_WITH_TIMEOUT(objectRows(), objects, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(list->isReloading(), false, 5000);
    // Live states follow the late subscriptions after the builder's gathering delay.
    const int first = app.server.account().objects.first().idDev;
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->itemByTag(first)->data(QStringLiteral("tm_event")).toDouble() > 0,
                             10000);
    list->model()->setCurrentItemByTag(first);
    // Let the login hint fade in and the list draw its rows before the picture is taken.
    Quiet::wait(Quiet::animations);
    const QImage image = window.grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(output));
    qInfo().noquote() << "Screenshot:" << output << image.size() << "platform" << QGuiApplication::platformName();
}

void TestMainWindowScreenshot::eventsAndChartsOverDays_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1600x1000") << QSize(1600, 1000);
}

// The events page and the charts of three days of a moving object with a
// fuel sensor, at the two screen sizes the program is looked at with.
void TestMainWindowScreenshot::eventsAndChartsOverDays()
{
    QFETCH(QSize, size);
    const QString output = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("events-charts-%1x%2.png").arg(size.width()).arg(size.height()));
    AppFixture app;
    QVERIFY(app.prepareOperatorStart());

    const std::unique_ptr<MainWindow> opened = AppFixture::openWindow(size);
    QVERIFY(opened);
    MainWindow &window = *opened;
    const QSharedPointer<DevicesList> list = window.monitoringWidget()->devicesList();
    const DemoObject *object = nullptr;
    for (const DemoObject &o : app.server.account().objects) {
        bool fuel = false;
        for (const DemoSensor &sensor : o.sensors)
            fuel = fuel || sensor.type == 1;
        if (o.routeSpeed > 0 && fuel) {
            object = &o;
            break;
        }
    }
    QVERIFY(object);
    QTRY_VERIFY_WITH_TIMEOUT(!list->isReloading() && list->model()->itemByTag(object->idDev), 10000);
    window.monitoringWidget()->devicesTab()->selectObject(object->idDev);
    QCOMPARE(window.commonData()->idDev, object->idDev);

    auto *events = window.findChild<EventsComponent *>();
    auto *charts = window.findChild<ChartsComponent *>();
    QVERIFY(events && charts);
    window.monitoringWidget()->tabWidget()->setCurrentIndex(1);
    EventsTab *page = events->eventsTab();
    const QDate today = QDate::currentDate();
    formChild<QCheckBox>(page->widget(), "btnTimeInterval")->setChecked(true);
    formChild<QDateTimeEdit>(page->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    formChild<QDateTimeEdit>(page->widget(), "deEventsStart")->setDateTime(QDateTime(today.addDays(-2), QTime(0, 0)));
    QSignalSpy updated(page->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(page->widget(), "btnGetEvents")->click();
    QVERIFY(updated.wait(10000));
    QVERIFY(charts->dock());
    QTRY_VERIFY_WITH_TIMEOUT(charts->dock()->isVisible(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(charts->dock()->groupNames().contains(QStringLiteral("Основное")), 5000);
    // The first day opened, with its trips, parkings and fuel events.
    QmlTreeModel *model = page->eventsList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row)->data(QStringLiteral("type")).toString() == QLatin1String("day")) {
            model->expandItem(model->index(row, 0));
            break;
        }
    }
    // The map's track drawn, and the rows and the charts come to rest, before the picture is taken.
    auto *layer = window.findChild<MapLayerComponent *>();
    QVERIFY(layer && layer->webMap());
    QTRY_VERIFY_WITH_TIMEOUT(layer->webMap()->isTrackShown(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!layer->webMap()->isTrackJobRunning(), 10000);
    Quiet::wait(Quiet::animations);
    const QImage image = window.grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(output));
    qInfo().noquote() << "Screenshot:" << output << image.size();
}

void TestMainWindowScreenshot::demonstrationWindowsCoverNoControl_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1600x1000") << QSize(1600, 1000);
}

// The demonstration login opens the infographic and the dashboard by
// themselves: over the map, clear of the monitoring dock, of one another and
// of the demonstration toast; the infographic keeps its first size where the
// map has room for it.
void TestMainWindowScreenshot::demonstrationWindowsCoverNoControl()
{
    QFETCH(QSize, size);
    AppFixture app;
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::clearDataFolder();
    QVERIFY(app.startServer());
    // No stored login: the login dialog offers the demonstration one.
    AppFixture::writeSettings(app.serverSettings());
    AppFixture::shortenStartUp();
    MainWindow window;
    window.resize(size);
    DialogAuth *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = window.findChild<DialogAuth *>()) != nullptr, 5000);
    window.monitoringWidget()->devicesTab()->setDemoPagesDelay(500);
    QSignalSpy authSuccess(&window, &MainWindow::authSuccess);
    dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    QVERIFY(authSuccess.wait(10000));
    QCOMPARE(window.commonData()->demoMode, true);
    window.resize(size);
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    InfographicWidget *infographic = nullptr;
    DeviceDashboard *dashboard = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((infographic = window.findChild<InfographicWidget *>()) && infographic->isVisible()
                                 && (dashboard = window.findChild<DeviceDashboard *>()) && dashboard->isVisible(),
                             5000);
    HintLabel *demoHint = nullptr;
    for (HintLabel *hint : window.hintLayout()->hints()) {
        if (hint->text() == QStringLiteral("Демонстрационный вход. Режим ограниченного функционала."))
            demoHint = hint;
    }
    QVERIFY(demoHint);
    Quiet::wait(Quiet::animations);

    const auto global = [](QWidget *widget) {
        return widget->isWindow() ? widget->frameGeometry() : QRect(widget->mapToGlobal(QPoint()), widget->size());
    };
    const QRect map = global(window.mapView());
    const QRect dock = global(window.monitoringWidget());
    const QRect info = global(infographic);
    const QRect dash = global(dashboard);
    const QRect toast = global(demoHint);
    const auto where = [&] {
        const QList<QPair<QString, QRect>> named{{QStringLiteral("map"), map},
                                                 {QStringLiteral("dock"), dock},
                                                 {QStringLiteral("infographic"), info},
                                                 {QStringLiteral("dashboard"), dash},
                                                 {QStringLiteral("toast"), toast}};
        QStringList lines;
        for (const auto &pair : named)
            lines << QStringLiteral("%1 %2,%3 %4x%5").arg(pair.first).arg(pair.second.x()).arg(pair.second.y())
                         .arg(pair.second.width()).arg(pair.second.height());
        return lines.join(QStringLiteral("; "));
    };
    QVERIFY2(map.contains(info) && map.contains(dash), qPrintable(where()));
    QVERIFY2(!info.intersects(dock) && !dash.intersects(dock), qPrintable(where()));
    QVERIFY2(!info.intersects(dash), qPrintable(where()));
    QVERIFY2(!toast.intersects(info) && !toast.intersects(dash), qPrintable(where()));
    if (map.width() > 900 && map.height() > 600 + dash.height() + 100)
        QCOMPARE(infographic->size(), QSize(900, 600));

    const QString output = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("demonstration-%1x%2.png").arg(size.width()).arg(size.height()));
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(output));
    qInfo().noquote() << "Screenshot:" << output << where();
}

void TestMainWindowScreenshot::firstStartOfTheProgramWritesItsVersion()
{
    // Off a real display the OpenGL probe would relaunch the program once.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display");
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QStringLiteral(APP_RUNTIME_DIR));
    program.start(QStringLiteral(APP_RUNTIME_DIR "/Quillmar"), QStringList());
    QVERIFY(program.waitForStarted(3000));
    const QString ini = home.filePath(QStringLiteral("Quillmar/options.ini"));
    QTRY_VERIFY_WITH_TIMEOUT(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Version")).toString()
                                 == QStringLiteral("2.4.0"),
                             5000);
    // Still running: the probe passed on this display and nothing relaunched it.
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("SoftOpenGL"), false).toBool(), false);
    program.kill();
    QVERIFY(program.waitForFinished(3000));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestMainWindowScreenshot>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_mainwindowscreenshot.moc"
