/*
 * Covers the parent widget with a busy ring and can disable the parent meanwhile. start() shows
 * the ring, disables the parent and runs the timer, whose ticks move m_currentCounter; each
 * repaint refits the widget to the parent before drawing. stop() hides the ring, enables the
 * parent and halts the timer. m_focusToGiveBack carries the focused widget from disableParent() to
 * enableParent().
 */
#include "widgets/waitingspinnerwidget.h"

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
    m_lines.color = color;
}

void WaitingSpinnerWidget::setNumberOfLines(int lines)
{
    m_lines.numberOfLines = lines;
    // The old index may lie beyond the new number of bars.
    m_currentCounter = 0;
    updateTimerInterval();
}

void WaitingSpinnerWidget::setLineWidth(int width)
{
    m_lines.lineWidth = width;
    fitToParent();
}

void WaitingSpinnerWidget::updateTimerInterval()
{
    // Without bars the division would have a zero divisor, so the previous interval stays. The
    // default 20 bars at about 1.57 turns per second give 31 ms.
    if (m_lines.numberOfLines > 0)
        m_timer->setInterval(int(1000.0 / (m_lines.numberOfLines * m_revolutionsPerSecond)));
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
    // The ring is a child of the parent and is disabled with it, but its timer and painting carry
    // on.
    if (parentWidget() && m_disableParentWhenSpinning)
        disableParent();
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
        enableParent();
    if (m_timer->isActive()) {
        m_timer->stop();
        m_currentCounter = 0;
    }
}

void WaitingSpinnerWidget::disableParent()
{
    QWidget *parent = parentWidget();
    // A second start finds it disabled, the keyboard already kept.
    if (!parent->isEnabled())
        return;
    QWidget *focused = parent->window()->focusWidget();
    m_focusToGiveBack = nullptr;
    if (focused && (focused == parent || parent->isAncestorOf(focused))) {
        // Disabled with the keyboard, the parent would pass it on to the next
        // widget in the window, a place the operator never chose: the keys
        // go nowhere while it is busy, and to it again afterwards.
        m_focusToGiveBack = focused;
        focused->clearFocus();
    }
    parent->setEnabled(false);
}

void WaitingSpinnerWidget::enableParent()
{
    QWidget *parent = parentWidget();
    // This comes first: while the parent is disabled its children are too, and the isEnabled()
    // test below would refuse the focus.
    parent->setEnabled(true);
    // Null if the widget was destroyed while the ring was spinning, since a QPointer clears
    // itself.
    QWidget *back = m_focusToGiveBack;
    m_focusToGiveBack = nullptr;
    // The operator (or the program) put the keyboard somewhere meanwhile: it stays there.
    if (back && back->isEnabled() && back->isVisible() && !parent->window()->focusWidget())
        back->setFocus(Qt::OtherFocusReason);
}

void WaitingSpinnerWidget::rotate()
{
    ++m_currentCounter;
    if (m_currentCounter >= m_lines.numberOfLines)
        m_currentCounter = 0;
    update();
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent *)
{
    // The parent may have been resized since the last paint; an unchanged size makes this a no-op.
    fitToParent();
    QPainter painter(this);
    if (m_currentCounter >= m_lines.numberOfLines)
        m_currentCounter = 0;
    paintSpinner(&painter, rect(), QPoint(width() / 2, height() / 2), m_lines, m_currentCounter);
}
