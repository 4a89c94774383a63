// How the charts widget answers the operator: the graph menu, the rules that
// show the time-scale strip and the filler, the joint movement and speed
// chart, the mouse fanned out to every chart and the tracer that turns the
// marker's moment into a track point.
#include "charts/plotterwidget.h"
#include "charts/plotterwidget_p.h"

#include "charts/chartssource.h"
#include "myplot/mygraph.h"
#include "myplot/myplot.h"

#include "events-tree.pb.h"
#include "geotypes.pb.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSpacerItem>
#include <QSplitter>
#include <QWheelEvent>

using namespace PlotterLayout;

// The widget and its plots share one menu; pos is in the coordinates of from and must be mapped
// from there.
void PlotterWidget::popupMenu(QWidget *from, const QPoint &pos)
{
    d->menu->popup(from->mapToGlobal(pos));
}

void PlotterWidget::onGraphActionTriggered(QAction *action, MyPlot *plot, bool checked)
{
    // Actions tied to a whole plot carry null data, which reads as 0 and so means its first graph.
    const int index = action->data().toInt();
    if (index < plot->graphCount()) {
        MyGraph *graph = plot->graph(index);
        graph->setVisible(checked);
        graph->updateLabels();
        bool anyVisible = false;
        for (MyGraph *each : plot->graphs())
            anyVisible = anyVisible || each->visible();
        // Equality means the plot is in the wrong state: hidden with a visible graph, or shown
        // with none. On the joint chart, switching movement off while speed is on changes nothing;
        // switching speed off as well hides the plot.
        if (plot->isHidden() == anyVisible)
            plot->setVisible(anyVisible);
    }
    onPlottersVisibleChanged();
    emit graphVisibleToggled(action->text(), checked);
}

void PlotterWidget::onUnionTriggered(bool checked)
{
    // Stored first because rebuild() reads this key. rebuild() is called directly, since the row
    // is unchanged and the usual handler would skip it.
    settings()->setValue(QLatin1String(UnionKey), checked);
    rebuild();
    // With track points, the separate layout has one pane more than the joint one, so sizes kept
    // from the other mode do not fit and the new defaults replace them.
    if (!d->defaultSplitterState.isEmpty())
        d->splitterState = d->defaultSplitterState;
    if (!d->splitterState.isEmpty())
        d->splitter->restoreState(d->splitterState);
}

// Shows the time strip while at least one other chart is shown. The strip's own visibility signal
// leads here too; acting only on a difference ends that loop.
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
    // When each shown chart has a height limit, the spacer takes the spare room. With only the
    // satellites (24) and the time strip (22) shown it expands; one unlimited chart makes it
    // shrink again.
    const QSizePolicy::Policy policy = stretchable ? QSizePolicy::Minimum : QSizePolicy::Expanding;
    d->spacer->changeSize(1, 1, policy, policy);
    if (layout())
        layout()->invalidate();
}

// Needs points in ascending time. With own points at 100, 200 and 300, key 250 stops at 300 and
// returns 200, and key 50 returns 100. Key 300 finds nothing later, so the children are searched
// in order.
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

// The caller starts counter at 0. With 3 own points and a first child holding 2, index 4 is past
// the own points, counter becomes 3, and the child returns its point 4 - 3 = 1.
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
    // Fractions of a second are cut off. A negative key becomes 0 before the cast, as it would
    // otherwise wrap to a huge moment.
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

// Defined in a source file, so it can be used only by code in this same file.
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
        // Each plot gets a fresh event, so accepting or ignoring it in one plot does not affect
        // the next.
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
    // Besides what the plots do with the double click, the splitter returns to the sizes of the
    // last build before any were restored.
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
