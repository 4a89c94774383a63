/*
 * Checks CtkRangeSlider's two values, their limits, its signals and its mouse handling. The
 * data-driven tests use setters on a plain slider and compare the resulting state. The drag tests
 * use the Slider helper, which asks the style where a handle lies and sends mouse events straight
 * to the widget. Signal spies are created after the starting values are set, so they count just
 * the step under test. Fusion is installed first, so handle geometry does not depend on the
 * platform's default style.
 */
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QtTest>

#include "widgets/ctkrangeslider.h"

// Exposes where the style puts a handle for a value, so the test can aim the mouse.
class Slider : public CtkRangeSlider
{
public:
    Slider()
    {
        // A fixed size keeps the number of pixels per value step the same in each drag test.
        resize(300, 30);
        show();
    }
    // Lets the style work out the handle rectangle for any value, without moving the slider
    // itself.
    QPoint handleCentre(int value) const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        // Replaces the slider's own position in the option; without this each value would give the
        // same point.
        option.sliderPosition = value;
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).center();
    }
    // Sends the event synchronously, so the slider has already reacted when the call returns and
    // the test can check its state between steps.
    void mouse(QEvent::Type type, const QPoint &pos)
    {
        // The button state in a mouse event is the one after the event: on release the left button
        // is no longer held, while on press and move it is.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(this, &event);
    }
    // One press, one move and one release. The single move matters to the tests that count
    // signals, since more moves could raise the count.
    void drag(const QPoint &from, const QPoint &to)
    {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to);
    }
};

// Fusion with a maximum drag distance of 10 pixels, so that a test can trigger the snap back of a
// drag that strays too far from the slider. Other metrics pass through unchanged.
class DragLimitStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the base style it is given.
    DragLimitStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_MaximumDragDistance)
            return 10;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

class TestRangeSlider : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void initialState();
    void valueOrder_data();
    void valueOrder();
    void singleValueSetters_data();
    void singleValueSetters();
    void wrappedFull();
    void trackingMovesLimits_data();
    void trackingMovesLimits();
    void setLimits_data();
    void setLimits();
    void rangeChangeBoundsValues();
    void dragGrooveMovesBoth();
    void dragHandleStopsAtOther();
    void symmetricMoves();
    void wrappedReleaseAtEdges();
    void farDragSnapsBack();
    void handleToolTip();
};

