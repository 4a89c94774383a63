/*
 * Turns the current row of a source into a stack of plots in a splitter and takes the stack down
 * again. A change of the current row leads to rebuild(), which saves the splitter sizes and graph
 * visibility, deletes the old plots and menu actions, creates the new plots empty and only then
 * fills them with data. Each plot passes through registerPlotter(), which gives it the shared time
 * span and left margin. The private object d carries the state between these steps, so their order
 * matters: saving must precede clearing, and all plots must exist before splitter sizes are
 * restored.
 */
#include "charts/plotterwidget.h"
#include "charts/plotterwidget_p.h"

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
#include <QtMath>

#include <memory>

using namespace PlotterLayout;

// The splitter and the menu are children of this widget and go with it; d is deleted by hand in
// the destructor. The settings object is never deleted here, whether passed in or shared.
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
    // Must come before d is deleted and before QWidget destroys its children, because it still
    // uses the plots, the menu and the spacer.
    clearPlotters();
    delete d;
}

// Without this call the widget has no layout, so rebuild() makes no spacer and
// onPlottersVisibleChanged() has nothing to adjust.
void PlotterWidget::initLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // Items added later stand higher: the splitter stays at the bottom and the spacer that
    // rebuild() adds lands above it.
    layout->setDirection(QBoxLayout::BottomToTop);
    layout->addWidget(d->splitter);
}

void PlotterWidget::setEventsList(const QSharedPointer<EventsList> &list)
{
    setSource(ChartsSource::fromEventsList(list));
}

// Only connects the source; nothing is drawn until it announces a current item. Null keeps the
// previous source and its connections.
void PlotterWidget::setSource(const QSharedPointer<ChartsSource> &source)
{
    if (!source)
        return;
    // Stops the old source from triggering rebuilds. It also keeps one set of connections when the
    // same source is set twice.
    if (d->source)
        d->source->disconnect(this);
    d->source = source;
    connect(source.data(), &ChartsSource::currentItemChanged, this, &PlotterWidget::onEventsListCurrentItemChanged);
    // The nodes are about to go; a node of the next load may reuse an address.
    connect(source.data(), &ChartsSource::dataCleared, this, [this] {
        // This only makes the next announcement count as a new row; the plots stay in place until
        // a rebuild.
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

// The live sizes are read only when the last build had track or sensor data. Otherwise the sizes
// kept from an earlier build are returned, so a row without data does not overwrite them.
QByteArray PlotterWidget::splitterState()
{
    if (d->hasTrackData || d->hasSensorData)
        d->splitterState = d->splitter->saveState();
    return d->splitterState;
}

// Meant for use before the first build: once a build has drawn data, the next splitterState()
// call, which rebuild() also makes, replaces this value with the live sizes.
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
    // The map is made afresh from the existing plots, so ids that have no graph now are dropped.
    // Graphs without valid user data are left out.
    d->graphVisibility.clear();
    for (MyPlot *plot : qAsConst(d->plotters)) {
        for (MyGraph *graph : plot->graphs()) {
            if (graph->userData().isValid())
                d->graphVisibility.insert(graph->userData().toInt(), graph->visible());
        }
    }
    return d->graphVisibility;
}

// Stores the map without touching any graph. While plots exist, the next graphVisibility() call,
// also made by rebuild(), replaces it with what they show, so set it before the first build.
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
    // The time range has to be set before saveHomeRanges(), so that the saved range is the whole
    // span of the row. Code that sets a value range later saves again.
    plot->xAxis->setRange(d->timeStart, d->timeEnd);
    plot->saveHomeRanges();
    plot->setDateTimeTicker(QStringLiteral("hh:mm"));
    plot->createMarkerLine(QColor("#0085C2"));
    plot->axisRect()->setAutoMargins(QCP::msNone);
    // Automatic margins are off and every chart gets the same left margin, which keeps equal
    // moments under each other whatever the width of the value labels.
    plot->axisRect()->setMargins(QMargins(ValueAxisWidth, 1, 0, 0));
    // Each new plot goes to the top, so the first one registered ends up at the bottom and
    // d->plotters runs in the reverse of the initial screen order.
    d->splitter->insertWidget(0, plot);
    // Shown explicitly, so that isHidden() says what the charts decided
    // even while this widget is not on screen.
    plot->show();
    d->plotters.append(plot);
    connect(plot, &MyPlot::visibilityChanged, this, &PlotterWidget::applyTimeScaleRule);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this, [this, plot](const QPoint &pos) { popupMenu(plot, pos); });
}

