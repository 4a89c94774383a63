/*
 * Draws and drives a slider with two handles on top of a QSlider whose own value plays no part in
 * the range. A press picks a handle or the groove, moves turn the pointer's pixel into a value,
 * and setValues stores the pair, settles whether it is wrapped and tells listeners; painting reads
 * the pair back. Hit tests, rectangles and drawing share the options built by initHandleOption, so
 * the spot that reacts is the spot that is drawn. Value signals need the slider to be down, so a
 * press sets that state before moves arrive.
 */
#include "widgets/ctkrangeslider.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <QToolTip>

class CtkRangeSliderPrivate
{
public:
    int firstValue = 0;
    int secondValue = 0;
    int minimumValueLimit = 0;
    int maximumValueLimit = 0;
    // Normally follows from the order of the values; when they are equal the order says nothing,
    // and the flag alone tells an empty range from a full circle.
    bool wrapped = false;
    // A bit mask of Handle values, zero when nothing is dragged.
    int selectedHandles = 0;
    // Pixels from the dragged handle's leading edge (or, for a groove drag, from the midpoint's
    // pixel) to the pointer, so that nothing jumps when the drag begins.
    int clickOffset = 0;
    int dragStartValue = 0;
    // Half the signed distance between the handles, taken at the press; negative for a wrapped
    // range.
    int halfWidth = 0;
    bool symmetricMoves = false;
    QString handleToolTip;
    bool fullRange = false;
};

CtkRangeSlider::CtkRangeSlider(QWidget *parent)
    : CtkRangeSlider(Qt::Horizontal, parent)
{
}

CtkRangeSlider::CtkRangeSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
    , d(new CtkRangeSliderPrivate)
{
    // The base range already exists here, so both values and limits start at its ends, and only
    // later changes come through the signal.
    d->firstValue = d->minimumValueLimit = minimum();
    d->secondValue = d->maximumValueLimit = maximum();
    connect(this, &QAbstractSlider::rangeChanged, this, &CtkRangeSlider::onRangeChanged);
}

// Defined here because the scoped pointer needs the complete private class to delete it.
CtkRangeSlider::~CtkRangeSlider() = default;

int CtkRangeSlider::minimumValueLimit() const { return d->minimumValueLimit; }
int CtkRangeSlider::maximumValueLimit() const { return d->maximumValueLimit; }
int CtkRangeSlider::firstValue() const { return d->firstValue; }
int CtkRangeSlider::secondValue() const { return d->secondValue; }
bool CtkRangeSlider::symmetricMoves() const { return d->symmetricMoves; }
QString CtkRangeSlider::handleToolTip() const { return d->handleToolTip; }
void CtkRangeSlider::setSymmetricMoves(bool symmetric) { d->symmetricMoves = symmetric; }
void CtkRangeSlider::setHandleToolTip(const QString &pattern) { d->handleToolTip = pattern; }
bool CtkRangeSlider::fullRangeMode() { return d->fullRange; }
// Only stores the mode: the present values are not reordered until setValues next changes them.
void CtkRangeSlider::setFullRangeMode(bool enable) { d->fullRange = enable; }
bool CtkRangeSlider::isWrappedRange() const { return d->wrapped; }
bool CtkRangeSlider::isWrappedFull() const { return d->wrapped && d->firstValue == d->secondValue; }

// Sets the flag directly, which is how two equal values can be made a full circle. The next
// setValues that stores two different values works it out again from their order.
void CtkRangeSlider::setWrappedRange(bool wrapped)
{
    d->wrapped = wrapped;
    update();
}

