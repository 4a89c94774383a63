/*
 * Turns the points and sensor readings of the events tree into the keys, values, ranges and labels
 * that the charts draw. collectPoints() and collectSensorData() gather pointers into the tree, so
 * the tree must outlive them; track() and sensor() walk these in order and build the series.
 * On/off series get an added edge at the start where needed and, when they end on, a closing one
 * at the earlier of closeAt and timeEnd.
 */
#include "charts/chartseries.h"

#include "configs.pb.h"
#include "events-tree.pb.h"
#include "geotypes.pb.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace ChartSeries {

const char MainGroup[] = "Основное";

namespace {

const unsigned FuelGapSeconds = 900;

// Litres of a change between two sensor readings, rounded as the events list
// rounds the litres of its fill and drain events (halves towards the greater
// number, so a drain of 7.5 l is 7 l in both). The readings carry a few
// decimals; the binary remainder of their difference must not tip a half.
qint64 litresOf(double change)
{
    // A difference of 2.4999999 becomes 2.5 at three decimals and so 3; roundHalfUp() alone would
    // make it 2.
    return qint64(roundHalfUp(std::round(change * 1000) / 1000));
}

} // namespace

double roundHalfUp(double value)
{
    return std::floor(value + 0.5);
}

void collectPoints(const PBEventsTreeNode *node, Points &points)
{
    if (!node)
        return;
    for (const PBGPSPoint &point : node->points())
        points.append(&point);
    for (const PBEventsTreeNode &child : node->children())
        collectPoints(&child, points);
}

qint64 closingTime(const PBEventsTreeNode *node, qint64 now)
{
    if (!node)
        return now;
    // The last child at each level leads to the node that ends the history, which assumes that
    // children are in time order.
    while (node->children_size() > 0)
        node = &node->children(node->children_size() - 1);
    // A node without its end says nothing of where the history stops.
    return node->has_timeend() ? std::min<qint64>(now, node->timeend()) : now;
}

void collectSensorData(const PBEventsTreeNode *node, int sensorId, SensorData &data)
{
    if (!node)
        return;
    for (const PBSensorData &entry : node->sensorsdata()) {
        if (entry.id() == sensorId && entry.values_size() > 0)
            data.append(&entry);
    }
    for (const PBEventsTreeNode &child : node->children())
        collectSensorData(&child, sensorId, data);
}

Track track(const Points &points, unsigned timeStart, unsigned timeEnd, qint64 closeAt)
{
    Track t;
    bool moving = false;
    // The opening state is read from the first move or park event. At the first point's time it
    // tells the state itself; later, the unit was in the opposite state until then. With a first
    // point at 100 and a first ETPark at 160 the track opens moving and drops to 0 at 160. With
    // neither event it counts as standing.
    if (!points.isEmpty()) {
        const unsigned first = points.first()->time();
        for (const PBGPSPoint *point : points) {
            if (point->eventtype() == ETMove) {
                moving = point->time() == first;
                break;
            }
            if (point->eventtype() == ETPark) {
                moving = point->time() != first;
                break;
            }
        }
    }

    // A zero one second before the period gives the line an edge to rise from. The cast comes
    // before the subtraction because an unsigned 0 minus 1 would wrap round.
    t.moveKeys.append(double(timeStart) - 1);
    t.moveValues.append(0);
    if (moving) {
        t.moveKeys.append(timeStart);
        t.moveValues.append(1);
    }

    const QSharedPointer<QPen> red(new QPen(QColor("red"), 2));
    const QSharedPointer<QPen> orange(new QPen(QColor("#FF8C00"), 2));
    // At most one satellite range is open at a time, and its pen tells which kind it is. Its end
    // is the index of the first point past it: counts 8, 5, 5, 3, 7 give orange 1 to 3 and red 3
    // to 4.
    int openBegin = -1;
    QSharedPointer<QPen> openPen;
    const auto close = [&](int end) {
        if (openBegin >= 0)
            t.satelliteRanges.append(StyledRange{openBegin, end, openPen, {}});
        openBegin = -1;
        openPen.reset();
    };
    const auto open = [&](int begin, const QSharedPointer<QPen> &pen) {
        close(begin);
        openBegin = begin;
        openPen = pen;
    };

    t.keys.reserve(points.size());
    t.speeds.reserve(points.size());
    t.satellites.reserve(points.size());
    for (int i = 0; i < points.size(); ++i) {
        const PBGPSPoint *point = points.at(i);
        if (point->time() > timeEnd)
            break;
        t.keys.append(point->time());
        t.speeds.append(double(point->speed()));
        t.satellites.append(point->sat());
        t.maxSpeed = std::max(t.maxSpeed, double(point->speed()));

        const int satellites = point->sat();
        if (satellites > 6)
            close(i);
        else if (satellites > 3) {
            if (openPen != orange)
                open(i, orange);
        } else if (openPen != red) {
            open(i, red);
        }

        if (point->eventtype() == ETPark) {
            // With only the opening zero in the series the unit already counts as standing, so a
            // parking adds nothing.
            if (t.moveValues.size() > 1) {
                t.moveKeys.append(point->time());
                t.moveValues.append(0);
            }
        } else if (point->eventtype() == ETMove) {
            t.moveKeys.append(point->time());
            t.moveValues.append(1);
        }
    }

    if (!t.moveValues.isEmpty() && t.moveValues.last() != 0) {
        t.moveKeys.append(double(std::min<qint64>(closeAt, timeEnd)));
        t.moveValues.append(0);
    } else if (t.moveValues.size() == 1 && t.moveValues.first() == 0) {
        // Nothing but the opening zero: the series is emptied so that hasData() does not take it
        // for movement data.
        t.moveKeys.clear();
        t.moveValues.clear();
    }
    close(t.satellites.size());
    return t;
}

