#include "widgets/calendarpopup.h"

#include <QDate>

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