void TestRangeSlider::initTestCase()
{
    // QApplication takes ownership of the style, so nothing has to delete it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

// Fixes the defaults that later tests build on: values and limits span 0 to 99, and the special
// modes are off.
void TestRangeSlider::initialState()
{
    CtkRangeSlider slider;
    QCOMPARE(slider.orientation(), Qt::Horizontal);
    QCOMPARE(slider.firstValue(), 0);
    QCOMPARE(slider.secondValue(), 99);
    QCOMPARE(slider.minimumValueLimit(), 0);
    QCOMPARE(slider.maximumValueLimit(), 99);
    QCOMPARE(slider.isWrappedRange(), false);
    QCOMPARE(slider.fullRangeMode(), false);
    QCOMPARE(slider.symmetricMoves(), false);
    QCOMPARE(slider.handleToolTip(), QString());
}

void TestRangeSlider::valueOrder_data()
{
    QTest::addColumn<bool>("fullRange");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("expectedFirst");
    QTest::addColumn<int>("expectedSecond");
    QTest::addColumn<bool>("wrapped");

    QTest::newRow("plain-in-order") << false << 20 << 70 << 20 << 70 << false;
    QTest::newRow("plain-reversed-sorted") << false << 70 << 20 << 20 << 70 << false;
    // Each value is bounded by the range 0 to 99: -5 becomes 0 and 150 becomes 99.
    QTest::newRow("plain-out-of-range-bounded") << false << -5 << 150 << 0 << 99 << false;
    QTest::newRow("plain-reversed-out-of-range") << false << 150 << -5 << 0 << 99 << false;
    QTest::newRow("full-in-order") << true << 20 << 70 << 20 << 70 << false;
    // In full range mode the order carries meaning: 70 and 20 are kept as given and the range
    // counts as wrapped, where plain mode would sort them to 20 and 70.
    QTest::newRow("full-reversed-wraps") << true << 70 << 20 << 70 << 20 << true;
    // Bounding keeps the order: 150 becomes 99 and -3 becomes 0, so first is still above second
    // and the range is wrapped.
    QTest::newRow("full-reversed-out-of-range") << true << 150 << -3 << 99 << 0 << true;
    // Equal values do not wrap by themselves; on a new slider the range stays plain.
    QTest::newRow("full-equal-keeps-plain") << true << 40 << 40 << 40 << 40 << false;
}

void TestRangeSlider::valueOrder()
{
    QFETCH(bool, fullRange);
    QFETCH(int, first);
    QFETCH(int, second);

    CtkRangeSlider slider;
    // The mode is set before the values because it decides whether a reversed pair is sorted or
    // kept.
    slider.setFullRangeMode(fullRange);
    slider.setValues(first, second);
    QTEST(slider.firstValue(), "expectedFirst");
    QTEST(slider.secondValue(), "expectedSecond");
    QTEST(slider.isWrappedRange(), "wrapped");
}

void TestRangeSlider::singleValueSetters_data()
{
    QTest::addColumn<bool>("fullRange");
    QTest::addColumn<bool>("setFirst");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expectedFirst");
    QTest::addColumn<int>("expectedSecond");

    // Starting from 20 and 70.
    QTest::newRow("plain-first-past-second-pushes") << false << true << 80 << 80 << 80;
    QTest::newRow("plain-first-inside") << false << true << 30 << 30 << 70;
    // In plain mode first may not exceed second, so setting second to 10 also pulls first down
    // from 20 to 10.
    QTest::newRow("plain-second-below-first-pulls") << false << false << 10 << 10 << 10;
    // In full range mode the other value stays put: first goes to 80 and second remains 70.
    QTest::newRow("full-first-past-second-crosses") << true << true << 80 << 80 << 70;
    QTest::newRow("full-second-below-first-crosses") << true << false << 10 << 20 << 10;
}

void TestRangeSlider::singleValueSetters()
{
    QFETCH(bool, fullRange);
    QFETCH(bool, setFirst);
    QFETCH(int, value);

    CtkRangeSlider slider;
    slider.setFullRangeMode(fullRange);
    slider.setValues(20, 70);
    if (setFirst)
        slider.setFirstValue(value);
    else
        slider.setSecondValue(value);
    QTEST(slider.firstValue(), "expectedFirst");
    QTEST(slider.secondValue(), "expectedSecond");
}

// Two equal values can mean an empty range or one that goes all the way round. The numbers alone
// cannot tell these apart, so the slider depends on the wrapped state it had before.
void TestRangeSlider::wrappedFull()
{
    CtkRangeSlider afterWrapped;
    afterWrapped.setFullRangeMode(true);
    afterWrapped.setValues(70, 20);
    // The range was wrapped by 70 and 20, and closing it to 20 and 20 keeps it wrapped, so it
    // counts as full.
    afterWrapped.setValues(20, 20);
    QCOMPARE(afterWrapped.isWrappedFull(), true);

    CtkRangeSlider afterPlain;
    afterPlain.setFullRangeMode(true);
    afterPlain.setValues(10, 20);
    // Here the range was plain with 10 and 20, so the same final values give a range that is not
    // full.
    afterPlain.setValues(20, 20);
    QCOMPARE(afterPlain.isWrappedFull(), false);

    // Setting the wrapped state directly turns the same equal values into a full range.
    afterPlain.setWrappedRange(true);
    QCOMPARE(afterPlain.isWrappedFull(), true);
}

void TestRangeSlider::trackingMovesLimits_data()
{
    QTest::addColumn<bool>("tracking");
    QTest::addColumn<bool>("fullRange");
    QTest::addColumn<int>("limitSignals");
    QTest::addColumn<int>("minLimit");
    QTest::addColumn<int>("maxLimit");

    // The limits follow the values only with tracking on and full range mode off; the two rows
    // below each break one of these conditions and expect 0 and 99 to remain.
    QTest::newRow("tracking-plain-follows") << true << false << 1 << 20 << 70;
    QTest::newRow("tracking-full-range-stays") << true << true << 0 << 0 << 99;
    QTest::newRow("no-tracking-stays") << false << false << 0 << 0 << 99;
}

void TestRangeSlider::trackingMovesLimits()
{
    QFETCH(bool, tracking);
    QFETCH(bool, fullRange);

    CtkRangeSlider slider;
    // Tracking and mode are set before the values, since they decide whether setValues() also
    // moves the limits.
    slider.setTracking(tracking);
    slider.setFullRangeMode(fullRange);
    QSignalSpy limits(&slider, &CtkRangeSlider::limitsChanged);
    QSignalSpy values(&slider, &CtkRangeSlider::valuesChanged);
    slider.setValues(20, 70);
    // The cast gives the count the type of the int column, as the comparison needs both sides to
    // have the same type.
    QTEST(int(limits.count()), "limitSignals");
    QTEST(slider.minimumValueLimit(), "minLimit");
    QTEST(slider.maximumValueLimit(), "maxLimit");
    // first() must not be called on an empty list, and two of the three rows expect no signal.
    if (limits.count())
        QCOMPARE(limits.first(), (QVariantList{20, 70}));
    // Value signals belong to a drag; a programmatic change is silent.
    QCOMPARE(values.count(), 0);
}

void TestRangeSlider::setLimits_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("minSignals");
    QTest::addColumn<int>("maxSignals");

    // Starting from 0 and 99.
    QTest::newRow("both-change") << 10 << 80 << 10 << 80 << 1 << 1;
    QTest::newRow("reversed-sorted") << 80 << 10 << 10 << 80 << 1 << 1;
    QTest::newRow("only-min") << 10 << 99 << 10 << 99 << 1 << 0;
    // -20 is bounded to 0, which is already the minimum limit, so only the maximum, going from 99
    // to 50, sends a signal.
    QTest::newRow("only-max-bounded") << -20 << 50 << 0 << 50 << 0 << 1;
    QTest::newRow("no-change") << 0 << 99 << 0 << 99 << 0 << 0;
    // Both values are bounded back to the current limits, so nothing changes and nothing is
    // signalled.
    QTest::newRow("out-of-range-no-change") << -1 << 500 << 0 << 99 << 0 << 0;
}

