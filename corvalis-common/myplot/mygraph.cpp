#include "myplot/mygraph.h"

#include "myplot/myplot.h"

#include <QDateTime>
#include <QDebug>
#include <QtMath>
#include <QLocale>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

#include "general/displayformat.h"

namespace {

const char LabelsLayer[] = "labels";
const char OverlayLayer[] = "overlay";
const QMargins LabelMargins(5, 2, 5, 2);
// The raster engine fills a polygon in time that grows with the square of
// its corners; a fill of a long series goes in pieces of this many points.
const int FillPiece = 64;

// Labels sit 3 pixels above their point, or 21 below it when that would
// put them above the top edge of the widget.
int labelOffset(double y)
{
    return y - 3 - 18 >= 0 ? -3 : 21;
}

QFont labelFont(const QWidget *plot)
{
    return QFont(plot->font().family(), -1, QFont::Bold, false);
}

// The rows a label may move to, the nearest first.
const int MaxRows = 16;
// A label stays this many label heights at most from its point, so that it
// is read as that point's.
const int MaxRowsAway = 2;

// A crowded chart's labels: three points smaller, with half the margins.
const QMargins CompactMargins(3, 1, 3, 1);
QFont compactLabelFont(const QWidget *plot)
{
    QFont font = labelFont(plot);
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 3));
    return font;
}

} // namespace

// The heights the line takes in each pixel column of the widget, so that a
// box is checked against the line in its width whatever the number of points.
struct MyGraph::LineColumns
{
    QVector<float> low;
    QVector<float> high;

    void add(QPointF a, QPointF b)
    {
        if (a.x() > b.x())
            std::swap(a, b);
        const double width = low.size();
        if (!(b.x() >= 0 && a.x() < width))
            return;
        const int first = int(std::max(0.0, std::floor(a.x())));
        const int last = int(std::min(width - 1, std::floor(b.x())));
        for (int column = first; column <= last; ++column) {
            double y1 = a.y();
            double y2 = b.y();
            if (b.x() > a.x()) {
                const double slope = (b.y() - a.y()) / (b.x() - a.x());
                y1 = a.y() + (std::max(a.x(), double(column)) - a.x()) * slope;
                y2 = a.y() + (std::min(b.x(), double(column + 1)) - a.x()) * slope;
            }
            low[column] = std::min(low.at(column), float(std::min(y1, y2)));
            high[column] = std::max(high.at(column), float(std::max(y1, y2)));
        }
    }
    // The line counts a pixel either side, as drawn with its pen.
    bool crosses(const QRect &box) const
    {
        const int first = std::max(0, box.left());
        const int last = std::min(int(low.size()) - 1, box.right());
        for (int column = first; column <= last; ++column) {
            if (low.at(column) - 1 < box.bottom() + 1 && high.at(column) + 1 > box.top())
                return true;
        }
        return false;
    }
};

struct MyGraph::IndexLabel
{
    QPointer<QCPItemText> item;
    int offset = 0;
    // Pixels the box was moved left of its point to stay inside the chart.
    int shift = 0;
    // A crowded chart places the labels of each kind in turn, those of
    // greater weight first.
    double weight = 0;
    int kind = 0;
    QCPScatterStyle *style = nullptr;
    bool fixedText = false;
    // The fixed text in full, and the one shown when the chart is crowded
    // (empty: the full one).
    QString text;
    QString shortText;
};

class MyGraphPrivate
{
public:
    MyPlot *plot = nullptr;
    QVariant userData;
    QPointer<QCPItemText> tracerLabel;
    QMap<int, MyGraph::IndexLabel *> labels;
    QList<QCPScatterStyle *> labelStyles;
    QString labelFormat = QStringLiteral("x: @x, y: @y");
    QString keyTimeFormat;
    QMap<double, QString> valueTexts;
    int keyPrecision = 1;
    int valuePrecision = 1;
    QList<StyledRange> styledRanges;
    bool traceByKey = false;
    bool fixedTracerValueEnabled = false;
    double fixedTracerValue = 0.0;
};