// Null data ties the action to the visibility of the whole plot; a number ties it to the graph
// with that index. QVariant(0) is not null, so it means graph 0.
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
    // Connected to triggered, which setChecked() does not emit. Ticks that merely follow a plot or
    // graph therefore never come back here as the operator's choice.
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
    // Cleared before the plots go: with no time strip applyTimeScaleRule() returns at once, should
    // a plot report a visibility change while closing.
    d->timePlotter = nullptr;
    d->voltagePlot = nullptr;
    d->sensorPlots.clear();
    for (MyPlot *plot : qAsConst(d->plotters))
        plot->aboutClose();
    for (MyPlot *plot : qAsConst(d->plotters)) {
        // Disconnected first, because taking a widget from its parent hides it and could still
        // send signals here. Losing the parent also removes the plot from the splitter at once.
        plot->disconnect();
        plot->setParent(nullptr);
        delete plot;
    }
    d->plotters.clear();
    if (d->spacer) {
        // The layout must give the spacer up before it is deleted, or it would keep a dangling
        // pointer.
        if (layout())
            layout()->removeItem(d->spacer);
        delete d->spacer;
        d->spacer = nullptr;
    }
}

// An invalid item leaves the old charts standing. The same node with another time span or in
// another tree counts as a new row and is drawn again.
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

    // Both calls read the live plots into d and so must precede clearPlotters(). splitterState()
    // also relies on the data flags of the previous build, which are reset further down.
    splitterState();
    graphVisibility();
    clearPlotters();

    item = d->source->currentItem();
    PBEventsTree *tree = d->source->eventsTree();
    // Recorded before the node is checked, so a valid row without a node counts as built too: it
    // leaves no plots and is not rebuilt when announced again.
    d->built = true;
    d->builtTree = tree;
    d->builtNode = item.node;
    d->hasTrackData = false;
    if (!item.valid || !item.node)
        return;
    const PBEventsTreeNode *node = item.node;
    d->closeAt = ChartSeries::closingTime(node, QDateTime::currentSecsSinceEpoch());

    ChartSeries::Points points;
    ChartSeries::collectPoints(node, points);

    auto *timePlot = new MyPlot(QStringLiteral("Шкала времени"));
    d->timePlotter = timePlot;
    // Registered before every other plot, which puts the strip at the bottom of the splitter.
    registerPlotter(timePlot);
    timePlot->axisRect()->setMargins(QMargins(ValueAxisWidth, 0, 0, 0));
    // Only the bottom margin is worked out from the tick labels; the left one stays at
    // ValueAxisWidth, in line with the charts above.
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
    // An empty group name counts as the main group.
    const bool mainTab = d->groupName.isEmpty() || d->groupName == mainGroup();

    MyPlot *satellitesPlot = nullptr;
    MyPlot *movePlot = nullptr;
    MyPlot *speedPlot = nullptr;
    // Outside the main group, or without points, the three pointers stay null and the later track
    // steps are skipped.
    if (!points.isEmpty() && mainTab) {
        const bool move = options->value(QLatin1String(MoveKey), true).toBool();
        const bool speed = options->value(QLatin1String(SpeedKey), true).toBool();
        const bool satellites = options->value(QLatin1String(SatellitesKey), true).toBool();

        satellitesPlot = new MyPlot(QStringLiteral("Спутники"));
        registerPlotter(satellitesPlot);
        addTitle(satellitesPlot, QStringLiteral("Спутники"));
        // Equal least and greatest heights make a strip that the splitter cannot resize. Such a
        // strip also does not count as stretchable in onPlottersVisibleChanged().
        satellitesPlot->setMinimumHeight(24);
        satellitesPlot->setMaximumHeight(24);
        addGraphAction(QStringLiteral("Спутники"), satellitesPlot, satellites, QVariant());
        if (unionMode) {
            movePlot = new MyPlot(QStringLiteral("Движение"));
            registerPlotter(movePlot);
            addTitle(movePlot, QStringLiteral("Движение и скорость, км/ч"));
            movePlot->setMaximumHeight(60);
            movePlot->axisRect()->setMargins(QMargins(ValueAxisWidth, 22, 0, 0));
            // The numbers 0 and 1 are graph indexes and must match the order in which
            // buildTrackCharts() adds the graphs: movement first, then speed.
            addGraphAction(QStringLiteral("Движение"), movePlot, move, 0);
            addGraphAction(QStringLiteral("Скорость"), movePlot, speed, 1);
            // The equal pointers are how buildTrackCharts() recognises the joint chart.
            speedPlot = movePlot;
            // The joint chart stays while either of its graphs is on, the same rule
            // onGraphActionTriggered() applies later.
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

    // The voltage chart is hidden when neither of its first two graphs is visible; a missing graph
    // counts as not visible.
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

    // Taken after the last plot is inserted and before older sizes are restored, so it holds the
    // untouched layout that a double click returns to.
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
    // Comes after the charts are filled, since the fill steps set value ranges. The time strip is
    // left out and keeps its value axis hidden.
    for (MyPlot *plot : qAsConst(d->plotters)) {
        if (plot != d->timePlotter)
            showValueLabels(plot);
        plot->refresh();
    }
}

void PlotterWidget::addTitle(MyPlot *plot, const QString &title)
{
    auto *item = new QCPItemText(plot);
    // chartTitle() finds the item by this name.
    item->setObjectName(QStringLiteral("chartTitle"));
    // The fill and drain labels stand aside so the title stays readable.
    item->setProperty(MyGraph::KeepClearProperty, true);
    item->setSelectable(false);
    // The title stands in the margin above the axis rectangle, where clipping would cut it off.
    item->setClipToAxisRect(false);
    item->setLayer(QStringLiteral("labels"));
    // Pixel coordinates keep the title in its corner while the axes are zoomed or moved.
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
    // The values are drawn below the title, so the highest of them never
    // runs through it.
    QMargins margins = plot->axisRect()->margins();
    // Depends on the font, padding and text set above, as they decide where the title ends. If its
    // bottom is at 13.2, the margin becomes 14 + 1 = 15; a larger existing margin is kept.
    margins.setTop(std::max(margins.top(), qCeil(item->bottom->pixelPosition().y()) + 1));
    plot->axisRect()->setMargins(margins);
}

// A null plot gives an empty string. The cast relies on this object name being given to text items
// only, as addTitle() does.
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
    // Judged by the height the chart may reach, not its current one, so the answer does not depend
    // on the splitter or on being on screen.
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
    // Five significant digits: 1234.56 is written as 1234.6, and larger numbers such as 1234567
    // switch to exponent form.
    axis->setNumberPrecision(5);
    // A low chart has room for two values, a high one for a few more.
    if (!axis->ticker().dynamicCast<QCPAxisTickerText>())
        axis->ticker()->setTickCount(plot->maximumHeight() <= 60 ? 2 : 4);
}

