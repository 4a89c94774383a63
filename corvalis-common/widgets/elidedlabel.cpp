/*
 * Lays plain text out into a fixed number of lines and paints them. A new text, size, font or
 * style leads to relayout, which alone writes the stored lines and the elided flag; painting only
 * draws those lines. The height in the size hints depends on the line count and font, not on the
 * text.
 */
#include "elidedlabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

ElidedLabel::ElidedLabel(int lines, QWidget *parent)
    : QFrame(parent)
    , m_lines(qMax(1, lines))
{
    // The fixed vertical policy holds the label to the height of its hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Layouts are told of the new width wish, and the lines are rebuilt at once for the present
    // width; a resize that follows rebuilds them again.
    updateGeometry();
    relayout();
}

QSize ElidedLabel::sizeHint() const
{
    // The text on one line, up to forty characters' room: it asks for what
    // it needs where there is room and gives way where there is not.
    const QMargins margins = contentsMargins();
    const int whole = fontMetrics().horizontalAdvance(m_text.simplified()) + 1;
    return QSize(qMin(whole, fontMetrics().averageCharWidth() * 40), fontMetrics().lineSpacing() * m_lines)
        + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Margins are taken off so that text widths are compared: with an average character of 7
    // pixels the floor is 28, or less for a shorter text.
    const int least = qMin(sizeHint().width() - margins.left() - margins.right(), fontMetrics().averageCharWidth() * 4);
    return QSize(least + margins.left() + margins.right(), sizeHint().height());
}

QString ElidedLabel::plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // Escaping comes before the text is put into the markup, so a less-than sign in it is shown as
    // a character. An empty text returns early, as the wrapper alone would count as a tip.
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // These change the text's measurements without necessarily resizing the widget.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        relayout();
    }
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    relayout();
}

void ElidedLabel::relayout()
{
    const int width = contentsRect().width();
    const bool wasElided = m_elided;
    // Starts from nothing, so an empty text or a label without width shows no lines and does not
    // count as elided.
    m_shown.clear();
    m_elided = false;
    if (!m_text.isEmpty() && width > 0) {
        // Line breaks of the text are kept; the line that cannot be whole
        // takes the rest of the text on one line, elided.
        QString text = m_text;
        text.replace(QLatin1String("\r\n"), QStringLiteral("\n"));
        // QTextLayout breaks lines at the line separator character, not at a newline.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (int line = 0; line < m_lines; ++line) {
            QTextLine textLine = layout.createLine();
            if (!textLine.isValid())
                break;
            textLine.setLineWidth(width);
            const bool last = line == m_lines - 1;
            const int start = textLine.textStart();
            const int end = start + textLine.textLength();
            // On the last allowed line, text left over is joined to it. With two lines, "a", "b"
            // and "c" on separate lines show as "a" and "b c", which is not elided if it fits.
            if (last && end < text.size()) {
                QString rest = text.mid(start);
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                rest = rest.simplified();
                const QString shown = fontMetrics().elidedText(rest, Qt::ElideRight, width);
                m_shown << shown;
                // Only its line breaks left out: the whole text is there.
                m_elided = shown != rest;
                break;
            }
            QString part = text.mid(start, textLine.textLength());
            // The separator that ended the line belongs to its range and must not be drawn.
            part.remove(QChar::LineSeparator);
            m_shown << part;
        }
        layout.endLayout();
    }
    update();
    // Emitted last and only on a change, so a slot reads finished lines.
    if (m_elided != wasElided)
        emit elidedChanged(m_elided);
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const int spacing = fontMetrics().lineSpacing();
    for (int i = 0; i < m_shown.size(); ++i) {
        const QRect line(area.left(), area.top() + i * spacing, area.width(), spacing);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_shown.at(i));
    }
}
