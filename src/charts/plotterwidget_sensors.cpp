// The sensor charts of the charts widget: which sensors get a chart of their
// own, which share the voltage chart, and how their values, limits and fuel
// labels are drawn.
#include "charts/plotterwidget.h"
#include "charts/plotterwidget_p.h"

#include "myplot/mygraph.h"
#include "myplot/myplot.h"

#include "configs.pb.h"
#include "events-tree.pb.h"

#include <QDebug>

#include <charconv>
#include <cmath>

using namespace PlotterLayout;

namespace {

// The kinds of the fuel chart's labels.
constexpr int FillLabels = 0;
constexpr int DrainLabels = 1;

// A configured limit as the operator entered it: the shortest text of the
// float, not the long tail of its double.
double configuredValue(float value)
{
    // For example, 0.1f widened straight to double is 0.10000000149011612, while its shortest text
    // "0.1" parses back to the plain 0.1.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the length has to come from result.ptr.
    return QString::fromLatin1(text, int(result.ptr - text)).toDouble();
}

} // namespace

// The order of the two addGraph calls is a contract: ignition becomes graph 0 and power graph 1,
// and createSensorPlots and fillSensorPlots address them by those numbers. Ignition sits on yAxis2
// so that its on/off scale and the voltage scale on yAxis can be set apart.
MyPlot *PlotterWidget::createVoltagePlot()
{
    auto *plot = new MyPlot(QStringLiteral("Напряжение"));
    registerPlotter(plot);
    addTitle(plot, QStringLiteral("Напряжение"));
    plot->setMinimumHeight(35);
    plot->setMaximumHeight(60);
    MyGraph *ignition = plot->addGraph(plot->xAxis, plot->yAxis2);
    MyGraph *power = plot->addGraph(plot->xAxis, plot->yAxis);
    ignition->createTracerLabel(QColor("white"), QColor("black"), true);
    power->createTracerLabel(QColor("white"), QColor("black"), true);
    return plot;
}

// Makes the charts from the configuration alone, still without data; fillSensorPlots later finds
// them through d->voltagePlot and d->sensorPlots, so this has to run first. Without a tree nothing
// is made.
void PlotterWidget::createSensorPlots(const PBEventsTree *tree)
{
    if (!tree)
        return;
    // An empty group name stands for the main group. fillSensorPlots applies the same rule, so
    // both pick the same sensors.
    const QString group = d->groupName.isEmpty() ? mainGroup() : d->groupName;
    for (const PBSensorConfig &config : tree->sensorsconfig()) {
        if (ChartSeries::groupOf(config) != group)
            continue;
        const int id = config.id();
        const QString name = QString::fromStdString(config.name());
        // A stored choice wins over the configuration in both directions: a stored true shows a
        // sensor configured as hidden, and a stored false hides one that is not.
        const bool visible = d->graphVisibility.contains(id) ? d->graphVisibility.value(id) : !config.ishidden();
        if (config.type() == STIgnition || config.type() == STPower) {
            const int index = config.type() == STIgnition ? 0 : 1;
            // Made with the first ignition or power sensor, so a group that has neither gets no
            // empty voltage chart.
            if (!d->voltagePlot)
                d->voltagePlot = createVoltagePlot();
            addGraphAction(name, d->voltagePlot, visible, index);
            // Only the graph is hidden here, because the other voltage sensor may still need the
            // chart; a sensor with a chart of its own hides the whole chart below.
            d->voltagePlot->graph(index)->setVisible(visible);
            continue;
        }
        auto *plot = new MyPlot(name);
        registerPlotter(plot);
        const QString units = QString::fromStdString(config.units()).trimmed();
        addTitle(plot, units.isEmpty() ? name : name + QStringLiteral(", ") + units);
        addGraphAction(name, plot, visible, QVariant());
        MyGraph *graph = plot->addGraph(plot->xAxis, plot->yAxis, id);
        d->sensorPlots.insert(id, plot);
        if (!visible) {
            graph->setVisible(false);
            plot->hide();
        }
        const int height = ChartSeries::chartHeight(config);
        // A height of 0 leaves the chart's limits as they are. Otherwise the minimum is lowered
        // where needed so as not to exceed the new maximum: with a minimum of 40, a height of 30
        // gives 30 for both, while 120 keeps the minimum at 40.
        if (height != 0) {
            plot->setMaximumHeight(height);
            plot->setMinimumHeight(std::min(plot->minimumHeight(), height));
        }
    }
}

