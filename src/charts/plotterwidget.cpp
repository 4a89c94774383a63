#include "charts/plotterwidget.h"

#include "appsettings/appsettings.h"
#include "charts/chartssource.h"
#include "general/commondata.h"
#include "general/theme.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"

#include "configs.pb.h"
#include "events-tree.pb.h"
#include "geotypes.pb.h"

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSpacerItem>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <charconv>
#include <memory>

namespace {

const int DefaultPlotHeight = 40;
// Every chart keeps this much room at its left for its value labels, so that
// one horizontal position names the same moment in all of them.
const int ValueAxisWidth = 44;
// Charts at least this high show their values.
const int ValueLabelsMinHeight = 40;
const char UnionKey[] = "Charts/MoveSpeedUnion";
const char MoveKey[] = "Charts/Move";
const char SpeedKey[] = "Charts/Speed";
const char SatellitesKey[] = "Charts/Satellites";

QString mainGroup()
{
    return QString::fromUtf8(ChartSeries::MainGroup);
}

// A configured limit as the operator entered it: the shortest text of the
// float, not the long tail of its double.
double configuredValue(float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, int(result.ptr - text)).toDouble();
}

} // namespace

class PlotterWidgetPrivate
{
public:
    CommonData *commonData = nullptr;
    QSharedPointer<ChartsSource> source;
    QSettings *settings = nullptr;
    QList<MyPlot *> plotters;
    MyPlot *timePlotter = nullptr;
    QSplitter *splitter = nullptr;
    QString groupName = mainGroup();
    QMenu *menu = nullptr;
    QByteArray splitterState;
    QByteArray defaultSplitterState;
    unsigned timeStart = 0;
    unsigned timeEnd = 0;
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

PlotterWidget::PlotterWidget(CommonData *commonData, QSettings *settings, QWidget *parent)
    : QWidget(parent)
    , d(new PlotterWidgetPrivate)
{
    d->commonData = commonData;
    d->settings = settings ? settings : AppSettings::shared();
    d->splitter = new QSplitter(Qt::Vertical, this);
    d->menu = new QMenu(this);
    setGeometry(100, 100, 300, 300);
    setWindowFlag(Qt::Window);
    setMouseTracking(true);
    d->splitter->setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) { popupMenu(this, pos); });
}

PlotterWidget::~PlotterWidget()
{
    clearPlotters();
    delete d;
}

void PlotterWidget::initLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setDirection(QBoxLayout::BottomToTop);
    layout->addWidget(d->splitter);
}

void PlotterWidget::setEventsList(const QSharedPointer<EventsList> &list)
{
    setSource(ChartsSource::fromEventsList(list));
}

void PlotterWidget::setSource(const QSharedPointer<ChartsSource> &source)
{
    if (!source)
        return;
    if (d->source)
        d->source->disconnect(this);
    d->source = source;
    connect(source.data(), &ChartsSource::currentItemChanged, this, &PlotterWidget::onEventsListCurrentItemChanged);
    // The nodes are about to go; a node of the next load may reuse an address.
    connect(source.data(), &ChartsSource::dataCleared, this, [this] {
        d->built = false;
        d->builtTree = nullptr;
        d->builtNode = nullptr;
    });
}

QSharedPointer<ChartsSource> PlotterWidget::source() const
{
    return d->source;
}

QSettings *PlotterWidget::settings()
{
    return d->settings;
}

void PlotterWidget::setGroupName(const QString &name)
{
    d->groupName = name;
}

QString PlotterWidget::groupName() const
{
    return d->groupName;
}

QByteArray PlotterWidget::splitterState()
{
    if (d->hasTrackData || d->hasSensorData)
        d->splitterState = d->splitter->saveState();
    return d->splitterState;
}

void PlotterWidget::setSplitterState(const QByteArray &state)
{
    if (!state.isEmpty())
        d->splitterState = state;
}

QByteArray PlotterWidget::defaultSplitterState() const
{
    return d->defaultSplitterState;
}

QMap<int, bool> PlotterWidget::graphVisibility()
{
    if (d->plotters.isEmpty())
        return d->graphVisibility;
    d->graphVisibility.clear();
    for (MyPlot *plot : qAsConst(d->plotters)) {
        for (MyGraph *graph : plot->graphs()) {
            if (graph->userData().isValid())
                d->graphVisibility.insert(graph->userData().toInt(), graph->visible());
        }
    }
    return d->graphVisibility;
}

