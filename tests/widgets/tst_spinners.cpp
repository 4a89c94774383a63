/*
 * Checks two busy indicators and the colour calculation for their bars. The first tests compare
 * plain numbers on nothing shown; the rest show a parent widget, put a spinner on it and look at
 * visibility, position, counter, keyboard focus and whether the parent stays enabled. A timer
 * moves the counter, so tests that need it to advance wait in the event loop, while state changed
 * by start() and stop() is compared straight after the call. Spinners are locals declared after
 * their parents, so each is destroyed before its parent could delete it as a child.
 */
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "widgets/qtwaitingspinner.h"
#include "widgets/spinnerline.h"
#include "widgets/waitingspinnerwidget.h"

class TestSpinners : public QObject
{
    Q_OBJECT
private slots:
    void lineColor_data();
    void lineColor();
    void intervals();
    void objectListSpinner();
    void startTwiceKeepsCounter();
    void stopWhenStoppedOnlyHides();
    void overlayFollowsParent();
    void keepParentEnabledWhenAsked();
    void keyboardComesBackAfterSpinning_data();
    void keyboardComesBackAfterSpinning();
    void smallSpinnerStaysPut();
};

// The columns are the inputs of spinnerLineColor() and the alpha it must give. Fade and minimum
// opacity are percentages: a minimum of 15.0 comes out as alpha 0.15 past the trail.
void TestSpinners::lineColor_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<double>("fade");
    QTest::addColumn<double>("minOpacity");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("distance");
    QTest::addColumn<double>("alpha");

    const double pi = 3.141592653589793;
    const QColor brand("#0C457D");
    QTest::newRow("bright-bar-unchanged") << 15 << 80.0 << pi << brand << 0 << 1.0;
    // Alpha falls in equal steps from the colour's own value towards the minimum. With 15 lines
    // and 80 percent the threshold is 12, and the divisor is one more, 13: 1 - 0.9686 / 13 =
    // 0.9255 at distance 1.
    QTest::newRow("object-list-first-trail") << 15 << 80.0 << pi << brand << 1 << 1.0 - (1.0 - pi / 100) / 13;
    // The threshold itself still belongs to the trail: 1 - 0.9686 / 13 * 12 = 0.1059. Only
    // distance 13 drops to the minimum, 0.0314.
    QTest::newRow("object-list-at-threshold") << 15 << 80.0 << pi << brand << 12 << 1.0 - (1.0 - pi / 100) / 13 * 12;
    QTest::newRow("object-list-past-threshold") << 15 << 80.0 << pi << brand << 13 << pi / 100;
    QTest::newRow("object-list-last-bar") << 15 << 80.0 << pi << brand << 14 << pi / 100;
    // 12 lines at 70 percent give threshold 8 and divisor 9, so distance 4 has 1 - 0.85 / 9 * 4 =
    // 0.6222.
    QTest::newRow("small-spinner-middle") << 12 << 70.0 << 15.0 << QColor(Qt::black) << 4 << 1.0 - 0.85 / 9 * 4;
    QTest::newRow("small-spinner-past-threshold") << 12 << 70.0 << 15.0 << QColor(Qt::black) << 9 << 0.15;
    QColor faint(Qt::black);
    faint.setAlphaF(0.5);
    // The trail starts from the colour's alpha, not from 1. The span is 0.5 - 0.15 = 0.35, so
    // distance 3 gives 0.5 - 0.1167 = 0.3833.
    QTest::newRow("translucent-colour") << 12 << 70.0 << 15.0 << faint << 3 << 0.5 - 0.35 / 9 * 3;
}

void TestSpinners::lineColor()
{
    QFETCH(int, lines);
    QFETCH(double, fade);
    QFETCH(double, minOpacity);
    QFETCH(QColor, color);
    QFETCH(int, distance);
    QFETCH(double, alpha);

    const QColor result = spinnerLineColor(distance, lines, fade, minOpacity, color);
    // rgb() leaves alpha out, so this proves that fading changes nothing but the transparency.
    QCOMPARE(result.rgb(), color.rgb());
    // QColor keeps alpha in 16 bits.
    QVERIFY2(qAbs(result.alphaF() - alpha) < 1e-4,
             qPrintable(QStringLiteral("alpha %1, expected %2").arg(result.alphaF()).arg(alpha)));
}

