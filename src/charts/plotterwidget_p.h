#pragma once

// The charts widget's own data and the numbers its parts (the build, the
// sensor charts, the interaction) share; nothing outside src/charts includes it.

#include "charts/chartseries.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

class ChartsSource;
class CommonData;
class MyPlot;
class PBEventsTree;
class PBEventsTreeNode;
class QMenu;
class QSettings;
class QSpacerItem;
class QSplitter;

namespace PlotterLayout {


constexpr int DefaultPlotHeight = 40;
// Every chart keeps this much room at its left for its value labels, so that
// one horizontal position names the same moment in all of them.
constexpr int ValueAxisWidth = 44;
// Charts at least this high show their values.
constexpr int ValueLabelsMinHeight = 40;
constexpr char UnionKey[] = "Charts/MoveSpeedUnion";
constexpr char MoveKey[] = "Charts/Move";
constexpr char SpeedKey[] = "Charts/Speed";
constexpr char SatellitesKey[] = "Charts/Satellites";

inline QString mainGroup()
{
    return QString::fromUtf8(ChartSeries::MainGroup);
}

} // namespace PlotterLayout

class PlotterWidgetPrivate
{
public:
    CommonData *commonData = nullptr;
    QSharedPointer<ChartsSource> source;
    QSettings *settings = nullptr;
    QList<MyPlot *> plotters;
    MyPlot *timePlotter = nullptr;
    QSplitter *splitter = nullptr;
    QString groupName = PlotterLayout::mainGroup();
    QMenu *menu = nullptr;
    QByteArray splitterState;
    QByteArray defaultSplitterState;
    unsigned timeStart = 0;
    unsigned timeEnd = 0;
    // Where the row's series that end "on" are closed (ChartSeries::closingTime).
    qint64 closeAt = 0;
    QSpacerItem *spacer = nullptr;
    QMap<int, bool> graphVisibility;
    bool hasTrackData = false;
    bool hasSensorData = false;

    MyPlot *voltagePlot = nullptr;
    QMap<int, MyPlot *> sensorPlots;

    // The row drawn by the last build, so that choosing it again keeps the charts.
    bool built = false;
    const PBEventsTree *builtTree = nullptr;
    const PBEventsTreeNode *builtNode = nullptr;
};
