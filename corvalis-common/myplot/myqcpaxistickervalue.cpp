/*
 * Widens the tick step of a vertical axis until its labels have room, then keeps only the ticks
 * whose labels fit inside the chart, trying finer steps when none does. Both overrides read the
 * axis' pixel size afresh on each call, and leave the work to the base class when the axis is
 * gone, is horizontal or has no height.
 */
#include "myplot/myqcpaxistickervalue.h"

#include <QFontMetrics>

#include <cmath>

namespace {

const double Mantissas[] = {1.0, 2.0, 2.5, 5.0, 10.0};
// A finer step is looked for down to this share of the range.
const double FinestShare = 1.0 / 50;

} // namespace

MyQCPAxisTickerValue::MyQCPAxisTickerValue(QCPAxis *axis)
    : m_axis(axis)
{
}

MyQCPAxisTickerValue::~MyQCPAxisTickerValue() = default;

double MyQCPAxisTickerValue::readableStepAtLeast(double least)
{
    // NaN fails every comparison, so the negated form turns it away along with zero and negatives.
    if (!(least > 0) || !std::isfinite(least))
        return 0;
    // For 0.3 the magnitude is 0.1; 0.1, 0.2 and 0.25 are too small, so 0.5 is returned.
    const double magnitude = std::pow(10.0, std::floor(std::log10(least)));
    for (const double mantissa : Mantissas) {
        // A hair of tolerance: 0.3 / 0.1 is a little above 3.
        if (mantissa * magnitude >= least * (1 - 1e-9))
            return mantissa * magnitude;
    }
    return 10 * magnitude;
}

double MyQCPAxisTickerValue::readableStepBelow(double step)
{
    if (!(step > 0) || !std::isfinite(step))
        return 0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    // A power of ten has no mantissa below it at its own magnitude, so the answer is half of it: 1
    // gives 0.5, while 2.5 gives 2.
    double below = 0.5 * magnitude;
    for (const double mantissa : Mantissas) {
        if (mantissa * magnitude < step * (1 - 1e-9))
            below = mantissa * magnitude;
    }
    return below;
}

QVector<double> MyQCPAxisTickerValue::ticksThatFit(const QVector<double> &ticks,
                                                   const std::function<double(double)> &pixelOf, double labelHeight,
                                                   double top, double bottom, double spacing)
{
    QVector<double> kept;
    double lastPixel = 0;
    for (const double tick : ticks) {
        const double pixel = pixelOf(tick);
        // The label is centred on its tick, so half its height must fit on either side.
        if (pixel - labelHeight / 2 < top || pixel + labelHeight / 2 > bottom)
            continue;
        // The first tick kept has no neighbour yet, and lastPixel means nothing until then.
        if (!kept.isEmpty() && std::abs(pixel - lastPixel) < spacing)
            continue;
        kept.append(tick);
        lastPixel = pixel;
    }
    return kept;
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
    // The share of the range one label and its gap take up: 100 units over 200 pixels at 18 pixels
    // a label need a step of at least 9, which becomes 10.
    const double least = range.size() * labelPixels / pixels;
    return step >= least ? step : readableStepAtLeast(least);
}

QVector<double> MyQCPAxisTickerValue::createTickVector(double tickStep, const QCPRange &range)
{
    QCPAxisRect *rect = m_axis ? m_axis->axisRect() : nullptr;
    QCustomPlot *plot = m_axis ? m_axis->parentPlot() : nullptr;
    if (!rect || !plot || m_axis->orientation() != Qt::Vertical || range.size() <= 0 || rect->height() <= 0
        || plot->height() <= 0)
        return QCPAxisTicker::createTickVector(tickStep, range);
    // Where the axis draws a value now; a label may reach above and below
    // the axis rect as far as the chart's own edges.
    const QRect area = rect->rect();
    const double lower = range.lower;
    const double size = range.size();
    const bool reversed = m_axis->rangeReversed();
    const auto pixelOf = [&](double value) {
        const double share = (value - lower) / size;
        return reversed ? area.top() + share * area.height() : area.bottom() + 1 - share * area.height();
    };
    const double labelHeight = QFontMetrics(m_axis->tickLabelFont()).height();
    const double spacing = labelHeight + LabelGap;
    const auto shown = [&](double step) {
        QVector<double> inRange;
        for (const double tick : QCPAxisTicker::createTickVector(step, range)) {
            // The base class can add a tick beyond either end of the range, and those must not
            // take a label's place.
            if (range.contains(tick))
                inRange.append(tick);
        }
        return ticksThatFit(inRange, pixelOf, labelHeight, 0, plot->height(), spacing);
    };
    QVector<double> kept = shown(tickStep);
    // None shows whole (a low chart whose ticks fall at its edges): finer
    // steps, each tick at least a label's height from the next kept.
    for (double step = readableStepBelow(tickStep); kept.isEmpty() && step >= size * FinestShare;
         step = readableStepBelow(step))
        kept = shown(step);
    return kept;
}