void PlotterWidget::setGraphVisibility(const QMap<int, bool> &visibility)
{
    d->graphVisibility = visibility;
}

QList<MyPlot *> PlotterWidget::plotters() const
{
    return d->plotters;
}

MyPlot *PlotterWidget::plotter(const QString &name) const
{
    for (MyPlot *plot : d->plotters) {
        if (plot->name() == name)
            return plot;
    }
    return nullptr;
}

MyPlot *PlotterWidget::timePlotter() const
{
    return d->timePlotter;
}

QSplitter *PlotterWidget::splitter() const
{
    return d->splitter;
}

QMenu *PlotterWidget::menu() const
{
    return d->menu;
}

bool PlotterWidget::hasTrackData() const
{
    return d->hasTrackData;
}

bool PlotterWidget::hasSensorData() const
{
    return d->hasSensorData;
}

void PlotterWidget::registerPlotter(MyPlot *plot)
{
    plot->setTimeOffset(d->commonData ? d->commonData->timeOffset : 0);
    plot->setMinimumHeight(DefaultPlotHeight);
    plot->setNotAntialiasedElements(QCP::aeAll);
    plot->setPlottingHint(QCP::phFastPolylines, true);
    plot->setForwardEvents(true);
    plot->yAxis->setVisible(false);
    plot->yAxis->setTicks(false);
    plot->xAxis->setTicks(false);
    plot->xAxis->setRange(d->timeStart, d->timeEnd);
    plot->saveHomeRanges();
    plot->setDateTimeTicker(QStringLiteral("hh:mm"));
    plot->createMarkerLine(QColor("#0085C2"));
    plot->axisRect()->setAutoMargins(QCP::msNone);
    plot->axisRect()->setMargins(QMargins(ValueAxisWidth, 1, 0, 0));
    d->splitter->insertWidget(0, plot);
    // Shown explicitly, so that isHidden() says what the charts decided
    // even while this widget is not on screen.
    plot->show();
    d->plotters.append(plot);
    connect(plot, &MyPlot::visibilityChanged, this, &PlotterWidget::applyTimeScaleRule);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this, [this, plot](const QPoint &pos) { popupMenu(plot, pos); });
}

QAction *PlotterWidget::addGraphAction(const QString &name, MyPlot *plot, bool checked, const QVariant &data)
{
    QAction *action = d->menu->addAction(name);
    action->setCheckable(true);
    action->setChecked(checked);
    action->setData(data);
    if (data.isNull()) {
        connect(plot, &MyPlot::visibilityChanged, action, &QAction::setChecked);
    } else {
        const int index = data.toInt();
        connect(plot, &MyPlot::graphVisibilityChanged, action, [action, index](int graph, bool visible) {
            if (graph == index)
                action->setChecked(visible);
        });
    }
    connect(action, &QAction::triggered, this,
            [this, action, plot](bool on) { onGraphActionTriggered(action, plot, on); });
    return action;
}

void PlotterWidget::clearPlotters()
{
    // The actions go later: the union action is the sender of the rebuild
    // that lands here.
    const QList<QAction *> actions = d->menu->actions();
    for (QAction *action : actions) {
        d->menu->removeAction(action);
        action->disconnect();
        action->deleteLater();
    }
    d->timePlotter = nullptr;
    d->voltagePlot = nullptr;
    d->sensorPlots.clear();
    for (MyPlot *plot : qAsConst(d->plotters))
        plot->aboutClose();
    for (MyPlot *plot : qAsConst(d->plotters)) {
        plot->disconnect();
        plot->setParent(nullptr);
        delete plot;
    }
    d->plotters.clear();
    if (d->spacer) {
        if (layout())
            layout()->removeItem(d->spacer);
        delete d->spacer;
        d->spacer = nullptr;
    }
}

void PlotterWidget::onEventsListCurrentItemChanged()
{
    if (!d->source)
        return;
    const ChartsItem item = d->source->currentItem();
    if (!item.valid)
        return;
    // The list announces a row chosen again as well; its charts stand already.
    if (d->built && item.node == d->builtNode && item.timeStart == d->timeStart && item.timeEnd == d->timeEnd
        && d->source->eventsTree() == d->builtTree)
        return;
    rebuild();
}

