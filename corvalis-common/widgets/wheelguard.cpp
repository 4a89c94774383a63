#include "wheelguard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QPointer>
#include <QWheelEvent>

namespace {

bool hasFocusWithin(const QWidget *field)
{
    const QWidget *focus = QApplication::focusWidget();
    return field->hasFocus() || (focus && field->isAncestorOf(focus));
}

// Offers the wheel to the scroll areas around field, innermost first, until
// one of them moves; a non-spontaneous event goes to its receiver only, so
// the areas are asked here rather than left to Qt's propagation.
void scrollAround(QWidget *field, const QWheelEvent *wheel)
{
    for (QWidget *w = field->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            QWidget *viewport = area->viewport();
            QWheelEvent scroll(viewport->mapFromGlobal(wheel->globalPosition().toPoint()), wheel->globalPosition(),
                               wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                               wheel->phase(), wheel->inverted(), wheel->source());
            scroll.ignore();
            QCoreApplication::sendEvent(viewport, &scroll);
            if (scroll.isAccepted())
                return;
        }
        if (w->isWindow())
            return;
    }
}

class WheelGuardFilter : public QObject
{
public:
    using QObject::QObject;

    void watch(QWidget *widget)
    {
        watchOne(widget);
        const auto children = widget->findChildren<QWidget *>();
        for (QWidget *child : children)
            watchOne(child);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                watch(static_cast<QWidget *>(child));
            break;
        }
        case QEvent::Polish:
            // A child is announced while its base class is being built: it
            // shows what kind of field it is only by the time it is polished.
            keepWheelFocusOff(static_cast<QWidget *>(watched));
            break;
        case QEvent::Wheel: {
            auto *field = static_cast<QWidget *>(watched);
            if (!WheelGuard::isField(field) || hasFocusWithin(field))
                break;
            auto *wheel = static_cast<QWheelEvent *>(event);
            scrollAround(field, wheel);
            wheel->accept();
            return true;
        }
        default:
            break;
        }
        return false;
    }

private:
    void watchOne(QWidget *widget)
    {
        widget->installEventFilter(this);
        keepWheelFocusOff(widget);
    }

    // The wheel would otherwise give the field the focus on its way to it.
    static void keepWheelFocusOff(QWidget *widget)
    {
        if (WheelGuard::isField(widget) && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
    }
};

WheelGuardFilter *guard()
{
    static QPointer<WheelGuardFilter> instance;
    if (!instance)
        instance = new WheelGuardFilter(QCoreApplication::instance());
    return instance;
}

} // namespace

namespace WheelGuard {

void protect(QWidget *form)
{
    if (form)
        guard()->watch(form);
}

bool isField(const QWidget *widget)
{
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget);
}

} // namespace WheelGuard