// Every change of the two values passes through here. Input is clamped to the slider's range, not
// to the value limits, and outside full-range mode it is also sorted, so setValues(60, 20) stores
// 20 and 60.
void CtkRangeSlider::setValues(int first, int second)
{
    int newFirst;
    int newSecond;
    if (d->fullRange) {
        newFirst = qBound(minimum(), first, maximum());
        newSecond = qBound(minimum(), second, maximum());
    } else {
        newFirst = qBound(minimum(), qMin(first, second), maximum());
        newSecond = qBound(minimum(), qMax(first, second), maximum());
    }
    const bool firstChanged = newFirst != d->firstValue;
    const bool secondChanged = newSecond != d->secondValue;
    if (!firstChanged && !secondChanged)
        return;
    d->firstValue = newFirst;
    d->secondValue = newSecond;
    // Equal values keep the previous flag, so a wrapped range whose handles meet becomes a full
    // circle and an ordinary one becomes empty.
    if (newFirst != newSecond)
        d->wrapped = newSecond < newFirst;
    if (!hasTracking())
        update();
    // Values set by code change silently; these signals go out only during a drag, after both
    // values are stored, so a slot reads a consistent pair.
    if (isSliderDown()) {
        if (firstChanged)
            emit firstValueChanged(newFirst);
        if (secondChanged)
            emit secondValueChanged(newSecond);
        emit valuesChanged(newFirst, newSecond);
    }
    if (hasTracking()) {
        // Makes the base class emit actionTriggered for the move; its own position is neither
        // handle's value.
        triggerAction(SliderMove);
        // With tracking on, the limits follow the handles and setLimits repaints when they change.
        // In full-range mode the limits are left alone, as sorting them would lose a wrapped
        // order.
        if (!d->fullRange)
            setLimits(d->firstValue, d->secondValue);
        else
            update();
    }
}

void CtkRangeSlider::setFirstValue(int value)
{
    // The second value is pushed along when the first passes it. With 20 and 60, setting the first
    // to 70 gives 70 and 70; passing 70 and 60 on would be sorted into 60 and 70 instead.
    setValues(value, d->fullRange ? d->secondValue : qMax(value, d->secondValue));
}

void CtkRangeSlider::setSecondValue(int value)
{
    setValues(d->fullRange ? d->firstValue : qMin(d->firstValue, value), value);
}

// Sorts and clamps the limits, and stores both before any signal, so that slots see the new pair.
// The limits do not restrict what setValues accepts.
void CtkRangeSlider::setLimits(int min, int max)
{
    const int newMin = qBound(minimum(), qMin(min, max), maximum());
    const int newMax = qBound(minimum(), qMax(min, max), maximum());
    const bool minChanged = newMin != d->minimumValueLimit;
    const bool maxChanged = newMax != d->maximumValueLimit;
    d->minimumValueLimit = newMin;
    d->maximumValueLimit = newMax;
    if (!minChanged && !maxChanged)
        return;
    emit limitsChanged(newMin, newMax);
    if (minChanged)
        emit minimumValueLimitChanged(newMin);
    if (maxChanged)
        emit maximumValueLimitChanged(newMax);
    update();
}

void CtkRangeSlider::setMinimumValueLimit(int min)
{
    // Raises the maximum limit where needed, so that the sort in setLimits cannot swap the two:
    // limits 0 and 50 with a new minimum of 70 become 70 and 70.
    setLimits(min, qMax(d->maximumValueLimit, min));
}

void CtkRangeSlider::setMaximumValueLimit(int max)
{
    setLimits(qMin(d->minimumValueLimit, max), max);
}

void CtkRangeSlider::onRangeChanged(int minimum, int maximum)
{
    // Clamps the values to the new range first. With tracking on, that may pull the limits to the
    // values, so opening the limits to the whole range has to come second.
    setValues(d->firstValue, d->secondValue);
    if (!d->fullRange)
        setLimits(minimum, maximum);
}

void CtkRangeSlider::initFirstHandleStyleOption(QStyleOptionSlider *option) const
{
    initStyleOption(option);
}

void CtkRangeSlider::initSecondHandleStyleOption(QStyleOptionSlider *option) const
{
    initStyleOption(option);
}

void CtkRangeSlider::initHandleOption(Handle handle, QStyleOptionSlider *option) const
{
    // Expects a single handle: anything but FirstHandle is treated as the second. Position and
    // value are written after the virtual hook, so an override can change the look of a handle but
    // not its place.
    if (handle == FirstHandle) {
        initFirstHandleStyleOption(option);
        option->sliderPosition = d->firstValue;
        option->sliderValue = d->minimumValueLimit;
    } else {
        initSecondHandleStyleOption(option);
        option->sliderPosition = d->secondValue;
        option->sliderValue = d->maximumValueLimit;
    }
}