void PlotterWidget::rebuild()
{
    if (!d->source)
        return;
    ChartsItem item = d->source->currentItem();
    if (!item.valid)
        return;
    d->timeStart = item.timeStart;
    d->timeEnd = item.timeEnd;

    splitterState();
    graphVisibility();
    clearPlotters();

    item = d->source->currentItem();
    PBEventsTree *tree = d->source->eventsTree();
    d->built = true;
    d->builtTree = tree;
    d->builtNode = item.node;
    d->hasTrackData = false;
    if (!item.valid || !item.node)
        return;
    const PBEventsTreeNode *node = item.node;

    ChartSeries::Points points;
    ChartSeries::collectPoints(node, points);

    auto *timePlot = new MyPlot(QStringLiteral("Шкала времени"));
    d->timePlotter = timePlot;
    registerPlotter(timePlot);
    timePlot->axisRect()->setMargins(QMargins(ValueAxisWidth, 0, 0, 0));
    timePlot->axisRect()->setAutoMargins(QCP::msBottom);
    timePlot->createMarkerLabel(QColor("white"), QColor(Theme::BrandColorA), QStringLiteral("hh:mm [d MMM]"), 0);
    timePlot->xAxis->grid()->setVisible(false);
    timePlot->yAxis->grid()->setVisible(false);
    timePlot->xAxis->setTicks(true);
    timePlot->yAxis->setTicks(false);
    timePlot->setMinimumHeight(22);
    timePlot->setMaximumHeight(22);
    if (MyGraph *scale = timePlot->addGraph(timePlot->xAxis, timePlot->yAxis))
        scale->setData(QVector<double>{double(d->timeStart)}, QVector<double>{0});

    QSettings *options = settings();
    const bool unionMode = options->value(QLatin1String(UnionKey), true).toBool();
    const bool mainTab = d->groupName.isEmpty() || d->groupName == mainGroup();

    MyPlot *satellitesPlot = nullptr;
    MyPlot *movePlot = nullptr;
    MyPlot *speedPlot = nullptr;
    if (!points.isEmpty() && mainTab) {
        const bool move = options->value(QLatin1String(MoveKey), true).toBool();
        const bool speed = options->value(QLatin1String(SpeedKey), true).toBool();
        const bool satellites = options->value(QLatin1String(SatellitesKey), true).toBool();

        satellitesPlot = new MyPlot(QStringLiteral("Спутники"));
        registerPlotter(satellitesPlot);
        addTitle(satellitesPlot, QStringLiteral("Спутники"));
        satellitesPlot->setMinimumHeight(24);
        satellitesPlot->setMaximumHeight(24);
        addGraphAction(QStringLiteral("Спутники"), satellitesPlot, satellites, QVariant());
        if (unionMode) {
            movePlot = new MyPlot(QStringLiteral("Движение"));
            registerPlotter(movePlot);
            addTitle(movePlot, QStringLiteral("Движение и скорость, км/ч"));
            movePlot->setMaximumHeight(60);
            movePlot->axisRect()->setMargins(QMargins(ValueAxisWidth, 22, 0, 0));
            addGraphAction(QStringLiteral("Движение"), movePlot, move, 0);
            addGraphAction(QStringLiteral("Скорость"), movePlot, speed, 1);
            speedPlot = movePlot;
            movePlot->setVisible(move || speed);
        } else {
            movePlot = new MyPlot(QStringLiteral("Движение"));
            registerPlotter(movePlot);
            addTitle(movePlot, QStringLiteral("Движение"));
            movePlot->setMinimumHeight(24);
            movePlot->setMaximumHeight(24);
            addGraphAction(QStringLiteral("Движение"), movePlot, move, QVariant());
            speedPlot = new MyPlot(QStringLiteral("Скорость"));
            registerPlotter(speedPlot);
            addTitle(speedPlot, QStringLiteral("Скорость, км/ч"));
            speedPlot->setMaximumHeight(60);
            addGraphAction(QStringLiteral("Скорость"), speedPlot, speed, QVariant());
            movePlot->setVisible(move);
            speedPlot->setVisible(speed);
        }
        satellitesPlot->setVisible(satellites);
    }

    createSensorPlots(tree);

    if (satellitesPlot)
        connect(satellitesPlot, &MyPlot::currentTracerIndexChanged, this, &PlotterWidget::onTrackTracerIndexChanged);
    connect(timePlot, &MyPlot::markerKeyChanged, this, &PlotterWidget::onTimePlotterKeyIndexChanged);

    if (d->voltagePlot) {
        MyGraph *ignition = d->voltagePlot->graph(0);
        MyGraph *power = d->voltagePlot->graph(1);
        if (!(ignition && ignition->visible()) && !(power && power->visible()))
            d->voltagePlot->hide();
    }

    if (mainTab) {
        d->menu->addSeparator();
        QAction *joint = d->menu->addAction(QStringLiteral("Совместить движение и скорость"));
        joint->setCheckable(true);
        joint->setChecked(unionMode);
        connect(joint, &QAction::triggered, this, &PlotterWidget::onUnionTriggered);
    }

    d->defaultSplitterState = d->splitter->saveState();
    if (!d->splitterState.isEmpty())
        d->splitter->restoreState(d->splitterState);

    if (layout()) {
        d->spacer = new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
        layout()->addItem(d->spacer);
        onPlottersVisibleChanged();
    }

    if (movePlot && speedPlot && satellitesPlot)
        buildTrackCharts(movePlot, speedPlot, satellitesPlot, points);

    fillSensorPlots(tree, node);

    d->hasSensorData = tree && tree->sensorsconfig_size() > 0;
    for (MyPlot *plot : qAsConst(d->plotters)) {
        if (plot != d->timePlotter)
            showValueLabels(plot);
        plot->refresh();
    }
}

