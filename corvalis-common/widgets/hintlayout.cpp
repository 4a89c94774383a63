#include "widgets/hintlayout.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "widgets/hintlabel.h"

namespace {

struct Span
{
    int from;
    int to;
};

// The widths a stack is weighed at, below its one-line width.
constexpr int StepWidth = 32;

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
    auto *label = new HintLabel(m_widget->window(), text, kind, showTime, maxAlpha);
    // Gone by whatever path: the others close up once the turn is over (the
    // window may be going too). A toast that closes hides first, and they
    // close up at once then (eventFilter).
    connect(label, &QObject::destroyed, this, [this, label] {
        m_hints.removeAll(label);
        watchWindows();
        scheduleRelayout();
    });
    // A count that grew may widen it: the others make room once the turn is over.
    connect(label, &HintLabel::hintTextChanged, this, &HintLayout::scheduleRelayout);
    m_hints.append(label);
    watchWindows();
    label->show();
    placeHints();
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
    QVBoxLayout::setGeometry(rect);
    placeHints();
}

void HintLayout::setFootStrip(std::function<QRect()> strip)
{
    m_footStrip = std::move(strip);
    placeHints();
}

void HintLayout::setReadParts(std::function<QList<QRect>()> parts)
{
    m_readParts = std::move(parts);
    placeHints();
}

int HintLayout::stripHeight(int rows) const
{
    const QMargins margins = contentsMargins();
    const int row = HintLabel::oneLineHeight();
    return margins.top() + margins.bottom() + qMax(0, rows) * row + qMax(0, rows - 1) * qMax(0, spacing());
}

void HintLayout::placeHints()
{
    if (!m_widget || m_hints.isEmpty())
        return;
    QWidget *host = m_widget->window();
    QRect map(m_widget->mapTo(host, QPoint(0, 0)), m_widget->size());
    const QRect foot = m_footStrip ? m_footStrip().translated(-host->mapToGlobal(QPoint(0, 0))) : QRect();
    if (foot.isValid() && foot.top() <= map.bottom())
        map.setBottom(qMax(map.top(), foot.top() - 1));
    // As wide as the window, as high as the map.
    const QRect bounds(0, map.top(), host->width(), map.height());
    const QMargins margins = contentsMargins();
    // The stack's one-line width and the least that breaks no word.
    int wanted = 0;
    int unbroken = 0;
    for (const HintLabel *hint : qAsConst(m_hints)) {
        if (hint->isHidden())
            continue;
        wanted = qMax(wanted, hint->sizeHint().width());
        unbroken = qMax(unbroken, hint->leastWidth());
    }
    wanted += margins.left() + margins.right();
    const QRect part = standingPart(host, bounds, map, wanted, unbroken);
    const QRect column = columnIn(part, map, wanted).marginsRemoved(margins);
    // Each toast centred as its column is, on the map where it can.
    const QRect span = centringSpan(part.marginsRemoved(margins), map.marginsRemoved(margins));
    const int spacing = qMax(0, this->spacing());
    int bottom = column.bottom() + 1;
    for (int i = m_hints.size() - 1; i >= 0; --i) {
        HintLabel *hint = m_hints.at(i);
        // A hint made before the widget went into another window follows it.
        if (hint->parentWidget() != host) {
            const bool shown = !hint->isHidden();
            hint->setParent(host);
            hint->setVisible(shown);
        }
        if (hint->isHidden())
            continue;
        const int width = qMax(1, qMin(hint->sizeHint().width(), column.width()));
        const int height = hint->heightForWidth(width);
        const int x = qBound(column.left(), span.left() + (span.width() - width) / 2, column.right() + 1 - width);
        const QRect place(x, bottom - height, width, height);
        if (hint->geometry() != place)
            hint->setGeometry(place);
        bottom -= height + spacing;
    }
    raiseHints(host);
}

