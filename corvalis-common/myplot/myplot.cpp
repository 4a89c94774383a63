/*
 * Runs a chart whose marker line, marker label and tracer labels follow the mouse, on top of
 * QCustomPlot. Mouse events go either to the parent or to the plot's own handlers, which pan, zoom
 * or restore the view. A move ends in updateMarkerPostion, which holds the pointer inside the axis
 * rect, looks up a point in each graph, places the labels and emits the key and the tracer index.
 * The marker items live on the buffered overlay layer, so moving them repaints that layer and not
 * the whole chart. Value marker labels stand at pixel positions instead, so refresh has to run
 * when the value axis or the size changes.
 */
#include "myplot/myplot.h"

#include "myplot/mygraph.h"
#include "myplot/myqcpaxistickerdatetime.h"
#include "myplot/myqcpaxistickervalue.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include <limits>

#include "general/displayformat.h"

namespace {

const char LabelsLayer[] = "labels";
const char OverlayLayer[] = "overlay";

// Takes only the family from the plot's font: the point size of -1 makes Qt choose its default
// size, so a size set on the plot does not reach the labels.
QFont labelFont(const QWidget *plot)
{
    return QFont(plot->font().family(), -1, QFont::Bold, false);
}

} // namespace

// A line at a fixed value with an optional text beside it. QCustomPlot owns both items; the
// guarded pointers turn null when an item is deleted, and label is also null for a marker added
// without text.
struct ValueMarker
{
    QPointer<QCPItemStraightLine> line;
    QPointer<QCPItemText> label;
    // Pixels from the line to the label's anchor; negative puts the label above the line.
    int offset = 0;
};

class MyPlotPrivate
{
public:
    QString name;
    // Seconds added to a key before it is shown as a date and time.
    int timeOffset = 0;
    QPointer<QCPItemStraightLine> markerLine;
    QPointer<QCPItemText> markerLabel;
    QString keyTimeFormat;
    int markerPrecision = 1;
    bool mousePressed = false;
    // Widget pixels of the last drag step, moved along with each step so that every shift covers
    // only the newest movement.
    QPoint lastMousePos;
    // Until saveHomeRanges runs, both home ranges are 0 to 0. QCPAxis::setRange ignores a range of
    // no size, so a double click before that leaves the axes as they are.
    QCPRange homeXRange{0, 0};
    QCPRange homeYRange{0, 0};
    QList<MyGraph *> graphs;
    bool forwardEvents = false;
    // Not owned; only compared with the graphs in the list to decide whose index is reported.
    MyGraph *tracerGraph = nullptr;
    // Data index under the marker in tracerGraph, -1 for none.
    int currentTracerIndex = 0;
    QList<ValueMarker> valueMarkers;
    bool closing = false;
};

MyPlot::MyPlot(const QString &name, QWidget *parent)
    : QCustomPlot(parent)
    , d(new MyPlotPrivate)
{
    d->name = name;
    // Axis numbers and dates as the rest of the program writes them.
    setLocale(DisplayFormat::numberLocale());
    // Range dragging is left out of the interactions because onMoveEvent pans the key axis itself;
    // with both on, one drag would shift the chart twice.
    setInteractions(QCP::iRangeZoom);
    if (QCPAxisRect *rect = axisRect())
        rect->setRangeZoom(Qt::Horizontal);
    // Value labels keep apart however low the chart is drawn.
    for (QCPAxis *axis : {yAxis, yAxis2}) {
        if (axis)
            axis->setTicker(QSharedPointer<MyQCPAxisTickerValue>::create(axis));
    }
    // Right below the overlay, the value markers cover the graphs but stay under the mouse marker,
    // and they are not repainted when only the overlay is.
    addLayer(QLatin1String(LabelsLayer), layer(QLatin1String(OverlayLayer)), QCustomPlot::limBelow);
}

