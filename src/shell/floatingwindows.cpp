/*
 * Fits registered windows into the room over the map area and works out which parts of the map
 * stay uncovered. Each window has an entry holding its corner, its wanted size, and the size and
 * frame it was last given; comparing these with the window's present state tells a change made
 * elsewhere from this code's own. The application-wide event filter only schedules work. Two
 * zero-delay timers, each guarded by a flag, then gather a burst of events into one recomputation
 * of the clear areas and one refitting of windows that no longer fit.
 */
#include "shell/floatingwindows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

#include "shell/floatingplacement.h"
#include "shell/footband.h"
#include "shell/shownparts.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"

#include <algorithm>

namespace {

// A toast is its text's height and this much (HintLabel).
constexpr int ToastPadding = 10;

QSize frameExtra(const QWidget *window)
{
    return window->frameGeometry().size() - window->size();
}

bool isTop(int corner)
{
    return (corner & Qt::AlignTop) != 0;
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

FloatingWindows::FloatingWindows(QWidget *area, HintLayout *hints, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_hints(hints)
{
    // The map area changes with the docks around it; the program's windows
    // open, move and close over it.
    if (area)
        qApp->installEventFilter(this);
    // A toast that no part of the map holds keeps off what the docks show.
    if (hints) {
        // Guarded, since the callback may run after the area is destroyed; it then returns an
        // empty list.
        QPointer<QWidget> map = area;
        hints->setReadParts([map] { return map ? ShownParts::readParts(map->window(), map) : QList<QRect>(); });
    }
}

void FloatingWindows::setFootBand(FootBand *band)
{
    m_footBand = band;
    if (band)
        connect(band, &FootBand::shownChanged, this, &FloatingWindows::scheduleClearAreas, Qt::UniqueConnection);
    // The toasts keep above the strip as the windows over the map do.
    if (m_hints) {
        QPointer<FloatingWindows> self(this);
        m_hints->setFootStrip([self] { return self ? self->footStrip() : QRect(); });
    }
    scheduleClearAreas();
}

void FloatingWindows::place(QWidget *window, int corner)
{
    if (!window || !m_area)
        return;
    // The reference holds only until m_entries is next changed; apply() neither adds nor removes
    // entries.
    Entry &entry = entryFor(window, corner);
    apply(entry);
    // Only windows at top corners are obstacles to others, so placing one at a bottom corner moves
    // nothing else.
    if (!isTop(corner))
        return;
    for (Entry &other : m_entries) {
        if (other.window && other.window != window && !isTop(other.corner) && other.window->isVisible())
            apply(other);
    }
}

FloatingWindows::Entry &FloatingWindows::entryFor(QWidget *window, int corner)
{
    // Entries of destroyed windows are dropped here, their guarded pointers having become null.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return !e.window; }),
                    m_entries.end());
    for (Entry &entry : m_entries) {
        if (entry.window == window) {
            entry.corner = corner;
            return entry;
        }
    }
    Entry entry;
    entry.window = window;
    entry.corner = corner;
    // Taken only on first registration, so placing a window again does not replace its wanted size
    // with a reduced one.
    entry.wanted = window->frameGeometry().size();
    m_entries.append(entry);
    return m_entries.last();
}

void FloatingWindows::apply(Entry &entry)
{
    QWidget *window = entry.window;
    // A size that is not the one given last is the operator's: it is kept where there is room.
    if (entry.applied.isValid() && window->size() != entry.applied)
        entry.wanted = window->frameGeometry().size();
    QList<QRect> keepClear;
    if (!isTop(entry.corner)) {
        for (const Entry &other : qAsConst(m_entries)) {
            if (other.window && other.window != window && isTop(other.corner) && other.window->isVisible())
                keepClear.append(other.window->frameGeometry());
        }
    }
    const QSize extra = frameExtra(window);
    // Placement works on frames, so the frame's extra is added to the client minimum: 200x100
    // against a hint of 240x80 gives 240x100, and 242x130 with an extra of 2x30.
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint()) + extra;
    const QRect frame = FloatingPlacement::place(room(), entry.wanted, minimum, entry.corner, keepClear);
    window->resize(frame.size() - extra);
    window->move(frame.topLeft() + (window->pos() - window->frameGeometry().topLeft()));
    // Read back rather than taken from the request, because the widget's own size limits may alter
    // it; the next call would otherwise mistake the difference for the operator's resizing.
    entry.applied = window->size();
    entry.frame = window->frameGeometry();
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "placed at" << frame;
}

QRect FloatingWindows::footStrip() const
{
    return m_footBand ? m_footBand->strip() : QRect();
}

bool FloatingWindows::footBandShown() const
{
    return m_footBand && m_footBand->isShown();
}

QRect FloatingWindows::mapArea() const
{
    if (!m_area)
        return QRect();
    QRect area = globalRect(m_area);
    const QRect strip = footStrip();
    // With the area's bottom at 699 and the strip's top at 680, the bottom becomes 679; a strip
    // starting at 700 changes nothing. At least one row of the area remains.
    if (strip.isValid() && strip.top() <= area.bottom())
        area.setBottom(qMax(area.top(), strip.top() - 1));
    return area;
}

QList<QRect> FloatingWindows::clearAreas() const
{
    QList<QRect> areas;
    if (!m_area)
        return areas;
    const QRect area = globalRect(m_area);
    QList<QRect> over;
    for (const QWidget *top : ShownParts::windowsOf(m_area->window()))
        over.append(top->frameGeometry());
    // Where the foot band comes, the map has no room once it does.
    const QRect strip = footStrip();
    if (strip.isValid())
        over.append(strip);
    // The obstacles are in screen coordinates, the result relative to the area's top left corner.
    for (const QRect &clear : FloatingPlacement::clearRects(area, over))
        areas.append(clear.translated(-area.topLeft()));
    return areas;
}

void FloatingWindows::scheduleClearAreas()
{
    if (m_clearAreasScheduled || !m_area)
        return;
    m_clearAreasScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that a change arising during it or in a receiver of the
        // signal can schedule another pass.
        m_clearAreasScheduled = false;
        const QList<QRect> clear = clearAreas();
        if (clear == m_clearAreas)
            return;
        // Stored before the signal, so that receivers cause no repeat for the same list.
        m_clearAreas = clear;
        emit clearAreasChanged(clear);
    });
}

