#pragma once

#include "charts/chartssource.h"
#include "qmltreemodel/qmltreemodel.h"
#include "shell/shellhost.h"

#include "configs.pb.h"
#include "events-tree.pb.h"
#include "geotypes.pb.h"
#include "hostwindow.h"

#include <QMainWindow>
#include <QSettings>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <ctime>
#include <memory>

// Events of one object for one day, shaped as the events list holds them:
// a period node, a day, a trip 08:00-09:00 (a point a minute), a parking
// 09:00-10:00 (a point every five minutes) and a trip 10:00-11:00, with
// their rows in a list model whose rows point at the nodes.
namespace ChartsFixture {

// 2024-01-01 00:00:00 UTC.
constexpr unsigned Day = 1704067200;
constexpr unsigned Hour = 3600;

// Times in the tests read as UTC.
inline void useUtc()
{
    qputenv("TZ", "UTC");
    tzset();
}

inline PBGPSPoint *addPoint(PBEventsTreeNode *node, unsigned time, double speed, int sat,
                            GPSEventTypes event = ETNone)
{
    PBGPSPoint *point = node->add_points();
    point->set_time(time);
    point->set_lon(49.0 + (time - Day) / 100000.0);
    point->set_lat(55.7 + (time - Day) / 200000.0);
    point->set_speed(float(speed));
    point->set_sat(sat);
    point->set_tripd((time - Day) * 10.0);
    if (event != ETNone)
        point->set_eventtype(event);
    return point;
}

inline PBSensorConfig *addSensor(PBEventsTree *tree, int id, const char *name, int type, const char *group = "",
                                 int color = 0x2E7D32)
{
    PBSensorConfig *config = tree->add_sensorsconfig();
    config->set_id(id);
    config->set_name(name);
    config->set_type(type);
    config->set_color(color);
    if (*group)
        config->set_groupname(group);
    return config;
}

inline PBSensorValue *addValue(PBEventsTreeNode *node, int sensorId, unsigned time, double value)
{
    PBSensorData *data = nullptr;
    for (PBSensorData &each : *node->mutable_sensorsdata()) {
        if (each.id() == sensorId)
            data = &each;
    }
    if (!data) {
        data = node->add_sensorsdata();
        data->set_id(sensorId);
    }
    PBSensorValue *v = data->add_values();
    v->set_time(time);
    v->set_valued(value);
    return v;
}

// The events tree with three segments; sensors are added by the tests.
inline std::unique_ptr<PBEventsTree> dayTree(unsigned idDev = 7)
{
    auto tree = std::make_unique<PBEventsTree>();
    tree->set_iddev(idDev);
    tree->set_timestart(Day);
    tree->set_timeend(Day + 24 * Hour - 1);
    PBEventsTreeNode *root = tree->mutable_root();
    root->set_timestart(tree->timestart());
    root->set_timeend(tree->timeend());
    PBEventsTreeNode *day = root->add_children();
    day->set_timestart(tree->timestart());
    day->set_timeend(tree->timeend());

    PBEventsTreeNode *trip = day->add_children();
    trip->set_ismoving(true);
    trip->set_timestart(Day + 8 * Hour);
    trip->set_timeend(Day + 9 * Hour);
    for (unsigned t = trip->timestart(); t < trip->timeend(); t += 60) {
        const unsigned minute = (t - trip->timestart()) / 60;
        addPoint(trip, t, 20 + minute % 40, 4 + minute % 8, t == trip->timestart() ? ETMove : ETNone);
    }
    PBEventsTreeNode *parking = day->add_children();
    parking->set_ismoving(false);
    parking->set_timestart(Day + 9 * Hour);
    parking->set_timeend(Day + 10 * Hour);
    for (unsigned t = parking->timestart(); t < parking->timeend(); t += 300)
        addPoint(parking, t, 0, 9, t == parking->timestart() ? ETPark : ETNone);
    PBEventsTreeNode *trip2 = day->add_children();
    trip2->set_ismoving(true);
    trip2->set_timestart(Day + 10 * Hour);
    trip2->set_timeend(Day + 11 * Hour);
    for (unsigned t = trip2->timestart(); t < trip2->timeend(); t += 60)
        addPoint(trip2, t, 60, 12, t == trip2->timestart() ? ETMove : ETNone);
    addPoint(trip2, trip2->timeend(), 0, 12, ETPark);
    return tree;
}

// A fuel level, an ignition, a supply voltage, a hidden temperature and an
// engine-hours counter; "Топливо" and "Двигатель" as groups when asked.
inline void addSensors(PBEventsTree *tree, bool grouped)
{
    addSensor(tree, 11, "Топливо", STFuel, grouped ? "Топливо" : "", 0xE65100)->set_minvalue(10);
    addSensor(tree, 12, "Зажигание", STIgnition, "", 0xFF6F00);
    addSensor(tree, 13, "Питание", STPower, "", 0x1565C0);
    addSensor(tree, 14, "Температура", STTemperature, grouped ? "Двигатель" : "", 0xC62828)->set_ishidden(true);
    addSensor(tree, 15, "Моточасы", STCounter, grouped ? "Двигатель" : "", 0x6A1B9A);
    PBEventsTreeNode *day = tree->mutable_root()->mutable_children(0);
    for (int s = 0; s < day->children_size(); ++s) {
        PBEventsTreeNode *segment = day->mutable_children(s);
        for (unsigned t = segment->timestart(); t < segment->timeend(); t += 120) {
            addValue(segment, 11, t, 60 - (t - Day - 8 * Hour) / 360.0);
            addValue(segment, 12, t, segment->ismoving() ? 1 : 0);
            addValue(segment, 13, t, segment->ismoving() ? 13.8 : 12.4);
            addValue(segment, 14, t, 70 + (t % 600) / 60.0);
            addValue(segment, 15, t, (t - Day) / 3600.0);
        }
    }
}

// The list model of a tree: header, day and segment rows, each pointing at its node.
class Rows
{
public:
    explicit Rows(PBEventsTree *tree)
        : m_tree(tree)
    {
        int tag = 0;
        header = addRow(tag++, nullptr, tree->mutable_root(), tree->timestart(), tree->timeend());
        for (PBEventsTreeNode &day : *tree->mutable_root()->mutable_children()) {
            QmlTreeModelItem *dayRow = addRow(tag++, header, &day, day.timestart(), day.timeend());
            days.append(dayRow);
            for (PBEventsTreeNode &segment : *day.mutable_children())
                segments.append(addRow(tag++, dayRow, &segment, segment.timestart(), segment.timeend()));
        }
        source = QSharedPointer<TreeModelChartsSource>::create(&model, [this] { return m_tree; });
    }

    // The tree the rows point into is about to go.
    void forgetTree()
    {
        emit source->dataCleared();
        model.clear();
        m_tree = nullptr;
    }

    QmlTreeModel model;
    QmlTreeModelItem *header = nullptr;
    QList<QmlTreeModelItem *> days;
    QList<QmlTreeModelItem *> segments;
    QSharedPointer<TreeModelChartsSource> source;

private:
    QmlTreeModelItem *addRow(int tag, QmlTreeModelItem *parent, PBEventsTreeNode *node, unsigned start,
                             unsigned end)
    {
        auto *item = new QmlTreeModelItem(tag, QStringLiteral("row %1").arg(tag));
        item->setData(QStringLiteral("timeStart"), QString::number(start));
        item->setData(QStringLiteral("timeEnd"), QString::number(end));
        item->setUserData(node);
        model.appendItem(item, parent);
        return item;
    }

    PBEventsTree *m_tree;
};

// A main window as the components see it.
using Window = HostWindow;

// options.ini of a test, in a folder of its own.
class Options
{
public:
    Options()
        : settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat)
    {
    }
    QTemporaryDir dir;
    QSettings settings;
};

} // namespace ChartsFixture
