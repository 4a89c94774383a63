#pragma once

#include <qcustomplot.h>

#include <QPointer>

// The ticker of the charts' value axes: QCustomPlot's numbers, with a step
// never so small that two labels of the axis would stand closer than a
// label's height (and a small gap) on screen. However low a chart is drawn,
// its value labels never overlap; a chart too low for two labels shows one,
// or none. The axis' length is read from its axis rect at each layout, so the
// same ticker follows every resize.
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

protected:
    double getTickStep(const QCPRange &range) override;

private:
    QPointer<QCPAxis> m_axis;
};