void PlotterWidget::addTitle(MyPlot *plot, const QString &title)
{
    auto *item = new QCPItemText(plot);
    item->setObjectName(QStringLiteral("chartTitle"));
    item->setSelectable(false);
    item->setClipToAxisRect(false);
    item->setLayer(QStringLiteral("labels"));
    item->position->setType(QCPItemPosition::ptAbsolute);
    item->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    item->position->setCoords(ValueAxisWidth + 3, 1);
    item->setPadding(QMargins(3, 0, 3, 0));
    QFont font = plot->font();
    font.setPointSize(7);
    item->setFont(font);
    item->setColor(QColor("#404040"));
    item->setBrush(QBrush(QColor(255, 255, 255, 170)));
    item->setText(title);
}

QString PlotterWidget::chartTitle(const MyPlot *plot)
{
    for (int i = 0; plot && i < plot->itemCount(); ++i) {
        if (plot->item(i)->objectName() == QLatin1String("chartTitle"))
            return static_cast<const QCPItemText *>(plot->item(i))->text();
    }
    return QString();
}

void PlotterWidget::showValueLabels(MyPlot *plot)
{
    const bool roomy = plot->maximumHeight() >= ValueLabelsMinHeight;
    QCPAxis *axis = plot->yAxis;
    axis->setVisible(roomy);
    if (!roomy)
        return;
    QFont font = plot->font();
    font.setPointSize(7);
    axis->setTickLabelFont(font);
    axis->setTickLabelColor(QColor("#404040"));
    axis->setTickLabels(true);
    axis->setTicks(true);
    axis->setSubTicks(false);
    axis->setTickLength(0, 3);
    axis->setTickLabelPadding(2);
    axis->setBasePen(QPen(QColor("#A0A0A0")));
    axis->setTickPen(QPen(QColor("#A0A0A0")));
    axis->setNumberFormat(QStringLiteral("g"));
    axis->setNumberPrecision(5);
    // A low chart has room for two values, a high one for a few more.
    if (!axis->ticker().dynamicCast<QCPAxisTickerText>())
        axis->ticker()->setTickCount(plot->maximumHeight() <= 60 ? 2 : 4);
}

