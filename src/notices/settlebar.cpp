/*
 * Lays a 3-pixel line over the bottom of a button. settleIn() sets the dynamic property "settling"
 * and runs m_fill, whose ticks repaint the line; paintEvent() reads both. The end of the animation
 * does not clear the property, so it takes a settleIn(0) to remove the line and give the tool tip
 * back.
 */
#include "notices/settlebar.h"

#include <QEvent>
#include <QPainter>

#include "general/theme.h"
#include "shell/presssettle.h"

SettleBar::SettleBar(const QString &objectName, QWidget *button)
    : QWidget(button)
    , m_buttonTip(button->toolTip())
{
    setObjectName(objectName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fill.setStartValue(0.0);
    m_fill.setEndValue(1.0);
    connect(&m_fill, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    button->installEventFilter(this);
    fit();
}

QString SettleBar::explanation()
{
    return QStringLiteral("Полоса под кнопкой заполняется, пока уведомление не пробыло на экране секунды:"
                          " до этого нажатие не засчитывается.");
}

bool SettleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        fit();
    return QWidget::eventFilter(watched, event);
}

void SettleBar::fit()
{
    const QWidget *button = parentWidget();
    // A 100 by 30 button gets the line at x 3, y 25, 94 wide, which leaves 2 pixels below it.
    setGeometry(3, button->height() - 5, button->width() - 6, 3);
    raise();
}

void SettleBar::settleIn(int ms)
{
    const bool settling = ms > 0;
    setProperty("settling", settling);
    parentWidget()->setToolTip(settling ? explanation() : m_buttonTip);
    if (!settling) {
        m_fill.stop();
        update();
        return;
    }
    // The fill starts at the part already waited: with a settle time of 1000 and ms 400 it runs
    // from 0.6 to 1.0.
    const qreal done = qBound(0.0, 1.0 - qreal(ms) / qMax(1, PressSettle::settleMs()), 1.0);
    m_fill.stop();
    m_fill.setStartValue(done);
    m_fill.setDuration(ms);
    m_fill.start();
    update();
}

void SettleBar::paintEvent(QPaintEvent *)
{
    if (!property("settling").toBool())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xE0, 0xE0, 0xE0));
    const qreal done = m_fill.state() == QAbstractAnimation::Running ? m_fill.currentValue().toReal() : 1.0;
    painter.fillRect(QRectF(0, 0, width() * done, height()), QColor(Theme::BrandColorA));
}