// Removes the items and graphs while d and this class still exist; the base destructor would
// delete what is left only after d is gone. Each graph leaves the list before it is deleted, so
// the list holds no dangling pointer meanwhile.
MyPlot::~MyPlot()
{
    if (d->markerLine)
        removeItem(d->markerLine);
    if (d->markerLabel)
        removeItem(d->markerLabel);
    for (const ValueMarker &marker : qAsConst(d->valueMarkers)) {
        if (marker.line)
            removeItem(marker.line);
        if (marker.label)
            removeItem(marker.label);
    }
    d->valueMarkers.clear();
    while (!d->graphs.isEmpty())
        removePlottable(d->graphs.takeFirst());
    delete d;
}

QString MyPlot::name() const
{
    return d->name;
}

// Only stores the value. The marker label reads it at each move, but a date-time ticker is handed
// it when created, so call this before setDateTimeTicker.
void MyPlot::setTimeOffset(int seconds)
{
    d->timeOffset = seconds;
}

int MyPlot::timeOffset() const
{
    return d->timeOffset;
}

void MyPlot::setDateTimeTicker(const QString &format)
{
    QSharedPointer<MyQCPAxisTickerDateTime> ticker(new MyQCPAxisTickerDateTime(d->timeOffset));
    ticker->setDateTimeFormat(format);
    ticker->setTickCount(10);
    xAxis->setTicker(ticker);
}

// Both points are in widget pixels and get the same x with different y, which makes the line
// vertical. Without clipping it runs the full height of the widget, past the axis rect.
void MyPlot::createMarkerLine(const QColor &color)
{
    auto *line = new QCPItemStraightLine(this);
    line->setSelectable(false);
    line->setLayer(QLatin1String(OverlayLayer));
    line->point1->setType(QCPItemPosition::ptAbsolute);
    line->point2->setType(QCPItemPosition::ptAbsolute);
    line->setPen(QPen(color));
    line->setClipToAxisRect(false);
    d->markerLine = line;
    // The point (0, 0) means "no marker", so the new line starts hidden.
    updateMarkerPostion(QPoint(0, 0));
}

void MyPlot::createMarkerLabel(const QColor &textColor, const QColor &brushColor, const QString &keyTimeFormat,
                               int precision)
{
    auto *label = new QCPItemText(this);
    label->setSelectable(false);
    label->setClipToAxisRect(false);
    label->setLayer(QLatin1String(OverlayLayer));
    label->setFont(labelFont(this));
    label->setColor(textColor);
    label->setBrush(QBrush(brushColor));
    label->setPadding(QMargins(5, 3, 5, 3));
    label->setTextAlignment(Qt::AlignCenter);
    label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Mixed coordinates: x is a key on the axis, y a fraction of the axis rect's height. At ratio
    // 0 with top alignment the label hangs from the upper edge of the rect, whatever the value
    // range is.
    label->position->setTypeX(QCPItemPosition::ptPlotCoords);
    label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    label->position->setAxes(xAxis, yAxis);
    label->position->setAxisRect(axisRect());
    label->position->setCoords(0, 0);
    label->setVisible(false);
    d->markerLabel = label;
    d->keyTimeFormat = keyTimeFormat;
    d->markerPrecision = precision;
}

QCPItemStraightLine *MyPlot::markerLine() const
{
    return d->markerLine.data();
}

QCPItemText *MyPlot::markerLabel() const
{
    return d->markerLabel.data();
}

// Returns null when an axis is missing or belongs to another plot. The plot owns the graph, and
// its place in the list is the index used by graph() and graphVisibilityChanged.
MyGraph *MyPlot::addGraph(QCPAxis *keyAxis, QCPAxis *valueAxis, const QVariant &userData)
{
    if (!keyAxis || !valueAxis || keyAxis->parentPlot() != this || valueAxis->parentPlot() != this)
        return nullptr;
    auto *graph = new MyGraph(this, keyAxis, valueAxis, userData);
    d->graphs.append(graph);
    // The index is looked up when the signal fires, not stored when the graph is added.
    connect(graph, &MyGraph::visibilityChanged, this,
            [this, graph](bool visible) { emit graphVisibilityChanged(d->graphs.indexOf(graph), visible); });
    return graph;
}