QString groupOf(const PBSensorConfig &config)
{
    return config.groupname().empty() ? QString::fromUtf8(MainGroup) : QString::fromStdString(config.groupname());
}

int chartType(const PBSensorConfig &config)
{
    if (config.charttype() != 0)
        return config.charttype();
    switch (config.type()) {
    case STNone:
    case STFuel:
    case STPower:
        return 1;
    case STIgnition:
    case STDiscrete:
        return 2;
    case STState:
        return 3;
    default:
        return 0;
    }
}

int chartHeight(const PBSensorConfig &config)
{
    // Presence decides here, not the value: a configured 0 is kept as no limit.
    if (config.has_chartheight())
        return config.chartheight();
    switch (config.type()) {
    case STIgnition:
    case STDiscrete:
    case STMotion:
    case STState:
    case STCounter:
        return 40;
    default:
        break;
    }
    // Types 3 and 4 can only come from the configuration here, as STState has already returned
    // above.
    const int type = chartType(config);
    return type == 3 || type == 4 ? 40 : 0;
}

Sensor sensor(const PBSensorConfig &config, const SensorData &data, unsigned timeStart, unsigned timeEnd,
              qint64 closeAt)
{
    Sensor s;
    s.chartType = chartType(config);
    if (data.isEmpty() || data.first()->values_size() == 0)
        return s;

    const PBSensorValue &first = data.first()->values(0);
    int leading = 0;
    // The state before the first reading is inferred: off later than timeStart means it was on
    // until then, and on at or before timeStart means it was on already. With timeStart 1000 and a
    // first off at 1060 the series begins 0 at 999, 1 at 1000, 0 at 1060.
    if (s.chartType == 2) {
        const bool off = first.valued() == 0;
        if ((off && first.time() > timeStart) || (!off && first.time() <= timeStart)) {
            s.keys << double(timeStart) - 1 << double(timeStart);
            s.values << 0 << 1;
            leading = 2;
        }
    }

    s.min = s.max = first.valued();
    const PBSensorValue *previous = &first;
    int running = 0;
    double startValue = 0;
    // A fill or drain whose start the sensor did not mark counts from the
    // reading before it, not from an empty tank.
    bool started = false;
    const QSharedPointer<QPen> gapPen(new QPen(QBrush(QColor("gainsboro")), 2, Qt::DashLine));
    const auto append = [&s](const PBSensorValue &value) {
        s.keys.append(value.time());
        s.values.append(value.valued());
        s.min = std::min(s.min, value.valued());
        s.max = std::max(s.max, value.valued());
    };

    for (const PBSensorData *entry : data) {
        for (const PBSensorValue &value : entry->values()) {
            if (config.type() == STFuel) {
                // previous starts as the first reading itself, so the first difference is 0 and
                // running - 1 is never below 0. Exactly 900 s is not yet a gap.
                if (value.time() - previous->time() > FuelGapSeconds)
                    s.gaps.append(StyledRange{running - 1, running, gapPen, {}});
                append(value);
                // Settles where the change counts from, so it must run before startValue is used.
                // previous is still the reading before this one: with 58 l before and 50 l now, an
                // unmarked drain is 8 l. A reading with ideventb also starts the next change, from
                // its own value.
                const auto finish = [&]() {
                    if (!started)
                        startValue = previous->valued();
                    started = value.has_ideventb();
                };
                switch (value.idevent()) {
                case 905:
                case 907:
                    s.labels.insert(running, QString());
                    startValue = value.valued();
                    started = true;
                    break;
                case 906:
                    finish();
                    s.litres.insert(running, value.valued() - startValue);
                    s.labels.insert(running, QStringLiteral("Заправка %1л").arg(litresOf(value.valued() - startValue)));
                    s.shortLabels.insert(running, QStringLiteral("+%1л").arg(litresOf(value.valued() - startValue)));
                    if (started)
                        startValue = value.valued();
                    break;
                case 908:
                    finish();
                    // The first letter is a Latin C, as the texts have always had it.
                    s.litres.insert(running, value.valued() - startValue);
                    s.labels.insert(running, QStringLiteral("Cлив %1л").arg(-litresOf(value.valued() - startValue)));
                    s.shortLabels.insert(running,
                                         QStringLiteral("\u2212%1л").arg(-litresOf(value.valued() - startValue)));
                    if (started)
                        startValue = value.valued();
                    break;
                default:
                    break;
                }
                previous = &value;
                ++running;
            } else if (config.type() == STState) {
                append(value);
                const double key = value.valued();
                if (!value.extdata().empty() && !s.states.contains(key))
                    s.states.insert(key, QString::fromStdString(value.extdata()));
            } else {
                append(value);
            }
        }
    }

    if (s.chartType == 2) {
        // A first value other than 0 means that no edge was added above: the first reading is on
        // and later than timeStart. So at most two positions are ever put in front.
        if (s.values.first() != 0) {
            s.keys.prepend(double(timeStart) - 1);
            s.values.prepend(0);
            ++leading;
        }
        if (s.values.last() != 0) {
            s.keys.append(double(std::min<qint64>(closeAt, timeEnd)));
            s.values.append(0);
        } else if (s.values.size() == 1) {
            // A lone off reading at or before timeStart draws nothing, so the sensor reports
            // itself empty.
            s.keys.clear();
            s.values.clear();
        }
    }
    // Labels and gaps name positions in the series, after any leading edge.
    if (leading > 0) {
        QMap<int, QString> shifted;
        for (auto it = s.labels.constBegin(); it != s.labels.constEnd(); ++it)
            shifted.insert(it.key() + leading, it.value());
        s.labels = shifted;
        QMap<int, double> shiftedLitres;
        for (auto it = s.litres.constBegin(); it != s.litres.constEnd(); ++it)
            shiftedLitres.insert(it.key() + leading, it.value());
        s.litres = shiftedLitres;
        for (StyledRange &gap : s.gaps) {
            gap.begin += leading;
            gap.end += leading;
        }
    }

    // The configured limits can widen the range but never cut readings off.
    if (config.has_minvalue())
        s.min = std::min(s.min, double(config.minvalue()));
    if (config.has_maxvalue())
        s.max = std::max(s.max, double(config.maxvalue()));
    // Taken before the minimum of fuel drops to 0, so it follows the spread: 40 to 60 gives 3, not
    // 9.
    s.margin = (s.max - s.min) * 0.15;
    if (config.type() == STFuel)
        s.min = 0;
    return s;
}

} // namespace ChartSeries
