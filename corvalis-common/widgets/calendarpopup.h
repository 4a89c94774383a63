#pragma once

#include <QCalendarWidget>

// Month calendar dropping down from a date field's calendar button. Days after
// today (the maximum date) cannot be picked and look it: they are drawn in the
// disabled text colour. The pop-up deletes itself when it closes.
class CalendarPopup : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit CalendarPopup(QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void markDaysAfterMaximum();
};