void PlotterWidget::buildTrackCharts(MyPlot *movePlot, MyPlot *speedPlot, MyPlot *satellitesPlot,
                                     const ChartSeries::Points &points)
{
    const ChartSeries::Track track =
        ChartSeries::track(points, d->timeStart, d->timeEnd, QDateTime::currentSecsSinceEpoch());
    const bool unionMode = movePlot == speedPlot;

    MyGraph *moveGraph = nullptr;
    MyGraph *speedGraph = nullptr;
    if (unionMode) {
        movePlot->yAxis->setRange(0, track.maxSpeed * 1.3);
        movePlot->saveHomeRanges();
        movePlot->yAxis2->setRange(0, 1.1);
        moveGraph = movePlot->addGraph(movePlot->xAxis, movePlot->yAxis2);
        speedGraph = movePlot->addGraph(movePlot->xAxis, movePlot->yAxis);
    } else {
        movePlot->yAxis->setRange(0, 1.2);
        movePlot->saveHomeRanges();
        moveGraph = movePlot->addGraph(movePlot->xAxis, movePlot->yAxis);
        speedPlot->yAxis->setRange(0, track.maxSpeed * 1.1);
        speedPlot->saveHomeRanges();
        speedGraph = speedPlot->addGraph(speedPlot->xAxis, speedPlot->yAxis);
    }

    const QColor lineColor("#104E8B");
    moveGraph->setLineStyle(QCPGraph::lsStepLeft);
    moveGraph->setValueTexts({{0, QStringLiteral("Конец движения")}, {1, QStringLiteral("Начало движения")}});
    moveGraph->setLabelFormat(QStringLiteral("@y: @x"), QStringLiteral("hh:mm"));
    moveGraph->setPen(QPen(lineColor, 2));
    QColor moveFill("dodgerblue");
    moveFill.setAlphaF(0.5);
    moveGraph->setBrush(QBrush(moveFill));
    moveGraph->setData(track.moveKeys, track.moveValues, true);
    moveGraph->createTracerLabel(QColor("white"), QColor("dodgerblue"), true);
    moveGraph->setFixedTracerValue(true, unionMode ? 1 : 0);

    speedGraph->setLineStyle(QCPGraph::lsImpulse);
    speedGraph->setPen(QPen(lineColor, 2));
    speedGraph->setData(track.keys, track.speeds, true);
    speedGraph->setPrecision(0, 0);
    speedGraph->setLabelFormat(QStringLiteral("@y км/ч"));
    speedGraph->createTracerLabel(QColor("white"), lineColor, true);
    speedGraph->setFixedTracerValue(true, unionMode ? 0 : ChartSeries::roundHalfUp(track.maxSpeed * 0.3));

    if (satellitesPlot) {
        if (MyGraph *satellites = satellitesPlot->addGraph(satellitesPlot->xAxis, satellitesPlot->yAxis)) {
            const QColor teal("teal");
            satellites->setStyledRanges(track.satelliteRanges);
            satellites->setPen(QPen(teal, 2));
            satellites->setLineStyle(QCPGraph::lsImpulse);
            satellites->setData(track.keys, track.satellites, false);
            satellitesPlot->yAxis->setRange(0, 30);
            satellites->setPrecision(0, 0);
            satellites->setLabelFormat(QStringLiteral("Спутников: @y"));
            satellites->createTracerLabel(QColor("white"), teal, true);
            satellites->setFixedTracerValue(true, 0);
            satellitesPlot->saveHomeRanges();
            satellitesPlot->setTracerGraph(satellites);
        }
    }

    QSettings *options = settings();
    moveGraph->setVisible(options->value(QLatin1String(MoveKey), true).toBool());
    speedGraph->setVisible(options->value(QLatin1String(SpeedKey), true).toBool());
    d->hasTrackData = track.hasData();
}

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

