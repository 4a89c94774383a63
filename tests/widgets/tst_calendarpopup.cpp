#include <QDateEdit>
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
    popup.setSelectedDate(today.addDays(-30));
    popup.setSelectedDate(today.addDays(daysFromToday));
    QCOMPARE(popup.selectedDate(), today.addDays(expectedDaysFromToday));
}

// Opens the pop-up the way the period fields do.
static CalendarPopup *openFor(QDateEdit *field)
{
    auto *popup = new CalendarPopup;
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
    QTRY_COMPARE(QApplication::activePopupWidget(), popup.data());

    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(-30, -30));
    QTRY_VERIFY(popup.isNull());
    QCOMPARE(field.date(), QDate::currentDate().addDays(-10));
}

void TestCalendarPopup::pickingCopiesIntoField()
{
    QDateEdit field(QDate::currentDate().addDays(-10));
    QPointer<CalendarPopup> popup = openFor(&field);
    popup->setSelectedDate(QDate::currentDate().addDays(-3));
    QCOMPARE(field.date(), QDate::currentDate().addDays(-3));
    popup->close();
    QTRY_VERIFY(popup.isNull());
}

QTEST_MAIN(TestCalendarPopup)
#include "tst_calendarpopup.moc"
