/*
 * Checks how a day of trips and parkings becomes the track object that the map page draws. The
 * table tests build protobuf days by hand and pass them straight to TrackBuilder, with no server
 * or page involved. The remaining tests load events from the demo server, make a row of the events
 * model current, and then read back from the real page which script calls arrived and what it
 * shows. The server, client and page are set up once and shared, while each test gets a fresh
 * events list and map layer. Page tests therefore take a call count first and look only at the
 * calls made after it.
 */
#include <QDateTime>
#include <QJsonArray>
#include <QSettings>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

#include "democlient.h"
#include "events-tree.pb.h"
#include "events/eventslist.h"
#include "general/commondata.h"
#include "general/useraccount.h"
#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "qmltreemodel/qmltreemodel.h"
#include "webmap/mywebview.h"
#include "webmap/trackbuilder.h"
#include "webmap/webmap.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

namespace {

// 2024-03-01 00:00:00 UTC.
constexpr quint32 Day = 1709251200;
constexpr quint32 Hour = 3600;

// A trip ('T') or parking ('P') of a day, with points points from lon 49.0 + index.
PBEventsTreeNode *segment(PBEventsTreeNode *day, char kind, quint32 start, quint32 end, int points)
{
    // The node is added before its points are made, so children_size() already counts it: the
    // first segment starts at lon 50.0, lat 56.0 and its second point is 50.001, 56.001. The next
    // segment starts a whole degree further on, so points out of order or from the wrong segment
    // show up in a comparison. The day owns the returned node.
    PBEventsTreeNode *node = day->add_children();
    node->set_ismoving(kind == 'T');
    node->set_timestart(start);
    node->set_timeend(end);
    for (int i = 0; i < points; ++i) {
        PBGPSPoint *point = node->add_points();
        point->set_time(start + quint32(i));
        point->set_lon(49.0 + day->children_size() + i / 1000.0);
        point->set_lat(55.0 + day->children_size() + i / 1000.0);
    }
    return node;
}

// A day of segments written as "T3 P2 T0" (kind and point count), an hour each from 08:00.
PBEventsTreeNode dayOf(const QString &plan)
{
    PBEventsTreeNode day;
    day.set_timestart(Day);
    day.set_timeend(Day + 24 * Hour - 1);
    quint32 start = Day + 8 * Hour;
    // "T3 P2 T0" gives a trip 08:00-09:00 with three points, a parking 09:00-10:00 with two and a
    // trip 10:00-11:00 with none. An empty plan leaves a day without segments, because empty parts
    // are skipped.
    for (const QString &part : plan.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        segment(&day, part.at(0).toLatin1(), start, start + Hour, part.mid(1).toInt());
        start += Hour;
    }
    return day;
}

// The icon names stand for the signs, in the order the track lists them. A track without an
// "events" array gives an empty list.
QStringList kinds(const QJsonObject &track)
{
    QStringList out;
    for (const QJsonValue &event : track.value(QStringLiteral("events")).toArray())
        out << event.toObject().value(QStringLiteral("icon")).toString();
    return out;
}

// Each missing level reads as an empty object or array, so a track without geometry compares equal
// to a track without points.
QJsonArray coordinates(const QJsonObject &track)
{
    return track.value(QStringLiteral("track")).toObject().value(QStringLiteral("geometry")).toObject().value(
        QStringLiteral("coordinates")).toArray();
}

}

// The track of an events row on the map: the track object as a table of
// days, and the road from the events list through the job to the real map
// page (the demo server's events of an object).
class TestWebMapTrack : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void trackObject_data();
    void trackObject();
    void textsAndTimeOffset();

    void chosenDayDrawsItsTrackOnce();
    void newerChoiceDuringAJobDrawsOnlyTheNewerTrack();
    void trackClearedBeforeItsJobEnds();
    void newLoadClearsTheTrack();