void PlotterWidget::createSensorPlots(const PBEventsTree *tree)
{
    if (!tree)
        return;
    const QString group = d->groupName.isEmpty() ? mainGroup() : d->groupName;
    for (const PBSensorConfig &config : tree->sensorsconfig()) {
        if (ChartSeries::groupOf(config) != group)
            continue;
        const int id = config.id();
        const QString name = QString::fromStdString(config.name());
        const bool visible = d->graphVisibility.contains(id) ? d->graphVisibility.value(id) : !config.ishidden();
        if (config.type() == STIgnition || config.type() == STPower) {
            const int index = config.type() == STIgnition ? 0 : 1;
            if (!d->voltagePlot)
                d->voltagePlot = createVoltagePlot();
            addGraphAction(name, d->voltagePlot, visible, index);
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
        if (height != 0) {
            plot->setMaximumHeight(height);
            plot->setMinimumHeight(std::min(plot->minimumHeight(), height));
        }
    }
}

void PlotterWidget::fillSensorPlots(const PBEventsTree *tree, const PBEventsTreeNode *node)
{
    if (!tree)
        return;
    const QString group = d->groupName.isEmpty() ? mainGroup() : d->groupName;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const PBSensorConfig &config : tree->sensorsconfig()) {
        ChartSeries::SensorData data;
        ChartSeries::collectSensorData(node, config.id(), data);
        if (data.isEmpty() || ChartSeries::groupOf(config) != group)
            continue;
        const ChartSeries::Sensor series = ChartSeries::sensor(config, data, d->timeStart, d->timeEnd, now);
        const QColor color = QColor(QRgb(config.color()));
        const QPen pen(color, 2);

        MyPlot *plot = nullptr;
        MyGraph *graph = nullptr;
        if (config.type() == STIgnition || config.type() == STPower) {
            plot = d->voltagePlot;
            graph = plot ? plot->graph(config.type() == STIgnition ? 0 : 1) : nullptr;
            if (graph) {
                graph->setUserData(config.id());
                if (graph->tracerLabel())
                    graph->tracerLabel()->setBrush(QBrush(color));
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
                plot->yAxis->setRange(series.min - series.margin, series.max + series.margin);
                plot->saveHomeRanges();
            }
        }
        if (!plot || !graph) {
            qWarning() << "[PlotterWidget] Sensor plot not found";
            continue;
        }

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
            graph->valueAxis()->setRange(0, 1);
            graph->setLineStyle(QCPGraph::lsStepLeft);
            graph->setValueTexts({{0, QStringLiteral("выкл")}, {1, QStringLiteral("вкл")}});
            graph->setFixedTracerValue(true, 1);
            graph->setLabelFormat(name + QStringLiteral(" @y: @x"), QStringLiteral("hh:mm"));
            plot->axisRect()->setMargins(QMargins(ValueAxisWidth, 22, 0, 0));
            QSharedPointer<QCPAxisTickerText> onOff(new QCPAxisTickerText);
            onOff->addTick(0, QStringLiteral("выкл"));
            onOff->addTick(1, QStringLiteral("вкл"));
            graph->valueAxis()->setTicker(onOff);
        } else if (series.chartType == 3 || series.chartType == 4) {
            graph->setLineStyle(QCPGraph::lsImpulse);
            graph->setLabelFormat(name + QStringLiteral(": @y"));
        } else {
            graph->setLineStyle(QCPGraph::lsLine);
            graph->setLabelFormat(name + QStringLiteral(": @y"));
        }
        graph->createTracerLabel(QColor("white"), color, true);
        graph->setData(series.keys, series.values, false);
        graph->setStyledRanges(series.gaps);
        if (!series.labels.isEmpty()) {
            QCPScatterStyle *style = graph->createLabelStyle();
            QPen stylePen = pen;
            stylePen.setWidth(1);
            style->setPen(stylePen);
            for (auto it = series.labels.constBegin(); it != series.labels.constEnd(); ++it) {
                const QBrush brush = it.value().isEmpty() ? QBrush(Qt::NoBrush) : QBrush(color);
                graph->addIndexLabel(it.key(), brush, style, it.value(), false);
            }
        }
        if (!series.states.isEmpty())
            graph->setValueTexts(series.states);
    }
}

void PlotterWidget::popupMenu(QWidget *from, const QPoint &pos)
{
    d->menu->popup(from->mapToGlobal(pos));
}

void PlotterWidget::onGraphActionTriggered(QAction *action, MyPlot *plot, bool checked)
{
    const int index = action->data().toInt();
    if (index < plot->graphCount()) {
        MyGraph *graph = plot->graph(index);
        graph->setVisible(checked);
        graph->updateLabels();
        bool anyVisible = false;
        for (MyGraph *each : plot->graphs())
            anyVisible = anyVisible || each->visible();
        if (plot->isHidden() == anyVisible)
            plot->setVisible(anyVisible);
    }
    onPlottersVisibleChanged();
    emit graphVisibleToggled(action->text(), checked);
}

void PlotterWidget::onUnionTriggered(bool checked)
{
    settings()->setValue(QLatin1String(UnionKey), checked);
    rebuild();
    if (!d->defaultSplitterState.isEmpty())
        d->splitterState = d->defaultSplitterState;
    if (!d->splitterState.isEmpty())
        d->splitter->restoreState(d->splitterState);
}

void PlotterWidget::applyTimeScaleRule()
{
    if (!d->timePlotter)
        return;
    int shown = 0;
    for (MyPlot *plot : qAsConst(d->plotters)) {
        if (plot != d->timePlotter && !plot->isHidden())
            ++shown;
    }
    if (shown > 0 && d->timePlotter->isHidden())
        d->timePlotter->show();
    else if (shown == 0 && !d->timePlotter->isHidden())
        d->timePlotter->hide();
}

