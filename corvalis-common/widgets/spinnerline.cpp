/*
 * Draws the busy ring and works out its fading trail. paintSpinner() sets the bars round the
 * centre and turns each index into a distance behind the bright bar; spinnerLineColor() turns that
 * distance into an opacity, and spinnerTrailThreshold() gives the last distance that still fades.
 * Nothing is kept between calls: the caller moves the ring by advancing counter.
 */
#include "widgets/spinnerline.h"

#include <QPainter>
#include <QtGlobal>
#include <cmath>

int spinnerTrailThreshold(int numberOfLines, double trailFadePercentage)
{
    return int(std::ceil((numberOfLines - 1) * trailFadePercentage / 100.0));
}

QColor spinnerLineColor(int distance, int numberOfLines, double trailFadePercentage,
                        double minimumTrailOpacity, const QColor &color)
{
    QColor result = color;
    if (distance == 0)
        return result;
    const double minAlpha = minimumTrailOpacity / 100.0;
    const int threshold = spinnerTrailThreshold(numberOfLines, trailFadePercentage);
    if (distance > threshold) {
        result.setAlphaF(minAlpha);
    } else {
        const double alphaDiff = color.alphaF() - minAlpha;
        // The extra 1 keeps the last trail bar above the minimum: 12 bars at 70 percent give
        // threshold 8, so from opacity 1.0 to 0.15 distance 8 gets about 0.24 and distance 9 gets
        // 0.15.
        const double gradient = alphaDiff / double(threshold + 1);
        result.setAlphaF(qBound(0.0, color.alphaF() - gradient * distance, 1.0));
    }
    return result;
}

void paintSpinner(QPainter *painter, const QRect &area, const QPoint &centre, const SpinnerLines &lines,
                  int counter)
{
    painter->fillRect(area, Qt::transparent);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    for (int i = 0; i < lines.numberOfLines; ++i) {
        painter->save();
        painter->translate(centre);
        painter->rotate(360.0 * i / lines.numberOfLines);
        painter->translate(lines.innerRadius, 0);
        // Wraps round the ring: with 12 bars and counter 2, bar 11 is 2 - 11 + 12 = 3 behind.
        int distance = counter - i;
        if (distance < 0)
            distance += lines.numberOfLines;
        painter->setBrush(spinnerLineColor(distance, lines.numberOfLines, lines.trailFadePercentage,
                                           lines.minimumTrailOpacity, lines.color));
        painter->drawRoundedRect(QRect(0, -lines.lineWidth / 2, lines.lineLength, lines.lineWidth),
                                 lines.roundness, lines.roundness, Qt::RelativeSize);
        painter->restore();
    }
}