MyGraph::MyGraph(MyPlot *plot, QCPAxis *keyAxis, QCPAxis *valueAxis, const QVariant &userData)
    : QCPGraph(keyAxis, valueAxis)
    , d(new MyGraphPrivate)
{
    d->plot = plot;
    d->userData = userData;
    const auto rangeChanged = qOverload<const QCPRange &>(&QCPAxis::rangeChanged);
    if (keyAxis)
        connect(keyAxis, rangeChanged, this, &MyGraph::updateLabels);
    if (valueAxis)
        connect(valueAxis, rangeChanged, this, &MyGraph::updateLabels);
}

MyGraph::~MyGraph()
{
    QCustomPlot *owner = parentPlot();
    if (d->tracerLabel && owner)
        owner->removeItem(d->tracerLabel);
    for (IndexLabel *label : qAsConst(d->labels)) {
        if (label->item && owner)
            owner->removeItem(label->item);
        delete label;
    }
    qDeleteAll(d->labelStyles);
    data()->clear();
    delete d;
}

void MyGraph::setUserData(const QVariant &data)
{
    d->userData = data;
}

QVariant MyGraph::userData() const
{
    return d->userData;
}

void MyGraph::setLabelFormat(const QString &format, const QString &keyTimeFormat)
{
    d->labelFormat = format;
    d->keyTimeFormat = keyTimeFormat;
}

QString MyGraph::labelFormat() const
{
    return d->labelFormat;
}

QString MyGraph::keyTimeFormat() const
{
    return d->keyTimeFormat;
}

void MyGraph::setPrecision(int keyPrecision, int valuePrecision)
{
    d->keyPrecision = keyPrecision;
    d->valuePrecision = valuePrecision;
}

void MyGraph::setValueTexts(const QMap<double, QString> &texts)
{
    d->valueTexts = texts;
}

QMap<double, QString> MyGraph::valueTexts() const
{
    return d->valueTexts;
}

QString MyGraph::labelText(double key, double value) const
{
    QString keyText;
    if (d->keyTimeFormat.isEmpty()) {
        keyText = DisplayFormat::number(key, d->keyPrecision);
    } else {
        const double shifted = key + (d->plot ? d->plot->timeOffset() : 0);
        keyText = DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(qint64(shifted)), d->keyTimeFormat);
    }
    QString valueText = d->valueTexts.value(value);
    if (valueText.isEmpty())
        valueText = DisplayFormat::number(value, d->valuePrecision);
    QString text = d->labelFormat;
    text.replace(QLatin1String("@x"), keyText);
    text.replace(QLatin1String("@y"), valueText);
    return text;
}

int MyGraph::stepIndexAt(double key) const
{
    const QSharedPointer<QCPGraphDataContainer> points = data();
    if (points->isEmpty())
        return -1;
    // The first point after key, then back one: the step that covers key.
    const auto after = std::upper_bound(points->constBegin(), points->constEnd(), key,
                                        [](double k, const QCPGraphData &point) { return k < point.key; });
    return after == points->constBegin() ? 0 : int(after - points->constBegin()) - 1;
}

double MyGraph::stepStartKey(int index) const
{
    const QSharedPointer<QCPGraphDataContainer> points = data();
    if (index < 0 || index >= points->size())
        return 0;
    const double value = points->at(index)->value;
    while (index > 0 && points->at(index - 1)->value == value)
        --index;
    return points->at(index)->key;
}

void MyGraph::setFixedTracerValue(bool enabled, double value)
{
    d->fixedTracerValueEnabled = enabled;
    d->fixedTracerValue = value;
}

bool MyGraph::fixedTracerValueEnabled() const
{
    return d->fixedTracerValueEnabled;
}

double MyGraph::fixedTracerValue() const
{
    return d->fixedTracerValue;
}

void MyGraph::setStyledRanges(const QList<StyledRange> &ranges)
{
    d->styledRanges = ranges;
}

QList<StyledRange> MyGraph::styledRanges() const
{
    return d->styledRanges;
}

void MyGraph::createTracerLabel(const QColor &textColor, const QColor &brushColor, bool traceByKey)
{
    if (d->tracerLabel)
        return;
    QCustomPlot *owner = parentPlot();
    if (!owner)
        return;
    auto *label = new QCPItemText(owner);
    label->setAntialiased(false);
    label->setLayer(QLatin1String(OverlayLayer));
    label->setClipToAxisRect(false);
    label->setTextAlignment(Qt::AlignCenter);
    label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setPadding(LabelMargins);
    label->position->setType(QCPItemPosition::ptAbsolute);
    label->setVisible(false);
    label->setSelectable(false);
    label->setColor(textColor);
    label->setBrush(QBrush(brushColor));
    label->setFont(labelFont(owner));
    d->tracerLabel = label;
    d->traceByKey = traceByKey;
}

