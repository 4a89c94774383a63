#include "shell/floatingwindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QWindow>
#include <QtDebug>

#include "shell/floatingplacement.h"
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

// Something the operator clicks or types into; a plot, a label or a frame is not.
bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QTabBar *>(widget) || qobject_cast<const QAbstractSlider *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QMenuBar *>(widget)
        || qobject_cast<const QStatusBar *>(widget) || widget->inherits("QQuickWidget");
}

// The part of the widget that shows on the screen: its rectangle cut by
// each parent up to its window.
QRect shownRect(const QWidget *widget)
{
    QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    for (const QWidget *parent = widget->parentWidget(); parent && !widget->isWindow();
         widget = parent, parent = parent->parentWidget())
        rect &= QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    return rect;
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// A window of the program that shows something of its own (not a menu, a
// tool tip or a splash).
bool isOwnWindow(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

// A dock's title: its title bar widget, the strip above (or beside) its
// content, and for a floating one the strip the window manager drew above it.
QList<QRect> dockTitle(const QDockWidget *dock)
{
    QList<QRect> titles;
    const QRect shown = shownRect(dock);
    if (const QWidget *bar = dock->titleBarWidget()) {
        if (bar->isVisible())
            titles << shownRect(bar);
    } else if (const QWidget *content = dock->widget()) {
        const bool vertical = dock->features() & QDockWidget::DockWidgetVerticalTitleBar;
        const QRect strip = vertical ? QRect(dock->mapToGlobal(QPoint(0, 0)), QSize(content->x(), dock->height()))
                                     : QRect(dock->mapToGlobal(QPoint(0, 0)), QSize(dock->width(), content->y()));
        if (!strip.isEmpty())
            titles << (strip & shown);
    }
    if (dock->isWindow()) {
        const QRect frame = dock->frameGeometry();
        const QRect strip(frame.topLeft(), QSize(frame.width(), dock->geometry().top() - frame.top()));
        if (!strip.isEmpty())
            titles << strip;
    }
    return titles;
}

// The left part of a list that a reader starts a row with.
QRect leadingPart(const QWidget *list)
{
    const int width = qMin(list->width(), qMax(FloatingWindows::LeadingWidth, list->width() / 2));
    return QRect(list->mapToGlobal(QPoint(0, 0)), QSize(width, list->height())) & shownRect(list);
}

// The first columns of a list with a header, up to LeadingWidth pixels,
// across the header and the rows; invalid when it shows none.
QRect leadingColumns(const QAbstractItemView *view)
{
    const QHeaderView *header = nullptr;
    if (const auto *table = qobject_cast<const QTableView *>(view))
        header = table->horizontalHeader();
    else if (const auto *tree = qobject_cast<const QTreeView *>(view))
        header = tree->isHeaderHidden() ? nullptr : tree->header();
    if (!header || !header->isVisible() || header->count() == 0)
        return QRect();
    int right = 0;
    int width = 0;
    for (int visual = 0; visual < header->count() && width < FloatingWindows::LeadingWidth; ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        right = header->sectionViewportPosition(logical) + header->sectionSize(logical);
        width += header->sectionSize(logical);
    }
    if (right <= 0)
        return QRect();
    const QRect shown = shownRect(view);
    const int edge = header->mapToGlobal(QPoint(right, 0)).x();
    return QRect(QPoint(shown.left(), shown.top()), QPoint(edge - 1, shown.bottom())) & shown;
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
    if (m_standing && m_standing->isVisible() && window != m_standing) {
        const QRect standing = standingFrame();
        if (frame.intersects(standing.adjusted(-FloatingPlacement::Gap, -FloatingPlacement::Gap,
                                               FloatingPlacement::Gap, FloatingPlacement::Gap))) {
            // No room for it over the map beside the standing window: its
            // corner holds (the standing window stays above it).
            const QRect beside = besideInRoom(frame, window);
            if (beside.isValid())
                frame = beside;
        }
    }
    window->resize(frame.size() - extra);
    window->move(frame.topLeft() + (window->pos() - window->frameGeometry().topLeft()));
    entry.applied = window->size();
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "placed at" << frame;
}

QRect FloatingWindows::besideInRoom(const QRect &frame, const QWidget *window) const
{
    const QRect standing = standingFrame();
    const QRect marker = this->marker();
    const QRect room = this->room();
    QList<QRect> offMarker{standing};
    if (marker.isValid())
        offMarker << marker;
    for (const QList<QRect> &obstacles : {offMarker + othersBeside(window), offMarker}) {
        const QRect spot = FloatingPlacement::clearSpot(room, frame.size(), frame.topLeft(), obstacles);
        if (spot.isValid())
            return spot;
    }
    return QRect();
}

QList<QRect> FloatingWindows::othersBeside(const QWidget *window) const
{
    QList<QRect> others;
    if (!m_area)
        return others;
    const QWidget *mainWindow = m_area->window();
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && top != m_standing && top != mainWindow && top->isVisible() && !top->isMinimized()
            && opensBeside(top))
            others.append(top->frameGeometry());
    }
    return others;
}