private:
    // Loads a day and the next half day of the moving object and waits for the rows.
    void loadTwoDays();
    QmlTreeModelItem *row(const QString &type, int nth = 0);
    void settle();
    // Returns the page's call count once earlier scripts have run; pass it to callsNamed() to
    // leave those calls out.
    int mark();
    QList<MapPage::Call> callsNamed(int mark, const QString &name);
    int pointsOf(const QmlTreeModelItem *item);

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    // Declared before the settings so that it is destroyed after them: the ini file's directory
    // must still exist while QSettings can write to it.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    // Not owned: it comes from m_view and must not be used once the view is reset.
    WebKitScriptsManager *m_manager = nullptr;
    // The map layer gets a pointer to this, so it is declared before m_map and outlives it.
    CommonData m_common;
    UserAccount m_account;
    QSharedPointer<EventsList> m_list;
    std::unique_ptr<WebMap> m_map;
    int m_idDev = 0;
};

void TestWebMapTrack::initTestCase()
{
    // Clock texts read in UTC.
    qputenv("TZ", "UTC");
    // Makes the C library pick up the changed TZ; it comes before anything here formats a time.
    tzset();

    m_server = MapPage::startServer();
    QVERIFY(m_server);
    QVERIFY(m_server->listen());
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    // Takes the first object with a route speed, since an object that stands still would give no
    // trips to draw.
    for (const DemoObject &object : m_server->account().objects) {
        if (object.routeSpeed > 0) {
            m_idDev = object.idDev;
            break;
        }
    }
    QVERIFY(m_idDev > 0);
    m_account.idUser = 1;
    m_account.idOrg = 1;

    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_view = MapView::open(m_settings.get(), QSize(800, 600));
    QVERIFY(m_view);
    m_manager = m_view->scriptsManager();
    QVERIFY(MapView::start(*m_view, MapPage::pageUrl(*m_server).toString()));
}

// The page goes before the client. The server is a member declared ahead of both and lives until
// the test object is destroyed.
void TestWebMapTrack::cleanupTestCase()
{
    m_view.reset();
    m_client.reset();
}

void TestWebMapTrack::init()
{
    // With no offset, tracks the tests rebuild with offset 0 can be compared with what the layer
    // draws.
    m_common.timeOffset = 0;
    m_list = QSharedPointer<EventsList>::create(m_client.get(), &m_account);
    m_list->init();
    m_map = std::make_unique<WebMap>(m_manager, &m_common);
    m_map->setEventsList(m_list);
}

void TestWebMapTrack::cleanup()
{
    // The layer goes before this reference to its list. The page outlives both, so its track is
    // cleared by a direct script, and settling keeps that call out of the next test's count.
    m_map.reset();
    m_list.reset();
    m_manager->runScript(QStringLiteral("clearTrack();"));
    settle();
}

void TestWebMapTrack::trackObject_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QStringList>("icons");

    const QString start = QStringLiteral("start_flag.png");
    const QString parking = QStringLiteral("parking.png");
    const QString finish = QStringLiteral("finish_flag.png");
    QTest::newRow("trip-parking-trip") << "T3 P2 T4" << QStringList{start, parking, finish};
    QTest::newRow("begins-with-parking") << "P2 T3" << QStringList{parking, finish};
    QTest::newRow("ends-with-parking") << "T3 P2" << QStringList{start, parking};
    QTest::newRow("two-parkings-between-trips") << "T1 P1 T1 P1 T1"
                                                << QStringList{start, parking, parking, finish};
    // The start flag goes to the first trip that has points, here the second segment. There is no
    // finish flag, because the last segment with points is a parking.
    QTest::newRow("first-trip-without-points") << "T0 T2 P1" << QStringList{start, parking};
    QTest::newRow("parking-without-points-not-signed") << "T2 P0 T2" << QStringList{start, finish};
    // The pointless last trip does not count, so the track ends with the parking and gets no
    // finish flag.
    QTest::newRow("last-trip-without-points") << "T2 P1 T0" << QStringList{start, parking};
    QTest::newRow("no-points") << "T0 P0" << QStringList{};
    QTest::newRow("no-segments") << "" << QStringList{};
}