QCPItemText *MyGraph::tracerLabel() const
{
    return d->tracerLabel.data();
}

bool MyGraph::traceByKey() const
{
    return d->traceByKey;
}

QCPScatterStyle *MyGraph::createLabelStyle()
{
    auto *style = new QCPScatterStyle(QCPScatterStyle::ssSquare, QColor("black"), QColor("white"), 5);
    d->labelStyles.append(style);
    return style;
}

void MyGraph::addIndexLabel(int index, const QBrush &brush, QCPScatterStyle *style, const QString &text,
                            bool update, const QString &shortText, double weight, int kind)
{
    if (index < 0 || index >= dataCount() || d->labels.contains(index))
        return;
    QCustomPlot *owner = parentPlot();
    if (!owner)
        return;
    auto *label = new IndexLabel;
    auto *item = new QCPItemText(owner);
    item->setClipToAxisRect(false);
    item->setTextAlignment(Qt::AlignCenter);
    item->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    item->setPadding(LabelMargins);
    item->position->setType(QCPItemPosition::ptAbsolute);
    item->setSelectable(false);
    item->setColor(QColor("white"));
    item->setFont(labelFont(owner));
    item->setLayer(QLatin1String(LabelsLayer));
    item->setBrush(brush);
    item->setVisible(brush.style() != Qt::NoBrush);
    label->item = item;
    if (!text.isEmpty()) {
        item->setText(text);
        label->fixedText = true;
        label->text = text;
        label->shortText = shortText;
    }
    if (d->labelStyles.contains(style))
        label->style = style;
    label->weight = weight;
    label->kind = kind;
    d->labels.insert(index, label);
    if (update) {
        updateLabels();
        owner->replot();
    }
}

QCPItemText *MyGraph::indexLabel(int index) const
{
    IndexLabel *label = d->labels.value(index);
    return label ? label->item.data() : nullptr;
}

QList<int> MyGraph::indexLabelIndexes() const
{
    return d->labels.keys();
}

QStringList MyGraph::indexLabelTextsNear(double key) const
{
    QStringList texts;
    const QCustomPlot *owner = parentPlot();
    if (!owner || !mKeyAxis)
        return texts;
    const double x = mKeyAxis->coordToPixel(key);
    const double tolerance = owner->selectionTolerance();
    const int count = dataCount();
    for (auto it = d->labels.constBegin(); it != d->labels.constEnd(); ++it) {
        const IndexLabel *label = it.value();
        if (!label->fixedText || label->text.isEmpty() || it.key() >= count)
            continue;
        if (std::abs(mKeyAxis->coordToPixel(data()->at(it.key())->key) - x) <= tolerance)
            texts.append(label->text);
    }
    return texts;
}

QPointF MyGraph::labelPoint(double key, double value, bool useFixedValue) const
{
    const double height = useFixedValue && d->fixedTracerValueEnabled ? d->fixedTracerValue : value;
    QPointF p = coordsToPixels(key, height);
    p.rx() += 3;
    return p;
}

void MyGraph::placeIndexLabel(IndexLabel *label, double key, double value, bool keepText, bool useFixedValue)
{
    if (!keepText)
        label->item->setText(labelText(key, value));
    QPointF p = labelPoint(key, value, useFixedValue);
    label->offset = labelOffset(p.y());
    label->shift = 0;
    p.ry() += label->offset;
    label->item->position->setCoords(p);
}

QSize MyGraph::labelBoxSize(const QCPItemText *item) const
{
    // The box as the item draws it (its anchors), not as a font metric guesses it.
    const QPointF size = item->bottomRight->pixelPosition() - item->topLeft->pixelPosition();
    return QSize(qCeil(size.x()), qCeil(size.y()));
}