void TestRangeSlider::setLimits()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, minSignals);
    QFETCH(int, maxSignals);

    CtkRangeSlider slider;
    QSignalSpy limits(&slider, &CtkRangeSlider::limitsChanged);
    QSignalSpy minSpy(&slider, &CtkRangeSlider::minimumValueLimitChanged);
    QSignalSpy maxSpy(&slider, &CtkRangeSlider::maximumValueLimitChanged);
    slider.setLimits(a, b);
    QCOMPARE(slider.minimumValueLimit(), min);
    QCOMPARE(slider.maximumValueLimit(), max);
    QCOMPARE(int(minSpy.count()), minSignals);
    QCOMPARE(int(maxSpy.count()), maxSignals);
    // The common signal comes once per call, also when both limits change, and not at all when
    // neither does.
    QCOMPARE(int(limits.count()), (minSignals || maxSignals) ? 1 : 0);
}

void TestRangeSlider::rangeChangeBoundsValues()
{
    CtkRangeSlider slider;
    slider.setValues(5, 90);
    // Values 5 and 90 both lie outside 10 to 50, so each moves to the nearer bound, and the limits
    // end at the same two numbers.
    slider.setRange(10, 50);
    QCOMPARE(slider.firstValue(), 10);
    QCOMPARE(slider.secondValue(), 50);
    QCOMPARE(slider.minimumValueLimit(), 10);
    QCOMPARE(slider.maximumValueLimit(), 50);
}

// A drag that starts on the groove shifts both values by the same amount and so keeps the distance
// between them.
void TestRangeSlider::dragGrooveMovesBoth()
{
    Slider slider;
    slider.setValues(20, 40);
    QSignalSpy values(&slider, &CtkRangeSlider::valuesChanged);
    QSignalSpy limits(&slider, &CtkRangeSlider::limitsChanged);
    // Grab the groove well away from both handles.
    const QPoint from(slider.handleCentre(75).x(), slider.height() / 2);
    slider.drag(from, from + QPoint(45, 0));
    QCOMPARE(slider.isSliderDown(), false);
    const int moved = slider.firstValue() - 20;
    // 45 of 300 pixels over 99 steps is about 15 steps. The exact number depends on the handle
    // width, so the check only asks for more than 5. Starting from 40, the second value stays well
    // below 99 and is not cut off.
    QVERIFY2(moved > 5, qPrintable(QString::number(moved)));
    QCOMPARE(slider.secondValue() - 40, moved);
    // The drag has one move, so one signal is expected; press and release must not add another.
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.first(), (QVariantList{slider.firstValue(), slider.secondValue()}));
    QCOMPARE(limits.last(), (QVariantList{slider.firstValue(), slider.secondValue()}));
}

// Pulling the first handle from 20 towards 80 stops it at the second one, at 40. The second handle
// neither moves nor sends a signal, unlike with setFirstValue(), which would push it along.
void TestRangeSlider::dragHandleStopsAtOther()
{
    Slider slider;
    slider.setValues(20, 40);
    QSignalSpy first(&slider, &CtkRangeSlider::firstValueChanged);
    QSignalSpy second(&slider, &CtkRangeSlider::secondValueChanged);
    slider.drag(slider.handleCentre(20), slider.handleCentre(80));
    QCOMPARE(slider.firstValue(), 40);
    QCOMPARE(slider.secondValue(), 40);
    QCOMPARE(first.count(), 1);
    QCOMPARE(second.count(), 0);
}