QRect FloatingWindows::clearOfStanding(const QRect &frame, const QWidget *window) const
{
    if (!m_standing || !m_standing->isVisible() || window == m_standing || !m_area)
        return frame;
    const QScreen *screen = m_area->screen();
    return FloatingPlacement::beside(frame, standingFrame(), {room(), screen ? screen->availableGeometry() : QRect()},
                                     othersBeside(window), marker());
}

void FloatingWindows::setStanding(QWidget *standing)
{
    if (m_standing == standing)
        return;
    m_standing = standing;
    m_lastFrame = QRect();
    m_margins = QMargins();
    m_placed = QPoint();
    m_operatorPlaced = false;
    m_placeCover = FloatingPlacement::Cover();
    // Every window of the program that opens is seen here (its show), and
    // the standing window's own hiding, growing and the pointer leaving it.
    if (standing)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void FloatingWindows::setMarker(const QRect &rect)
{
    if (rect == m_marker)
        return;
    m_marker = rect;
    // The marker came under the standing window (another object selected,
    // the map moved, the object drove there).
    if (m_standing && m_standing->isVisible() && !m_operatorPlaced && marker().intersects(m_standing->frameGeometry()))
        scheduleRestand();
}

void FloatingWindows::followMapCentre()
{
    // Seen once per size, though the event comes here twice (the area's own
    // filter and the application's).
    const QSize size = m_area->size();
    if (size == m_areaSize)
        return;
    if (m_marker.isValid() && m_areaSize.isValid()) {
        const auto half = [](int length) { return qRound(length / 2.0); };
        m_marker.translate(half(size.width()) - half(m_areaSize.width()),
                           half(size.height()) - half(m_areaSize.height()));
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
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top == except || top == mainWindow || !top->isVisible() || top->isMinimized() || !isOwnWindow(top))
            continue;
        if (top->parentWidget() && top->parentWidget()->window() == mainWindow) {
            scene.windows.append(top->frameGeometry());
            windows.append(top);
        }
    }
    scene.leading = leadingParts(windows, m_area, except);
    return true;
}

QList<QRect> FloatingWindows::leadingParts(const QList<const QWidget *> &windows, const QWidget *area,
                                           const QWidget *except)
{
    QList<QRect> parts;
    const auto add = [&parts](const QRect &rect) {
        if (!rect.isEmpty())
            parts.append(rect);
    };
    for (const QWidget *window : windows) {
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        if (const auto *dock = qobject_cast<const QDockWidget *>(window))
            widgets.prepend(const_cast<QDockWidget *>(dock));
        for (const QWidget *widget : qAsConst(widgets)) {
            if (widget->window() != window || !widget->isVisible() || (area && area->isAncestorOf(widget))
                || (except && (widget == except || except->isAncestorOf(widget))))
                continue;
            if (const auto *dock = qobject_cast<const QDockWidget *>(widget)) {
                for (const QRect &title : dockTitle(dock))
                    add(title);
            } else if (const auto *tabs = qobject_cast<const QTabBar *>(widget)) {
                // Docks tabbed together show their titles as its tabs.
                if (qobject_cast<const QMainWindow *>(tabs->parentWidget()))
                    add(shownRect(tabs));
            } else if (const auto *view = qobject_cast<const QAbstractItemView *>(widget)) {
                const QRect columns = leadingColumns(view);
                add(columns.isValid() ? columns : leadingPart(view));
            } else if (widget->inherits("QQuickWidget")) {
                add(leadingPart(widget));
            }
        }
    }
    return parts;
}

QMargins FloatingWindows::standingMargins() const
{
    // The window manager tells a window's frame only while it shows it, and
    // only once it has framed it: a hidden one keeps the frame it had last,
    // and until it was first framed the main window's frame stands for its own.
    QMargins margins;
    if (!m_standing)
        return margins;
    if (m_standing->isVisible() && frameMarginsOf(m_standing, margins) && !margins.isNull())
        return margins;
    if (!m_margins.isNull())
        return m_margins;
    const QWidget *mainWindow = m_area ? m_area->window() : m_standing->parentWidget();
    return mainWindow && frameMarginsOf(mainWindow->window(), margins) ? margins : QMargins();
}