bool MyGraph::separateLabel(IndexLabel *label, QList<QRect> &taken, const LineColumns &line) const
{
    QCustomPlot *owner = parentPlot();
    if (!owner || label->item->text().isEmpty() || label->item->brush().style() == Qt::NoBrush || !visible())
        return true;
    const QSize size = labelBoxSize(label->item);
    const QPointF point = label->item->position->pixelPosition() - QPointF(0, label->offset);
    const QRect area = owner->axisRect() ? owner->axisRect()->rect() : owner->rect();
    // A point scrolled out of the chart takes its label along, and leaves
    // the room to the others.
    if (point.x() - 3 < area.left() - 0.5 || point.x() - 3 > area.right() + 1.5) {
        label->item->setVisible(false);
        return true;
    }
    // Whole pixels, so that the boxes kept apart here are the boxes drawn.
    const QPoint at = point.toPoint();
    const int gap = 2;
    const int flipped = size.width() + 6;
    const auto boxAt = [&](int top, int shift) { return QRect(QPoint(at.x() - shift, top), size); };
    // Every place touches its point's column, so only the labels within a
    // label's width either side can be in the way.
    QList<QRect> near;
    const QRect reach(at.x() - flipped, 0, flipped + size.width(), owner->height());
    for (const QRect &other : qAsConst(taken)) {
        if (other.intersects(reach))
            near.append(other);
    }
    // Every place lies inside the widget, does not leave the chart sideways
    // and stays near its point.
    const int reachY = MaxRowsAway * (size.height() + gap);
    const auto inside = [&](const QRect &box) {
        return box.top() >= 0 && box.bottom() < owner->height() && box.left() >= area.left()
            && box.right() <= area.right() + 1 && box.top() - at.y() <= reachY && at.y() - box.bottom() <= reachY;
    };
    // A free place covers no other label and no stretch of the line.
    const auto covers = [&near, &line](const QRect &box) {
        return std::any_of(near.cbegin(), near.cend(), [&box](const QRect &other) { return other.intersects(box); })
            || line.crosses(box);
    };

    // Its own row first (above its point, or below it near the top), then
    // the rows of the chart laid from its top and from its bottom edge, and
    // the rows right above and below the labels in the way, the nearest
    // first. In each row: right of
    // the point, left of it (as the tracer's box near the edge), then right
    // beside a label in the way, still over the point's column. A label
    // with no free place is not shown: it never covers another, the title
    // or the line.
    const int ownTop = at.y() + label->offset - size.height();
    QVector<int> tops;
    for (int top = 0; top + size.height() <= owner->height(); top += size.height() + gap)
        tops.append(top);
    // And the row on the chart's bottom edge, which those rows may miss: on
    // a low chart whose line runs along its top (a full tank), a fill's
    // point lies on the line's highest stretch and only that row is clear
    // of it.
    if (owner->height() >= size.height())
        tops.append(owner->height() - size.height());
    for (const QRect &other : qAsConst(near))
        tops << other.bottom() + 1 + gap << other.top() - gap - size.height();
    std::sort(tops.begin(), tops.end(), [ownTop](int a, int b) {
        return std::abs(a - ownTop) != std::abs(b - ownTop) ? std::abs(a - ownTop) < std::abs(b - ownTop) : a < b;
    });
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    // On a crowded chart the far rows would only lengthen the search.
    if (tops.size() > MaxRows)
        tops.resize(MaxRows);
    tops.prepend(ownTop);
    bool found = false;
    QRect chosen;
    for (int row = 0; row < tops.size() && !found; ++row) {
        const int top = tops.at(row);
        QVector<int> beside;
        for (const QRect &other : qAsConst(near)) {
            if (other.bottom() < top || other.top() > top + size.height() - 1)
                continue;
            for (const int left : {other.right() + 1 + gap, other.left() - gap - size.width()}) {
                if (at.x() - left > 0 && at.x() - left < flipped)
                    beside.append(at.x() - left);
            }
        }
        std::sort(beside.begin(), beside.end());
        for (const int shift : QVector<int>{0, flipped} + beside) {
            const QRect box = boxAt(top, shift);
            if (inside(box) && !covers(box)) {
                found = true;
                chosen = box;
                break;
            }
        }
    }
    label->item->setVisible(found);
    if (!found)
        return false;
    label->offset = chosen.bottom() + 1 - at.y();
    label->shift = at.x() - chosen.left();
    label->item->position->setCoords(chosen.left(), chosen.bottom() + 1);
    taken.append(chosen);
    return true;
}

