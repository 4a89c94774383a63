#include "shell/floatingwindows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDockWidget>
#include <QFontMetrics>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtDebug>

#include "shell/floatingplacement.h"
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
    // The map area changes with the docks around it and the window it is in.
    if (area) {
        m_areaSize = area->size();
        area->installEventFilter(this);
        if (area->window() != area)
            area->window()->installEventFilter(this);
    }
    // A screen that changes (its resolution, a panel) may leave some of the standing window off it.
    const auto watchScreen = [this](QScreen *screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &FloatingWindows::keepStandingOnScreen);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, watchScreen);
}

void FloatingWindows::place(QWidget *window, int corner)
{
    if (!window || !m_area)
        return;
    Entry &entry = entryFor(window, corner);
    apply(entry);
    if (!isTop(corner))
        return;
    for (Entry &other : m_entries) {
        if (other.window && other.window != window && !isTop(other.corner) && other.window->isVisible())
            apply(other);
    }
}

FloatingWindows::Entry &FloatingWindows::entryFor(QWidget *window, int corner)
{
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
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint()) + extra;
    QRect frame = FloatingPlacement::place(room(), entry.wanted, minimum, entry.corner, keepClear);
    // Beside the standing window over the map where there is room for it
    // there; otherwise its corner holds, and the standing window makes way.
    if (m_standing && m_standing->isVisible() && window != m_standing)
        frame = FloatingPlacement::beside(frame, standingFrame(), {room()}, keepClearBeside(window));
    window->resize(frame.size() - extra);
    window->move(frame.topLeft() + (window->pos() - window->frameGeometry().topLeft()));
    entry.applied = window->size();
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "placed at" << frame;
    scheduleRestand();
}

QList<QRect> FloatingWindows::keepClearBeside(const QWidget *except) const
{
    QList<QRect> keepClear;
    if (!m_area)
        return keepClear;
    if (marker().isValid())
        keepClear << marker();
    if (mapPopup().isValid())
        keepClear << mapPopup();
    QList<const QWidget *> windows{m_area->window()};
    for (const QWidget *top : ShownParts::windowsOf(m_area->window())) {
        if (top != except && top != m_standing && opensBeside(top))
            windows.append(top);
    }
    return keepClear + ShownParts::workingParts(windows, m_area, except);
}

QRect FloatingWindows::clearOfStanding(const QRect &frame, const QWidget *window) const
{
    if (!m_standing || !m_standing->isVisible() || window == m_standing || !m_area)
        return frame;
    const QWidget *mainWindow = m_area->window();
    const QScreen *screen = m_area->screen();
    return FloatingPlacement::beside(frame, standingFrame(),
                                     {room(), globalRect(mainWindow), screen ? screen->availableGeometry() : QRect()},
                                     keepClearBeside(window));
}

void FloatingWindows::setMarker(const QRect &rect)
{
    if (rect == m_marker)
        return;
    m_marker = rect;
    // The marker came under the standing window (another object selected,
    // the map moved, the object drove there).
    if (m_standing && m_standing->isVisible() && !m_hasOperatorPlace
        && marker().intersects(m_standing->frameGeometry()))
        scheduleRestand();
}

void FloatingWindows::setMapPopup(const QRect &rect)
{
    if (rect == m_popup)
        return;
    m_popup = rect;
    // The operator opened it to read it: nothing stands over it.
    if (m_standing && m_standing->isVisible() && mapPopup().intersects(m_standing->frameGeometry()))
        scheduleRestand();
}

void FloatingWindows::followMapCentre()
{
    // Seen once per size, though the event comes here twice (the area's own
    // filter and the application's).
    const QSize size = m_area->size();
    if (size == m_areaSize)
        return;
    if (m_areaSize.isValid()) {
        const auto half = [](int length) { return qRound(length / 2.0); };
        const QPoint by(half(size.width()) - half(m_areaSize.width()), half(size.height()) - half(m_areaSize.height()));
        if (m_marker.isValid())
            m_marker.translate(by);
        if (m_popup.isValid())
            m_popup.translate(by);
    }
    m_areaSize = size;
}

QRect FloatingWindows::marker() const
{
    if (!m_area || m_marker.isEmpty())
        return QRect();
    const QRect shown = m_marker & m_area->rect();
    return shown.isEmpty() ? QRect() : shown.translated(m_area->mapToGlobal(QPoint(0, 0)));
}

QRect FloatingWindows::mapPopup() const
{
    if (!m_area || m_popup.isEmpty())
        return QRect();
    const QRect shown = m_popup & m_area->rect();
    return shown.isEmpty() ? QRect() : shown.translated(m_area->mapToGlobal(QPoint(0, 0)));
}

