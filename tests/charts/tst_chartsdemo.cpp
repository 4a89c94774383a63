/*
 * Drives a plotter dock and a web map page in one real window and compares what they show with a
 * demo server running in the same process. initTestCase builds the chain once: server, logged-in
 * client, events list, window with the map view, dock. Each test then asks the shared events list
 * for a period, waits for its updated signal and reads the graphs from the dock. The dock's tracer
 * signal is wired to a script call on the map page, and page() reads back what the page made of
 * it. The objects hold plain pointers to one another, so the order of setting up and taking down
 * matters.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebFrame>

#include <memory>

#include "chartsfixture.h"
#include "charts/plotterdockwidget.h"
#include "charts/plotterwidget.h"
#include "democlient.h"
#include "democourse.h"
#include "demoserver.h"
#include "demosimulation.h"
#include "events/eventslist.h"
#include "general/commondata.h"
#include "general/useraccount.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"
#include "webmap/mywebview.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/scriptliteral.h"
#include "webscriptsmanager/webkitscriptsmanager.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

using namespace ChartsFixture;

// The charts road against the demo server: an object's events of yesterday
// and today, a day chosen in the list, its charts in the dock under the map
// page, and the map's marker following the chart's tracer as the main
// window's link will make it (centerMapView with a marker).
class TestChartsDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dayChartsMoveTheMapMarker();
    void silentObjectsChartsEndAtItsLastReport();

private:
    QJsonObject page();

    // Members are destroyed in reverse order of declaration. The server therefore outlives the
    // client connected to it, and the options, common data and account outlive the list and the
    // window that were handed their addresses.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    Options m_options;
    CommonData m_common;
    UserAccount m_account;
    QSharedPointer<EventsList> m_list;
    std::unique_ptr<Window> m_window;
    // The view and the dock belong to m_window, one as its central widget and the other as its
    // child, so both pointers dangle once the window is reset.
    MyWebView *m_view = nullptr;
    PlotterDockWidget *m_dock = nullptr;
    // Borrowed from the server's account and valid only while that list of objects stays as it is.
    const DemoObject *m_object = nullptr;
};

void TestChartsDemo::initTestCase()
{
    m_server = std::make_unique<DemoServer>();
    QString error;
    QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
    QVERIFY(m_server->listen());
    QVERIFY(m_server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    // Takes the first object that has a route speed, because the day test needs a track with trips
    // in it.
    for (const DemoObject &o : m_server->account().objects) {
        if (o.routeSpeed > 0) {
            m_object = &o;
            break;
        }
    }
    QVERIFY(m_object);

    m_account.idUser = 1;
    m_account.idOrg = 1;
    m_common.idDev = m_object->idDev;
    m_list = QSharedPointer<EventsList>::create(m_client.get(), &m_account);
    m_list->init();

    m_window = std::make_unique<Window>();
    m_view = new MyWebView(&m_options.settings);
    // Set before start(), so that it already holds for the load that start() begins.
    m_view->scriptsManager()->setReadyDelay(0);
    m_window->setCentralWidget(m_view);
    m_window->resize(1100, 900);
    m_window->show();
    // The charts need a real size: the day test turns a pixel position into a time and saves a
    // picture of the window.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The spy exists before start(), and the check below looks at its count first, because wait()
    // notices only signals that arrive after it is called.
    QSignalSpy ready(m_view->scriptsManager(), &AbstractWebScriptsManager::ready);
    m_view->start(m_server->urls().value(QStringLiteral("maps")));
    QVERIFY(ready.count() || ready.wait(10000));

    m_dock = new PlotterDockWidget(&m_common, &m_options.settings, m_window.get());
    m_dock->setEventsList(m_list);
    m_dock->dockInto(m_window.get());
    WebKitScriptsManager *runner = m_view->scriptsManager();
    // The signal carries longitude first, while the page gets the two by name. The position
    // becomes JSON and that text becomes a string literal, so the script receives one quoted
    // argument. With the runner as context object, the connection ends when the runner is
    // destroyed.
    connect(m_dock, &PlotterDockWidget::currentTracerPointChanged, runner, [runner](float lon, float lat) {
        const QJsonObject at{{QStringLiteral("lat"), double(lat)}, {QStringLiteral("lon"), double(lon)}};
        runner->runScript(QStringLiteral("centerMapView(%1,1);").arg(ScriptLiteral::string(ScriptLiteral::json(at))));
    });
}

void TestChartsDemo::cleanupTestCase()
{
    // The window goes first and takes the view and the dock with it while the list still exists.
    // The list follows while the client it points to is still alive.
    m_window.reset();
    m_list.reset();
}

QJsonObject TestChartsDemo::page()
{
    // dump() returns its state as JSON text. Text that does not parse to an object gives an empty
    // QJsonObject here, not an error.
    const QVariant text = m_view->scriptsManager()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("dump()"));
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

void TestChartsDemo::dayChartsMoveTheMapMarker()
{
    const QDate today = QDate::currentDate();
    // The period runs from yesterday's local midnight to the last second of today, so it covers
    // two calendar days.
    const QDateTime from(today.addDays(-1), QTime(0, 0));
    const QDateTime to(today, QTime(23, 59, 59));
    QSignalSpy updated(m_list.data(), &EventsList::updated);
    m_list->getEvents(m_object->idDev, int(from.toSecsSinceEpoch()), int(to.toSecsSinceEpoch()));
    QVERIFY(updated.wait(10000));
    QVERIFY(m_list->eventsTree());

    // One tab per chart group of the object's sensors, the main one first.
    QStringList groups;
    for (const PBSensorConfig &config : m_list->eventsTree()->sensorsconfig()) {
        const QString group = QString::fromStdString(config.groupname());
        if (group != QStringLiteral("Основное") && !groups.contains(group))
            groups << group;
    }
    // Sorted before the main name goes in front, so that name stays first whatever its
    // alphabetical place, and it is expected even if no sensor belongs to its group.
    groups.sort();
    groups.prepend(QStringLiteral("Основное"));
    QCOMPARE(m_dock->groupNames(), groups);

    // Yesterday chosen in the list: its charts.
    QmlTreeModel *model = m_list->model();
    // Row 0 stands for the whole period, so the first day is row 1; the type check guards that
    // assumption.
    QmlTreeModelItem *yesterday = model->item(1);
    QCOMPARE(yesterday->data(QStringLiteral("type")).toString(), QStringLiteral("day"));
    model->setCurrentItem(yesterday, true);
    PlotterWidget *main = m_dock->chart(QStringLiteral("Основное"));
    QCOMPARE(main->timePlotter()->xAxis->range().lower, double(from.toSecsSinceEpoch()));
    MyPlot *joint = main->plotter(QStringLiteral("Движение"));
    QVERIFY(joint);
    // Graph 0 of this plot is the on/off movement series that the other test reads. Graph 1 must
    // hold a real day of samples, not just a few edges.
    QVERIFY(joint->graph(1)->dataCount() > 100);
    QVERIFY(main->plotter(QStringLiteral("Спутники")));

    // The marker over the charts moves the map's marker to the track point.
    QSignalSpy tracer(m_dock, &PlotterDockWidget::currentTracerPointChanged);
    QMouseEvent move(QEvent::MouseMove, QPointF(joint->width() * 0.45, 20), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // An event built in code is not marked spontaneous; the QtTest helper sets the mark, so the
    // plot sees the move as one from the window system. notify() delivers it before returning, so
    // the spy can be checked without waiting.
    QSpontaneKeyEvent::setSpontaneous(&move);
    qApp->notify(joint, &move);
    QVERIFY(!tracer.isEmpty());
    // The same x that the mouse had is turned into a time on the time plotter's axis. This works
    // only while both plots place their time axis at the same pixels.
    const double key = main->timePlotter()->xAxis->pixelToCoord(joint->width() * 0.45);
    const PBGPSPoint *point = PlotterWidget::pointAtTime(EventsList::node(yesterday), unsigned(key));
    QVERIFY(point);
    // Longitude comes first, and the point's coordinates are narrowed to float because the signal
    // carries floats.
    QCOMPARE(tracer.first(), (QVariantList{float(point->lon()), float(point->lat())}));
    const float lat = tracer.last().at(1).toFloat();
    const float lon = tracer.last().at(0).toFloat();
    QTRY_VERIFY_WITH_TIMEOUT(!page().value(QStringLiteral("centerMarker")).isNull(), 5000);
    const QJsonArray marker = page().value(QStringLiteral("centerMarker")).toArray();
    // The page keeps the marker as latitude, longitude, the reverse of the signal's order.
    QVERIFY(qAbs(marker.at(0).toDouble() - lat) < 1e-5);
    QVERIFY(qAbs(marker.at(1).toDouble() - lon) < 1e-5);

    Quiet::wait(Quiet::animations); // tiles
    QVERIFY(m_window->grab().save(QStringLiteral("chartsdemo-day.png")));
}

// A unit that went silent in the middle of a trip yesterday: its movement and
// ignition end at its last report, not at the present.
void TestChartsDemo::silentObjectsChartsEndAtItsLastReport()
{
    // Not const, unlike m_object, because the test writes the object's last report time itself.
    DemoObject *silent = nullptr;
    for (DemoObject &o : m_server->account().objects) {
        if (o.offline && o.routeSpeed > 0 && o.idOrg == 1 && !silent)
            silent = &o;
    }
    QVERIFY(silent);
    const QDate today = QDate::currentDate();
    const qint64 from = QDateTime(today.addDays(-1), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 to = QDateTime(today, QTime(23, 59, 59)).toSecsSinceEpoch();
    const DemoCourse course(*silent);
    // Picks the cycle that covers 13:00 yesterday and puts the last report halfway through its
    // trip. A trip of 3600 seconds would give a report 1800 seconds after its start, so the unit
    // falls silent while moving.
    const qint64 c = course.cycleAt(from + 13 * 3600);
    const quint32 lastReport = quint32(course.tripStart(c) + course.tripDuration(c) / 2);
    silent->state.gpsTime = lastReport;
    m_server->simulation()->setClock(quint32(QDateTime::currentSecsSinceEpoch()));
    // Moving the simulation's clock to the present must leave the offline object's report time
    // alone, or the expected end of the charts would shift.
    QCOMPARE(silent->state.gpsTime, lastReport);

    QSignalSpy updated(m_list.data(), &EventsList::updated);
    m_list->getEvents(silent->idDev, int(from), int(to));
    QVERIFY(updated.wait(10000));
    QVERIFY(m_list->eventsTree());
    // The header row is current: the charts of the whole period.
    QCOMPARE(m_list->model()->currentItem(), m_list->model()->item(0));
    PlotterWidget *main = m_dock->chart(QStringLiteral("Основное"));
    MyPlot *joint = main->plotter(QStringLiteral("Движение"));
    QVERIFY(joint);
    const QSharedPointer<QCPGraphDataContainer> movement = joint->graph(0)->data();
    QVERIFY(movement->size() >= 2);
    // The series ends with a closing pair: the value before last is still 1, and the last one
    // drops to 0 exactly at the last report.
    QCOMPARE((movement->constEnd() - 1)->key, double(lastReport));
    QCOMPARE((movement->constEnd() - 1)->value, 0.0);
    QCOMPARE((movement->constEnd() - 2)->value, 1.0);

    int ignition = 0;
    for (const DemoSensor &sensor : silent->sensors) {
        if (sensor.type == STIgnition)
            ignition = sensor.id;
    }
    QVERIFY(ignition > 0);
    MyPlot *voltage = main->plotter(QStringLiteral("Напряжение"));
    QVERIFY(voltage);
    MyGraph *ignitionGraph = nullptr;
    for (int i = 0; i < voltage->graphCount(); ++i) {
        // The graph is found by the sensor id in its user data, so the test does not depend on the
        // order of graphs in the plot.
        if (voltage->graph(i)->userData().toInt() == ignition)
            ignitionGraph = voltage->graph(i);
    }
    QVERIFY(ignitionGraph);
    QCOMPARE((ignitionGraph->data()->constEnd() - 1)->key, double(lastReport));
    QCOMPARE((ignitionGraph->data()->constEnd() - 1)->value, 0.0);
}

QTEST_MAIN(TestChartsDemo)
#include "tst_chartsdemo.moc"
