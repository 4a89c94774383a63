#include "dialogdeviceeditor/wraplabel.h"

#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>

namespace {

// Far taller than any label: the height of the wrapped text is measured.
constexpr int Unbounded = 100000;
// The least width the label asks for, in average characters.
constexpr int LeastChars = 10;

} // namespace

WrapLabel::WrapLabel(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
}

bool WrapLabel::isCut() const
{
    if (text().isEmpty())
        return false;
    // Wrapped at words across the contents, a word wider than a line sticks
    // out; the label's own measure tells whether all lines have room.
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, std::max(1, room.width()), Unbounded),
                                                    int(alignment()) | Qt::TextWordWrap, text());
    return needed.width() > room.width() || heightForWidth(width()) > height();
}

QSize WrapLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(std::min(hint.width(), fontMetrics().averageCharWidth() * LeastChars), hint.height());
}

bool WrapLabel::event(QEvent *event)
{
    // A tool tip set by hand wins; otherwise the whole text while some of
    // it is cut, and none while all of it shows.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isCut())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
