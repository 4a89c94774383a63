#pragma once

#include <qcustomplot.h>

#include <QList>
#include <QString>
#include <QVariant>

class MyGraph;
class MyPlotPrivate;

// The chart widget of the event charts: a QCustomPlot with its own list of
// MyGraph graphs, a vertical marker line that follows the mouse (with the
// key under it on a label), the graphs' tracer labels moved to the point
// under the marker, the data index of one chosen graph's point published as
// the current tracer index, horizontal value markers, pan and wheel zoom on
// the key axis only, and a double click that restores saved ranges.
//
// With forwardEvents set, mouse and wheel events go to the parent widget
// instead, which drives several stacked plots as one through the on*Event
// slots. Layers: the marker and tracer labels live on "overlay", value
// markers and index labels on "labels" right below it.
class MyPlot : public QCustomPlot
{
    Q_OBJECT
    Q_PROPERTY(int currentTracerIndex READ currentTracerIndex NOTIFY currentTracerIndexChanged)
public:
    explicit MyPlot(const QString &name, QWidget *parent = nullptr);
    ~MyPlot() override;

    QString name() const;

    // Seconds added to keys shown as date-times.
    void setTimeOffset(int seconds);
    int timeOffset() const;
    // xAxis gets a MyQCPAxisTickerDateTime with the current offset and 10 ticks.
    void setDateTimeTicker(const QString &format);

    void createMarkerLine(const QColor &color);
    void createMarkerLabel(const QColor &textColor, const QColor &brushColor, const QString &keyTimeFormat,
                           int precision);
    QCPItemStraightLine *markerLine() const;
    QCPItemText *markerLabel() const;

    // A new graph on two axes of this plot; null without axes.
    MyGraph *addGraph(QCPAxis *keyAxis, QCPAxis *valueAxis, const QVariant &userData = QVariant());
    // Null outside the list.
    MyGraph *graph(int index) const;
    int graphCount() const;
    QList<MyGraph *> graphs() const;

    // The ranges a double click restores become the current ones.
    void saveHomeRanges();
    QCPRange homeXRange() const;
    QCPRange homeYRange() const;

    void setForwardEvents(bool forward);
    bool forwardEvents() const;

    // The graph whose point under the marker is the current tracer index;
    // resets the index to -1 without a signal.
    void setTracerGraph(MyGraph *graph);
    MyGraph *tracerGraph() const;
    int currentTracerIndex() const;

    // A horizontal line at value across the chart, with the text on a label
    // 3 pixels from the left edge: above the line for a negative offset,
    // below it otherwise. No replot by itself.
    void addValueMarker(double value, const QString &text, const QPen &pen, int offset);
    int valueMarkerCount() const;
    QCPItemStraightLine *valueMarkerLine(int index) const;
    QCPItemText *valueMarkerLabel(int index) const;

    bool isClosing() const;

public slots:
    // The plot is about to be taken down: resizes are ignored from now on.
    void aboutClose();
    void onMouseDoubleClickEvent(QMouseEvent *event);
    void onMousePressEvent(QMouseEvent *event);
    void onMouseReleaseEvent(QMouseEvent *event);
    void onMouseMoveEvent(QMouseEvent *event);
    void onMoveEvent(QPoint pos);
    void onWheelEvent(QWheelEvent *event);
    // The markers to the pointer position in the plot's pixels; (0, 0) hides them.
    void updateMarkerPostion(QPoint mousePos);
    // Re-places the graphs' index labels and the value marker labels.
    void refresh();

signals:
    void currentTracerIndexChanged(int index);
    void visibilityChanged(bool visible);
    void graphVisibilityChanged(int index, bool visible);
    void markerKeyChanged(double key);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The distance to the point nearest in key, or -1; index gets the point.
    double keyHitTest(const MyGraph *graph, const QPointF &pos, int *index) const;
    void forwardToParent(QEvent *event);

    MyPlotPrivate *d;
};