QRect CtkRangeSlider::handleRect(Handle handle) const
{
    QStyleOptionSlider option;
    initHandleOption(handle, &option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

bool CtkRangeSlider::isOnHandle(Handle handle, const QPoint &pos) const
{
    QStyleOptionSlider option;
    initHandleOption(handle, &option);
    return style()->hitTestComplexControl(QStyle::CC_Slider, &option, pos, this) == QStyle::SC_SliderHandle;
}

CtkRangeSlider::Handle CtkRangeSlider::handleAtPos(const QPoint &pos, QRect &rect) const
{
    const bool onFirst = isOnHandle(FirstHandle, pos);
    const bool onSecond = isOnHandle(SecondHandle, pos);
    const QRect firstRect = handleRect(FirstHandle);
    const QRect secondRect = handleRect(SecondHandle);

    // Where the handles overlap, the half that was hit decides. With both at pixels 50 to 60, x =
    // 53 is 3 from the left edge and 7 from the right, so the first handle is taken; x = 58 takes
    // the second, and so does a tie. This lets stacked handles be pulled apart either way.
    if (onFirst && onSecond) {
        bool firstIsNearer;
        if (orientation() == Qt::Horizontal)
            firstIsNearer = (pos.x() - firstRect.left()) < (secondRect.right() - pos.x());
        else
            firstIsNearer = (firstRect.bottom() - pos.y()) < (pos.y() - secondRect.top());
        rect = firstIsNearer ? firstRect : secondRect;
        return firstIsNearer ? FirstHandle : SecondHandle;
    }
    if (onFirst) {
        rect = firstRect;
        return FirstHandle;
    }
    if (onSecond) {
        rect = secondRect;
        return SecondHandle;
    }
    // With no handle hit, the caller still gets the area of both, which the groove press uses for
    // its repaint.
    rect = firstRect.united(secondRect);
    return NoHandle;
}

int CtkRangeSlider::along(const QPoint &pos) const
{
    return orientation() == Qt::Horizontal ? pos.x() : pos.y();
}

// Gives the first and last pixel a handle's leading edge can take. A groove from 0 to 109 with a
// handle 10 wide gives 0 and 100, so the handle stays inside the groove at the maximum.
void CtkRangeSlider::sliderSpan(int *sliderMin, int *sliderMax, bool *upsideDown) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (orientation() == Qt::Horizontal) {
        *sliderMin = groove.x();
        *sliderMax = groove.right() - handle.width() + 1;
    } else {
        *sliderMin = groove.y();
        *sliderMax = groove.bottom() - handle.height() + 1;
    }
    *upsideDown = option.upsideDown;
}

// Takes the pixel of a handle's leading edge, not of the pointer, so callers take off the click
// offset first. With a range of 0 to 100 over pixels 0 to 100, a handle at 40 grabbed at 43 and
// dragged to 63 gives 60.
int CtkRangeSlider::pixelPosToRangeValue(int pos) const
{
    int sliderMin, sliderMax;
    bool upsideDown;
    sliderSpan(&sliderMin, &sliderMax, &upsideDown);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pos - sliderMin, sliderMax - sliderMin, upsideDown);
}

int CtkRangeSlider::pixelPosFromRangeValue(int value) const
{
    int sliderMin, sliderMax;
    bool upsideDown;
    sliderSpan(&sliderMin, &sliderMax, &upsideDown);
    return QStyle::sliderPositionFromValue(minimum(), maximum(), value, sliderMax - sliderMin, upsideDown) + sliderMin;
}