bool FloatingWindows::sceneNow(FloatingPlacement::Scene &scene, const QWidget *except) const
{
    if (!m_area || !m_area->isVisible())
        return false;
    const QWidget *mainWindow = m_area->window();
    const QScreen *screen = mainWindow->screen();
    scene.mapArea = globalRect(m_area);
    scene.mainWindow = mainWindow->frameGeometry();
    scene.screen = screen ? screen->availableGeometry() : QRect();
    scene.marker = marker();
    scene.windows.clear();
    QList<const QWidget *> windows{mainWindow};
    // The other windows of the main window shown now: floating docks, dialogs.
    for (const QWidget *top : ShownParts::windowsOf(mainWindow)) {
        if (top == except)
            continue;
        scene.windows.append(top->frameGeometry());
        windows.append(top);
    }
    scene.working = ShownParts::workingParts(windows, m_area, except);
    if (mapPopup().isValid())
        scene.working.append(mapPopup());
    scene.leading = ShownParts::leadingParts(windows, m_area, except);
    return true;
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
        m_clearAreasScheduled = false;
        const QList<QRect> clear = clearAreas();
        if (clear == m_clearAreas)
            return;
        m_clearAreas = clear;
        emit clearAreasChanged(clear);
    });
}

void FloatingWindows::watchLists()
{
    if (!m_area)
        return;
    // Rows coming or going change what of a list the operator acts on.
    const QWidget *mainWindow = m_area->window();
    for (QAbstractItemView *view : mainWindow->findChildren<QAbstractItemView *>()) {
        if (QAbstractItemModel *model = view->model()) {
            connect(model, &QAbstractItemModel::rowsInserted, this, &FloatingWindows::onListChanged,
                    Qt::UniqueConnection);
            connect(model, &QAbstractItemModel::rowsRemoved, this, &FloatingWindows::onListChanged,
                    Qt::UniqueConnection);
            connect(model, &QAbstractItemModel::modelReset, this, &FloatingWindows::onListChanged,
                    Qt::UniqueConnection);
        }
    }
    for (QQuickWidget *view : mainWindow->findChildren<QQuickWidget *>()) {
        QQuickItem *root = view->rootObject();
        // A scene's lists are looked for once (again when it loads anew).
        if (!root || m_watchedScenes.contains(root))
            continue;
        m_watchedScenes.insert(root);
        connect(root, &QObject::destroyed, this, [this, root] { m_watchedScenes.remove(root); });
        for (QQuickItem *item : root->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickFlickable"))
                connect(item, SIGNAL(contentHeightChanged()), this, SLOT(onListChanged()), Qt::UniqueConnection);
        }
    }
}

void FloatingWindows::onListChanged()
{
    scheduleRestand();
}

bool FloatingWindows::opensBeside(const QWidget *window) const
{
    if (!m_area || !window->isWindow() || window == m_standing || window == m_area->window())
        return false;
    if (!ShownParts::isOwnWindow(window))
        return false;
    // A question is answered where it opens: the standing window steps aside for it.
    if (window->windowModality() != Qt::NonModal)
        return false;
    return window->parentWidget() && window->parentWidget()->window() == m_area->window();
}

void FloatingWindows::stepAside(QWidget *window)
{
    if (!window->isVisible())
        return;
    // A window with a corner of its own goes beside it by its own rule.
    for (Entry &entry : m_entries) {
        if (entry.window == window) {
            apply(entry);
            return;
        }
    }
    QMargins margins;
    // Not framed yet: the frame the window manager gave the standing window
    // stands for its own.
    if (!ShownParts::frameMarginsOf(window, margins) || margins.isNull()) {
        if (!m_standing || !ShownParts::frameMarginsOf(m_standing, margins))
            margins = QMargins();
    }
    const QRect frame = window->geometry().marginsAdded(margins);
    const QRect target = clearOfStanding(frame, window);
    if (target == frame) {
        // No place beside it: the standing window makes way.
        scheduleRestand();
        return;
    }
    // Placed by its client area, which a window not framed yet has alone.
    window->setGeometry(QRect(target.topLeft() + QPoint(margins.left(), margins.top()), window->size()));
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "opened beside the window that stays put, at"
                       << target;
}

void FloatingWindows::raiseStanding()
{
    // The window manager puts a window it maps on top: the standing window
    // goes back above it (raised, never activated).
    if (m_standing && m_standing->isVisible())
        m_standing->raise();
}

