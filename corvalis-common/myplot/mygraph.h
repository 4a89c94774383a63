#pragma once

#include <qcustomplot.h>

#include <QMap>
#include <QSharedPointer>
#include <QVariant>

class MyGraphPrivate;
class MyPlot;

// A stretch of data indexes, begin included and end excluded, drawn with its
// own pen and brush; a null pen or brush falls back to the graph's own.
struct StyledRange
{
    int begin = 0;
    int end = 0;
    QSharedPointer<QPen> pen;
    QSharedPointer<QBrush> brush;
};

// One stretch the styled drawing draws, with the pen and brush it chose
// (null: the graph's own).
struct StyledSegment
{
    QCPDataRange range;
    QSharedPointer<QPen> pen;
    QSharedPointer<QBrush> brush;
};

// The graph of the event charts: a QCPGraph with user data, a tracer label
// that the plot's marker moves to the point under it, labels pinned to data
// indexes (with an optional marker shape on the point), stretches drawn with
// their own pen and brush, and impulses drawn without antialiasing. Every
// label text comes from one template where "@x" is the key and "@y" the value.
//
// Created by MyPlot::addGraph and owned by that plot.
class MyGraph : public QCPGraph
{
    Q_OBJECT
public:
    // A text item of the plot with this property set to true (a chart's
    // title) is kept clear of the index labels.
    static constexpr const char *KeepClearProperty = "keepClearOfLabels";

    MyGraph(MyPlot *plot, QCPAxis *keyAxis, QCPAxis *valueAxis, const QVariant &userData = QVariant());
    ~MyGraph() override;

    void setUserData(const QVariant &data);
    QVariant userData() const;

    // Texts: format with "@x" and "@y"; an empty keyTimeFormat shows the key
    // as a number, otherwise as the local date-time of key + the plot's offset.
    void setLabelFormat(const QString &format, const QString &keyTimeFormat = QString());
    QString labelFormat() const;
    QString keyTimeFormat() const;
    void setPrecision(int keyPrecision, int valuePrecision);
    // Fixed texts for single values, e.g. {0: "выкл", 1: "вкл"}.
    void setValueTexts(const QMap<double, QString> &texts);
    QMap<double, QString> valueTexts() const;
    // The text of the point (key, value) by the template above.
    QString labelText(double key, double value) const;

    // A graph drawn in steps shows, at any key, the value of its last point at
    // or before that key: its index (0 before the first point, -1 without data).
    int stepIndexAt(double key) const;
    // The key where the value of point index began: the first of the points
    // before it that all hold its value.
    double stepStartKey(int index) const;

    // The tracer label is placed at this value instead of the point's own.
    void setFixedTracerValue(bool enabled, double value);
    bool fixedTracerValueEnabled() const;
    double fixedTracerValue() const;

    // Ranges in ascending order of begin, not overlapping; no redraw by itself.
    void setStyledRanges(const QList<StyledRange> &ranges);
    QList<StyledRange> styledRanges() const;
    // How the unselected segments are cut by the styled ranges: the empty
    // range [0, 0) first, then the stretches in data order.
    static QList<StyledSegment> splitByStyledRanges(const QList<QCPDataRange> &unselected,
                                                    const QList<StyledRange> &ranges);

    // Created once; later calls change nothing.
    void createTracerLabel(const QColor &textColor, const QColor &brushColor, bool traceByKey);
    QCPItemText *tracerLabel() const;
    bool traceByKey() const;

    // A new marker shape owned by the graph, for addIndexLabel.
    QCPScatterStyle *createLabelStyle();
    // Pins a label to a data index; ignored outside the data or when the
    // index has a label already. A Qt::NoBrush label is hidden but its
    // marker is still drawn. shortText stands for text while the labels do
    // not all fit in full; where not all fit even so, the labels of each
    // kind (say fills and drains) take their places in turn, the heaviest
    // of each kind first, so that no kind with a label that can be placed
    // goes without one.
    void addIndexLabel(int index, const QBrush &brush, QCPScatterStyle *style, const QString &text,
                       bool update, const QString &shortText = QString(), double weight = 0, int kind = 0);
    QCPItemText *indexLabel(int index) const;
    QList<int> indexLabelIndexes() const;
    // The full texts of the labels whose points lie within the plot's
    // selection tolerance of key, in index order: what the tracer adds to
    // its text there, as labels that found no room are not shown.
    QStringList indexLabelTextsNear(double key) const;

    // Gives the label its text and puts it beside the point; nothing for a
    // null or hidden label.
    void placeTracerLabel(QCPItemText *label, double key, double value, bool keepText, bool useFixedValue);

    // Shows or hides the graph with all its labels (hides QCPLayerable::setVisible).
    void setVisible(bool visible);

public slots:
    // Re-places every index label at its point and redraws the labels.
    void updateLabels();

signals:
    void visibilityChanged(bool visible);

protected:
    void draw(QCPPainter *painter) override;
    void drawImpulsePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override;
    void drawFill(QCPPainter *painter, QVector<QPointF> *lines) const override;

private:
    friend class MyGraphPrivate;
    struct IndexLabel;
    struct LineColumns;
    void placeIndexLabel(IndexLabel *label, double key, double value, bool keepText, bool useFixedValue);
    // Moves a placed label off the boxes of the labels placed before it
    // (taken) and off the line, inside the widget and the
    // chart's sides and near its point, then adds its box to taken. False,
    // with the label hidden, when it finds no free place.
    bool separateLabel(IndexLabel *label, QList<QRect> &taken, const LineColumns &line) const;
    // Where the line runs in the key range shown, column by column.
    LineColumns lineColumns() const;
    // Places the index labels in the order given clear of taken and of
    // each other, in full or, where that finds no free place, in its short
    // text; false at the first label that finds no free place either way.
    // Crowded: every label in its short text and smaller, those that find
    // no free place hidden.
    bool placeLabels(QList<QRect> taken, const LineColumns &line, bool crowded, const QList<int> &order);
    // The order a crowded chart places its labels in: by rank within their
    // kind, the heavier first at each rank; the heaviest of the kinds in
    // first lead.
    QList<int> crowdedOrder(const QList<int> &first = {}) const;
    // The kinds with a label to show of which none is shown.
    QList<int> kindsUnshown() const;
    QSize labelBoxSize(const QCPItemText *item) const;
    QPointF labelPoint(double key, double value, bool useFixedValue) const;
    void drawStyled(QCPPainter *painter);

    MyGraphPrivate *d;
};
