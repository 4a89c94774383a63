#pragma once

#include <QCalendarWidget>

// Month calendar dropping down from a date field's calendar button. Days after
// today cannot be picked; the pop-up deletes itself when it closes.
class CalendarPopup : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit CalendarPopup(QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;
};