bool FloatingWindows::changesTheScene(const QObject *watched, QEvent::Type type) const
{
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Resize)
        return false;
    if (!watched->isWidgetType() || watched == m_standing)
        return false;
    const auto *widget = static_cast<const QWidget *>(watched);
    // A window that opens beside it is weighed once it has its place (opensBeside).
    if (type == QEvent::Show && widget->isWindow() && m_standing && m_standing->isVisible() && opensBeside(widget))
        return false;
    // A dock opened, closed or resized; a window of the program opened or closed.
    if (qobject_cast<const QDockWidget *>(widget))
        return true;
    return type != QEvent::Resize && widget->isWindow() && ShownParts::isOwnWindow(widget) && m_area
        && widget->parentWidget() && widget->parentWidget()->window() == m_area->window();
}

bool FloatingWindows::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Resize || type == QEvent::Move) && m_area
        && (watched == m_area || watched == m_area->window())) {
        followMapCentre();
        scheduleRestand();
        scheduleClearAreas();
        return QObject::eventFilter(watched, event);
    }
    // Framed once shown (its first exposure), it may stand off its place by
    // the frame the window manager drew, unknown while it was placed.
    if (type == QEvent::Expose && m_awaitingFrame && m_standing && watched == m_standing->windowHandle()) {
        m_awaitingFrame = false;
        scheduleRestand();
        return QObject::eventFilter(watched, event);
    }
    if (m_standing && watched == m_standing) {
        if (type == QEvent::Show) {
            m_awaitingFrame = true;
            watchLists();
        } else if (type == QEvent::Hide) {
            noteOperatorMove();
            QMargins margins;
            if (ShownParts::frameMarginsOf(m_standing, margins) && !margins.isNull())
                m_margins = margins;
            m_lastFrame = m_standing->geometry().marginsAdded(standingMargins());
            m_lastCompact = m_compact && m_compact->isCompact();
            m_restandPending = false;
        } else if (type == QEvent::Move) {
            noteMove();
        } else if (type == QEvent::Resize) {
            // Grown or in another form, it may cover what it did not.
            keepStandingOnScreen();
            scheduleRestand();
        } else if (type == QEvent::Leave && m_restandPending) {
            scheduleRestand();
        }
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize)
            scheduleClearAreas();
        return QObject::eventFilter(watched, event);
    }
    if (changesTheScene(watched, type)) {
        scheduleRestand();
        scheduleClearAreas();
    } else if ((type == QEvent::Move || type == QEvent::Resize) && watched->isWidgetType()
               && static_cast<QWidget *>(watched)->isWindow()) {
        scheduleClearAreas();
    }
    if (type == QEvent::MouseButtonRelease && m_restandPending) {
        scheduleRestand();
    } else if (type == QEvent::Show && m_standing && m_standing->isVisible() && watched->isWidgetType()) {
        auto *window = static_cast<QWidget *>(watched);
        if (opensBeside(window)) {
            stepAside(window);
            // Once more after whatever places it once shown (the dashboard's
            // corner, a dock's own place), and once the window manager has
            // framed it (its real frame).
            QPointer<QWidget> opening(window);
            if (!m_opening.contains(opening))
                m_opening.append(opening);
            QTimer::singleShot(0, this, [this, opening] {
                if (opening && opensBeside(opening))
                    stepAside(opening);
                raiseStanding();
                scheduleRestand();
            });
        }
    } else if (type == QEvent::Expose && !m_opening.isEmpty() && watched->isWindowType()) {
        for (int i = m_opening.size() - 1; i >= 0; --i) {
            QWidget *window = m_opening.at(i);
            if (!window) {
                m_opening.removeAt(i);
            } else if (window->windowHandle() == watched) {
                m_opening.removeAt(i);
                // After this event: the frame is known once the window is exposed.
                QPointer<QWidget> framed(window);
                QTimer::singleShot(0, this, [this, framed] {
                    if (framed && opensBeside(framed))
                        stepAside(framed);
                    raiseStanding();
                    scheduleRestand();
                });
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

QRect FloatingWindows::room() const
{
    const QRect area(m_area->mapToGlobal(QPoint(0, 0)), m_area->size());
    const QScreen *screen = m_area->screen();
    return FloatingPlacement::room(area, toastStrip(), screen ? screen->availableGeometry() : QRect());
}

int FloatingWindows::toastStrip() const
{
    if (!m_area)
        return 0;
    const int spacing = m_hints ? qMax(0, m_hints->spacing()) : 0;
    const int margin = m_hints ? m_hints->contentsMargins().bottom() : 0;
    const int row = QFontMetrics(m_area->font()).height() + ToastPadding + spacing;
    int shown = margin;
    if (m_hints) {
        for (const HintLabel *hint : m_hints->hints()) {
            if (hint)
                shown += hint->height() + spacing;
        }
    }
    return qMax(margin + 2 * row, shown);
}