void TestWebMapTrack::trackObject()
{
    QFETCH(QString, plan);
    QFETCH(QStringList, icons);

    const PBEventsTreeNode day = dayOf(plan);
    const QJsonObject track = TrackBuilder::build(day, 0);
    QCOMPARE(kinds(track), icons);

    // Every point of every segment, in order, as [lon, lat].
    QJsonArray expected;
    for (const PBEventsTreeNode &segment : day.children())
        for (const PBGPSPoint &point : segment.points())
            expected.append(QJsonArray{point.lon(), point.lat()});
    // Segments without points add nothing here, so for "T0 P0" and the empty plan both sides are
    // empty and the size is 0. The Feature and its style are still expected in those cases.
    QCOMPARE(coordinates(track), expected);
    QCOMPARE(track.value(QStringLiteral("size")).toInt(), expected.size());
    const QJsonObject feature = track.value(QStringLiteral("track")).toObject();
    QCOMPARE(feature.value(QStringLiteral("type")).toString(), QStringLiteral("Feature"));
    QCOMPARE(feature.value(QStringLiteral("properties")).toObject(),
             QJsonObject({{"style", QJsonObject{{"color", "#0000FF"}, {"opacity", 0.8}, {"weight", 3}}}}));

    // The flags stand at the first point of the first trip and the last of the last.
    const QJsonArray events = track.value(QStringLiteral("events")).toArray();
    // The emptiness check must come first: icons has no first element for a track without signs.
    // For "T0 T2 P1" the flag is expected at lon 51.0, lat 57.0, the first point of the second
    // segment.
    if (!events.isEmpty() && icons.first() == QLatin1String("start_flag.png")) {
        const QJsonObject flag = events.first().toObject();
        QCOMPARE(QJsonArray({flag.value("lon"), flag.value("lat")}), expected.first().toArray());
    }
    if (!events.isEmpty() && icons.last() == QLatin1String("finish_flag.png")) {
        const QJsonObject flag = events.last().toObject();
        QCOMPARE(QJsonArray({flag.value("lon"), flag.value("lat")}), expected.last().toArray());
        // The finish flag marks a moment, unlike the start flag, which also carries the end of its
        // trip.
        QVERIFY(!flag.contains(QStringLiteral("timeEnd")));
    }
}

void TestWebMapTrack::textsAndTimeOffset()
{
    // A trip 08:00-09:00, a parking of 3725 s and a trip.
    PBEventsTreeNode day = dayOf(QStringLiteral("T2"));
    // 3725 s is 1 h 2 min 5 s, so the parking ends at 10:02:05. The texts drop the seconds, giving
    // "10:02" and "1час 2мин".
    segment(&day, 'P', Day + 9 * Hour, Day + 9 * Hour + 3725, 2);
    segment(&day, 'T', Day + 10 * Hour + 5, Day + 11 * Hour, 2);
    // A parking chosen alone: one sign and its own points.
    const QJsonObject alone = TrackBuilder::build(day.children(1), 0);
    QCOMPARE(kinds(alone), QStringList{QStringLiteral("parking.png")});
    QCOMPARE(alone.value(QStringLiteral("size")).toInt(), 2);

    // The offset moves clock texts and times but not durations: with 10800 s, 08:00 reads 11:00
    // and the parking still lasts "1час 2мин".
    for (const int offset : {0, 3 * 3600}) {
        const QJsonArray events = TrackBuilder::build(day, offset).value(QStringLiteral("events")).toArray();
        QCOMPARE(events.size(), 3);
        const QJsonObject start = events.at(0).toObject();
        const QJsonObject parking = events.at(1).toObject();
        const QJsonObject finish = events.at(2).toObject();
        const auto clock = [offset](int hour, int minute) {
            return QTime(hour, minute).addSecs(offset).toString(QStringLiteral("hh:mm"));
        };
        QCOMPARE(start.value("textA").toString(), QStringLiteral("Начало маршрута"));
        QCOMPARE(start.value("textB").toString(), clock(8, 0));
        QCOMPARE(start.value("timeStart").toDouble(), double(Day + 8 * Hour + offset));
        QCOMPARE(start.value("timeEnd").toDouble(), double(Day + 9 * Hour + offset));
        QCOMPARE(parking.value("textA").toString(), clock(9, 0) + QStringLiteral(" - ") + clock(10, 2));
        QCOMPARE(parking.value("textB").toString(), QStringLiteral("1час 2мин"));
        QCOMPARE(parking.value("timeStart").toDouble(), double(Day + 9 * Hour + offset));
        QCOMPARE(parking.value("timeEnd").toDouble(), double(Day + 9 * Hour + 3725 + offset));
        QCOMPARE(finish.value("textA").toString(), QStringLiteral("Конец маршрута"));
        QCOMPARE(finish.value("textB").toString(), clock(11, 0));
        // The finish flag's timeStart is the end of the last trip, 11:00, not its beginning at
        // 10:00:05.
        QCOMPARE(finish.value("timeStart").toDouble(), double(Day + 11 * Hour + offset));
    }

    // A parking that ends before it starts lasts nothing rather than a negative time.
    PBEventsTreeNode broken = dayOf(QString());
    // The end is an hour before the start. Subtracted as quint32, that would wrap to 4294963696 s
    // instead of giving a negative number.
    segment(&broken, 'P', Day + 9 * Hour, Day + 8 * Hour, 1);
    QCOMPARE(TrackBuilder::build(broken, 0).value("events").toArray().at(0).toObject().value("textB").toString(),
             QStringLiteral("0сек"));
}

