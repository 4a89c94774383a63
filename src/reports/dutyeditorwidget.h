#pragma once

#include <QTime>
#include <QWidget>

class CtkRangeSlider;
class QTimeEdit;

namespace Ui {
class DutyEditorWidget;
}

// Edits one duty shift: three time edits (start, end, duration) and a
// two-handle slider over the day in quarter-hours (0..96), kept in step.
// Times are whole seconds since local midnight; 86400 is 24:00, which the
// time edits show as 23:59 (every end from 23:59 on counts as 24:00). A
// shift may pass midnight; a whole-day shift shows its end equal to its start
// with the slider's range wrapped all the way round.
class DutyEditorWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Step = 900;
    static constexpr int Day = 86400;

    explicit DutyEditorWidget(QWidget *parent = nullptr);
    ~DutyEditorWidget() override;

    // Shows the shift; a duration above a day counts modulo one day, and a
    // duration of exactly one day is kept as such.
    void setDuty(const int &start, const int &duration);

    // The shift as the editor shows it now; the owner reads these when the
    // operator accepts.
    int startTime() const { return m_tmStart; }
    int endTime() const { return m_tmEnd; }
    int duration() const { return m_duration; }

    // The length from start to end: an end from 23:59 on counts as 24:00,
    // an end before the start passes midnight, equal times give 0.
    static int dutyDuration(int start, int end);

signals:
    void dutyChanged(int tmStart, int duration);

private:
    void onStartChanged(const QTime &time);
    void onEndChanged(const QTime &time);
    void onDurationChanged(const QTime &time);
    void onFirstValueChanged(int value);
    void onSecondValueChanged(int value);
    // A handle moved: its edit shows the handle's time (24:00 as 23:59:59).
    void moveEdge(QTimeEdit *edit, int quarters, int *edge);
    void updateDuty();
    void showWholeDay();
    void warnRounded();

    Ui::DutyEditorWidget *ui;
    CtkRangeSlider *m_slider;
    int m_tmStart = 0;
    int m_tmEnd = 0;
    int m_duration = 0;
};
