#include "newdevicewizard/reasonlabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace {

const QChar Ellipsis(0x2026);

// Far taller than any label: the height a wrapped text takes is measured.
const int Unbounded = 100000;
// The most of a reason's end kept beside its beginning.
const int MaxTail = 16;

} // namespace

ReasonLabel::ReasonLabel(int lines, QWidget *parent)
    : QLabel(parent)
    , m_lines(std::max(1, lines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The class named: the tool tip shown for the label takes its style
    // sheet and stays in the tool tip's own colours.
    setStyleSheet(QStringLiteral("ReasonLabel { color: red; }"));
    setMinimumHeight(reservedHeight());
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    hide();
}

void ReasonLabel::setReason(const QString &reason)
{
    m_reason = reason;
    fit();
    setVisible(!reason.isEmpty());
}

QString ReasonLabel::reason() const
{
    return m_reason;
}

bool ReasonLabel::isShortened() const
{
    return text() != m_reason;
}

QSize ReasonLabel::sizeHint() const
{
    return QSize(QLabel::minimumSizeHint().width(), reservedHeight());
}

QSize ReasonLabel::minimumSizeHint() const
{
    return QSize(QLabel::minimumSizeHint().width(), reservedHeight());
}

int ReasonLabel::heightForWidth(int) const
{
    return reservedHeight();
}

void ReasonLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (event->size() != event->oldSize())
        fit();
}

int ReasonLabel::reservedHeight() const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().lineSpacing() * (m_lines - 1) + fontMetrics().height() + margins.top() + margins.bottom()
        + 2 * margin();
}

bool ReasonLabel::fits(const QString &text) const
{
    // As the label lays its plain text out: wrapped at words, across the
    // width of its contents; a word longer than a line would be cut.
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetrics metrics = fontMetrics();
    const QRect needed = metrics.boundingRect(QRect(0, 0, std::max(1, room.width()), Unbounded),
                                              int(alignment()) | Qt::TextWordWrap, text);
    const int lines = metrics.lineSpacing() * (m_lines - 1) + metrics.height();
    return needed.width() <= room.width() && needed.height() <= std::max(room.height(), lines);
}

QString ReasonLabel::shortened(int kept) const
{
    // How it ends: its last word (the end of the name in the way).
    QString tail = m_reason.mid(m_reason.lastIndexOf(QLatin1Char(' ')) + 1);
    if (tail.size() > MaxTail)
        tail = m_reason.right(MaxTail);
    QString head = m_reason.left(std::min(kept, int(m_reason.size() - tail.size())));
    const int cut = head.lastIndexOf(QLatin1Char(' '));
    if (cut > head.size() / 2)
        head.truncate(cut);
    return head.trimmed() + Ellipsis + QLatin1Char(' ') + tail;
}

void ReasonLabel::fit()
{
    QString shown = m_reason;
    if (!m_reason.isEmpty() && contentsRect().width() > 0 && !fits(m_reason)) {
        // As much of how it begins as fits beside how it ends.
        int low = 0;
        int high = m_reason.size();
        shown = shortened(0);
        while (low <= high) {
            const int kept = (low + high) / 2;
            const QString candidate = shortened(kept);
            if (fits(candidate)) {
                shown = candidate;
                low = kept + 1;
            } else {
                high = kept - 1;
            }
        }
    }
    if (text() != shown)
        setText(shown);
    // The whole reason is at hand where the label shows less of it.
    const QString whole = shown == m_reason ? QString() : m_reason;
    if (toolTip() != whole)
        setToolTip(whole);
    setAccessibleDescription(m_reason);
}
