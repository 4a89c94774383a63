/*
 * Keeps the time edits, the slider and the stored start, end and length of one shift consistent.
 * The controls are tied together by their change signals: a handler corrects the other controls,
 * whose own handlers run in turn, until setting a value changes nothing and no signal follows. The
 * paths that accept a value end in updateDuty, which reads start and end back from the edits and
 * announces the shift. Nested handlers call it too, so one user action can emit dutyChanged
 * several times.
 */
#include "reports/dutyeditorwidget.h"

#include <QSignalBlocker>
#include <QtDebug>

#include <cmath>

#include "reports/reportsmessages.h"
#include "ui_dutyeditorwidget.h"
#include "widgets/ctkrangeslider.h"

namespace {

constexpr int Quarters = 96;
// An end (or start) shown as 23:59 or later stands for 24:00.
constexpr int LastMinute = 86340;
constexpr int StepMinutes = 15;

// An invalid time counts as midnight, and fractions of a second are dropped.
int secondsOf(const QTime &time)
{
    return time.isValid() ? time.msecsSinceStartOfDay() / 1000 : 0;
}

// 86400 and beyond give an invalid time, which a time edit ignores.
QTime timeOf(int seconds)
{
    return QTime::fromMSecsSinceStartOfDay(seconds * 1000);
}

// A time read from an edit: from 23:59 on it stands for 24:00.
int asEdge(int seconds)
{
    return seconds >= LastMinute ? DutyEditorWidget::Day : seconds;
}

// The nearest whole quarter-hour (halves up); whole tells whether seconds
// lay on one already.
int roundedQuarters(int seconds, bool *whole)
{
    const double q = seconds / double(DutyEditorWidget::Step);
    // 28800 s is 32.0 quarters, so whole is true; 30000 s is 33.33, which gives 33 and whole
    // false.
    const double r = std::floor(float(q) + 0.5f);
    *whole = r == q;
    return int(r);
}

// What an edit shows for a rounded value: 24:00 as 23:59.
QTime roundedTime(int quarters)
{
    return quarters >= Quarters ? QTime(23, 59) : timeOf(quarters * DutyEditorWidget::Step);
}

} // namespace

DutyEditorWidget::DutyEditorWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DutyEditorWidget)
    , m_slider(new CtkRangeSlider(Qt::Horizontal))
{
    ui->setupUi(this);
    m_slider->setRange(0, Quarters);
    m_slider->setFullRangeMode(true);
    ui->verticalLayout->addWidget(m_slider);

    // Connected before the first values are set below, so that these already pass through the
    // handlers and bring the edits and the slider together.
    connect(ui->tmEdStart, &QTimeEdit::timeChanged, this, &DutyEditorWidget::onStartChanged);
    connect(ui->tmEdEnd, &QTimeEdit::timeChanged, this, &DutyEditorWidget::onEndChanged);
    connect(ui->tmDuration, &QTimeEdit::timeChanged, this, &DutyEditorWidget::onDurationChanged);
    connect(m_slider, &CtkRangeSlider::firstValueChanged, this, &DutyEditorWidget::onFirstValueChanged);
    connect(m_slider, &CtkRangeSlider::secondValueChanged, this, &DutyEditorWidget::onSecondValueChanged);

    m_slider->setFirstValue(0);
    m_slider->setSecondValue(24);
    ui->tmEdEnd->setTime(QTime(23, 59, 59));
}

DutyEditorWidget::~DutyEditorWidget()
{
    delete m_slider;
    delete ui;
    qDebug().noquote() << Q_FUNC_INFO;
}

// From 20:00 to 08:00 is 28800 - 72000 = -43200, and a day more makes 43200. From 12:00 to 23:59
// the end counts as 86400, giving 43200 and not 43140.
int DutyEditorWidget::dutyDuration(int start, int end)
{
    const int e = end < LastMinute ? end : Day;
    int d = e - start;
    if (d < 0)
        d += Day;
    return d;
}

void DutyEditorWidget::setDuty(const int &start, const int &duration)
{
    // This runs onStartChanged at once, which recomputes the members from the previous end; the
    // new start and length are therefore stored after it.
    ui->tmEdStart->setTime(timeOf(start));
    m_tmStart = start;
    m_duration = duration;
    uint b = uint(duration);
    // Brings the length into 1..86400: 90000 becomes 3599 + 1 = 3600, while 172800 becomes 86399 +
    // 1 = 86400 and so stays a whole day instead of turning into 0.
    if (b > uint(Day))
        b = (b - 86401u) % uint(Day) + 1;
    m_tmEnd = start + int(b);
    if (m_tmEnd == Day)
        m_tmEnd = Day - 1;
    else if (m_tmEnd > Day)
        m_tmEnd -= Day;
    qDebug() << "SET DUTY" << m_tmStart << m_tmEnd << b << duration;
    if (b == uint(Day)) {
        // A time edit cannot show 24 hours, so the whole day is shown as an
        // end equal to the start over the slider's full circle.
        showWholeDay();
        return;
    }
    // A changed duration makes onDurationChanged place the end from m_tmStart, so the start has to
    // be stored by now.
    ui->tmDuration->setTime(timeOf(int(b)));
    updateDuty();
}

