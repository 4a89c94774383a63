#pragma once

#include <qcustomplot.h>

#include <QFontMetrics>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>

// The tick labels of a QCustomPlot axis as the axis draws them: one
// rectangle per tick of its last layout, from the tick's pixel position, the
// label font's metrics and the label padding, and the texts that overlap.
// For tests linking the charts (QCustomPlot).
namespace AxisLabels {

struct Label
{
    QString text;
    QRect rect;
};

inline QList<Label> labels(const QCPAxis *axis)
{
    QList<Label> result;
    if (!axis || !axis->visible() || !axis->tickLabels() || !axis->axisRect())
        return result;
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> texts = axis->tickVectorLabels();
    const QFontMetrics metrics(axis->tickLabelFont());
    const QRect rect = axis->axisRect()->rect();
    const int gap = axis->tickLabelPadding() + std::max(0, axis->tickLengthOut());
    for (int i = 0; i < ticks.size() && i < texts.size(); ++i) {
        QRect box = metrics.boundingRect(QRect(), Qt::TextDontClip | Qt::AlignCenter, texts.at(i));
        const double at = axis->coordToPixel(ticks.at(i));
        switch (axis->axisType()) {
        case QCPAxis::atLeft:
            box.moveCenter(QPoint(rect.left() - gap - box.width() / 2, qRound(at)));
            break;
        case QCPAxis::atRight:
            box.moveCenter(QPoint(rect.right() + gap + box.width() / 2, qRound(at)));
            break;
        case QCPAxis::atTop:
            box.moveCenter(QPoint(qRound(at), rect.top() - gap - box.height() / 2));
            break;
        case QCPAxis::atBottom:
            box.moveCenter(QPoint(qRound(at), rect.bottom() + gap + box.height() / 2));
            break;
        }
        result.append({texts.at(i), box});
    }
    return result;
}

// "150 over 100" for each pair of labels that overlap; empty when none does.
inline QString overlaps(const QCPAxis *axis)
{
    const QList<Label> all = labels(axis);
    QStringList found;
    for (int i = 0; i < all.size(); ++i) {
        for (int j = i + 1; j < all.size(); ++j) {
            if (all.at(i).rect.intersects(all.at(j).rect))
                found << QStringLiteral("\"%1\" over \"%2\"").arg(all.at(i).text, all.at(j).text);
        }
    }
    return found.join(QStringLiteral(", "));
}

// The texts with their rectangles, for a failure message.
inline QString describe(const QCPAxis *axis)
{
    QStringList parts;
    for (const Label &label : labels(axis)) {
        parts << QStringLiteral("%1 at %2,%3 %4x%5")
                     .arg(label.text)
                     .arg(label.rect.x())
                     .arg(label.rect.y())
                     .arg(label.rect.width())
                     .arg(label.rect.height());
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace AxisLabels