void TestWebMapTrack::settle()
{
    // Both counts are needed: a script that has left the queue may still be waiting for the page's
    // answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 5000);
}

int TestWebMapTrack::mark()
{
    settle();
    return MapPage::dump(*m_manager).value(QStringLiteral("callCount")).toInt();
}

QList<MapPage::Call> TestWebMapTrack::callsNamed(int mark, const QString &name)
{
    settle();
    return MapPage::callsNamed(*m_manager, mark, name);
}

// Returns with the tree loaded and the header row's track job finished. Otherwise that job could
// still draw after a test has taken its mark and be counted as the test's own track.
void TestWebMapTrack::loadTwoDays()
{
    // Two past days, the second cut at noon: a whole day and half a day never have the same track,
    // whatever the time of day the test runs at.
    const QDate today = QDate::currentDate();
    const QDateTime from(today.addDays(-2), QTime(0, 0));
    const QDateTime to(today.addDays(-1), QTime(12, 0));
    // The spy is connected before the request goes out, so it is listening when the reply arrives.
    QSignalSpy updated(m_list.data(), &EventsList::updated);
    m_list->getEvents(m_idDev, int(from.toSecsSinceEpoch()), int(to.toSecsSinceEpoch()));
    QVERIFY(updated.wait(10000));
    QVERIFY(m_list->eventsTree());
    // The load itself makes the header row current: the whole period's track.
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isTrackJobRunning(), 5000);
}

QmlTreeModelItem *TestWebMapTrack::row(const QString &type, int nth)
{
    QmlTreeModel *model = m_list->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QmlTreeModelItem *item = model->item(r);
        // The type is compared first, so nth counts down on matching rows alone: with nth 1 the
        // first match lowers it to 0 and the second is returned. Too few matches give nullptr.
        if (item->data(QStringLiteral("type")).toString() == type && nth-- == 0)
            return item;
    }
    return nullptr;
}

int TestWebMapTrack::pointsOf(const QmlTreeModelItem *item)
{
    // Counts through the same builder the tests check, so the item must be a row that has an
    // events node behind it.
    return TrackBuilder::build(*EventsList::node(item), 0).value(QStringLiteral("size")).toInt();
}

void TestWebMapTrack::chosenDayDrawsItsTrackOnce()
{
    loadTwoDays();
    QmlTreeModelItem *yesterday = row(QStringLiteral("day"));
    QVERIFY(yesterday);
    // Taken after the load, whose own header track has already made calls on the page.
    const int before = mark();
    m_list->model()->setCurrentItem(yesterday, true);
    QTRY_VERIFY_WITH_TIMEOUT(m_map->isTrackShown(), 5000);

    // The old track leaves, the markers stay off, the new one is drawn once.
    const QList<MapPage::Call> all = MapPage::callsSince(*m_manager, before);
    QStringList names;
    for (const MapPage::Call &call : all)
        names << call.name;
    QCOMPARE(names, QStringList({QStringLiteral("clearTrack"), QStringLiteral("clearDevMarkers"),
                                 QStringLiteral("drawTrack")}));
    const QJsonObject track = MapPage::dump(*m_manager).value(QStringLiteral("track")).toObject();
    QCOMPARE(track.value(QStringLiteral("size")).toInt(), pointsOf(yesterday));
    // Guards against a nearly empty track, with which the comparisons here would prove little.
    QVERIFY(track.value(QStringLiteral("size")).toInt() > 100);
    // A moving object's day: its parkings (and flags) as the track object has them, as text.
    QStringList expected;
    for (const QJsonValue &event : TrackBuilder::build(*EventsList::node(yesterday), 0).value("events").toArray())
        expected << event.toObject().value(QStringLiteral("textA")).toString();
    QStringList shown;
    for (const QJsonValue &event : track.value(QStringLiteral("events")).toArray())
        shown << event.toObject().value(QStringLiteral("textA")).toString();
    QCOMPARE(shown, expected);
    QVERIFY(shown.size() >= 3);
    // However the day's stops crowd, no label covers another or a sign.
    const QStringList covering = MapPage::coveringTrackLabels(track);
    QVERIFY2(covering.isEmpty(), qPrintable(covering.join(QStringLiteral("; "))));

    // Markers stay off while the track is shown.
    QCOMPARE(m_map->labelIds(), QList<int>());
}