void CtkRangeSlider::mousePressEvent(QMouseEvent *event)
{
    // Ignored when the range has no width or when another button is already held; the exclusive or
    // is zero only if the pressed button is the sole one down.
    if (minimum() == maximum() || (event->buttons() ^ event->button())) {
        event->ignore();
        return;
    }
    QRect rect;
    const Handle handle = handleAtPos(event->pos(), rect);
    if (handle != NoHandle) {
        d->dragStartValue = handle == FirstHandle ? d->firstValue : d->secondValue;
        d->clickOffset = along(event->pos()) - (orientation() == Qt::Horizontal ? rect.left() : rect.top());
        // Turns on the value signals in setValues for the length of the drag.
        setSliderDown(true);
        if (d->selectedHandles != handle) {
            d->selectedHandles = handle;
            update(rect);
        }
        event->accept();
        return;
    }

    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle::SubControl control = style()->hitTestComplexControl(QStyle::CC_Slider, &option, event->pos(), this);
    // The plain slider's own handle is never drawn, so a hit on it is a hit on the groove.
    if (control == QStyle::SC_SliderGroove || control == QStyle::SC_SliderHandle) {
        // A groove drag moves the whole range by its midpoint: 20 and 60 give midpoint 40 and half
        // width 20. A wrapped 80 and 20 give 50 and -30, which keeps the first value above the
        // second as they move.
        d->dragStartValue = int((d->firstValue + d->secondValue) * 0.5);
        d->clickOffset = along(event->pos()) - pixelPosFromRangeValue(d->dragStartValue);
        d->halfWidth = (d->secondValue - d->firstValue) / 2;
        setSliderDown(true);
        if (d->selectedHandles != BothHandles) {
            d->selectedHandles = BothHandles;
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            update(rect.united(groove));
        }
        event->accept();
        return;
    }
    event->ignore();
}

void CtkRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!d->selectedHandles) {
        event->ignore();
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const int maxDragDistance = style()->pixelMetric(QStyle::PM_MaximumDragDistance, &option, this);
    int newValue = pixelPosToRangeValue(along(event->pos()) - d->clickOffset);
    // A negative distance means the style sets no bound. Otherwise a pointer too far outside the
    // widget returns the drag to its starting value until it comes back.
    if (maxDragDistance >= 0) {
        const QRect allowed = rect().adjusted(-maxDragDistance, -maxDragDistance, maxDragDistance, maxDragDistance);
        if (!allowed.contains(event->pos()))
            newValue = d->dragStartValue;
    }

    if (d->selectedHandles == FirstHandle) {
        // Stops the handle at the other one; without this, the sort in setValues would swap the
        // values while the same handle stayed selected.
        if (!d->fullRange)
            newValue = qMin(newValue, d->secondValue);
        // The other handle moves equally far the opposite way: with 20 and 60, dragging the first
        // to 15 gives a shift of 5 and a second value of 65.
        const double shift = d->symmetricMoves ? double(d->firstValue - newValue) : 0.0;
        setValues(newValue, int(d->secondValue + shift));
    } else if (d->selectedHandles == SecondHandle) {
        if (!d->fullRange)
            newValue = qMax(d->firstValue, newValue);
        const double shift = d->symmetricMoves ? double(newValue - d->secondValue) : 0.0;
        setValues(int(d->firstValue - shift), newValue);
    } else {
        // The half width comes from the press, so a range cut short by clamping at an end regains
        // its width when dragged back.
        setValues(int(double(newValue) - d->halfWidth), int(double(newValue) + d->halfWidth));
    }
    event->accept();
}

void CtkRangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    // Remembered now because the first correction below can already unwrap the range, and the
    // second test needs the state at release.
    const bool wasWrapped = d->wrapped;
    QSlider::mouseReleaseEvent(event);
    setSliderDown(false);
    d->selectedHandles = NoHandle;

    // On a wrapped scale the maximum and the minimum are the same point.
    if (wasWrapped) {
        // Moves a handle to the equal point at the other end, so a range from 100 to 30 on a scale
        // of 0 to 100 becomes a plain 0 to 30. The slider is no longer down, so setValues stays
        // silent and the signal is emitted by hand.
        if (d->firstValue == maximum()) {
            setValues(minimum(), d->fullRange ? d->secondValue : qMax(minimum(), d->secondValue));
            emit firstValueChanged(d->firstValue);
        }
        if (d->secondValue == minimum()) {
            setValues(d->fullRange ? d->firstValue : qMin(d->firstValue, maximum()), maximum());
            emit secondValueChanged(d->secondValue);
        }
    }
    update();
}

