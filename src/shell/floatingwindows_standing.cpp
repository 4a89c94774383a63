// Where the window that stands over the map (the important notice's) stands:
// the rule's place, its form, the operator's place and the moves it is told.
#include "shell/floatingwindows.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWindow>
#include <QtDebug>

#include "shell/shownparts.h"

namespace {

const QString PlaceGroup = QStringLiteral("FloatingWindows/");

// What a place covers, for the log.
QString coverText(const FloatingPlacement::Cover &cover)
{
    return QStringLiteral("covering %1 px of controls and rows%2, %3 px of titles%4")
        .arg(cover.working)
        .arg(cover.marker ? QStringLiteral(", the marker") : QString())
        .arg(cover.leading)
        .arg(cover.offMap ? QStringLiteral(", beside the map") : QString());
}

} // namespace

void FloatingWindows::setSettings(QSettings *settings)
{
    m_settings = settings;
    loadOperatorPlace();
}

void FloatingWindows::setStanding(QWidget *standing, CompactForm *compact)
{
    if (m_standing == standing)
        return;
    m_standing = standing;
    m_compact = standing ? compact : nullptr;
    m_lastFrame = QRect();
    m_lastCompact = false;
    m_margins = QMargins();
    m_placed = QPoint();
    m_placeCover = FloatingPlacement::Cover();
    loadOperatorPlace();
    // Every window of the program that opens is seen here (its show), and
    // the standing window's own hiding, growing and the pointer leaving it.
    if (standing)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void FloatingWindows::loadOperatorPlace()
{
    m_hasOperatorPlace = false;
    m_operatorPlace = QPoint();
    if (!m_settings || !m_standing || m_standing->objectName().isEmpty())
        return;
    const QVariant stored = m_settings->value(PlaceGroup + m_standing->objectName());
    if (!stored.canConvert<QPoint>() || stored.toPoint().isNull())
        return;
    m_operatorPlace = stored.toPoint();
    m_hasOperatorPlace = true;
}

void FloatingWindows::storeOperatorPlace()
{
    if (!m_settings || !m_standing || m_standing->objectName().isEmpty())
        return;
    m_settings->setValue(PlaceGroup + m_standing->objectName(), m_operatorPlace);
}

QMargins FloatingWindows::standingMargins() const
{
    // The window manager tells a window's frame only while it shows it, and
    // only once it has framed it: a hidden one keeps the frame it had last,
    // and until it was first framed the main window's frame stands for its own.
    QMargins margins;
    if (!m_standing)
        return margins;
    if (m_standing->isVisible() && ShownParts::frameMarginsOf(m_standing, margins) && !margins.isNull())
        return margins;
    if (!m_margins.isNull())
        return m_margins;
    const QWidget *mainWindow = m_area ? m_area->window() : m_standing->parentWidget();
    return mainWindow && ShownParts::frameMarginsOf(mainWindow->window(), margins) ? margins : QMargins();
}

QRect FloatingWindows::standingFrame() const
{
    if (!m_standing)
        return QRect();
    if (m_standing->isVisible()) {
        QMargins margins;
        if (ShownParts::frameMarginsOf(m_standing, margins) && !margins.isNull())
            return m_standing->frameGeometry();
    }
    return m_standing->geometry().marginsAdded(standingMargins());
}

QSize FloatingWindows::standingFrameSize(bool compact) const
{
    const QSize client = m_compact ? m_compact->formSize(compact) : m_standing->size();
    return client.grownBy(standingMargins());
}

FloatingWindows::Stand FloatingWindows::bestStand(const FloatingPlacement::Scene &scene) const
{
    Stand whole;
    whole.frame = FloatingPlacement::stand(scene, standingFrameSize(false));
    whole.cover = FloatingPlacement::cover(scene, whole.frame);
    if (!m_compact || whole.cover.isClear())
        return whole;
    Stand compact;
    compact.compact = true;
    compact.frame = FloatingPlacement::stand(scene, standingFrameSize(true));
    compact.cover = FloatingPlacement::cover(scene, compact.frame);
    // Compact already, it stays so until its whole form has a clear place:
    // the two forms do not take turns while a window manager settles sizes.
    if (m_compact->isCompact())
        return compact;
    // Smaller where that leaves free what the operator acts on, or the marker.
    const bool freer = compact.cover.working < whole.cover.working
        || (compact.cover.working == whole.cover.working && whole.cover.marker && !compact.cover.marker);
    return freer ? compact : whole;
}

QRect FloatingWindows::operatorFrame() const
{
    if (!m_hasOperatorPlace || !m_area)
        return QRect();
    // Its buttons at the height the operator left them, whatever its height now.
    const QPoint bottomLeft = m_area->window()->frameGeometry().topLeft() + m_operatorPlace;
    const QSize size = standingFrameSize(false);
    return QRect(QPoint(bottomLeft.x(), bottomLeft.y() + 1 - size.height()), size);
}

bool FloatingWindows::operatorPlaceHolds(const FloatingPlacement::Scene &scene, const QRect &frame, const Stand &best,
                                         bool opening)
{
    // Opening anew, it comes whole on the screen and not over the marker;
    // shown, it stays where the operator put it when the marker comes under
    // it or the operator left some of it off the screen.
    if (opening && scene.screen.isValid() && !scene.screen.contains(frame))
        return false;
    const FloatingPlacement::Cover cover = FloatingPlacement::cover(scene, frame);
    return cover.working <= best.cover.working && !(opening && cover.marker);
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

void FloatingWindows::standAt(const QRect &frame, bool compact)
{
    if (m_compact && m_compact->isCompact() != compact) {
        m_moving = true;
        m_compact->setCompact(compact);
        m_moving = false;
    }
    moveStandingTo(frame.topLeft());
    m_placed = m_standing->geometry().topLeft();
    m_restandPending = false;
}

bool FloatingWindows::movedByOperator() const
{
    // No window manager frames the program's windows (the main window has
    // no frame; the offscreen platform only pretends one): nothing but the
    // program and the operator's own calls move it.
    QMargins margins;
    const QWidget *main = m_area ? m_area->window() : nullptr;
    if (!main || !ShownParts::frameMarginsOf(main, margins) || margins.top() <= 0
        || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    // A window manager does: not framed yet, it is being mapped, and the
    // window manager moves it by itself (as it frames it, which may put the
    // frame where the client area was asked for); framed, the operator drags
    // it by its title bar, the pointer there.
    if (!ShownParts::frameMarginsOf(m_standing, margins) || margins.top() <= 0)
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
    const Stand best = bestStand(scene);
    Stand target;
    const QRect chosen = operatorFrame();
    if (chosen.isValid() && operatorPlaceHolds(scene, chosen, best, true)) {
        target.frame = chosen;
    } else if (m_lastFrame.isValid()) {
        // Where the rule put it last, in the same form, its buttons at the same height.
        const QSize size = standingFrameSize(m_lastCompact);
        const QRect kept(QPoint(m_lastFrame.left(), m_lastFrame.bottom() + 1 - size.height()), size);
        if (keepsPlace(scene, kept, best)) {
            target.frame = kept;
            target.compact = m_lastCompact;
        }
    }
    if (!target.frame.isValid()) {
        target = best;
        m_placeCover = best.cover;
    }
    standAt(target.frame, target.compact);
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "stands at" << target.frame
                       << (target.frame == chosen ? "(the operator's place)" : "")
                       << (target.compact ? "(compact)" : "") << coverText(FloatingPlacement::cover(scene, target.frame));
}

bool FloatingWindows::keepsPlace(const FloatingPlacement::Scene &scene, const QRect &frame, const Stand &best) const
{
    if (scene.screen.isValid() && !scene.screen.contains(frame))
        return false;
    const FloatingPlacement::Cover cover = FloatingPlacement::cover(scene, frame);
    if (cover.marker)
        return false;
    // As good as where the rule puts it now; where no place is free, no
    // worse than when it was put there.
    return !(best.cover < cover) || (!best.cover.isNull() && !(m_placeCover < cover));
}

void FloatingWindows::noteOperatorMove()
{
    // Told by its client area, which stands where it was put: its frame is
    // the window manager's, known only after the window was put there.
    if (!m_standing || !m_area || m_placed.isNull() || m_standing->geometry().topLeft() == m_placed)
        return;
    m_placed = m_standing->geometry().topLeft();
    const QRect frame = m_standing->frameGeometry();
    m_operatorPlace = QPoint(frame.left(), frame.bottom()) - m_area->window()->frameGeometry().topLeft();
    m_hasOperatorPlace = true;
    storeOperatorPlace();
    qDebug().noquote() << "[FloatingWindows]" << m_standing->objectName() << "put by the operator at" << frame;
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
    FloatingPlacement::Scene scene;
    if (!sceneNow(scene, window))
        return;
    watchLists();
    const QRect frame = window->frameGeometry();
    const bool compact = m_compact && m_compact->isCompact();
    const Stand best = bestStand(scene);
    // The operator's place while it covers no more of what the operator
    // acts on than the rule's; back there once it does not.
    const QRect chosen = operatorFrame();
    Stand target;
    if (chosen.isValid() && operatorPlaceHolds(scene, chosen, best, false)) {
        if (chosen.topLeft() == frame.topLeft() && !compact) {
            m_restandPending = false;
            return;
        }
        target.frame = chosen;
    } else {
        const FloatingPlacement::Cover cover = FloatingPlacement::cover(scene, frame);
        const bool onScreen = !scene.screen.isValid() || scene.screen.contains(frame);
        if (!cover.marker && !(best.cover < cover) && onScreen && compact == best.compact) {
            m_restandPending = false;
            return;
        }
        target = best;
    }
    // Where it stands already: where none is better (the marker may be
    // under every place).
    if (target.frame.topLeft() == frame.topLeft() && target.compact == compact) {
        m_restandPending = false;
        return;
    }
    // Not from under the operator's pointer: once it has left.
    if (operatorBusyAt(window)) {
        m_restandPending = true;
        return;
    }
    standAt(target.frame, target.compact);
    if (target.frame != chosen)
        m_placeCover = target.cover;
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "stands anew at" << target.frame
                       << (target.frame == chosen ? "(the operator's place)" : "")
                       << (target.compact ? "(compact)" : "") << coverText(FloatingPlacement::cover(scene, target.frame));
}