// Null for an index outside the list.
MyGraph *MyPlot::graph(int index) const
{
    return d->graphs.value(index);
}

int MyPlot::graphCount() const
{
    return d->graphs.size();
}

QList<MyGraph *> MyPlot::graphs() const
{
    return d->graphs;
}

void MyPlot::saveHomeRanges()
{
    d->homeXRange = xAxis->range();
    d->homeYRange = yAxis->range();
}

QCPRange MyPlot::homeXRange() const
{
    return d->homeXRange;
}

QCPRange MyPlot::homeYRange() const
{
    return d->homeYRange;
}

void MyPlot::setForwardEvents(bool forward)
{
    d->forwardEvents = forward;
}

bool MyPlot::forwardEvents() const
{
    return d->forwardEvents;
}

// Resets the index without a signal; currentTracerIndexChanged follows at the next marker move
// that finds a point in this graph.
void MyPlot::setTracerGraph(MyGraph *graph)
{
    d->tracerGraph = graph;
    d->currentTracerIndex = -1;
}

MyGraph *MyPlot::tracerGraph() const
{
    return d->tracerGraph;
}

int MyPlot::currentTracerIndex() const
{
    return d->currentTracerIndex;
}

// Adds a horizontal line at value, and a label when text is not empty. The label's y is computed
// in pixels once here, so it follows later axis changes only through refresh().
void MyPlot::addValueMarker(double value, const QString &text, const QPen &pen, int offset)
{
    ValueMarker marker;
    auto *line = new QCPItemStraightLine(this);
    line->setSelectable(false);
    line->setLayer(QLatin1String(LabelsLayer));
    for (QCPItemPosition *point : {line->point1, line->point2}) {
        point->setType(QCPItemPosition::ptPlotCoords);
        point->setAxes(xAxis, yAxis);
    }
    line->setPen(pen);
    // Two points of equal value fix the direction; a straight item line has no ends, so keys 0 and
    // 1 need not be in view.
    line->point1->setCoords(0, value);
    line->point2->setCoords(1, value);
    marker.line = line;
    marker.offset = offset;

    if (!text.isEmpty()) {
        auto *label = new QCPItemText(this);
        label->setAntialiased(false);
        label->setLayer(QLatin1String(LabelsLayer));
        label->setClipToAxisRect(false);
        label->setTextAlignment(Qt::AlignCenter);
        // The anchor is the box's edge nearest the line: with the line at pixel 100 and offset -2,
        // the box's bottom sits at 98; with offset 2, its top sits at 102.
        label->setPositionAlignment(offset < 0 ? Qt::AlignLeft | Qt::AlignBottom : Qt::AlignLeft | Qt::AlignTop);
        label->setPadding(QMargins(5, 2, 5, 2));
        label->setText(text);
        label->position->setType(QCPItemPosition::ptAbsolute);
        label->setSelectable(false);
        label->setColor(QColor("white"));
        QColor fill = pen.color();
        fill.setAlphaF(0.4);
        label->setBrush(QBrush(fill));
        label->setFont(labelFont(this));
        label->position->setCoords(3, yAxis->coordToPixel(value) + offset);
        marker.label = label;
    }
    d->valueMarkers.append(marker);
}

int MyPlot::valueMarkerCount() const
{
    return d->valueMarkers.size();
}

QCPItemStraightLine *MyPlot::valueMarkerLine(int index) const
{
    return index >= 0 && index < d->valueMarkers.size() ? d->valueMarkers.at(index).line.data() : nullptr;
}

