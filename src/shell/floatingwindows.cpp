#include "shell/floatingwindows.h"

#include <QAbstractButton>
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
#include <QWidget>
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
    const QRect frame = FloatingPlacement::place(room(), entry.wanted, minimum, entry.corner, keepClear);
    window->resize(frame.size() - extra);
    window->move(frame.topLeft() + (window->pos() - window->frameGeometry().topLeft()));
    entry.applied = window->size();
    qDebug().noquote() << "[FloatingWindows]" << window->objectName() << "placed at" << frame;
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
