#include "spinnerline.h"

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
        const double gradient = alphaDiff / double(threshold + 1);
        result.setAlphaF(qBound(0.0, color.alphaF() - gradient * distance, 1.0));
    }
    return result;
}