QCPItemText *MyPlot::valueMarkerLabel(int index) const
{
    return index >= 0 && index < d->valueMarkers.size() ? d->valueMarkers.at(index).label.data() : nullptr;
}

bool MyPlot::isClosing() const
{
    return d->closing;
}

// From here on resizeEvent does nothing, so a chart being torn down is neither laid out nor
// redrawn. Nothing here clears the flag.
void MyPlot::aboutClose()
{
    d->closing = true;
}

void MyPlot::onMouseDoubleClickEvent(QMouseEvent *event)
{
    xAxis->setRange(d->homeXRange);
    yAxis->setRange(d->homeYRange);
    replot();
    QCustomPlot::mouseDoubleClickEvent(event);
}

void MyPlot::onMousePressEvent(QMouseEvent *event)
{
    QCustomPlot::mousePressEvent(event);
    if (event->buttons() & Qt::LeftButton) {
        d->mousePressed = true;
        d->lastMousePos = event->pos();
    }
}

void MyPlot::onMouseReleaseEvent(QMouseEvent *event)
{
    d->mousePressed = false;
    QCustomPlot::mouseReleaseEvent(event);
}

void MyPlot::onMouseMoveEvent(QMouseEvent *event)
{
    onMoveEvent(event->pos());
    QCustomPlot::mouseMoveEvent(event);
}

// Pans while the button is held, then moves the marker. The shift is the old key minus the new
// one, so the data follows the pointer: at 6 units a pixel, a move from x 200 to 210 shifts the
// range by -60, from 600..1200 to 540..1140.
void MyPlot::onMoveEvent(QPoint pos)
{
    if (d->mousePressed) {
        // Both pixels must be converted before moveRange, since it changes the mapping.
        const double shift = xAxis->pixelToCoord(d->lastMousePos.x()) - xAxis->pixelToCoord(pos.x());
        xAxis->moveRange(shift);
        d->lastMousePos = pos;
    }
    updateMarkerPostion(pos);
}

void MyPlot::onWheelEvent(QWheelEvent *event)
{
    // The layerables are asked at the pointer's x on the widget's top row,
    // so an event forwarded from a neighbouring plot zooms this one too.
    QWheelEvent atTop(QPointF(event->position().x(), 0), event->globalPosition(), event->pixelDelta(),
                      event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                      event->inverted(), event->source());
    QCustomPlot::wheelEvent(&atTop);
    // The base class saw only the copy, so the original has to be accepted here to keep it from
    // passing on to the parent widget.
    event->accept();
}

