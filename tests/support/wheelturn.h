#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace WheelTurn {

// One notch of a mouse wheel over the middle of field, delivered as the
// window system delivers it: to the innermost widget under the pointer,
// spontaneous, free to travel to its parents.
inline void turn(QWidget *field, bool up)
{
    QPoint pos = field->rect().center();
    QWidget *target = field->childAt(pos);
    if (target)
        pos = target->mapFrom(field, pos);
    else
        target = field;
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// What a combo box or spin box shows.
inline QString shownValue(const QWidget *field)
{
    if (auto *box = qobject_cast<const QComboBox *>(field))
        return box->currentText();
    return qobject_cast<const QAbstractSpinBox *>(field)->text();
}

} // namespace WheelTurn
