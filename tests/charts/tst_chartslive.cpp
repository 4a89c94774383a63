#include <QJsonArray>
#include <QDateTimeEdit>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include "appfixture.h"
#include "charts/chartscomponent.h"
#include "charts/plotterdockwidget.h"
#include "charts/plotterwidget.h"
#include "demosimulation.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "devicestab/devicestab.h"
#include "events-tree.pb.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "formchild.h"
#include "general/commondata.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"

// What the object tree shows of an object and what its charts end on come
// from one simulation on the server: the real window against the demo
// server, the simulation stepped so that every object has reported, then the
// object's events of today loaded through the events page.
class TestChartsLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void chartsEndOnWhatTheTreeShows_data();
    void chartsEndOnWhatTheTreeShows();

private:
    AppFixture m_app;
    MainWindow *m_window = nullptr;
};

namespace {

// The value of the row's first sensor of that type, NaN without one.
double sensorOfType(const QmlTreeModelItem *row, int type)
{
    for (const QJsonValue &value : row->jsonObject().value(QStringLiteral("sensors")).toArray()) {
        const QJsonObject sensor = value.toObject();
        if (sensor.value(QStringLiteral("type")).toInt() == type && sensor.contains(QStringLiteral("value")))
            return sensor.value(QStringLiteral("value")).toDouble();
    }
    return qQNaN();
}

double lastValue(const PlotterWidget *chart, const QString &plot)
{
    MyPlot *chosen = chart->plotter(plot);
    if (!chosen || chosen->graphCount() == 0 || chosen->graph(0)->dataCount() == 0)
        return qQNaN();
    const MyGraph *graph = chosen->graph(0);
    return (graph->data()->constEnd() - 1)->value;
}

const PBGPSPoint *lastPoint(const PBEventsTreeNode &node)
{
    const PBGPSPoint *last = node.points_size() > 0 ? &node.points(node.points_size() - 1) : nullptr;
    for (const PBEventsTreeNode &child : node.children()) {
        if (const PBGPSPoint *point = lastPoint(child))
            last = point;
    }
    return last;
}

} // namespace

void TestChartsLive::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
    QVERIFY(m_app.startServer());
    // Stepped by hand, the simulation's clock runs a second on per step (62
    // steps in all). Begun two minutes back it stays behind the wall clock, as
    // a real server's points are, and all its steps fall on one day: the day's
    // period, taken from the simulation's day, then holds every point even
    // when the test runs at midnight.
    const int span = 70;
    qint64 start = QDateTime::currentSecsSinceEpoch() - 120;
    const QDate lastDay = QDateTime::fromSecsSinceEpoch(start + span).date();
    if (QDateTime::fromSecsSinceEpoch(start).date() != lastDay)
        start = QDateTime(lastDay, QTime(0, 0)).toSecsSinceEpoch() - span - 10;
    m_app.server.simulation()->setClock(quint32(start));
}

void TestChartsLive::cleanup()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestChartsLive::chartsEndOnWhatTheTreeShows_data()
{
    QTest::addColumn<bool>("moving");
    // The server's first objects that drive and that stand, whatever they do now.
    QTest::newRow("object-with-a-route") << true;
    QTest::newRow("standing-object") << false;
}