void TestSpinners::intervals()
{
    QWidget parent;
    WaitingSpinnerWidget overlay(&parent);
    QCOMPARE(overlay.timerInterval(), 31);
    QtWaitingSpinner small(Qt::NonModal, &parent);
    QCOMPARE(small.timerInterval(), 83);
    // The expected thresholds are (lines - 1) * fade / 100 rounded up: 14 * 0.8 = 11.2 gives 12,
    // 19 * 0.8 = 15.2 gives 16 and 11 * 0.7 = 7.7 gives 8.
    QCOMPARE(spinnerTrailThreshold(15, 80.0), 12);
    QCOMPARE(spinnerTrailThreshold(20, 80.0), 16);
    QCOMPARE(spinnerTrailThreshold(12, 70.0), 8);
}

void TestSpinners::objectListSpinner()
{
    QWidget page;
    page.resize(300, 200);
    // A child reports itself visible only while its parent is shown, so the page has to be on
    // screen before start() can be checked.
    page.show();
    WaitingSpinnerWidget spinner(&page, true, true);
    spinner.setColor(QColor("#0C457D"));
    spinner.setNumberOfLines(15);
    spinner.setLineWidth(4);
    // The interval depends on the number of lines: with 15 it is 42, against the default of 31
    // checked in intervals().
    QCOMPARE(spinner.timerInterval(), 42);
    QCOMPARE(spinner.size(), page.size());
    QCOMPARE(spinner.isVisible(), false);

    spinner.start();
    QCOMPARE(spinner.isSpinning(), true);
    QCOMPARE(spinner.isVisible(), true);
    QCOMPARE(page.isEnabled(), false);
    QCOMPARE(spinner.pos(), QPoint(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(spinner.counter() > 0, 1000);

    spinner.stop();
    QCOMPARE(spinner.isSpinning(), false);
    QCOMPARE(spinner.isVisible(), false);
    QCOMPARE(page.isEnabled(), true);
    QCOMPARE(spinner.counter(), 0);
}

void TestSpinners::startTwiceKeepsCounter()
{
    QWidget page;
    page.show();
    WaitingSpinnerWidget spinner(&page);
    spinner.start();
    QTRY_VERIFY_WITH_TIMEOUT(spinner.counter() >= 2, 1000);
    // Nothing from here to the comparison returns to the event loop, so the timer cannot add a
    // tick. A second start() that began again would show 0 instead of the 2 or more reached here.
    const int counter = spinner.counter();
    spinner.start();
    QCOMPARE(spinner.counter(), counter);
    // Changing the number of lines while spinning begins the count again, unlike a repeated
    // start().
    spinner.setNumberOfLines(15);
    QCOMPARE(spinner.counter(), 0);
}

void TestSpinners::stopWhenStoppedOnlyHides()
{
    QWidget page;
    page.show();
    WaitingSpinnerWidget spinner(&page);
    // Shown without start(), the spinner is visible but not spinning; stop() must still hide it
    // and leave the page enabled.
    spinner.show();
    spinner.stop();
    QCOMPARE(spinner.isVisible(), false);
    QCOMPARE(spinner.isSpinning(), false);
    QCOMPARE(spinner.counter(), 0);
    QCOMPARE(page.isEnabled(), true);
}

void TestSpinners::overlayFollowsParent()
{
    QWidget page;
    page.resize(200, 100);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    WaitingSpinnerWidget spinner(&page);
    spinner.start();
    page.resize(320, 240);
    // repaint() paints at once instead of through the event loop, so a size adjusted during
    // painting is already in place when it is compared.
    spinner.repaint();
    QCOMPARE(spinner.size(), QSize(320, 240));
}

void TestSpinners::keepParentEnabledWhenAsked()
{
    QWidget page;
    page.resize(200, 100);
    page.show();
    // With both flags false the spinner neither disables its parent nor moves itself. Compare
    // objectListSpinner(), where both are true, the page is disabled and the spinner sits at 0, 0.
    WaitingSpinnerWidget spinner(&page, false, false);
    spinner.move(5, 7);
    spinner.start();
    QCOMPARE(page.isEnabled(), true);
    QCOMPARE(spinner.pos(), QPoint(5, 7));
    spinner.stop();
}

// Each column names the widget expected or asked to have the focus, and an empty name means none.
// "meanwhile" is focused while the spinner runs; "during" and "after" are what must be found
// before and after stop().
void TestSpinners::keyboardComesBackAfterSpinning_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("during");
    QTest::addColumn<QString>("after");

    // The list held the keyboard: while it is busy the keys go nowhere (not
    // into the field beside it), and to the list again once it is done.
    QTest::newRow("list-had-it") << "list" << QString() << QString() << "list";
    // The field beside the list keeps it, before, during and after.
    QTest::newRow("field-had-it") << "field" << QString() << "field" << "field";
    QTest::newRow("nothing-had-it") << QString() << QString() << QString() << QString();
    // The operator clicked into the field while the list was busy: it stays there.
    QTest::newRow("operator-moved-it") << "list" << "field" << "field" << "field";
}

void TestSpinners::keyboardComesBackAfterSpinning()
{
    QFETCH(QString, before);
    QFETCH(QString, meanwhile);
    QFETCH(QString, during);
    QFETCH(QString, after);

    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *field = new QLineEdit(&page);
    field->setObjectName(QStringLiteral("field"));
    auto *list = new QLineEdit(&page);
    list->setObjectName(QStringLiteral("list"));
    layout->addWidget(field);
    layout->addWidget(list);
    page.show();
    page.activateWindow();
    // QApplication::focusWidget() is null unless one of the program's windows is active, so the
    // focus checks depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&page));
    const auto named = [&](const QString &name) -> QWidget * {
        return name.isEmpty() ? nullptr : page.findChild<QWidget *>(name);
    };
    const auto focusName = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    // Activating the window may already have given a field the focus, so the row with no starting
    // focus has to clear it.
    if (QWidget *widget = named(before))
        widget->setFocus(Qt::MouseFocusReason);
    else if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    QCOMPARE(focusName(), before);

    // The spinner covers only the list, so start() disables the list and leaves the field usable.
    // Qt normally hands the focus of a disabled widget to the next one, which here would be the
    // field.
    WaitingSpinnerWidget spinner(list, true, true);
    spinner.start();
    QCOMPARE(list->isEnabled(), false);
    if (QWidget *widget = named(meanwhile))
        widget->setFocus(Qt::MouseFocusReason);
    // A second start while spinning changes nothing.
    spinner.start();
    QCOMPARE(focusName(), during);
    spinner.stop();
    QCOMPARE(list->isEnabled(), true);
    QCOMPARE(focusName(), after);
}

void TestSpinners::smallSpinnerStaysPut()
{
    QWidget dock;
    dock.resize(400, 300);
    dock.show();
    QtWaitingSpinner spinner(Qt::ApplicationModal, &dock, true);
    QCOMPARE(spinner.size(), QSize(50, 50));
    QCOMPARE(spinner.testAttribute(Qt::WA_TranslucentBackground), true);
    QCOMPARE(spinner.windowModality(), Qt::ApplicationModal);
    // The spinner is moved before start(), so the later comparison shows that starting does not
    // reposition it within the much larger dock.
    spinner.move(10, 20);
    spinner.start();
    QCOMPARE(spinner.pos(), QPoint(10, 20));
    QCOMPARE(spinner.isVisible(), true);
    // Unlike the overlay in objectListSpinner(), this spinner leaves its parent enabled.
    QCOMPARE(dock.isEnabled(), true);
    QTRY_VERIFY_WITH_TIMEOUT(spinner.counter() > 0, 1000);
    spinner.stop();
    QCOMPARE(spinner.isVisible(), false);
    QCOMPARE(spinner.counter(), 0);
}

QTEST_MAIN(TestSpinners)
#include "tst_spinners.moc"
