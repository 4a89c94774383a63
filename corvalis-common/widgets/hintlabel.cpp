#include "widgets/hintlabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTimeLine>
#include <QTimer>
#include <QtMath>

namespace {
int fadeDuration = 500;
int pulseDuration = 2000;
// Frames between two restyles of a pulsing hint (a fifth of its colour range).
constexpr int PulseStep = 20;
// A pulsing hint pulses this many times, then holds its red until removed: it can stay up for a whole
// outage, and every restyle repaints the window (composed through OpenGL when a Quick view is in it).
constexpr int PulseLoops = 3;

const QFont &hintFont()
{
    static const QFont font = [] {
        QFont f(QStringLiteral("Arial"), 8);
        f.setWeight(75);
        return f;
    }();
    return font;
}

QString number(float value)
{
    return QString::number(double(value), 'g', 6);
}

// A chance to break a line that shows nothing.
constexpr ushort ZeroWidthSpace = 0x200B;
// A toast narrower than this many average characters (and its padding) is
// never asked for: the map's least width is not its text's.
constexpr int LeastChars = 6;

bool isPathSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool isSeparator(QChar c)
{
    return isPathSeparator(c) || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// A word too wide for a line may break after its character at, where it
// runs on: after a path's separator, or after a dot, dash or underscore
// within a name (not the one that begins it, as in ".local").
bool breaksAfter(const QString &word, int at)
{
    if (at + 1 >= word.size() || !isSeparator(word.at(at)))
        return false;
    if (isPathSeparator(word.at(at)))
        return true;
    return at > 0 && !isSeparator(word.at(at - 1)) && !isSeparator(word.at(at + 1));
}

// The word with chances to break wherever a line must end within it: after
// its separators, and where a piece between them is still wider than a line,
// after the last character that fits.
QString breakable(const QString &word, const QFontMetricsF &metrics, qreal width)
{
    QStringList pieces;
    int start = 0;
    for (int k = 0; k < word.size(); ++k) {
        if (breaksAfter(word, k)) {
            pieces << word.mid(start, k + 1 - start);
            start = k + 1;
        }
    }
    pieces << word.mid(start);
    QString result;
    for (const QString &piece : qAsConst(pieces)) {
        if (!result.isEmpty())
            result += QChar(ZeroWidthSpace);
        if (metrics.horizontalAdvance(piece) <= width) {
            result += piece;
            continue;
        }
        QString line;
        for (const QChar c : piece) {
            if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
                result += line + QChar(ZeroWidthSpace);
                line.clear();
            }
            line += c;
        }
        result += line;
    }
    return result;
}

// The text as it is laid out in lines of width pixels: its line ends as line
// separators, its words whole, except a word wider than a whole line (only
// there is a word broken).
QString layoutText(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    QString result;
    result.reserve(text.size() + 16);
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            result += QChar(QChar::LineSeparator);
            ++i;
            continue;
        }
        if (c.isSpace()) {
            result += c;
            ++i;
            continue;
        }
        int end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString word = text.mid(i, end - i);
        result += metrics.horizontalAdvance(word) <= width ? word : breakable(word, metrics, width);
        i = end;
    }
    return result;
}
}

HintLabel::HintLabel(QWidget *widget, const QString &text, int kind, int showTime, int maxAlpha)
    : QLabel(widget)
    , m_kind(kind)
    , m_showTime(showTime)
    , m_maxAlpha(float(maxAlpha) / 100.0f)
{
    // Hint texts can carry server error strings: never interpret them as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setFont(hintFont());
    // The room around the text is a margin, not a minimum width: its
    // layout makes it as wide as its text and the margin wherever the window
    // leaves that room, and narrower (wrapped) only where it does not.
    setContentsMargins(HorizontalPadding, VerticalPadding, HorizontalPadding, VerticalPadding);
    setWordWrap(true);

    m_timeLine = new QTimeLine(fadeDuration, this);
    m_timeLine->setFrameRange(0, 100);
    m_timeLine->setUpdateInterval(30);
    m_timeLine->setLoopCount(1);
    m_timeLine->setDirection(QTimeLine::Forward);
    connect(m_timeLine, &QTimeLine::frameChanged, this, &HintLabel::animationFrame);
    connect(m_timeLine, &QTimeLine::finished, this, &HintLabel::waitShowTime);

    applyKind();
    animationFrame(0);
}

