/*
 * Times the stages that turn a serialized month of events into a list: parsing the bytes, copying
 * the message, computing totals and building the models, with and without a geocoder. monthTree()
 * generates the month once, and initTestCase() keeps it both as a message and as bytes. The
 * benchmarks share that pair and leave it unchanged, working on copies wherever a step edits or
 * takes over the tree. copyTree() therefore also gives the share of copying contained in the
 * totals and list timings.
 */
#include <QtTest>

#include "events-tree.pb.h"
#include "events/eventslist.h"
#include "events/eventstotals.h"
#include "geocoder/geocoder.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"

namespace {

constexpr int Days = 31;
constexpr int SegmentsPerDay = 64;   // 1,984 segments
constexpr int TripPoints = 200;      // 32 trips a day: 198,400 points
constexpr int ParkingPoints = 50;    // 32 parkings a day: 49,600 points
constexpr int EventsPerSegment = 5;  // 9,920 events
constexpr quint32 Start = 1700000000;

// A month of an object that is busy around the clock.
PBEventsTree monthTree()
{
    PBEventsTree tree;
    tree.set_iddev(7);
    tree.set_timestart(Start);
    // The end is inclusive, one second before the next month would start; the days below end at
    // 86399 in the same way.
    tree.set_timeend(Start + Days * 86400 - 1);
    for (int s = 1; s <= 4; ++s) {
        PBSensorConfig *config = tree.add_sensorsconfig();
        config->set_id(s);
        config->set_name("Датчик");
        config->set_type(s);
    }
    PBEventsTreeNode *root = tree.mutable_root();
    // Runs on through the whole month: a trip adds 200 * 12.5 = 2,500, and the points of a parking
    // repeat the last value.
    double odometer = 0;
    const int codes[] = {9, 18, 504, 505, 906, 908, 77, 903, 904};
    for (int d = 0; d < Days; ++d) {
        PBEventsTreeNode *day = root->add_children();
        const quint32 dayStart = Start + quint32(d) * 86400;
        day->set_timestart(dayStart);
        day->set_timeend(dayStart + 86399);
        const quint32 length = 86400 / SegmentsPerDay;
        for (int s = 0; s < SegmentsPerDay; ++s) {
            PBEventsTreeNode *segment = day->add_children();
            const bool moving = s % 2 == 0;
            // A segment lasts 86400 / 64 = 1,350 seconds and ends at the second where the next one
            // begins.
            const quint32 from = dayStart + quint32(s) * length;
            segment->set_timestart(from);
            segment->set_timeend(from + length);
            segment->set_ismoving(moving);
            const int points = moving ? TripPoints : ParkingPoints;
            for (int p = 0; p < points; ++p) {
                PBGPSPoint *point = segment->add_points();
                // Multiplying before dividing spreads the points over the segment: for a trip,
                // point 1 is at 1350 / 200 = 6 seconds and point 199 at 1,343, still before the
                // end.
                point->set_time(from + quint32(p * int(length) / points));
                point->set_lon(49.1 + 0.0001 * p);
                point->set_lat(55.8 + 0.0001 * s);
                point->set_speed(moving ? 50 : 0);
                point->set_sat(10);
                if (moving)
                    odometer += 12.5;
                point->set_tripd(odometer);
            }
            for (int e = 0; e < EventsPerSegment; ++e) {
                PBStatEvent *event = segment->add_events();
                event->set_time(from + quint32(e * 60));
                // Takes five neighbouring codes, shifted by one per segment: segment 0 gets 9, 18,
                // 504, 505 and 906, segment 1 starts at 18, and the index wraps after 904.
                const int code = codes[(s + e) % 9];
                event->set_idevent(code);
                if (code == 906)
                    event->set_data("1|45.5");
                else if (code == 908)
                    event->set_data("1|-7.5");
                else if (code == 505)
                    event->set_data("95|60");
            }
        }
    }
    return tree;
}

// Calls the slot by name, as a reply would arrive, and hands it a fresh heap copy that is not
// freed here. The copying is part of the measured time. The direct connection runs the slot before
// the count is checked, so updated() must be emitted exactly once and synchronously; a slot name
// or argument type that no longer matches shows up as a count of 0.
void build(EventsList &list, const PBEventsTree &tree)
{
    QSignalSpy updated(&list, &EventsList::updated);
    QMetaObject::invokeMethod(&list, "onEventsLoaded", Qt::DirectConnection,
                              Q_ARG(PBEventsTree *, new PBEventsTree(tree)));
    QCOMPARE(updated.count(), 1);
}

}

class BenchEventsList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_tree = monthTree();
        m_bytes = m_tree.SerializeAsString();
        int points = 0;
        int events = 0;
        int segments = 0;
        for (const PBEventsTreeNode &day : m_tree.root().children()) {
            for (const PBEventsTreeNode &segment : day.children()) {
                ++segments;
                points += segment.points_size();
                events += segment.events_size();
            }
        }
        qInfo("Month: %d segments, %d points, %d events, %zu bytes on the wire", segments, points, events,
              m_bytes.size());
    }

    void parseReply()
    {
        QBENCHMARK {
            PBEventsTree tree;
            QVERIFY(tree.ParseFromString(m_bytes));
        }
    }

    void copyTree()
    {
        QBENCHMARK {
            PBEventsTree copy(m_tree);
            QCOMPARE(copy.root().children_size(), Days);
        }
    }

    void totals()
    {
        // apply() works on the tree in place, so each pass needs its own copy.
        QBENCHMARK {
            PBEventsTree copy(m_tree);
            EventsTotals::apply(copy.mutable_root());
        }
    }

    void buildList()
    {
        EventsList list(nullptr, nullptr);
        list.init();
        QBENCHMARK {
            build(list, m_tree);
        }
        // 1 + 31 + 1,984 = 2,016 rows in the model, while the proxy shows just the root and the
        // days, 32 rows. The list is reused between passes, so rows kept from an earlier build
        // would break both counts.
        QCOMPARE(list.model()->rowCount(), 1 + Days + Days * SegmentsPerDay);
        QCOMPARE(list.proxyModel()->rowCount(), 1 + Days);
    }

    void buildListWithAddresses()
    {
        // A geocoder without connection answers every parking at once, so
        // each build also renames its 992 parking rows.
        Geocoder geocoder(nullptr);
        // Declared after the geocoder so that it is destroyed first, while the geocoder it was
        // given still exists.
        EventsList list(nullptr, nullptr);
        list.setGeocoder(&geocoder);
        list.init();
        QBENCHMARK {
            build(list, m_tree);
        }
        QCOMPARE(list.model()->item(2 + 1)->name(), QString());
    }

private:
    PBEventsTree m_tree;
    std::string m_bytes;
};

QTEST_MAIN(BenchEventsList)
#include "bench_eventslist.moc"
