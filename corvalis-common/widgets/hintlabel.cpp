#include "widgets/hintlabel.h"

#include <QLayout>
#include <QTimeLine>
#include <QTimer>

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
}

HintLabel::HintLabel(QWidget *widget, const QString &text, int kind, int showTime, int maxAlpha)
    : QLabel(widget)
    , m_widget(widget)
    , m_layout(widget ? widget->layout() : nullptr)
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
    // The room around the text is a margin, not a minimum width: a toast
    // must not make the map area wider than the docks leave it (a long one
    // pushed the docks aside, or the window past the screen, while it
    // showed). Where the map is narrower than its line the text wraps.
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
    // Its text on one line (word wrap alone would make it narrow and tall).
    const QSize text = fontMetrics().size(0, this->text());
    const QMargins margins = contentsMargins();
    return QSize(text.width() + margins.left() + margins.right(), text.height() + margins.top() + margins.bottom());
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
    if (auto *box = qobject_cast<QBoxLayout *>(m_layout.data()))
        box->addWidget(this, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    else if (m_layout)
        m_layout->addWidget(this);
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
    if (m_layout)
        m_layout->removeWidget(this);
    m_timeLine->deleteLater();
    m_timeLine = nullptr;
    deleteLater();
}