void PlotterWidget::buildTrackCharts(MyPlot *movePlot, MyPlot *speedPlot, MyPlot *satellitesPlot,
                                     const ChartSeries::Points &points)
{
    const ChartSeries::Track track = ChartSeries::track(points, d->timeStart, d->timeEnd, d->closeAt);
    const bool unionMode = movePlot == speedPlot;

    MyGraph *moveGraph = nullptr;
    MyGraph *speedGraph = nullptr;
    if (unionMode) {
        // The factor leaves headroom: a top speed of 100 gives an axis to 130. Movement has its
        // own axis to 1.1, so its 0 and 1 keep their height whatever the speed.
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
    // Each value holds until the next key, so a stretch of movement is drawn as a solid block.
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
    // On a separate speed chart the value is about a third of the way up: a top speed of 80 gives
    // 24.
    speedGraph->setFixedTracerValue(true, unionMode ? 0 : ChartSeries::roundHalfUp(track.maxSpeed * 0.3));

    if (satellitesPlot) {
        if (MyGraph *satellites = satellitesPlot->addGraph(satellitesPlot->xAxis, satellitesPlot->yAxis)) {
            const QColor teal("teal");
            satellites->setStyledRanges(track.satelliteRanges);
            satellites->setPen(QPen(teal, 2));
            satellites->setLineStyle(QCPGraph::lsImpulse);
            satellites->setData(track.keys, track.satellites, false);
            // A fixed scale, the same for every row; counts above 30 run past the top.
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
    // The graphs did not exist when rebuild() set the menu ticks, so the stored choices are
    // applied here, with the same default to keep both in agreement.
    moveGraph->setVisible(options->value(QLatin1String(MoveKey), true).toBool());
    speedGraph->setVisible(options->value(QLatin1String(SpeedKey), true).toBool());
    d->hasTrackData = track.hasData();
}
