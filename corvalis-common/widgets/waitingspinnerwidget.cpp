#include "waitingspinnerwidget.h"

#include "spinnerline.h"

#include <QPainter>
#include <QTimer>

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget *parent, bool centerOnParent, bool disableParentWhenSpinning)
    : QWidget(parent)
    , m_centerOnParent(centerOnParent)
    , m_disableParentWhenSpinning(disableParentWhenSpinning)
{
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &WaitingSpinnerWidget::rotate);
    fitToParent();
    updateTimerInterval();
    hide();
}

int WaitingSpinnerWidget::timerInterval() const
{
    return m_timer->interval();
}

void WaitingSpinnerWidget::setColor(const QColor &color)
{
    m_color = color;
}

void WaitingSpinnerWidget::setNumberOfLines(int lines)
{
    m_numberOfLines = lines;
    m_currentCounter = 0;
    updateTimerInterval();
}

void WaitingSpinnerWidget::setLineWidth(int width)
{
    m_lineWidth = width;
    fitToParent();
}

void WaitingSpinnerWidget::updateTimerInterval()
{
    if (m_numberOfLines > 0)
        m_timer->setInterval(int(1000.0 / (m_numberOfLines * m_revolutionsPerSecond)));
}

void WaitingSpinnerWidget::fitToParent()
{
    if (parentWidget())
        setFixedSize(parentWidget()->size());
}

void WaitingSpinnerWidget::start()
{
    if (parentWidget() && m_centerOnParent)
        move(parentWidget()->width() / 2 - width() / 2, parentWidget()->height() / 2 - height() / 2);
    m_isSpinning = true;
    show();
    if (parentWidget() && m_disableParentWhenSpinning)
        parentWidget()->setEnabled(false);
    if (!m_timer->isActive()) {
        m_timer->start();
        m_currentCounter = 0;
    }
}

void WaitingSpinnerWidget::stop()
{
    m_isSpinning = false;
    hide();
    if (parentWidget() && m_disableParentWhenSpinning)
        parentWidget()->setEnabled(true);
    if (m_timer->isActive()) {
        m_timer->stop();
        m_currentCounter = 0;
    }
}

void WaitingSpinnerWidget::rotate()
{
    ++m_currentCounter;
    if (m_currentCounter >= m_numberOfLines)
        m_currentCounter = 0;
    update();
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent *)
{
    fitToParent();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    if (m_currentCounter >= m_numberOfLines)
        m_currentCounter = 0;
    for (int i = 0; i < m_numberOfLines; ++i) {
        painter.save();
        painter.translate(width() / 2, height() / 2);
        painter.rotate(360.0 * i / m_numberOfLines);
        painter.translate(m_innerRadius, 0);
        int distance = m_currentCounter - i;
        if (distance < 0)
            distance += m_numberOfLines;
        painter.setBrush(spinnerLineColor(distance, m_numberOfLines, m_trailFadePercentage,
                                          m_minimumTrailOpacity, m_color));
        painter.drawRoundedRect(QRect(0, -m_lineWidth / 2, m_lineLength, m_lineWidth),
                                m_roundness, m_roundness, Qt::RelativeSize);
        painter.restore();
    }
}
