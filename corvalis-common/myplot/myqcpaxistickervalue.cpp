#include "myplot/myqcpaxistickervalue.h"

#include <QFontMetrics>

#include <cmath>

MyQCPAxisTickerValue::MyQCPAxisTickerValue(QCPAxis *axis)
    : m_axis(axis)
{
}

MyQCPAxisTickerValue::~MyQCPAxisTickerValue() = default;

double MyQCPAxisTickerValue::readableStepAtLeast(double least)
{
    if (!(least > 0) || !std::isfinite(least))
        return 0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(least)));
    for (const double mantissa : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        // A hair of tolerance: 0.3 / 0.1 is a little above 3.
        if (mantissa * magnitude >= least * (1 - 1e-9))
            return mantissa * magnitude;
    }
    return 10 * magnitude;
}

double MyQCPAxisTickerValue::getTickStep(const QCPRange &range)
{
    const double step = QCPAxisTicker::getTickStep(range);
    QCPAxisRect *rect = m_axis ? m_axis->axisRect() : nullptr;
    if (!rect || m_axis->orientation() != Qt::Vertical || range.size() <= 0)
        return step;
    const int pixels = rect->height();
    if (pixels <= 0)
        return step;
    const double labelPixels = QFontMetrics(m_axis->tickLabelFont()).height() + LabelGap;
    const double least = range.size() * labelPixels / pixels;
    return step >= least ? step : readableStepAtLeast(least);
}
