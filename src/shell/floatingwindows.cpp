#include "shell/floatingwindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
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

} // namespace

FloatingWindows::FloatingWindows(QWidget *area, HintLayout *hints, QObject *parent)
    : QObject(parent)
    , m_area(area)
    , m_hints(hints)
{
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
    const QRect frame =
        clearOfStanding(FloatingPlacement::place(room(), entry.wanted, minimum, entry.corner, keepClear), window);
    window->resize(frame.size() - extra);
    window->move(frame.topLeft() + (window->pos() - window->frameGeometry().topLeft()));
    entry.applied = window->size();
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "placed at" << frame;
}

void FloatingWindows::keepClearOf(QWidget *standing)
{
    m_standing = standing;
    // Every window of the program that opens is seen here (its show).
    if (standing)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

QRect FloatingWindows::clearOfStanding(const QRect &frame, const QWidget *window) const
{
    if (!m_standing || !m_standing->isVisible() || window == m_standing || !m_area)
        return frame;
    const QWidget *mainWindow = m_area->window();
    QList<QRect> others;
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && top != m_standing && top != mainWindow && top->isVisible() && !top->isMinimized()
            && opensBeside(top))
            others.append(top->frameGeometry());
    }
    const QScreen *screen = m_area->screen();
    return FloatingPlacement::beside(frame, m_standing->frameGeometry(),
                                     {room(), screen ? screen->availableGeometry() : QRect()}, others);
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
    if (type == QEvent::Show && m_standing && m_standing->isVisible() && watched->isWidgetType()) {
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