QRect FloatingWindows::standingFrame() const
{
    if (!m_standing)
        return QRect();
    if (m_standing->isVisible()) {
        QMargins margins;
        if (frameMarginsOf(m_standing, margins) && !margins.isNull())
            return m_standing->frameGeometry();
    }
    return m_standing->geometry().marginsAdded(standingMargins());
}

void FloatingWindows::moveStandingTo(const QPoint &frameTopLeft)
{
    // Placed by its client area: a hidden window has no frame to place, and
    // its frame's position would be taken for its client area's, one frame
    // lower and to the right at every opening.
    const QMargins margins = standingMargins();
    const QPoint client = frameTopLeft + QPoint(margins.left(), margins.top());
    if (client != m_standing->geometry().topLeft()) {
        m_moving = true;
        m_standing->setGeometry(QRect(client, m_standing->size()));
        m_moving = false;
    }
}

bool FloatingWindows::movedByOperator() const
{
    // No window manager frames the program's windows (the main window has
    // no frame; the offscreen platform only pretends one): nothing but the
    // program and the operator's own calls move it.
    QMargins margins;
    const QWidget *main = m_area ? m_area->window() : nullptr;
    if (!main || !frameMarginsOf(main, margins) || margins.top() <= 0
        || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    // A window manager does: not framed yet, it is being mapped, and the
    // window manager moves it by itself (as it frames it, which may put the
    // frame where the client area was asked for); framed, the operator drags
    // it by its title bar, the pointer there.
    if (!frameMarginsOf(m_standing, margins) || margins.top() <= 0)
        return false;
    const QRect frame = m_standing->frameGeometry();
    return QRect(frame.left(), frame.top(), frame.width(), margins.top()).contains(QCursor::pos());
}

void FloatingWindows::noteMove()
{
    if (m_moving || m_placed.isNull() || m_standing->geometry().topLeft() == m_placed)
        return;
    if (movedByOperator()) {
        noteOperatorMove();
        return;
    }
    // The window manager's own move is no choice of the operator's: the
    // rule looks at the place it left.
    m_placed = m_standing->geometry().topLeft();
    qDebug().noquote() << "[FloatingWindows]" << m_standing->objectName() << "moved by the window manager to"
                       << m_standing->frameGeometry();
    if (!m_operatorPlaced)
        scheduleRestand();
}

void FloatingWindows::placeStanding()
{
    QWidget *window = m_standing;
    FloatingPlacement::Scene scene;
    if (!window || !sceneNow(scene, window))
        return;
    // On the map's screen.
    if (QScreen *screen = m_area->window()->screen()) {
        // Its native window made, to be put on that screen.
        if (!window->windowHandle())
            window->winId();
        if (window->windowHandle())
            window->windowHandle()->setScreen(screen);
    }
    const QSize frame = window->size().grownBy(standingMargins());
    const QRect best = FloatingPlacement::stand(scene, frame);
    QRect target;
    if (m_lastFrame.isValid()) {
        // Where it stood (where the operator left it, or where it was put),
        // its buttons at the same height.
        const QRect kept(QPoint(m_lastFrame.left(), m_lastFrame.bottom() + 1 - frame.height()), frame);
        if (keepsPlace(scene, kept, best))
            target = kept;
        else
            m_operatorPlaced = false;
    }
    if (!target.isValid()) {
        target = best;
        m_placeCover = FloatingPlacement::cover(scene, target);
    }
    moveStandingTo(target.topLeft());
    m_placed = window->geometry().topLeft();
    m_restandPending = false;
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "stands at" << target
                       << (m_operatorPlaced ? "(the operator's place)" : "");
}

bool FloatingWindows::keepsPlace(const FloatingPlacement::Scene &scene, const QRect &frame, const QRect &best) const
{
    if (scene.screen.isValid() && !scene.screen.contains(frame))
        return false;
    const FloatingPlacement::Cover cover = FloatingPlacement::cover(scene, frame);
    if (cover.marker)
        return false;
    const FloatingPlacement::Cover bestCover = FloatingPlacement::cover(scene, best);
    // As good as where the rule puts it now; where no place is free, no
    // worse than when it was put there.
    return !(bestCover < cover) || (!bestCover.isNull() && !(m_placeCover < cover));
}

void FloatingWindows::noteOperatorMove()
{
    // Told by its client area, which stands where it was put: its frame is
    // the window manager's, known only after the window was put there.
    if (!m_standing || m_placed.isNull() || m_standing->geometry().topLeft() == m_placed)
        return;
    m_operatorPlaced = true;
    m_placed = m_standing->geometry().topLeft();
    FloatingPlacement::Scene scene;
    m_placeCover = sceneNow(scene, m_standing) ? FloatingPlacement::cover(scene, m_standing->frameGeometry())
                                               : FloatingPlacement::Cover();
}

void FloatingWindows::keepStandingOnScreen()
{
    if (!m_standing || !m_standing->isVisible())
        return;
    const QScreen *screen = m_standing->screen();
    if (!screen)
        return;
    const QRect frame = m_standing->frameGeometry();
    const QRect inside = FloatingPlacement::onScreen(frame, screen->availableGeometry());
    if (inside.topLeft() == frame.topLeft())
        return;
    moveStandingTo(inside.topLeft());
    if (!m_operatorPlaced)
        m_placed = m_standing->geometry().topLeft();
    qDebug().noquote() << "[FloatingWindows]" << m_standing->objectName() << "back within the screen at" << inside;
}

void FloatingWindows::scheduleRestand()
{
    if (m_restandScheduled || !m_standing || !m_standing->isVisible())
        return;
    m_restandScheduled = true;
    // After the window's layout has given the area its new place and size.
    QTimer::singleShot(0, this, [this] {
        m_restandScheduled = false;
        restand();
    });
}

bool FloatingWindows::operatorBusyAt(const QWidget *window) const
{
    return QApplication::mouseButtons() != Qt::NoButton || window->frameGeometry().contains(QCursor::pos());
}

void FloatingWindows::restand()
{
    QWidget *window = m_standing;
    if (!window || !window->isVisible())
        return;
    // The operator's place is theirs while it is shown (every move of it
    // was told apart as it came, noteMove).
    if (m_operatorPlaced)
        return;
    FloatingPlacement::Scene scene;
    if (!sceneNow(scene, window))
        return;
    const QRect frame = window->frameGeometry();
    const QRect best = FloatingPlacement::stand(scene, frame.size());
    const FloatingPlacement::Cover cover = FloatingPlacement::cover(scene, frame);
    const FloatingPlacement::Cover bestCover = FloatingPlacement::cover(scene, best);
    if (!cover.marker && !(bestCover < cover) && (!scene.screen.isValid() || scene.screen.contains(frame))) {
        m_restandPending = false;
        return;
    }
    // Not from under the operator's pointer: once it has left.
    if (operatorBusyAt(window)) {
        m_restandPending = true;
        return;
    }
    m_restandPending = false;
    moveStandingTo(best.topLeft());
    m_placed = window->geometry().topLeft();
    m_placeCover = bestCover;
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "stands anew at" << best;
}

bool FloatingWindows::opensBeside(const QWidget *window) const
{
    if (!m_area || !window->isWindow() || window == m_standing || window == m_area->window())
        return false;
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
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
    if (!frameMarginsOf(window, margins) || margins.isNull()) {
        if (!m_standing || !frameMarginsOf(m_standing, margins))
            margins = QMargins();
    }
    const QRect frame = window->geometry().marginsAdded(margins);
    const QRect target = clearOfStanding(frame, window);
    if (target == frame)
        return;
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

bool FloatingWindows::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Resize || type == QEvent::Move) && m_area
        && (watched == m_area || watched == m_area->window())) {
        followMapCentre();
        scheduleRestand();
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
        } else if (type == QEvent::Hide) {
            noteOperatorMove();
            QMargins margins;
            if (frameMarginsOf(m_standing, margins) && !margins.isNull())
                m_margins = margins;
            m_lastFrame = m_standing->geometry().marginsAdded(standingMargins());
            m_restandPending = false;
        } else if (type == QEvent::Move) {
            noteMove();
        } else if (type == QEvent::Resize) {
            keepStandingOnScreen();
        } else if (type == QEvent::Leave && m_restandPending) {
            scheduleRestand();
        }
        return QObject::eventFilter(watched, event);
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
                });
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool FloatingWindows::frameMarginsOf(const QWidget *window, QMargins &margins)
{
    constexpr int Widest = 64;
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    margins = QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                       frame.bottom() - client.bottom());
    const auto sane = [](int m) { return m >= 0 && m <= Widest; };
    return sane(margins.left()) && sane(margins.top()) && sane(margins.right()) && sane(margins.bottom());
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

QList<QRect> FloatingWindows::controlsAround(const QWidget *area, const QWidget *except)
{
    QList<QRect> controls;
    if (!area)
        return controls;
    const QWidget *window = area->window();
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        if (widget->window() != window || !widget->isVisible() || !isControl(widget) || area->isAncestorOf(widget)
            || (except && (widget == except || except->isAncestorOf(widget))))
            continue;
        const QRect rect = shownRect(widget);
        if (!rect.isEmpty())
            controls.append(rect);
    }
    return controls;
}