QRect HintLayout::standingPart(const QWidget *host, const QRect &bounds, const QRect &map, int wanted,
                               int unbroken) const
{
    const QMargins margins = contentsMargins();
    const int sideMargins = margins.left() + margins.right();
    const std::function<int(int)> heightAt = [this](int width) { return stackHeight(width); };
    const QList<QRect> covers = coveringWindows(host, bounds);
    // Over the map first, wrapped at blanks where it is narrower than the
    // toasts (a word wider than a least toast is broken wherever they stand).
    const int unbrokenWidth = qMin(wanted, qMin(unbroken, LeastToastWidth) + sideMargins);
    const QRect overMap = fittingPart(map, map, covers, wanted, unbrokenWidth, heightAt);
    if (!overMap.isNull())
        return overMap;
    // Beside the map, off what the docks show; where the map has nothing
    // for them, as little over the docks as that allows.
    const int least = qMin(wanted, LeastToastWidth + sideMargins);
    const QRect beside = fittingPart(bounds, map, covers + readParts(host, bounds), wanted, least, heightAt);
    if (!beside.isNull())
        return beside;
    return clearPart(bounds, map, covers, wanted, least, heightAt);
}

QList<QRect> HintLayout::readParts(const QWidget *host, const QRect &bounds) const
{
    QList<QRect> parts;
    if (!m_readParts)
        return parts;
    const QPoint origin = host->mapToGlobal(QPoint(0, 0));
    for (const QRect &part : m_readParts()) {
        const QRect inside = part.translated(-origin) & bounds;
        if (!inside.isEmpty())
            parts << inside;
    }
    return parts;
}

bool HintLayout::isHint(const QObject *object) const
{
    return std::any_of(m_hints.cbegin(), m_hints.cend(),
                       [object](const HintLabel *hint) { return static_cast<const QObject *>(hint) == object; });
}

int HintLayout::stackHeight(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    int height = margins.top() + margins.bottom();
    int shown = 0;
    for (const HintLabel *hint : m_hints) {
        if (hint->isHidden())
            continue;
        height += hint->heightForWidth(qMax(1, qMin(hint->sizeHint().width(), inner)));
        ++shown;
    }
    return height + qMax(0, shown - 1) * qMax(0, spacing());
}

void HintLayout::raiseHints(QWidget *host)
{
    // Only when some other child of the window stands above one of them (a
    // dock made or docked after it), as raising repaints.
    bool hintSeen = false;
    bool below = false;
    for (const QObject *child : host->children()) {
        if (!child || !child->isWidgetType() || static_cast<const QWidget *>(child)->isWindow())
            continue;
        if (isHint(child))
            hintSeen = true;
        else if (hintSeen)
            below = true;
    }
    if (!below)
        return;
    for (HintLabel *hint : qAsConst(m_hints))
        hint->raise();
}

