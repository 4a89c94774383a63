#include "qtwaitingspinner.h"

#include "spinnerline.h"

#include <QPainter>
#include <QTimer>

QtWaitingSpinner::QtWaitingSpinner(Qt::WindowModality modality, QWidget *parent, bool)
    : QWidget(parent)
{
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &QtWaitingSpinner::rotate);
    const int side = (m_innerRadius + m_lineLength) * 2;
    setFixedSize(side, side);
    m_timer->setInterval(1000 / (m_numberOfLines * m_revolutionsPerSecond));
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
    m_color = color;
}

void QtWaitingSpinner::start()
{
    m_isSpinning = true;
    show();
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
    if (m_currentCounter >= m_numberOfLines)
        m_currentCounter = 0;
    update();
}

void QtWaitingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    if (m_currentCounter >= m_numberOfLines)
        m_currentCounter = 0;
    const int centre = m_lineLength + m_innerRadius;
    for (int i = 0; i < m_numberOfLines; ++i) {
        painter.save();
        painter.translate(centre, centre);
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