void TestRangeSlider::symmetricMoves()
{
    Slider slider;
    slider.setSymmetricMoves(true);
    slider.setValues(40, 60);
    slider.drag(slider.handleCentre(40), slider.handleCentre(30));
    // Pixel rounding may land the handle near 30 rather than on it, so the real shift is measured
    // and the second value must mirror it: a shift of 10 would give 30 and 70.
    const int shift = 40 - slider.firstValue();
    QVERIFY(shift > 0);
    QCOMPARE(slider.secondValue(), 60 + shift);
}

// With a wrapped range the two ends of the scale meet, so a handle released at one edge takes the
// value of the opposite edge.
void TestRangeSlider::wrappedReleaseAtEdges()
{
    Slider slider;
    slider.setFullRangeMode(true);
    slider.setValues(90, 10);
    QSignalSpy first(&slider, &CtkRangeSlider::firstValueChanged);
    slider.drag(slider.handleCentre(90), QPoint(slider.width() - 1, slider.height() / 2));
    // The first handle is released at the right edge, where the value would be 99, and becomes 0
    // instead.
    QCOMPARE(slider.firstValue(), 0);
    QCOMPARE(slider.secondValue(), 10);
    // Only the last signal is checked, because the move before the release may signal a value of
    // its own.
    QCOMPARE(first.last().first().toInt(), 0);

    // The first drag left 0 and 10, which is no longer a wrapped order, so the starting pair is
    // set again.
    slider.setValues(90, 10);
    QSignalSpy second(&slider, &CtkRangeSlider::secondValueChanged);
    slider.drag(slider.handleCentre(10), QPoint(0, slider.height() / 2));
    QCOMPARE(slider.firstValue(), 90);
    // The mirror case: the second handle is released at the left edge and becomes 99 instead of 0.
    QCOMPARE(slider.secondValue(), 99);
    QCOMPARE(second.last().first().toInt(), 99);
}

void TestRangeSlider::farDragSnapsBack()
{
    // setStyle() does not take ownership, so the style is declared before the slider and is
    // destroyed after it.
    DragLimitStyle style;
    Slider slider;
    slider.setStyle(&style);
    slider.setValues(20, 60);
    const QPoint grab = slider.handleCentre(60);
    slider.mouse(QEvent::MouseButtonPress, grab);
    // A move along the slider stays within the drag distance, so the value follows towards 80.
    slider.mouse(QEvent::MouseMove, slider.handleCentre(80));
    QCOMPARE(slider.secondValue() > 70, true);
    // 200 pixels below the handle is far beyond the 10 pixel limit, so the value returns to 60,
    // where it was at the press, although the button is still down.
    slider.mouse(QEvent::MouseMove, slider.handleCentre(80) + QPoint(0, 200));
    QCOMPARE(slider.secondValue(), 60);
    slider.mouse(QEvent::MouseButtonRelease, grab);
}

void TestRangeSlider::handleToolTip()
{
    Slider slider;
    slider.setValues(20, 70);
    // Sends a tooltip request for a point, as hovering would, and returns whether the slider
    // handled it.
    auto askToolTip = [&slider](const QPoint &pos) {
        QHelpEvent event(QEvent::ToolTip, pos, slider.mapToGlobal(pos));
        return QApplication::sendEvent(&slider, &event);
    };

    // The tooltip is shared by the whole application, so one left from earlier is hidden before
    // visibility is checked.
    QToolTip::hideText();
    // With no text set the request still counts as handled, but no tooltip appears.
    QCOMPARE(askToolTip(slider.handleCentre(20)), true);
    QCOMPARE(QToolTip::isVisible(), false);

    slider.setHandleToolTip(QStringLiteral("Граница: %1"));
    askToolTip(slider.handleCentre(20));
    // The %1 is replaced by the value of the handle under the pointer, 20 here and 70 below.
    QCOMPARE(QToolTip::text(), QStringLiteral("Граница: 20"));
    askToolTip(slider.handleCentre(70));
    QCOMPARE(QToolTip::text(), QStringLiteral("Граница: 70"));
    QToolTip::hideText();
}

QTEST_MAIN(TestRangeSlider)
#include "tst_rangeslider.moc"