namespace {

// The part of bounds that holds the stack best (null where none holds it)
// and the biggest free part (null where nothing is free); see
// HintLayout::clearPart.
struct Parts
{
    QRect best;
    QRect biggest;
};

Parts freeParts(const QRect &bounds, const QRect &map, const QList<QRect> &covers, int wanted, int least,
                const std::function<int(int)> &heightAt)
{
    QList<QRect> inside;
    QVector<int> edges{bounds.left(), bounds.right() + 1};
    for (const QRect &cover : covers) {
        const QRect part = cover & bounds;
        if (part.isEmpty())
            continue;
        inside << part;
        edges << part.left() << part.right() + 1;
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    // How well a part holds the stack: the fewer lines the better, then
    // over the map, then low, then covering more of the map, then big.
    struct Fit
    {
        int height = 0;
        // 2: as much over the map as the map allows (all of the stack, or
        // the whole width of a narrower map); 1: centred over it; 0: beside it.
        int overMap = 0;
        int bottom = 0;
        int onMap = 0;
        qint64 area = 0;
        bool betterThan(const Fit &other) const
        {
            if (height != other.height)
                return height < other.height;
            if (overMap != other.overMap)
                return overMap > other.overMap;
            if (bottom != other.bottom)
                return bottom > other.bottom;
            if (onMap != other.onMap)
                return onMap > other.onMap;
            return area > other.area;
        }
    };
    const auto area64 = [](const QRect &r) { return qint64(r.width()) * r.height(); };

    // The stack's height at a part's width, weighed at widths on a grid of
    // StepWidth (a little narrower, so never too low): the toasts are laid
    // out for a few widths, however many parts there are.
    QHash<int, int> heights;
    const auto stackAt = [&](int width) {
        width = qMin(width, wanted);
        if (width < wanted)
            width = qMax(least, width / StepWidth * StepWidth);
        const auto found = heights.constFind(width);
        return found != heights.constEnd() ? *found : *heights.insert(width, heightAt(width));
    };

    // Every free part as wide as a strip between two edges and as tall as
    // the windows over that strip leave it.
    QRect best;
    Fit bestFit;
    QRect biggest;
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
            int y = bounds.top();
            for (const Span &span : qAsConst(blocked)) {
                if (span.from > y)
                    free.append({y, span.from});
                y = qMax(y, span.to);
            }
            if (y < bounds.bottom() + 1)
                free.append({y, bounds.bottom() + 1});
            for (const Span &span : qAsConst(free)) {
                const QRect part(left, span.from, right - left, span.to - span.from);
                if (biggest.isNull() || area64(part) > area64(biggest))
                    biggest = part;
                if (part.width() < least)
                    continue;
                const int height = stackAt(part.width());
                if (part.height() < height)
                    continue;
                const QRect column = HintLayout::columnIn(part, map, wanted);
                Fit fit;
                fit.height = height;
                fit.onMap = qMax(0, qMin(column.right(), map.right()) - qMax(column.left(), map.left()) + 1);
                if (fit.onMap >= qMin(column.width(), map.width()))
                    fit.overMap = 2;
                else if (column.center().x() >= map.left() && column.center().x() <= map.right())
                    fit.overMap = 1;
                fit.bottom = part.bottom();
                fit.area = area64(part);
                if (best.isNull() || fit.betterThan(bestFit)) {
                    best = part;
                    bestFit = fit;
                }
            }
        }
    }
    return {best, biggest};
}

} // namespace

QRect HintLayout::clearPart(const QRect &bounds, const QRect &map, const QList<QRect> &covers, int wanted, int least,
                            const std::function<int(int)> &heightAt)
{
    const Parts parts = freeParts(bounds, map, covers, wanted, least, heightAt);
    if (!parts.best.isNull())
        return parts.best;
    return parts.biggest.isNull() ? bounds : parts.biggest;
}

QRect HintLayout::fittingPart(const QRect &bounds, const QRect &map, const QList<QRect> &covers, int wanted, int least,
                              const std::function<int(int)> &heightAt)
{
    return freeParts(bounds, map, covers, wanted, least, heightAt).best;
}

QRect HintLayout::centringSpan(const QRect &part, const QRect &map)
{
    const int from = qMax(part.left(), map.left());
    const int to = qMin(part.right(), map.right());
    if (from > to)
        return part;
    return QRect(from, part.top(), to - from + 1, part.height());
}

QRect HintLayout::columnIn(const QRect &part, const QRect &map, int wanted)
{
    const int width = qMax(0, qMin(wanted, part.width()));
    const QRect span = centringSpan(part, map);
    const int x = qBound(part.left(), span.left() + (span.width() - width) / 2, part.right() + 1 - width);
    return QRect(x, part.top(), width, part.height());
}

QList<QRect> HintLayout::coveringWindows(const QWidget *host, const QRect &bounds) const
{
    QList<QRect> covers;
    if (!host->isVisible())
        return covers;
    const QPoint origin = host->mapToGlobal(QPoint(0, 0));
    const QRect area = bounds.translated(origin);
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top == host || !top->isVisible() || top->isMinimized())
            continue;
        const Qt::WindowType type = top->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
            continue;
        const QRect over = top->frameGeometry() & area;
        if (!over.isEmpty())
            covers << over.translated(-origin);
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
    case QEvent::HideToParent:
        // A toast that closes: the others take its place.
        if (isHint(watched))
            placeHints();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        if (watched->isWidgetType()) {
            const auto *widget = static_cast<const QWidget *>(watched);
            const Qt::WindowType type = widget->windowType();
            // A window opens, moves or closes over the map, or the map moves
            // within its window without changing its size.
            if ((widget->isWindow() && type != Qt::ToolTip && type != Qt::Popup)
                || (widget == m_widget && event->type() == QEvent::Move))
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
        placeHints();
    });
}
