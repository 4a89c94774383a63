/*
 * Signals a mouse release in an empty line, after the base class has handled the event.
 */
#include "devicecmd/mylineedit.h"

void MyLineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (text().isEmpty())
        emit focused();
}