bool CtkRangeSlider::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QRect rect;
        const Handle handle = handleAtPos(help->pos(), rect);
        if (handle != NoHandle) {
            // Without a pattern the event is still taken, so no tip shows over a handle; elsewhere
            // the base class answers.
            if (!d->handleToolTip.isEmpty()) {
                const int value = handle == FirstHandle ? d->minimumValueLimit : d->maximumValueLimit;
                QToolTip::showText(help->globalPos(), d->handleToolTip.arg(value), this);
            }
            help->accept();
            return true;
        }
    }
    return QSlider::event(event);
}

void CtkRangeSlider::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    // Draws the groove and ticks without the base handle. The position is put at the minimum so
    // that a style which fills the groove up to the handle fills nothing.
    option.subControls = QStyle::SC_SliderGroove;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    option.sliderPosition = minimum();
    option.sliderValue = minimum();
    painter.drawComplexControl(QStyle::CC_Slider, option);

    const QRect firstRect = handleRect(FirstHandle);
    const QRect secondRect = handleRect(SecondHandle);
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);

    QRect box;
    QRect box2;
    if (orientation() == Qt::Horizontal) {
        const int cy = groove.center().y();
        // A plain range is one bar between the handle centres. A wrapped one is two, from each end
        // of the groove to the nearer handle: 80 and 20 on 0 to 100 paint 0 to 20 and 80 to 100.
        if (!d->wrapped) {
            box = QRect(QPoint(qMin(firstRect.center().x(), secondRect.center().x()), cy - 2),
                        QPoint(qMax(firstRect.center().x(), secondRect.center().x()), cy + 1));
        } else {
            box = QRect(QPoint(groove.left(), cy - 2), QPoint(secondRect.center().x(), cy + 1));
            box2 = QRect(QPoint(firstRect.center().x(), cy - 2), QPoint(groove.right(), cy + 1));
        }
    } else {
        const int cx = groove.center().x();
        if (!d->wrapped) {
            box = QRect(QPoint(cx - 2, qMin(firstRect.center().y(), secondRect.center().y())),
                        QPoint(cx + 1, qMax(firstRect.center().y(), secondRect.center().y())));
        } else {
            box = QRect(QPoint(cx - 2, groove.top()), QPoint(cx + 1, firstRect.center().y()));
            box2 = QRect(QPoint(cx - 2, secondRect.center().y()), QPoint(cx + 1, groove.bottom()));
        }
    }

    // An outlined rectangle is drawn one pixel wider than its size, so the clip area gives up a
    // pixel on the right.
    groove.adjust(0, 0, -1, 0);
    const QColor highlight = palette().color(QPalette::Normal, QPalette::Highlight);
    QLinearGradient gradient;
    if (orientation() == Qt::Horizontal) {
        gradient.setStart(groove.center().x(), groove.top());
        gradient.setFinalStop(groove.center().x(), groove.bottom());
    } else {
        gradient.setStart(groove.left(), groove.center().y());
        gradient.setFinalStop(groove.right(), groove.center().y());
    }
    gradient.setColorAt(0, highlight.darker(120));
    gradient.setColorAt(1, highlight.lighter(160));
    painter.setPen(QPen(highlight.darker(150), 0));
    painter.setBrush(gradient);
    painter.drawRect(box.intersected(groove));
    // The second bar stays a null rectangle unless the range is wrapped.
    if (!box2.isEmpty())
        painter.drawRect(box2.intersected(groove));

    auto drawHandle = [&](Handle handle) {
        QStyleOptionSlider handleOption;
        initHandleOption(handle, &handleOption);
        handleOption.subControls = QStyle::SC_SliderHandle;
        if (d->selectedHandles & handle) {
            handleOption.activeSubControls = QStyle::SC_SliderHandle;
            handleOption.state |= QStyle::State_Sunken;
        }
        painter.drawComplexControl(QStyle::CC_Slider, handleOption);
    };
    // The handle drawn last lies on top, so a dragged first handle stays visible over the second.
    if (d->selectedHandles & FirstHandle) {
        drawHandle(SecondHandle);
        drawHandle(FirstHandle);
    } else {
        drawHandle(FirstHandle);
        drawHandle(SecondHandle);
    }
}