MyGraph::LineColumns MyGraph::lineColumns() const
{
    LineColumns columns;
    const QCustomPlot *owner = parentPlot();
    if (!owner || !mKeyAxis || !mValueAxis || mLineStyle == lsNone || mDataContainer->isEmpty())
        return columns;
    columns.low.fill(std::numeric_limits<float>::max(), owner->width());
    columns.high.fill(std::numeric_limits<float>::lowest(), owner->width());
    // The points drawn, one more on each side for the stretches that leave the chart.
    const QCPGraphDataContainer::const_iterator begin = mDataContainer->findBegin(mKeyAxis->range().lower);
    const QCPGraphDataContainer::const_iterator end = mDataContainer->findEnd(mKeyAxis->range().upper);
    bool started = false;
    QPointF previous;
    for (auto it = begin; it != end; ++it) {
        if (std::isnan(it->value)) {
            started = false;
            continue;
        }
        const QPointF point = coordsToPixels(it->key, it->value);
        columns.add(started ? previous : point, point);
        previous = point;
        started = true;
    }
    return columns;
}

QList<int> MyGraph::crowdedOrder(const QList<int> &first) const
{
    QList<int> order = d->labels.keys();
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return d->labels.value(a)->weight > d->labels.value(b)->weight; });
    // Ranks within each kind: the greatest fill and the greatest drain
    // come before the second of either.
    QHash<int, int> rank;
    QHash<int, int> counts;
    for (const int index : qAsConst(order))
        rank.insert(index, counts[d->labels.value(index)->kind]++);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool aFirst = rank.value(a) == 0 && first.contains(d->labels.value(a)->kind);
        const bool bFirst = rank.value(b) == 0 && first.contains(d->labels.value(b)->kind);
        if (aFirst != bFirst)
            return aFirst;
        return rank.value(a) < rank.value(b);
    });
    return order;
}

QList<int> MyGraph::kindsUnshown() const
{
    QSet<int> toShow;
    QSet<int> shown;
    const int count = dataCount();
    for (auto it = d->labels.constBegin(); it != d->labels.constEnd(); ++it) {
        const IndexLabel *label = it.value();
        if (!label->item || it.key() >= count || label->item->text().isEmpty()
            || label->item->brush().style() == Qt::NoBrush)
            continue;
        toShow.insert(label->kind);
        if (label->item->visible())
            shown.insert(label->kind);
    }
    QList<int> unshown = (toShow - shown).values();
    std::sort(unshown.begin(), unshown.end());
    return unshown;
}

bool MyGraph::placeLabels(QList<QRect> taken, const LineColumns &line, bool crowded, const QList<int> &order)
{
    const int count = dataCount();
    for (const int index : qAsConst(order)) {
        IndexLabel *label = d->labels.value(index);
        if (!label->item || index >= count)
            continue;
        const QCPGraphData point = *data()->at(index);
        const bool shortens = label->fixedText && !label->shortText.isEmpty();
        const auto place = [&](bool brief) {
            if (label->fixedText)
                label->item->setText(brief && shortens ? label->shortText : label->text);
            label->item->setFont(crowded ? compactLabelFont(parentPlot()) : labelFont(parentPlot()));
            label->item->setPadding(crowded ? CompactMargins : LabelMargins);
            placeIndexLabel(label, point.key, point.value, label->fixedText, false);
        };
        place(crowded);
        // On a crowded chart a label without a free place stays hidden; its
        // point keeps its mark and the tracer names it (indexLabelTextsNear).
        if (separateLabel(label, taken, line) || crowded)
            continue;
        // No free place in full: the short text, where it finds one.
        if (!shortens)
            return false;
        place(true);
        if (!separateLabel(label, taken, line))
            return false;
    }
    return true;
}

