#include "widgets/hintlayout.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "widgets/hintlabel.h"

namespace {

// Where a stack of toasts would wrap narrower than this, a wider free part
// higher up is taken instead, if there is one.
constexpr int LeastToastWidth = 240;

struct Span
{
    int from;
    int to;
};

} // namespace

HintLayout::HintLayout(QWidget *widget)
    : m_widget(widget)
{
    addSpacerItem(new QSpacerItem(10, 10, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding));
}

HintLayout::~HintLayout()
{
    if (m_watching && qApp)
        qApp->removeEventFilter(this);
}

HintLabel *HintLayout::addHint(const QString &text, int kind, int showTime, int maxAlpha)
{
    if (!m_widget)
        return nullptr;
    auto *label = new HintLabel(m_widget, text, kind, showTime, maxAlpha);
    connect(label, &QObject::destroyed, this, [this, label] {
        m_hints.removeAll(label);
        watchWindows();
    });
    m_hints.append(label);
    watchWindows();
    label->show();
    return label;
}

void HintLayout::removeHint(HintLabel *label)
{
    // Only compared, never dereferenced, until it is known to be alive.
    if (m_hints.contains(label))
        label->startClosing();
}

void HintLayout::setGeometry(const QRect &rect)
{
    QRect part = rect;
    if (m_widget && !m_hints.isEmpty()) {
        const QList<QRect> covers = coveringWindows();
        if (!covers.isEmpty()) {
            const QMargins margins = contentsMargins();
            int wanted = 0;
            for (const HintLabel *hint : qAsConst(m_hints))
                wanted = qMax(wanted, hint->sizeHint().width());
            wanted += margins.left() + margins.right();
            const int least = qMin(wanted, LeastToastWidth + margins.left() + margins.right());
            part = clearPart(rect, covers, wanted, least, [this](int width) { return heightForWidth(width); });
        }
    }
    QVBoxLayout::setGeometry(part);
}

QRect HintLayout::clearPart(const QRect &area, const QList<QRect> &covers, int wanted, int least,
                            const std::function<int(int)> &heightAt)
{
    QList<QRect> inside;
    QVector<int> edges{area.left(), area.right() + 1};
    for (const QRect &cover : covers) {
        const QRect part = cover & area;
        if (part.isEmpty())
            continue;
        inside << part;
        edges << part.left() << part.right() + 1;
    }
    if (inside.isEmpty())
        return area;
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    // Every free part as wide as a strip between two edges and as tall as
    // the windows over that strip leave it.
    QRect best;
    QRect biggest;
    const auto area64 = [](const QRect &r) { return qint64(r.width()) * r.height(); };
    for (int i = 0; i < edges.size(); ++i) {
        for (int j = i + 1; j < edges.size(); ++j) {
            const int left = edges.at(i);
            const int right = edges.at(j);
            QVector<Span> blocked;
            for (const QRect &cover : qAsConst(inside)) {
                if (cover.left() < right && cover.right() + 1 > left)
                    blocked.append({cover.top(), cover.bottom() + 1});
            }
            std::sort(blocked.begin(), blocked.end(), [](const Span &a, const Span &b) { return a.from < b.from; });
            QVector<Span> free;
            int y = area.top();
            for (const Span &span : qAsConst(blocked)) {
                if (span.from > y)
                    free.append({y, span.from});
                y = qMax(y, span.to);
            }
            if (y < area.bottom() + 1)
                free.append({y, area.bottom() + 1});
            for (const Span &span : qAsConst(free)) {
                const QRect part(left, span.from, right - left, span.to - span.from);
                if (biggest.isNull() || area64(part) > area64(biggest))
                    biggest = part;
                if (part.width() < least || part.height() < heightAt(qMin(part.width(), wanted)))
                    continue;
                const auto better = [&] {
                    if (best.isNull() || part.bottom() != best.bottom())
                        return best.isNull() || part.bottom() > best.bottom();
                    const int width = qMin(part.width(), wanted);
                    const int bestWidth = qMin(best.width(), wanted);
                    if (width != bestWidth)
                        return width > bestWidth;
                    return area64(part) > area64(best);
                };
                if (better())
                    best = part;
            }
        }
    }
    if (!best.isNull())
        return best;
    return biggest.isNull() ? area : biggest;
}

QList<QRect> HintLayout::coveringWindows() const
{
    QList<QRect> covers;
    if (!m_widget || !m_widget->isVisible())
        return covers;
    const QWidget *own = m_widget->window();
    const QRect area(m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size());
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top == own || !top->isVisible() || top->isMinimized())
            continue;
        const Qt::WindowType type = top->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
            continue;
        const QRect over = top->frameGeometry() & area;
        if (!over.isEmpty())
            covers << over.translated(-area.topLeft());
    }
    return covers;
}

void HintLayout::watchWindows()
{
    // Every window of the program is seen opening, closing, moving and
    // changing size, but only while there is a toast to keep clear.
    const bool watch = !m_hints.isEmpty();
    if (watch == m_watching || !qApp)
        return;
    m_watching = watch;
    if (watch)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool HintLayout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        if (watched->isWidgetType()) {
            const auto *widget = static_cast<const QWidget *>(watched);
            const Qt::WindowType type = widget->windowType();
            if (widget->isWindow() && type != Qt::ToolTip && type != Qt::Popup)
                scheduleRelayout();
        }
        break;
    default:
        break;
    }
    return QVBoxLayout::eventFilter(watched, event);
}

void HintLayout::scheduleRelayout()
{
    if (m_relayoutScheduled)
        return;
    m_relayoutScheduled = true;
    // Once the window has its new frame, for everything that changed in one turn.
    QTimer::singleShot(0, this, [this] {
        m_relayoutScheduled = false;
        invalidate();
    });
}
