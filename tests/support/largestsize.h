#pragma once

#include <QEvent>
#include <QObject>
#include <QSize>
#include <QWidget>

// The largest a widget (a window) has been while this lives, however short
// the moment: a test of what must never happen reads it afterwards.
class LargestSize : public QObject
{
public:
    explicit LargestSize(QWidget *widget)
        : size(widget->size())
    {
        widget->installEventFilter(this);
    }

    QSize size;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            size = size.expandedTo(static_cast<QWidget *>(watched)->size());
        return QObject::eventFilter(watched, event);
    }
};