// Moves the marker to mousePos, or hides it for the point (0, 0). Hiding repaints the overlay and
// returns early: no signal is emitted and the current tracer index stays.
void MyPlot::updateMarkerPostion(QPoint mousePos)
{
    const bool show = mousePos != QPoint(0, 0);
    if (d->markerLine)
        d->markerLine->setVisible(show);
    if (d->markerLabel)
        d->markerLabel->setVisible(show);
    for (MyGraph *graph : qAsConst(d->graphs)) {
        // The labels of a hidden graph are left alone, or a mouse move would bring them back.
        if (graph->tracerLabel() && graph->visible())
            graph->tracerLabel()->setVisible(show);
    }
    QCPLayer *overlay = layer(QLatin1String(OverlayLayer));
    if (!show) {
        if (overlay)
            overlay->replot();
        return;
    }

    const QRect rect = axisRect() ? axisRect()->rect() : QRect();
    // Beyond the axis rect the marker stops at its edge: with a rect from 40 to 639, a pointer at
    // x 10 gives 40. The clamped point also passes the rect check in keyHitTest.
    const int x = qBound(rect.left(), mousePos.x(), rect.right());
    const int y = qBound(rect.top(), mousePos.y(), rect.bottom());

    if (d->markerLine) {
        d->markerLine->point1->setCoords(x, 0);
        d->markerLine->point2->setCoords(x, 1);
    }
    if (d->markerLabel) {
        const double key = xAxis->pixelToCoord(x);
        // Only the key changes; the height ratio set in createMarkerLabel is kept.
        d->markerLabel->position->setCoords(key, d->markerLabel->position->coords().y());
        if (d->keyTimeFormat.isEmpty()) {
            d->markerLabel->setText(DisplayFormat::number(key, d->markerPrecision));
        } else {
            d->markerLabel->setText(
                DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(qint64(d->timeOffset + key)), d->keyTimeFormat));
        }
        // Sent only when the plot has a marker label.
        emit markerKeyChanged(key);
    }

    int found = -1;
    const QPointF at(x, y);
    for (MyGraph *graph : qAsConst(d->graphs)) {
        int index = -1;
        double distance = -1;
        if (graph->traceByKey() && graph->lineStyle() == QCPGraph::lsStepLeft) {
            // A chart drawn in steps (on and off, moving and standing) reads
            // the step under the marker, never the next one, and names the
            // moment that step began, as the events list does.
            if (keyHitTest(graph, at, &index) < 0)
                continue;
            const double key = graph->keyAxis()->pixelToCoord(x);
            index = graph->stepIndexAt(key);
            const double value = graph->data()->at(index)->value;
            if (QCPItemText *label = graph->tracerLabel()) {
                // With points (0, 1), (60, 0) and (120, 0), a marker at key 130 finds index 2, but
                // the label names key 60, where the value 0 began. placeTracerLabel is then told
                // to keep this text, while the label stands at the marker's own key.
                label->setText(graph->labelText(graph->stepStartKey(index), value));
                graph->placeTracerLabel(label, key, value, true, true);
            }
            if (graph == d->tracerGraph && found == -1)
                found = index;
            continue;
        }
        if (graph->traceByKey()) {
            distance = keyHitTest(graph, at, &index);
        } else {
            QVariant details;
            // Measures the distance to the drawn graph; the details carry the data point nearest
            // to the position.
            distance = graph->selectTest(at, false, &details);
            const QCPDataSelection selection = details.value<QCPDataSelection>();
            index = selection.isEmpty() ? -1 : selection.dataRange(0).begin();
        }
        // An exact hit (distance 0) is a hit like any other.
        if (distance < 0 || index < 0 || graph->dataCount() == 0)
            continue;
        index = qBound(0, index, graph->dataCount() - 1);
        const QCPGraphData point = *graph->data()->at(index);
        graph->placeTracerLabel(graph->tracerLabel(), point.key, point.value, false, true);
        if (graph == d->tracerGraph && found == -1)
            found = index;
    }

    if ((d->markerLine || d->markerLabel || !d->graphs.isEmpty()) && overlay)
        overlay->replot();

    if (found != d->currentTracerIndex) {
        // Stored before the signal, so that a slot asking for currentTracerIndex() gets the new
        // value.
        d->currentTracerIndex = found;
        emit currentTracerIndexChanged(found);
    }
}

