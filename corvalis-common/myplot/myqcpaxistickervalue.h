#pragma once

#include <qcustomplot.h>

#include <QPointer>
#include <QVector>

#include <functional>

// The ticker of the charts' value axes: QCustomPlot's numbers, with a step
// never so small that two labels of the axis would stand closer than a
// label's height (and a small gap) on screen, and only where a label shows
// whole inside its chart: a tick at the chart's very edge would be drawn
// half cut. However low a chart is drawn, its value labels never overlap,
// and a chart with room for one label names a value: where the readable
// step leaves no tick inside, a finer one picks the ticks that fit. The
// axis' length is read from its axis rect at each layout, so the same
// ticker follows every resize.
class MyQCPAxisTickerValue : public QCPAxisTicker
{
public:
    // Pixels kept free between two labels.
    static constexpr int LabelGap = 2;

    // axis: the vertical axis the ticker is set on.
    explicit MyQCPAxisTickerValue(QCPAxis *axis);
    ~MyQCPAxisTickerValue() override;

    // The smallest step of the mantissas 1, 2, 2.5 and 5 (times a power of
    // ten) that is at least least; 0 for a step that is not positive.
    static double readableStepAtLeast(double least);
    // The greatest such step below step; 0 for a step that is not positive.
    static double readableStepBelow(double step);
    // Of the ticks (ascending), those whose labels lie wholly within
    // [top, bottom] pixels, each at least spacing pixels from the one kept
    // before it; pixelOf maps a value to its pixel row.
    static QVector<double> ticksThatFit(const QVector<double> &ticks, const std::function<double(double)> &pixelOf,
                                        double labelHeight, double top, double bottom, double spacing);

protected:
    double getTickStep(const QCPRange &range) override;
    QVector<double> createTickVector(double tickStep, const QCPRange &range) override;

private:
    QPointer<QCPAxis> m_axis;
};