void DutyEditorWidget::showWholeDay()
{
    {
        // Unblocked, the handlers would take the equal start and end for a shift of length 0 and
        // work on from that.
        const QSignalBlocker endBlocker(ui->tmEdEnd);
        const QSignalBlocker durationBlocker(ui->tmDuration);
        ui->tmEdEnd->setTime(ui->tmEdStart->time());
        ui->tmDuration->setTime(QTime(0, 0));
    }
    m_slider->setSecondValue(m_slider->firstValue());
    // Equal handles alone do not tell an empty shift from a full day; updateDuty asks the slider,
    // so the flag is set before it.
    m_slider->setWrappedRange(true);
    updateDuty();
}

void DutyEditorWidget::warnRounded()
{
    ReportsMessages::open(this, QMessageBox::Information, QStringLiteral("Предупреждение"),
                          QStringLiteral("Время должно быть кратно %1 минутам. Значение будет округлено.")
                              .arg(QString::number(double(StepMinutes))));
}

void DutyEditorWidget::onStartChanged(const QTime &time)
{
    m_tmStart = asEdge(secondsOf(time));
    bool whole = false;
    const int quarters = roundedQuarters(m_tmStart, &whole);
    if (whole) {
        m_slider->setFirstValue(quarters);
        ui->tmDuration->setTime(timeOf(dutyDuration(m_tmStart, m_tmEnd)));
        updateDuty();
        return;
    }
    warnRounded();
    // Enters this handler again with a whole quarter, which then takes the branch above. 08:07
    // becomes 08:00; 23:55 rounds to 96 quarters, is shown as 23:59 and is read back as 24:00.
    ui->tmEdStart->setTime(roundedTime(quarters));
}

void DutyEditorWidget::onEndChanged(const QTime &time)
{
    m_tmEnd = asEdge(secondsOf(time));
    bool whole = false;
    const int quarters = roundedQuarters(m_tmEnd, &whole);
    if (whole) {
        m_slider->setSecondValue(quarters);
        // For a whole day timeOf gives an invalid time, so the duration edit keeps its text and
        // only m_duration carries the 86400.
        ui->tmDuration->setTime(timeOf(m_slider->isWrappedFull() ? Day : dutyDuration(m_tmStart, m_tmEnd)));
        updateDuty();
        return;
    }
    qDebug() << "TM END" << m_tmEnd << quarters;
    warnRounded();
    ui->tmEdEnd->setTime(roundedTime(quarters));
}

void DutyEditorWidget::onDurationChanged(const QTime &time)
{
    // The end follows the duration while the start stays. With a start of 08:00, a duration of
    // 00:20 puts the end at 08:20; onEndChanged rounds that to 08:15 and sets the duration back to
    // 00:15.
    m_tmEnd = m_tmStart + secondsOf(time);
    if (m_tmEnd == Day)
        m_tmEnd = Day - 1;
    else if (m_tmEnd > Day)
        m_tmEnd -= Day;
    ui->tmEdEnd->setTime(timeOf(m_tmEnd));
    updateDuty();
}

void DutyEditorWidget::onFirstValueChanged(int value)
{
    moveEdge(ui->tmEdStart, value, &m_tmStart);
}

void DutyEditorWidget::onSecondValueChanged(int value)
{
    moveEdge(ui->tmEdEnd, value, &m_tmEnd);
}

void DutyEditorWidget::moveEdge(QTimeEdit *edit, int quarters, int *edge)
{
    // Quarter 96 would be an invalid time and leave the edit unchanged, hence 23:59:59, which
    // dutyDuration counts as 24:00 when it is the end.
    edit->setTime(quarters == Quarters ? QTime(23, 59, 59) : timeOf(quarters * Step));
    *edge = secondsOf(edit->time());
    ui->tmDuration->setTime(timeOf(m_slider->isWrappedFull() ? Day : dutyDuration(m_tmStart, m_tmEnd)));
    updateDuty();
}

void DutyEditorWidget::updateDuty()
{
    // Taken from the edits again because handlers may have stored 86400 meanwhile; afterwards the
    // members hold what is shown, at most 86399.
    m_tmStart = secondsOf(ui->tmEdStart->time());
    m_tmEnd = secondsOf(ui->tmEdEnd->time());
    m_duration = m_slider->isWrappedFull() ? Day : dutyDuration(m_tmStart, m_tmEnd);
    emit dutyChanged(m_tmStart, m_duration);
}