void TestChartsLive::chartsEndOnWhatTheTreeShows()
{
    QFETCH(bool, moving);
    AppFixture::clearDataFolder();
    AppFixture::writeSettings(m_app.operatorSettings());
    const DemoObject *object = nullptr;
    for (const DemoObject &o : m_app.server.account().objects) {
        bool fuel = false;
        bool temperature = false;
        for (const DemoSensor &sensor : o.sensors) {
            fuel = fuel || sensor.type == 1;
            temperature = temperature || sensor.type == 5;
        }
        if (!o.removed && !o.offline && fuel && temperature && (o.routeSpeed > 0) == moving) {
            object = &o;
            break;
        }
    }
    QVERIFY(object);

    m_window = new MainWindow;
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    QVERIFY(authSuccess.wait(30000));
    const QSharedPointer<DevicesList> list = m_window->monitoringWidget()->devicesList();
    QTRY_VERIFY_WITH_TIMEOUT(!list->isReloading() && list->model()->itemByTag(object->idDev), 60000);

    // A round of the simulation: every online object reports its state and sensors.
    for (int i = 0; i < 31; ++i)
        m_app.server.simulation()->step();
    QVERIFY(object->state.gpsTime > 0 && !object->offline);
    const auto serverFuel = [object] {
        for (const DemoSensor &sensor : object->sensors)
            if (sensor.type == 1)
                return sensor.value;
        return qQNaN();
    };
    // A reload (a group list arriving late, say) replaces the rows: each look
    // takes the row the tree shows now.
    const auto treeShowsServer = [&] {
        const QmlTreeModelItem *shown = list->model()->itemByTag(object->idDev);
        return shown && qAbs(sensorOfType(shown, 1) - serverFuel()) < 1e-3
               && qAbs(shown->data(QStringLiteral("lon")).toDouble() - object->state.lon) < 1e-5;
    };
    // The tree takes pushed states in rounds of the builder's batch interval
    // (a first reply after one interval, what came meanwhile after the next):
    // about five seconds here, several times that beside a full suite on a
    // busy machine. The bound is only there to end a test that hangs.
    QTRY_VERIFY_WITH_TIMEOUT(treeShowsServer(), 12 * DevicesListWorker::DefaultBatchIntervalMs);
    QmlTreeModelItem *row = list->model()->itemByTag(object->idDev);
    const double treeFuel = sensorOfType(row, 1);
    const double treeTemperature = sensorOfType(row, 5);
    const double treeLon = row->data(QStringLiteral("lon")).toDouble();
    const double treeLat = row->data(QStringLiteral("lat")).toDouble();
    QVERIFY(!qIsNaN(treeTemperature));

    // Today's events of the object, as the operator loads them.
    m_window->monitoringWidget()->devicesTab()->selectObject(object->idDev);
    QCOMPARE(m_window->commonData()->idDev, object->idDev);
    QTabWidget *tabs = m_window->monitoringWidget()->tabWidget();
    tabs->setCurrentIndex(1);
    auto *events = m_window->findChild<EventsComponent *>();
    auto *charts = m_window->findChild<ChartsComponent *>();
    QVERIFY(events && events->eventsTab() && charts);
    EventsTab *page = events->eventsTab();
    const QDate today = QDateTime::fromSecsSinceEpoch(m_app.server.simulation()->now()).date();
    formChild<QDateTimeEdit>(page->widget(), "deEventsStart")->setDateTime(QDateTime(today, QTime(0, 0)));
    QSignalSpy updated(page->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(page->widget(), "btnGetEvents")->click();
    QVERIFY(updated.wait(30000));
    const PBEventsTree *tree = page->eventsList()->eventsTree();
    QVERIFY(tree);
    QTRY_VERIFY_WITH_TIMEOUT(charts->dock() && charts->dock()->chart(QStringLiteral("Основное")), 30000);
    PlotterWidget *main = charts->dock()->chart(QStringLiteral("Основное"));

    // The charts end on the tree's figures, and the track on its position.
    const double chartFuel = lastValue(main, QStringLiteral("Топливо"));
    const double chartTemperature = lastValue(main, QStringLiteral("Температура"));
    QVERIFY2(qAbs(chartFuel - treeFuel) < 1e-3,
             qPrintable(QStringLiteral("fuel chart ends on %1, the tree shows %2").arg(chartFuel).arg(treeFuel)));
    QVERIFY2(qAbs(chartTemperature - treeTemperature) < 1e-3,
             qPrintable(QStringLiteral("temperature chart ends on %1, the tree shows %2")
                            .arg(chartTemperature).arg(treeTemperature)));
    const PBGPSPoint *last = lastPoint(tree->root());
    QVERIFY(last);
    QCOMPARE(last->time(), object->state.gpsTime);
    QVERIFY2(qAbs(last->lon() - treeLon) < 1e-5 && qAbs(last->lat() - treeLat) < 1e-5,
             qPrintable(QStringLiteral("track ends at %1,%2, the tree shows %3,%4")
                            .arg(last->lon(), 0, 'f', 6).arg(last->lat(), 0, 'f', 6)
                            .arg(treeLon, 0, 'f', 6).arg(treeLat, 0, 'f', 6)));
}

QTEST_MAIN(TestChartsLive)
#include "tst_chartslive.moc"