void TestWebMapTrack::newerChoiceDuringAJobDrawsOnlyTheNewerTrack()
{
    loadTwoDays();
    QmlTreeModelItem *yesterday = row(QStringLiteral("day"));
    // The requested period ends yesterday at noon, so despite the name this is not the current day
    // but the second day row.
    QmlTreeModelItem *today = row(QStringLiteral("day"), 1);
    QVERIFY(yesterday && today);
    // The page's track is told apart by its size alone, so the two days must differ in points.
    QVERIFY(pointsOf(yesterday) != pointsOf(today));
    const int before = mark();
    m_list->model()->setCurrentItem(yesterday, true);
    // No event loop runs between the two choices, so the second one is certain to arrive while the
    // first job is unfinished.
    QCOMPARE(m_map->isTrackJobRunning(), true);
    m_list->model()->setCurrentItem(today, true);
    QTRY_VERIFY_WITH_TIMEOUT(m_map->isTrackShown(), 5000);
    // Waits for the jobs to end before counting, so that a late draw of the first day would be
    // included.
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isTrackJobRunning(), 5000);

    const QList<MapPage::Call> drawn = callsNamed(before, QStringLiteral("drawTrack"));
    QCOMPARE(drawn.size(), 1);
    QCOMPARE(MapPage::dump(*m_manager).value(QStringLiteral("track")).toObject().value("size").toInt(),
             pointsOf(today));
}

void TestWebMapTrack::trackClearedBeforeItsJobEnds()
{
    loadTwoDays();
    QmlTreeModelItem *yesterday = row(QStringLiteral("day"));
    const int before = mark();
    m_list->model()->setCurrentItem(yesterday, true);
    // Without a running job the clear below would have nothing to overtake, and the test would
    // pass without testing it.
    QCOMPARE(m_map->isTrackJobRunning(), true);
    // The monitoring dock asks for the track to go (the objects page was chosen).
    m_map->clearTrack();
    QTRY_VERIFY_WITH_TIMEOUT(!m_map->isTrackJobRunning(), 5000);
    // The end of the job does not yet prove that its result was dropped; the pause gives a late
    // draw time to appear.
    Quiet::wait(Quiet::events);
    QCOMPARE(m_map->isTrackShown(), false);
    QCOMPARE(callsNamed(before, QStringLiteral("drawTrack")).size(), 0);
}

void TestWebMapTrack::newLoadClearsTheTrack()
{
    loadTwoDays();
    m_list->model()->setCurrentItem(row(QStringLiteral("day")), true);
    QTRY_VERIFY_WITH_TIMEOUT(m_map->isTrackShown(), 5000);
    const int before = mark();
    // The list drops its tree (a new request): the track leaves the map first.
    m_list->clear();
    // Checked without waiting: the layer must have let go of the track by the time clear()
    // returns.
    QCOMPARE(m_map->isTrackShown(), false);
    QCOMPARE(callsNamed(before, QStringLiteral("clearTrack")).size(), 1);
    QVERIFY(MapPage::dump(*m_manager).value(QStringLiteral("track")).isNull());
    // Gives a redraw of the dropped track time to show up before the draws are counted.
    Quiet::wait(Quiet::events);
    QCOMPARE(callsNamed(before, QStringLiteral("drawTrack")).size(), 0);
}

QTEST_MAIN(TestWebMapTrack)
#include "tst_webmaptrack.moc"
