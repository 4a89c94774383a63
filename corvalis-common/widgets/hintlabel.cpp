#include "widgets/hintlabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtDebug>
#include <QStringList>
#include <QTextLayout>
#include <QTimeLine>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <vector>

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

// The word with chances to break after its separators, for a word wider
// than a line: where a piece between them is still wider than a line, the
// layout breaks it where the line ends (it wraps anywhere only where a line
// has no other chance), so that nothing is measured a character at a time.
QString breakable(const QString &word)
{
    QString result;
    result.reserve(word.size() + 8);
    for (int k = 0; k < word.size(); ++k) {
        result += word.at(k);
        if (breaksAfter(word, k))
            result += QChar(ZeroWidthSpace);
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
        result += metrics.horizontalAdvance(word) <= width ? word : breakable(word);
        i = end;
    }
    return result;
}

// The widest of the text's words.
qreal widestWord(const QString &text, const QFontMetricsF &metrics)
{
    qreal widest = 0;
    int i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        int end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        widest = qMax(widest, metrics.horizontalAdvance(text.mid(i, end - i)));
        i = end;
    }
    return widest;
}

// The cached layouts are kept for this many widths, the latest ones: enough
// for every part of the map a placement weighs.
constexpr int KeptWidths = 32;
} // namespace

// The text laid out at the widths asked about, for the text and font they
// were laid out with.
struct HintLabel::Layouts
{
    struct Entry
    {
        int width = 0;
        int height = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    QString text;
    QFont font;
    std::vector<Entry> entries;
    int leastWidth = -1;
    int count = 0;

    // Forgets every layout when the text or the font changed.
    void follow(const QString &shown, const QFont &shownFont)
    {
        if (shown == text && shownFont == font)
            return;
        text = shown;
        font = shownFont;
        entries.clear();
        leastWidth = -1;
    }
};

QString HintLabel::shownText(const QString &text)
{
    int end = qMin(text.size(), MaxShownChars);
    int lines = 1;
    for (int i = 0; i < end; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > MaxShownLines) {
            end = i;
            break;
        }
    }
    if (end == text.size())
        return text;
    // Never half of a character that takes two.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    QString shown = text.left(end);
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    return shown + QChar(0x2026);
}

HintLabel::HintLabel(QWidget *widget, const QString &text, int kind, int showTime, int maxAlpha)
    : QLabel(widget)
    , m_layouts(std::make_unique<Layouts>())
    , m_kind(kind)
    , m_showTime(showTime)
    , m_maxAlpha(float(maxAlpha) / 100.0f)
{
    // Hint texts can carry server error strings: never interpret them as markup.
    setTextFormat(Qt::PlainText);
    takeText(text, true);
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

HintLabel::~HintLabel() = default;

int HintLabel::oneLineHeight()
{
    return QFontMetrics(hintFont()).height() + 2 * VerticalPadding;
}

void HintLabel::takeText(const QString &text, bool logged)
{
    m_fullText = text;
    QString shown = shownText(text);
    if (logged && shown.size() != text.size())
        qInfo() << "[HintLabel] A toast shows" << shown.size() - 1 << "of the" << text.size()
                << "characters of its text:" << text;
    if (m_repeatCount > 1)
        shown += QStringLiteral(" (×%1)").arg(m_repeatCount);
    setText(shown);
}

void HintLabel::setHintText(const QString &text)
{
    if (text == m_fullText)
        return;
    takeText(text, true);
    update();
    emit hintTextChanged();
}

void HintLabel::setRepeatCount(int count)
{
    count = qMax(1, count);
    if (count == m_repeatCount)
        return;
    m_repeatCount = count;
    takeText(m_fullText, false);
    update();
    emit hintTextChanged();
}

bool HintLabel::isClosing() const
{
    if (!m_timeLine)
        return true;
    return m_closeRequested
        || (m_timeLine->direction() == QTimeLine::Backward && m_timeLine->state() == QTimeLine::Running);
}

const QTextLayout &HintLabel::laidOut(int width, int *height) const
{
    width = qMax(1, width);
    m_layouts->follow(text(), font());
    std::vector<Layouts::Entry> &entries = m_layouts->entries;
    auto found = std::find_if(entries.begin(), entries.end(), [width](const Layouts::Entry &e) { return e.width == width; });
    if (found == entries.end()) {
        if (int(entries.size()) >= KeptWidths)
            entries.erase(entries.begin());
        Layouts::Entry entry;
        entry.width = width;
        entry.layout = std::make_unique<QTextLayout>();
        QTextLayout &layout = *entry.layout;
        const QFontMetrics metrics(font());
        QTextOption option(Qt::AlignHCenter);
        // At blanks and at the chances the text was given; within a word only
        // where a line holds nothing else.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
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
        entry.height = qMax(0, lines - 1) * metrics.lineSpacing() + metrics.height();
        ++m_layouts->count;
        entries.push_back(std::move(entry));
        found = entries.end() - 1;
    }
    if (height)
        *height = found->height;
    return *found->layout;
}

int HintLabel::layoutCount() const
{
    return m_layouts->count;
}

QSize HintLabel::sizeHint() const
{
    // Its text on one line (word wrap alone would make it narrow and tall):
    // as wide as its longest line is drawn.
    int height = 0;
    const QTextLayout &layout = laidOut(QWIDGETSIZE_MAX, &height);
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
    int height = 0;
    laidOut(width - margins.left() - margins.right(), &height);
    return height + margins.top() + margins.bottom();
}

int HintLabel::leastWidth() const
{
    m_layouts->follow(text(), font());
    if (m_layouts->leastWidth < 0) {
        const QMargins margins = contentsMargins();
        m_layouts->leastWidth =
            qMin(sizeHint().width(), qCeil(widestWord(text(), QFontMetricsF(font()))) + margins.left() + margins.right());
    }
    return m_layouts->leastWidth;
}

QStringList HintLabel::shownLines() const
{
    const QTextLayout &layout = laidOut(contentsRect().width());
    const QString laidOutText = layout.text();
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QString text = laidOutText.mid(line.textStart(), line.textLength());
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
    int height = 0;
    const QTextLayout &layout = laidOut(area.width(), &height);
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
