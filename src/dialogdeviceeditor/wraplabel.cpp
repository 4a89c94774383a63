/*
 * Keeps the full text apart from the displayed one and derives the latter in fit, which runs on a
 * new text, a new width and on showing. Callers use setWholeText; a plain setText would be
 * overwritten by the next fit.
 */
#include "dialogdeviceeditor/wraplabel.h"

#include <QResizeEvent>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The least width the label asks for, in average characters.
constexpr int LeastChars = 10;

} // namespace

WrapLabel::WrapLabel(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
}

QString WrapLabel::wholeText() const
{
    return m_whole;
}

bool WrapLabel::isShortened() const
{
    return text() != m_whole;
}

QSize WrapLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(std::min(hint.width(), fontMetrics().averageCharWidth() * LeastChars), hint.height());
}

void WrapLabel::setWholeText(const QString &text)
{
    m_whole = text;
    fit();
}

void WrapLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Fitting depends on the width alone, and a new text may itself change the height.
    if (event->size().width() != event->oldSize().width())
        fit();
}

void WrapLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    fit();
}

void WrapLabel::fit()
{
    // An unset indent is negative and counts as 0.
    const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
    QString shown;
    // A hidden label's width is not the one it will be shown in.
    if (!isVisible() || room <= 0) {
        shown = m_whole;
    } else {
        // The places where the label's own wrapping may break a line.
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, m_whole);
        int start = 0;
        while (start < m_whole.size()) {
            int end = breaks.toNextBoundary();
            if (end < 0)
                end = m_whole.size();
            const QString piece = m_whole.mid(start, end - start);
            // Measured without its blanks, which are put back around the shortened word. With room
            // for 100 pixels, a word of 80 stays and one of 180 is cut to 100.
            const QString word = piece.trimmed();
            if (fontMetrics().horizontalAdvance(word) > room) {
                const int lead = piece.indexOf(word);
                shown += piece.left(lead) + fontMetrics().elidedText(word, Qt::ElideMiddle, room)
                    + piece.mid(lead + word.size());
            } else {
                shown += piece;
            }
            start = end;
        }
    }
    // Setting an equal text would ask for a new layout needlessly.
    if (text() != shown)
        setText(shown);
    const QString tip = shown == m_whole ? QString() : m_whole;
    if (toolTip() != tip)
        setToolTip(tip);
}
