// alignPopup() of general/utils.h moves widgets, so it is built into the
// widgets library; the position arithmetic stays with the other utilities.
#include "general/utils.h"

#include <QWidget>

#if defined(Q_OS_WIN)
#include <QOperatingSystemVersion>
#endif

namespace {

// Windows 10 and later surround top-level windows with invisible resize
// borders that count in the frame geometry; elsewhere there are none.
bool hasInvisibleFrameBorders()
{
#if defined(Q_OS_WIN)
    return QOperatingSystemVersion::current() >= QOperatingSystemVersion::Windows10;
#else
    return false;
#endif
}

} // namespace

void alignPopup(int flags, QWidget *reference, QWidget *anchor, QWidget *popup)
{
    if (!reference || !anchor || !popup)
        return;
    const QPoint pos = reference->mapToGlobal(anchor->pos());
    popup->move(alignedPopupPosition(flags, pos, anchor->size(), popup->frameGeometry().size(),
                                     hasInvisibleFrameBorders()));
}
