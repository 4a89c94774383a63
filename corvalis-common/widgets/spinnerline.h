#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

class QPainter;

// The bars of a busy ring, shared by both spinner widgets.
struct SpinnerLines
{
    QColor color = Qt::black;
    double roundness = 100.0;
    double minimumTrailOpacity = 3.141592653589793;
    double trailFadePercentage = 80.0;
    int numberOfLines = 20;
    int lineLength = 10;
    int lineWidth = 2;
    int innerRadius = 10;
};

// Colour of the bar `distance` positions behind the bright bar of a spinner:
// the trail fades over trailFadePercentage of the other bars down to
// minimumTrailOpacity percent.
QColor spinnerLineColor(int distance, int numberOfLines, double trailFadePercentage,
                        double minimumTrailOpacity, const QColor &color);

// Index of the first bar beyond the fading trail.
int spinnerTrailThreshold(int numberOfLines, double trailFadePercentage);

// Clears the painter's device and draws the ring around centre with the bright bar at counter.
void paintSpinner(QPainter *painter, const QRect &area, const QPoint &centre, const SpinnerLines &lines,
                  int counter);