// Finds the point nearest to pos along the key axis and puts its index in *index. Returns -1 with
// index -1 when there is no data, pos is outside the axis rect or the graph draws nothing. The
// distance is measured to value 0 and not to the point's own value, so callers should use only its
// sign.
double MyPlot::keyHitTest(const MyGraph *graph, const QPointF &pos, int *index) const
{
    *index = -1;
    QCPAxis *keyAxis = graph->keyAxis();
    if (graph->dataCount() == 0 || !keyAxis || !graph->valueAxis())
        return -1;
    if (!keyAxis->axisRect()->rect().contains(pos.toPoint()))
        return -1;
    if (graph->lineStyle() == QCPGraph::lsNone && graph->scatterStyle().isNone())
        return -1;

    const double tolerance = selectionTolerance();
    double lowKey = 0;
    double highKey = 0;
    double ignored = 0;
    graph->pixelsToCoords(pos - QPointF(tolerance, tolerance), lowKey, ignored);
    graph->pixelsToCoords(pos + QPointF(tolerance, tolerance), highKey, ignored);
    // On a reversed axis the lower pixel has the higher key.
    if (lowKey > highKey)
        std::swap(lowKey, highKey);

    const QSharedPointer<QCPGraphDataContainer> data = graph->data();
    // The expanded search adds one neighbour on each side, so data that has no point within the
    // tolerance still gives a candidate: with keys 0 and 100, a marker at 30 and a tolerance worth
    // 2, both are compared and 0 wins.
    const auto begin = data->findBegin(lowKey, true);
    const auto end = data->findEnd(highKey, true);
    double best = std::numeric_limits<double>::max();
    for (auto it = begin; it != end; ++it) {
        const double distance = QCPVector2D(graph->coordsToPixels(it->key, 0) - pos).length();
        // Strictly less, so of points equally far the earlier one is kept, as with duplicate keys.
        if (distance < best) {
            best = distance;
            *index = int(it - data->constBegin());
        }
    }
    return *index < 0 ? -1 : best;
}

// Recomputes everything placed by pixel: index labels through each graph, value labels from the
// value kept in their line. It does not replot the whole chart, so the caller does that.
void MyPlot::refresh()
{
    for (MyGraph *graph : qAsConst(d->graphs))
        graph->updateLabels();
    for (const ValueMarker &marker : qAsConst(d->valueMarkers)) {
        if (marker.label && marker.line)
            marker.label->position->setCoords(3, yAxis->coordToPixel(marker.line->point1->coords().y()) + marker.offset);
    }
}

// Delivers the same event at once, with its position still in this plot's coordinates. Without a
// parent the event is dropped.
void MyPlot::forwardToParent(QEvent *event)
{
    if (QObject *target = parent())
        QApplication::instance()->notify(target, event);
}

// With forwarding on, this and the other mouse and wheel handlers skip the plot's own handling
// entirely, so the parent decides which plots react.
void MyPlot::mousePressEvent(QMouseEvent *event)
{
    if (d->forwardEvents)
        forwardToParent(event);
    else
        onMousePressEvent(event);
}

void MyPlot::mouseReleaseEvent(QMouseEvent *event)
{
    if (d->forwardEvents)
        forwardToParent(event);
    else
        onMouseReleaseEvent(event);
}

void MyPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (d->forwardEvents)
        forwardToParent(event);
    else
        onMouseDoubleClickEvent(event);
}

void MyPlot::mouseMoveEvent(QMouseEvent *event)
{
    if (d->forwardEvents)
        forwardToParent(event);
    else
        onMouseMoveEvent(event);
}

void MyPlot::wheelEvent(QWheelEvent *event)
{
    if (d->forwardEvents)
        forwardToParent(event);
    else
        onWheelEvent(event);
}

void MyPlot::resizeEvent(QResizeEvent *event)
{
    if (d->closing)
        return;
    // Has to come first: the base class sets the new viewport that updateLayout below works with.
    QCustomPlot::resizeEvent(event);
    // The labels stand at pixel positions: lay the axis rect out for the new
    // size first, or they would be placed for the old one.
    updateLayout();
    refresh();
    // The replot above chose the ticks for the axis rect's old size (the
    // layout sets the new one after the ticks): draw once more with ticks
    // that fit the new size.
    replot(QCustomPlot::rpQueuedReplot);
}

void MyPlot::showEvent(QShowEvent *event)
{
    QCustomPlot::showEvent(event);
    // Charts off screen are not drawn; catch up with what changed meanwhile.
    replot(QCustomPlot::rpQueuedReplot);
    // The replot is only queued, so directly connected slots run before the chart is drawn and
    // their changes are included in that drawing.
    emit visibilityChanged(true);
}

void MyPlot::hideEvent(QHideEvent *event)
{
    QCustomPlot::hideEvent(event);
    emit visibilityChanged(false);
}