QSize HintLabel::sizeHint() const
{
    // Its text on one line (word wrap alone would make it narrow and tall):
    // as wide as its longest line is drawn.
    QTextLayout layout;
    const int height = layOut(layout, QWIDGETSIZE_MAX);
    qreal width = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        width = qMax(width, layout.lineAt(i).naturalTextWidth());
    const QMargins margins = contentsMargins();
    return QSize(qCeil(width) + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize HintLabel::minimumSizeHint() const
{
    // Wrapped as narrow as that, it is as tall as it must be (heightForWidth).
    const QMargins margins = contentsMargins();
    const int least = fontMetrics().averageCharWidth() * LeastChars + margins.left() + margins.right();
    const QSize hint = sizeHint();
    return QSize(qMin(hint.width(), least), fontMetrics().height() + margins.top() + margins.bottom());
}

int HintLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    return layOut(layout, width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

int HintLabel::layOut(QTextLayout &layout, int width) const
{
    const QFontMetrics metrics = fontMetrics();
    width = qMax(1, width);
    QTextOption option(Qt::AlignHCenter);
    // At blanks and at the chances the text was given, never elsewhere.
    option.setWrapMode(QTextOption::WordWrap);
    layout.setText(layoutText(text(), QFontMetricsF(font()), width));
    layout.setFont(font());
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, lines * metrics.lineSpacing()));
        ++lines;
    }
    layout.endLayout();
    return qMax(0, lines - 1) * metrics.lineSpacing() + metrics.height();
}

QStringList HintLabel::shownLines() const
{
    QTextLayout layout;
    layOut(layout, contentsRect().width());
    const QString laidOut = layout.text();
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QString text = laidOut.mid(line.textStart(), line.textLength());
        text.remove(QChar(ZeroWidthSpace));
        text.remove(QChar(QChar::LineSeparator));
        lines << text;
    }
    return lines;
}

void HintLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    QTextLayout layout;
    const int height = layOut(layout, area.width());
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), area.top() + (area.height() - height) / 2));
}

void HintLabel::setDurationsForTest(int fadeMs, int pulseMs)
{
    fadeDuration = fadeMs;
    pulseDuration = pulseMs;
}

void HintLabel::applyKind()
{
    switch (m_kind) {
    case 0:
        m_template = QStringLiteral("color: rgba(255, 255, 255, %2); background-color: rgba(0, 132, 237, %1)");
        break;
    case 1:
        m_template = QStringLiteral("color: rgba(255, 255, 255, %2); background-color: rgba(204, 104, 0, %1)");
        break;
    case 2:
        m_template = QStringLiteral("color: rgb(255, 255, 255); background-color: rgb(204, 0, %1)");
        m_timeLine->setEasingCurve(QEasingCurve::SineCurve);
        m_timeLine->setDuration(pulseDuration);
        m_timeLine->setLoopCount(PulseLoops);
        break;
    case 3:
        m_template = QStringLiteral("color: rgba(0, 0, 0, %2); background-color: rgba(255, 255, 255, %1)");
        break;
    default:
        m_template.clear();
        break;
    }
}

void HintLabel::show()
{
    QLabel::show();
    m_timeLine->start();
}

void HintLabel::animationFrame(int frame)
{
    if (m_template.isEmpty())
        return;
    if (m_kind == 2) {
        // Every restyle repaints the window over the map; a pulse that lasts as long as an outage
        // restyles only on visible steps of its colour, not on each 30 ms frame.
        if (m_pulseFrame >= 0 && frame != 0 && frame != 100 && qAbs(frame - m_pulseFrame) < PulseStep)
            return;
        m_pulseFrame = frame;
        setStyleSheet(m_template.arg(number(float(frame) * 2.55f)));
        return;
    }
    setStyleSheet(m_template.arg(number(float(frame) * m_maxAlpha), number(float(frame) * m_textAlpha)));
}

void HintLabel::waitShowTime()
{
    disconnect(m_timeLine, &QTimeLine::finished, this, &HintLabel::waitShowTime);
    connect(m_timeLine, &QTimeLine::finished, this, &HintLabel::close);
    m_timeLine->setDirection(QTimeLine::Backward);
    // A close asked for during the fade-in is honoured now instead of being lost,
    // so a hint meant to stay until removed cannot outlive its removal.
    if (m_closeRequested)
        m_timeLine->start();
    else if (m_showTime != 0)
        QTimer::singleShot(m_showTime, m_timeLine, &QTimeLine::start);
}

void HintLabel::startClosing()
{
    if (!m_timeLine)
        return;
    if (m_timeLine->direction() == QTimeLine::Backward) {
        if (m_timeLine->state() != QTimeLine::Running)
            m_timeLine->start();
        return;
    }
    if (m_kind == 2) {
        // Still pulsing: the current pulse ends, then the label fades out.
        m_showTime = 100;
        m_timeLine->setPaused(true);
        m_timeLine->setLoopCount(1);
        m_timeLine->setPaused(false);
        return;
    }
    m_closeRequested = true;
}

void HintLabel::close()
{
    // Gone from the screen now; its layout lets the others take its place
    // once it is destroyed.
    hide();
    m_timeLine->deleteLater();
    m_timeLine = nullptr;
    deleteLater();
}