// Draws one row's data into the charts createSensorPlots made. The row's timeStart, timeEnd and
// closeAt must already be set in d, as the series are computed from them. A sensor without data in
// the row is skipped, and its chart gets no scale, limits or values here.
void PlotterWidget::fillSensorPlots(const PBEventsTree *tree, const PBEventsTreeNode *node)
{
    if (!tree)
        return;
    const QString group = d->groupName.isEmpty() ? mainGroup() : d->groupName;
    for (const PBSensorConfig &config : tree->sensorsconfig()) {
        ChartSeries::SensorData data;
        ChartSeries::collectSensorData(node, config.id(), data);
        if (data.isEmpty() || ChartSeries::groupOf(config) != group)
            continue;
        const ChartSeries::Sensor series = ChartSeries::sensor(config, data, d->timeStart, d->timeEnd, d->closeAt);
        const QColor color = QColor(QRgb(config.color()));
        const QPen pen(color, 2);

        MyPlot *plot = nullptr;
        MyGraph *graph = nullptr;
        if (config.type() == STIgnition || config.type() == STPower) {
            plot = d->voltagePlot;
            graph = plot ? plot->graph(config.type() == STIgnition ? 0 : 1) : nullptr;
            if (graph) {
                // The shared chart's graphs are created before their sensor is known, so the id is
                // attached here; a sensor's own chart passes it to addGraph.
                graph->setUserData(config.id());
                if (graph->tracerLabel())
                    graph->tracerLabel()->setBrush(QBrush(color));
                // Only power scales the voltage axis, and always from 0: a maximum of 14 with a
                // margin of 1 gives 0 to 15. The range is set before saveHomeRanges so that it is
                // the one saved.
                if (config.type() == STPower) {
                    plot->yAxis->setRange(0, series.max + series.margin);
                    graph->setFixedTracerValue(true, 0);
                    plot->saveHomeRanges();
                }
            }
        } else {
            plot = d->sensorPlots.value(config.id());
            graph = plot ? plot->graph(0) : nullptr;
            if (graph) {
                // Here the scale follows the data on both sides: values from 20 to 80 with a
                // margin of 5 give 15 to 85.
                plot->yAxis->setRange(series.min - series.margin, series.max + series.margin);
                plot->saveHomeRanges();
            }
        }
        if (!plot || !graph) {
            qWarning() << "[PlotterWidget] Sensor plot not found";
            continue;
        }

        // Presence is tested rather than the value, so a limit configured as 0 is still drawn and
        // an unset one is not.
        if (config.has_minvalue()) {
            plot->addValueMarker(config.minvalue(), QStringLiteral("Мин: %1").arg(configuredValue(config.minvalue())),
                                 QPen(QBrush(QColor("green")), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin), -3);
        }
        if (config.has_maxvalue()) {
            plot->addValueMarker(config.maxvalue(), QStringLiteral("Макс: %1").arg(configuredValue(config.maxvalue())),
                                 QPen(QBrush(QColor("red")), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin), 3);
        }
        graph->setPen(pen);
        const QString name = QString::fromStdString(config.name());
        if (series.chartType == 2) {
            QColor fill = color;
            fill.setAlphaF(0.3);
            graph->setBrush(QBrush(fill));
            // Replaces the scale set above for a chart of its own; for ignition this is yAxis2, so
            // the voltage scale stays untouched.
            graph->valueAxis()->setRange(0, 1);
            // Each step keeps the value of its left point, so a state holds from its own moment
            // until the next one.
            graph->setLineStyle(QCPGraph::lsStepLeft);
            graph->setValueTexts({{0, QStringLiteral("выкл")}, {1, QStringLiteral("вкл")}});
            graph->setFixedTracerValue(true, 1);
            graph->setLabelFormat(name + QStringLiteral(" @y: @x"), QStringLiteral("hh:mm"));
            plot->axisRect()->setMargins(QMargins(ValueAxisWidth, 22, 0, 0));
            // The text ticker puts ticks only at the values named, so the axis shows the two words
            // and no numbers between them.
            QSharedPointer<QCPAxisTickerText> onOff(new QCPAxisTickerText);
            onOff->addTick(0, QStringLiteral("выкл"));
            onOff->addTick(1, QStringLiteral("вкл"));
            graph->valueAxis()->setTicker(onOff);
        } else if (series.chartType == 3 || series.chartType == 4) {
            // Every point becomes a vertical line of its own, with nothing joining it to its
            // neighbours.
            graph->setLineStyle(QCPGraph::lsImpulse);
            graph->setLabelFormat(name + QStringLiteral(": @y"));
        } else {
            graph->setLineStyle(QCPGraph::lsLine);
            graph->setLabelFormat(name + QStringLiteral(": @y"));
        }
        graph->createTracerLabel(QColor("white"), color, true);
        // The false says that the keys may be out of order, so the graph sorts them.
        graph->setData(series.keys, series.values, false);
        graph->setStyledRanges(series.gaps);
        if (!series.labels.isEmpty()) {
            QCPScatterStyle *style = graph->createLabelStyle();
            QPen stylePen = pen;
            stylePen.setWidth(1);
            style->setPen(stylePen);
            // Fills and drains are two kinds: where the chart has room for
            // few labels, the greatest of each keep theirs.
            for (auto it = series.labels.constBegin(); it != series.labels.constEnd(); ++it) {
                const QBrush brush = it.value().isEmpty() ? QBrush(Qt::NoBrush) : QBrush(color);
                // The sign picks the kind and the size gives the rank: -35.5 is a drain of weight
                // 35.5, 40 a fill of weight 40. A label without an entry reads as 0 and counts as
                // a fill of the lowest weight.
                const double litres = series.litres.value(it.key());
                graph->addIndexLabel(it.key(), brush, style, it.value(), false, series.shortLabels.value(it.key()),
                                     std::abs(litres), litres < 0 ? DrainLabels : FillLabels);
            }
        }
        // Comes after the chart type's branch, so a series with states of its own has the last
        // word over the on/off texts.
        if (!series.states.isEmpty())
            graph->setValueTexts(series.states);
    }
}
