/*
 * Checks a calendar pop-up that feeds a date field: its fixed look, the latest date it lets one
 * select, and its life from opening to deletion. Data functions supply offsets in days, which the
 * tests add to today or to a fixed maximum. The last two tests open the pop-up through one helper
 * that ties its selection to a field, and watch it through a QPointer, because closing the pop-up
 * deletes it.
 */
#include <QDateEdit>
#include <QTextCharFormat>
#include <QPointer>
#include <QtTest>

#include "widgets/calendarpopup.h"

class TestCalendarPopup : public QObject
{
    Q_OBJECT
private slots:
    void setup();
    void maximumIsToday_data();
    void maximumIsToday();
    void daysAfterMaximumLookDisabled_data();
    void daysAfterMaximumLookDisabled();
    void closingOutsideLeavesFieldAndDeletes();
    void pickingCopiesIntoField();
};

void TestCalendarPopup::setup()
{
    QPointer<CalendarPopup> popup = new CalendarPopup;
    QCOMPARE(popup->windowType(), Qt::Popup);
    QCOMPARE(popup->firstDayOfWeek(), Qt::Monday);
    QCOMPARE(popup->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    QCOMPARE(popup->isGridVisible(), true);
    QCOMPARE(popup->maximumDate(), QDate::currentDate());
    // Deleted by hand, as the pop-up is not closed here and has no parent to delete it.
    delete popup;
}

void TestCalendarPopup::maximumIsToday_data()
{
    QTest::addColumn<int>("daysFromToday");
    QTest::addColumn<int>("expectedDaysFromToday");

    QTest::newRow("today-selectable") << 0 << 0;
    QTest::newRow("last-week-selectable") << -7 << -7;
    QTest::newRow("tomorrow-clamped") << 1 << 0;
    QTest::newRow("next-year-clamped") << 365 << 0;
}

void TestCalendarPopup::maximumIsToday()
{
    QFETCH(int, daysFromToday);
    QFETCH(int, expectedDaysFromToday);

    CalendarPopup popup;
    const QDate today = QDate::currentDate();
    // Moves the selection off today first. In the "tomorrow-clamped" row the second call must then
    // bring it from 30 days ago to today, so a call that was merely ignored would fail.
    popup.setSelectedDate(today.addDays(-30));
    popup.setSelectedDate(today.addDays(daysFromToday));
    QCOMPARE(popup.selectedDate(), today.addDays(expectedDaysFromToday));
}

void TestCalendarPopup::daysAfterMaximumLookDisabled_data()
{
    QTest::addColumn<int>("daysFromMaximum");
    QTest::addColumn<bool>("disabledLook");

    QTest::newRow("maximum-itself") << 0 << false;
    QTest::newRow("day-before") << -1 << false;
    QTest::newRow("day-after") << 1 << true;
    // The Monday after the maximum, whatever weekday the maximum is.
    QTest::newRow("next-monday") << 8 - QDate(2026, 12, 15).dayOfWeek() << true;
    QTest::newRow("weekend-after") << 6 << true;
    QTest::newRow("last-shown-in-grid") << 42 << true;
}

// Days that cannot be picked do not look as if they could: the ones after
// the maximum are drawn in the disabled colour, weekends and Mondays alike.
void TestCalendarPopup::daysAfterMaximumLookDisabled()
{
    QFETCH(int, daysFromMaximum);
    QFETCH(bool, disabledLook);

    CalendarPopup popup;
    const QDate maximum(2026, 12, 15);
    // The maximum is set before the selection: while the limit is still today, a later date would
    // be clamped to today.
    popup.setMaximumDate(maximum);
    popup.setSelectedDate(maximum);
    popup.show();
    const QDate day = maximum.addDays(daysFromMaximum);
    const QBrush disabled = popup.palette().brush(QPalette::Disabled, QPalette::Text);
    QCOMPARE(popup.dateTextFormat(day).foreground() == disabled, disabledLook);
    if (disabledLook) {
        popup.setSelectedDate(day);
        QCOMPARE(popup.selectedDate(), maximum);
    }
}

// Opens the pop-up the way the period fields do.
static CalendarPopup *openFor(QDateEdit *field)
{
    auto *popup = new CalendarPopup;
    // Selected before the signal is connected, so opening the pop-up does not write to the field.
    popup->setSelectedDate(field->date());
    QObject::connect(popup, &QCalendarWidget::selectionChanged, field,
                     [field, popup] { field->setDate(popup->selectedDate()); });
    popup->show();
    return popup;
}

void TestCalendarPopup::closingOutsideLeavesFieldAndDeletes()
{
    QDateEdit field(QDate::currentDate().addDays(-10));
    field.show();
    QPointer<CalendarPopup> popup = openFor(&field);
    // The click outside closes the pop-up only once it is the active one, so wait for that.
    QTRY_COMPARE(QApplication::activePopupWidget(), popup.data());

    // The position is relative to the pop-up, so (-30, -30) lies above and left of its corner.
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(-30, -30));
    QTRY_VERIFY(popup.isNull());
    QCOMPARE(field.date(), QDate::currentDate().addDays(-10));
}

void TestCalendarPopup::pickingCopiesIntoField()
{
    QDateEdit field(QDate::currentDate().addDays(-10));
    QPointer<CalendarPopup> popup = openFor(&field);
    popup->setSelectedDate(QDate::currentDate().addDays(-3));
    // No wait is needed: the signal reaches the field within setSelectedDate().
    QCOMPARE(field.date(), QDate::currentDate().addDays(-3));
    popup->close();
    QTRY_VERIFY(popup.isNull());
}

QTEST_MAIN(TestCalendarPopup)
#include "tst_calendarpopup.moc"
