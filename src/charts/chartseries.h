#pragma once

#include "myplot/mygraph.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

class PBEventsTreeNode;
class PBGPSPoint;
class PBSensorConfig;
class PBSensorData;

// The series the event charts draw, computed from the events tree alone so
// that they can be checked without a widget. Keys are Unix seconds.
namespace ChartSeries {

extern const char MainGroup[]; // "Основное"

using Points = QList<const PBGPSPoint *>;
using SensorData = QList<const PBSensorData *>;

// The node's own points, then its children's, depth first.
void collectPoints(const PBEventsTreeNode *node, Points &points);
// The node's entries of one sensor that hold values, then its children's.
void collectSensorData(const PBEventsTreeNode *node, int sensorId, SensorData &data);

struct Track
{
    QVector<double> moveKeys;
    QVector<double> moveValues; // 1 moving, 0 standing
    QVector<double> keys;       // one per point, shared by speeds and satellites
    QVector<double> speeds;
    QVector<double> satellites;
    QList<StyledRange> satelliteRanges; // orange 4..6 satellites, red 3 or fewer
    double maxSpeed = 0;
    bool hasData() const { return !moveValues.isEmpty() || !satellites.isEmpty() || !speeds.isEmpty(); }
};

// Where a series whose last state is "on" (moving, ignition) is closed: the
// earlier of now and the end of the node's last trip or parking (the node's
// own end when it has none). The server's history of a unit that went silent
// ends at its last report, and the charts must not run its last state on
// to the present.
qint64 closingTime(const PBEventsTreeNode *node, qint64 now);

// Points after timeEnd are left out; a track that ends moving is closed at
// the earlier of closeAt (see closingTime) and timeEnd.
Track track(const Points &points, unsigned timeStart, unsigned timeEnd, qint64 closeAt);

// The group a configuration is drawn in: its own, "Основное" when empty.
QString groupOf(const PBSensorConfig &config);
// 1 line, 2 on and off, 3 and 4 impulses, 0 line.
int chartType(const PBSensorConfig &config);
// Pixels, 0 for no limit.
int chartHeight(const PBSensorConfig &config);

struct Sensor
{
    int chartType = 0;
    QVector<double> keys;
    QVector<double> values;
    QList<StyledRange> gaps;      // fuel: stretches of more than 900 s without a value
    QMap<int, QString> labels;    // fuel: fills and drains by data index
    QMap<int, QString> shortLabels; // fuel: the same as "+53л" and "−15л", for a crowded chart
    QMap<int, double> litres;     // fuel: litres of each fill (+) and drain (-) by data index
    QMap<double, QString> states; // state names by value
    double min = 0;
    double max = 0;
    double margin = 0;
    bool isEmpty() const { return keys.isEmpty(); }
};

// The series of one sensor over the values of data (in order); empty when
// data holds no value.
Sensor sensor(const PBSensorConfig &config, const SensorData &data, unsigned timeStart, unsigned timeEnd,
              qint64 closeAt);

// Nearest integer, halves upwards.
double roundHalfUp(double value);

} // namespace ChartSeries
