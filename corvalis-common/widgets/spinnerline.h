#pragma once

#include <QColor>

// Colour of the bar `distance` positions behind the bright bar of a spinner:
// the trail fades over trailFadePercentage of the other bars down to
// minimumTrailOpacity percent.
QColor spinnerLineColor(int distance, int numberOfLines, double trailFadePercentage,
                        double minimumTrailOpacity, const QColor &color);

// Index of the first bar beyond the fading trail.
int spinnerTrailThreshold(int numberOfLines, double trailFadePercentage);
