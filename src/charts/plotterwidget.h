#pragma once

#include <QByteArray>
#include <QMap>
#include <QSharedPointer>
#include <QVariant>
#include <QWidget>

#include "charts/chartseries.h"

class ChartsSource;
class CommonData;
class EventsList;
class MyPlot;
class PBEventsTree;
class PBEventsTreeNode;
class PBGPSPoint;
class PlotterWidgetPrivate;
class QAction;
class QMenu;
class QSettings;
class QSplitter;

// The charts of the chosen row of the events list: a time-scale strip, the
// movement, speed and satellites charts of its track (in the main group
// "Основное" only) and a chart per sensor of this widget's group, stacked
// in a vertical splitter on one time axis. The mouse works on all of them
// at once; moving the marker sends the position of the track point under
// it as currentTracerPointChanged(lon, lat).
//
// Choosing a row rebuilds everything, except when the row already drawn is
// chosen again. The splitter sizes and the sensor visibility survive a
// rebuild (and the dock carries them across widgets).
class PlotterWidget : public QWidget
{
    Q_OBJECT
public:
    // settings: options.ini; null takes the program's shared object on it.
    PlotterWidget(CommonData *commonData, QSettings *settings, QWidget *parent = nullptr);
    ~PlotterWidget() override;

    void initLayout();
    // The events whose current row is drawn; null changes nothing.
    void setEventsList(const QSharedPointer<EventsList> &list);
    void setSource(const QSharedPointer<ChartsSource> &source);
    QSharedPointer<ChartsSource> source() const;

    void setGroupName(const QString &name);
    QString groupName() const;

    // The splitter sizes, taken from the splitter first when the last build drew data.
    QByteArray splitterState();
    // An empty state is ignored.
    void setSplitterState(const QByteArray &state);
    QByteArray defaultSplitterState() const;
    // Sensor graph visibility by sensor id, taken from the plots when there are any.
    QMap<int, bool> graphVisibility();
    void setGraphVisibility(const QMap<int, bool> &visibility);

    QList<MyPlot *> plotters() const;
    // The registered plot of that name, or null.
    MyPlot *plotter(const QString &name) const;
    MyPlot *timePlotter() const;
    QSplitter *splitter() const;
    QMenu *menu() const;
    bool hasTrackData() const;
    bool hasSensorData() const;

    // The point of node's subtree at the moment key: the last point not
    // later than key, the first point when key comes before it; null after
    // the last point.
    static const PBGPSPoint *pointAtTime(const PBEventsTreeNode *node, unsigned key);
    // The point at position index of the subtree's points (own points first,
    // then the children's); counter counts the points passed.
    static const PBGPSPoint *pointAtIndex(const PBEventsTreeNode *node, int &counter, int index);
    // The title shown in a chart's top left corner; empty for none.
    static QString chartTitle(const MyPlot *plot);

public slots:
    void onEventsListCurrentItemChanged();
    void registerPlotter(MyPlot *plot);
    void onTrackTracerIndexChanged(int index);
    void onTimePlotterKeyIndexChanged(double key);
    void onPlottersVisibleChanged();

signals:
    void currentTracerPointChanged(float lon, float lat);
    // The operator showed or hid a chart or graph; name is the menu text.
    void graphVisibleToggled(const QString &name, bool visible);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void clearPlotters();
    QAction *addGraphAction(const QString &name, MyPlot *plot, bool checked, const QVariant &data);
    void buildTrackCharts(MyPlot *movePlot, MyPlot *speedPlot, MyPlot *satellitesPlot,
                          const ChartSeries::Points &points);
    MyPlot *createVoltagePlot();
    void addTitle(MyPlot *plot, const QString &title);
    // Values beside a chart that has the height for them.
    void showValueLabels(MyPlot *plot);
    void createSensorPlots(const PBEventsTree *tree);
    void fillSensorPlots(const PBEventsTree *tree, const PBEventsTreeNode *node);
    void onGraphActionTriggered(QAction *action, MyPlot *plot, bool checked);
    void onUnionTriggered(bool checked);
    void applyTimeScaleRule();
    void popupMenu(QWidget *from, const QPoint &pos);
    void sendTracerPoint(const PBGPSPoint *point);
    QSettings *settings();
    template<typename Handler>
    void forEachPlot(Handler handler);

    PlotterWidgetPrivate *d;
};
