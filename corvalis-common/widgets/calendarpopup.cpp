#include "widgets/calendarpopup.h"

#include <QDate>
#include <QTextCharFormat>

CalendarPopup::CalendarPopup(QWidget *parent)
    : QCalendarWidget(parent)
{
    setWindowFlags(Qt::Popup);
    setFirstDayOfWeek(Qt::Monday);
    setMaximumDate(QDate::currentDate());
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(true);
}

void CalendarPopup::closeEvent(QCloseEvent *event)
{
    deleteLater();
    QCalendarWidget::closeEvent(event);
}

void CalendarPopup::showEvent(QShowEvent *event)
{
    markDaysAfterMaximum();
    QCalendarWidget::showEvent(event);
}

void CalendarPopup::markDaysAfterMaximum()
{
    // QCalendarWidget ignores clicks past the maximum but draws those days in
    // the normal text colour (weekends even in their own), as if they could
    // be picked. The month grid shows at most six weeks past the maximum's month.
    QTextCharFormat disabled;
    disabled.setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
    const QDate last = maximumDate();
    for (QDate day = last.addDays(1); day <= last.addDays(45); day = day.addDays(1))
        setDateTextFormat(day, disabled);
}