void MyGraph::updateLabels()
{
    QList<QRect> clear;
    if (QCustomPlot *owner = parentPlot()) {
        for (int i = 0; i < owner->itemCount(); ++i) {
            const auto *text = qobject_cast<QCPItemText *>(owner->item(i));
            if (text && text->visible() && text->property(KeepClearProperty).toBool())
                clear.append(QRect(text->topLeft->pixelPosition().toPoint(), labelBoxSize(text)));
        }
    }
    // Each label in full where it finds a free place, else in its short
    // text; when one finds none even so, every label in its short text
    // and smaller, those without a free place left out.
    // The line is measured once for both rounds, and only for labels.
    const LineColumns line = d->labels.isEmpty() ? LineColumns() : lineColumns();
    if (!placeLabels(clear, line, false, d->labels.keys())) {
        placeLabels(clear, line, true, crowdedOrder());
        // A kind the others left no room: its heaviest goes first, so that
        // the chart never names drains alone, or fills alone.
        const QList<int> unshown = visible() ? kindsUnshown() : QList<int>();
        if (!unshown.isEmpty())
            placeLabels(clear, line, true, crowdedOrder(unshown));
    }
    QCustomPlot *owner = parentPlot();
    if (!owner)
        return;
    if (QCPLayer *layer = owner->layer(QLatin1String(LabelsLayer))) {
        // A logical layer redraws the whole chart; every range change of
        // every graph lands here, so those redraws are queued into one. A
        // chart off screen is drawn when it is shown (MyPlot::showEvent).
        if (layer->mode() == QCPLayer::lmBuffered)
            layer->replot();
        else if (owner->isVisible())
            owner->replot(QCustomPlot::rpQueuedReplot);
    }
}

void MyGraph::placeTracerLabel(QCPItemText *label, double key, double value, bool keepText, bool useFixedValue)
{
    if (!label || !label->visible())
        return;
    QCustomPlot *owner = parentPlot();
    if (!owner)
        return;
    if (!keepText) {
        // A fill or drain under the marker is named whether its own label
        // found room on the chart or not.
        const QStringList marks = indexLabelTextsNear(key);
        label->setText(marks.isEmpty() ? labelText(key, value)
                                       : labelText(key, value) + QStringLiteral(", ") + marks.join(QStringLiteral(", ")));
    }

    QCPPaintBufferPixmap buffer(QSize(1, 1), owner->bufferDevicePixelRatio());
    QCPPainter *painter = buffer.startPainting();
    painter->setFont(label->font());
    QRect box = painter->fontMetrics().boundingRect(0, 0, 0, 0, Qt::TextDontClip | label->textAlignment(),
                                                    label->text());
    delete painter;
    buffer.donePainting();
    const QMargins margins = label->padding();
    box.adjust(-margins.left(), -margins.top(), margins.right(), margins.bottom());
    const int width = box.right() - box.left() + 1;

    QPointF p = labelPoint(key, value, useFixedValue);
    if (QCPAxisRect *rect = owner->axisRect()) {
        if (p.x() + width > rect->rect().right())
            p.rx() = p.x() - 6 - width;
    }
    p.ry() += labelOffset(p.y());
    label->position->setCoords(p);
}

void MyGraph::setVisible(bool visible)
{
    for (IndexLabel *label : qAsConst(d->labels)) {
        if (label->item)
            label->item->setVisible(visible);
    }
    if (d->tracerLabel)
        d->tracerLabel->setVisible(visible);
    QCPLayerable::setVisible(visible);
    updateLabels();
    emit visibilityChanged(visible);
}

QList<StyledSegment> MyGraph::splitByStyledRanges(const QList<QCPDataRange> &unselected,
                                                  const QList<StyledRange> &ranges)
{
    QList<StyledSegment> segments;
    segments.append(StyledSegment{QCPDataRange(0, 0), {}, {}});
    const auto appendGap = [&segments](int end) {
        const int lastEnd = segments.last().range.end();
        if (lastEnd < end)
            segments.append(StyledSegment{QCPDataRange(lastEnd, end), {}, {}});
    };
    for (const QCPDataRange &u : unselected) {
        for (const StyledRange &range : ranges) {
            if (u.end() < range.begin)
                break;
            if (u.begin() > range.end)
                continue;
            const QCPDataRange part = u.intersection(QCPDataRange(range.begin, range.end));
            if (part.isEmpty())
                continue;
            appendGap(part.begin());
            segments.append(StyledSegment{part, range.pen, range.brush});
        }
        appendGap(u.end());
    }
    return segments;
}