bool FloatingWindows::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The map area changes with the docks around it and the window it is
    // in; a window of the program opens, moves or closes over it.
    if ((type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide)
        && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
        scheduleClearAreas();
    // The area need not be a window itself, so the condition above does not cover its own moves
    // and resizes.
    if ((type == QEvent::Resize || type == QEvent::Move) && watched == m_area) {
        scheduleClearAreas();
        scheduleFollow();
    }
    return QObject::eventFilter(watched, event);
}

void FloatingWindows::scheduleFollow()
{
    if (m_followScheduled || m_entries.isEmpty())
        return;
    m_followScheduled = true;
    // Once the window's layout has settled, for everything that changed in one turn.
    QTimer::singleShot(0, this, [this] {
        m_followScheduled = false;
        follow();
    });
}

void FloatingWindows::follow()
{
    if (!m_area)
        return;
    const QRect room = this->room();
    for (Entry &entry : m_entries) {
        QWidget *window = entry.window;
        // A frame differing from the recorded one means the window was moved or resized since, and
        // it is left alone; so is one that still fits.
        if (window && window->isVisible() && window->frameGeometry() == entry.frame && !room.contains(entry.frame))
            apply(entry);
    }
}

// Needs a live m_area, which place() and follow() check before getting here.
QRect FloatingWindows::room() const
{
    const QRect area = mapArea();
    const QScreen *screen = m_area->screen();
    return FloatingPlacement::room(area, toastStrip(), screen ? screen->availableGeometry() : QRect());
}

int FloatingWindows::toastStrip() const
{
    if (!m_area)
        return 0;
    if (!m_hints)
        return 2 * (QFontMetrics(m_area->font()).height() + ToastPadding);
    const int spacing = qMax(0, m_hints->spacing());
    const QMargins margins = m_hints->contentsMargins();
    // One spacing is taken off because the loop adds one per toast: margins of 4 and 4, spacing 6
    // and two toasts of 24 give 2 + 30 + 30 = 62.
    int shown = margins.top() + margins.bottom() - spacing;
    for (const HintLabel *hint : m_hints->hints()) {
        if (hint && hint->isVisible())
            shown += hint->height() + spacing;
    }
    return qMax(m_hints->stripHeight(2), shown);
}