void PlotterWidget::onPlottersVisibleChanged()
{
    if (!d->spacer)
        return;
    bool stretchable = false;
    for (MyPlot *plot : qAsConst(d->plotters)) {
        if (!plot->isHidden() && plot->maximumHeight() == QWIDGETSIZE_MAX) {
            stretchable = true;
            break;
        }
    }
    const QSizePolicy::Policy policy = stretchable ? QSizePolicy::Minimum : QSizePolicy::Expanding;
    d->spacer->changeSize(1, 1, policy, policy);
    if (layout())
        layout()->invalidate();
}

const PBGPSPoint *PlotterWidget::pointAtTime(const PBEventsTreeNode *node, unsigned key)
{
    if (!node)
        return nullptr;
    const auto &points = node->points();
    for (int i = 0; i < points.size(); ++i) {
        if (points.Get(i).time() > key)
            return &points.Get(i == 0 ? 0 : i - 1);
    }
    for (const PBEventsTreeNode &child : node->children()) {
        if (const PBGPSPoint *point = pointAtTime(&child, key))
            return point;
    }
    return nullptr;
}

const PBGPSPoint *PlotterWidget::pointAtIndex(const PBEventsTreeNode *node, int &counter, int index)
{
    if (!node || index < 0)
        return nullptr;
    const int own = node->points_size();
    if (index < counter + own)
        return &node->points(index - counter);
    counter += own;
    for (const PBEventsTreeNode &child : node->children()) {
        if (const PBGPSPoint *point = pointAtIndex(&child, counter, index))
            return point;
    }
    return nullptr;
}

void PlotterWidget::sendTracerPoint(const PBGPSPoint *point)
{
    if (point)
        emit currentTracerPointChanged(float(point->lon()), float(point->lat()));
}

void PlotterWidget::onTimePlotterKeyIndexChanged(double key)
{
    if (!d->source)
        return;
    const ChartsItem item = d->source->currentItem();
    if (!item.valid || !item.node)
        return;
    const qint64 seconds = qint64(key);
    sendTracerPoint(pointAtTime(item.node, seconds < 0 ? 0u : unsigned(seconds)));
}

void PlotterWidget::onTrackTracerIndexChanged(int index)
{
    if (!d->source)
        return;
    const ChartsItem item = d->source->currentItem();
    if (!item.valid || !item.node)
        return;
    int counter = 0;
    sendTracerPoint(pointAtIndex(item.node, counter, index));
}

template<typename Handler>
void PlotterWidget::forEachPlot(Handler handler)
{
    // A handler may not change the list; copy it all the same.
    const QList<MyPlot *> plots = d->plotters;
    for (MyPlot *plot : plots)
        handler(plot);
}

void PlotterWidget::mousePressEvent(QMouseEvent *event)
{
    forEachPlot([event](MyPlot *plot) {
        QMouseEvent copy(event->type(), event->localPos(), event->button(), event->buttons(), event->modifiers());
        plot->onMousePressEvent(&copy);
    });
    event->accept();
}

void PlotterWidget::mouseReleaseEvent(QMouseEvent *event)
{
    forEachPlot([event](MyPlot *plot) {
        QMouseEvent copy(event->type(), event->localPos(), event->button(), event->buttons(), event->modifiers());
        plot->onMouseReleaseEvent(&copy);
    });
    event->accept();
}

void PlotterWidget::mouseMoveEvent(QMouseEvent *event)
{
    forEachPlot([event](MyPlot *plot) {
        QMouseEvent copy(event->type(), event->localPos(), event->button(), event->buttons(), event->modifiers());
        plot->onMouseMoveEvent(&copy);
    });
    event->accept();
}

void PlotterWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    forEachPlot([event](MyPlot *plot) {
        QMouseEvent copy(event->type(), event->localPos(), event->button(), event->buttons(), event->modifiers());
        plot->onMouseDoubleClickEvent(&copy);
    });
    event->accept();
    if (!d->defaultSplitterState.isEmpty())
        d->splitterState = d->defaultSplitterState;
    if (!d->splitterState.isEmpty())
        d->splitter->restoreState(d->splitterState);
}

void PlotterWidget::wheelEvent(QWheelEvent *event)
{
    forEachPlot([event](MyPlot *plot) {
        QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
        plot->onWheelEvent(&copy);
    });
    event->accept();
}

void PlotterWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    onPlottersVisibleChanged();
}