void MyGraph::draw(QCPPainter *painter)
{
    if (!mKeyAxis || !mValueAxis) {
        qDebug() << Q_FUNC_INFO << "Invalid key or value axis";
        return;
    }
    if (mKeyAxis->range().size() <= 0 || mDataContainer->isEmpty())
        return;
    if (mLineStyle == lsNone && mScatterStyle.isNone())
        return;

    painter->setRenderHint(QPainter::Antialiasing, false);

    if (d->styledRanges.isEmpty())
        QCPGraph::draw(painter);
    else
        drawStyled(painter);

    const int count = dataCount();
    for (auto it = d->labels.constBegin(); it != d->labels.constEnd(); ++it) {
        const IndexLabel *label = it.value();
        if (!label->style || !label->item || it.key() >= count)
            continue;
        label->style->applyTo(painter, painter->pen());
        const QPointF at = label->item->position->pixelPosition();
        label->style->drawShape(painter, at.x() + label->shift - 3, at.y() - label->offset);
    }
}

void MyGraph::drawStyled(QCPPainter *painter)
{
    QList<QCPDataRange> selectedSegments;
    QList<QCPDataRange> unselectedSegments;
    getDataSegments(selectedSegments, unselectedSegments);

    QList<StyledSegment> all = splitByStyledRanges(unselectedSegments, d->styledRanges);
    const int styledCount = all.size();
    for (const QCPDataRange &range : qAsConst(selectedSegments))
        all.append(StyledSegment{range, {}, {}});

    const bool noSelection = selection().isEmpty();
    QVector<QPointF> lines;
    QVector<QPointF> scatters;
    for (int i = mLineStyle == lsImpulse ? 1 : 0; i < all.size(); ++i) {
        const StyledSegment &segment = all.at(i);
        const bool selected = i >= styledCount;
        const QPen pen = !selected && segment.pen ? *segment.pen : mPen;
        const QBrush brush = !selected && segment.brush ? *segment.brush : mBrush;

        QCPDataRange lineRange = segment.range;
        if (mLineStyle != lsImpulse)
            lineRange = selected ? segment.range.adjusted(-1, 1) : segment.range.adjusted(0, 1);
        getLines(&lines, lineRange);

        if (selected && mSelectionDecorator)
            mSelectionDecorator->applyBrush(painter);
        else
            painter->setBrush(brush);
        if (noSelection) {
            painter->setPen(Qt::NoPen);
            drawFill(painter, &lines);
        }

        if (mLineStyle != lsNone) {
            if (selected && mSelectionDecorator)
                mSelectionDecorator->applyPen(painter);
            else
                painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            if (mLineStyle == lsImpulse)
                drawImpulsePlot(painter, lines);
            else
                drawLinePlot(painter, lines);
        }

        QCPScatterStyle scatterStyle = mScatterStyle;
        if (selected && mSelectionDecorator)
            scatterStyle = mSelectionDecorator->getFinalScatterStyle(mScatterStyle);
        if (!scatterStyle.isNone()) {
            getScatters(&scatters, segment.range);
            drawScatterPlot(painter, scatters, scatterStyle);
        }
    }
    if (mSelectionDecorator)
        mSelectionDecorator->drawDecoration(painter, selection());
}

void MyGraph::drawImpulsePlot(QCPPainter *painter, const QVector<QPointF> &lines) const
{
    if (painter->pen().style() == Qt::NoPen || painter->pen().color().alpha() == 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QPen oldPen = painter->pen();
    QPen flat = oldPen;
    flat.setCapStyle(Qt::FlatCap);
    painter->setPen(flat);
    painter->drawLines(lines);
    painter->setPen(oldPen);
}

void MyGraph::drawFill(QCPPainter *painter, QVector<QPointF> *lines) const
{
    if (painter->brush().style() == Qt::NoBrush || painter->brush().color().alpha() == 0)
        return;
    applyFillAntialiasingHint(painter);
    if (mChannelFillGraph || mLineStyle == lsImpulse || painter->antialiasing()) {
        QCPGraph::drawFill(painter, lines);
        return;
    }
    // Pieces share their end points; aliased fills of neighbouring pieces
    // neither overlap nor leave a gap, so the result is the one polygon's.
    for (const QCPDataRange &segment : getNonNanSegments(lines, keyAxis()->orientation())) {
        for (int begin = segment.begin(); begin < segment.end() - 1; begin += FillPiece) {
            const int end = std::min(segment.end(), begin + FillPiece + 1);
            painter->drawPolygon(getFillPolygon(lines, QCPDataRange(begin, end)));
        }
    }
}
