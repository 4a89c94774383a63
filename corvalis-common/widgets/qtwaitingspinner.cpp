/*
 * Animates a fixed-size busy ring with a timer and one counter, the index of the bright bar.
 * start() shows the widget and runs the timer, rotate() advances the counter and asks for a
 * repaint, and paintEvent() hands it to paintSpinner(). stop() hides the ring and halts the ticks.
 */
#include "widgets/qtwaitingspinner.h"

#include <QPainter>
#include <QTimer>

QtWaitingSpinner::QtWaitingSpinner(Qt::WindowModality modality, QWidget *parent, bool)
    : QWidget(parent)
{
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &QtWaitingSpinner::rotate);
    const int side = (m_lines.innerRadius + m_lines.lineLength) * 2;
    setFixedSize(side, side);
    // One step per tick, in integer division: 12 bars at 1 turn per second give 1000 / 12 = 83 ms.
    m_timer->setInterval(1000 / (m_lines.numberOfLines * m_revolutionsPerSecond));
    hide();
    setWindowModality(modality);
    setAttribute(Qt::WA_TranslucentBackground);
}

int QtWaitingSpinner::timerInterval() const
{
    return m_timer->interval();
}

void QtWaitingSpinner::setColor(const QColor &color)
{
    m_lines.color = color;
}

void QtWaitingSpinner::start()
{
    m_isSpinning = true;
    show();
    // A repeated start leaves the running ring in phase.
    if (!m_timer->isActive()) {
        m_timer->start();
        m_currentCounter = 0;
    }
}

void QtWaitingSpinner::stop()
{
    m_isSpinning = false;
    hide();
    if (m_timer->isActive()) {
        m_timer->stop();
        m_currentCounter = 0;
    }
}

void QtWaitingSpinner::rotate()
{
    ++m_currentCounter;
    if (m_currentCounter >= m_lines.numberOfLines)
        m_currentCounter = 0;
    update();
}

void QtWaitingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_currentCounter >= m_lines.numberOfLines)
        m_currentCounter = 0;
    const int centre = m_lines.lineLength + m_lines.innerRadius;
    paintSpinner(&painter, rect(), QPoint(centre, centre), m_lines, m_currentCounter);
}
