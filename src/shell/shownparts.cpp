#include "shell/shownparts.h"

#include "widgets/hintlabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRegion>
#include <QTabBar>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace {

// Something the operator clicks or types into; a plot, a label, a frame or
// text only to be read is not.
bool isControl(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QTabBar *>(widget) || qobject_cast<const QAbstractSlider *>(widget)
        || qobject_cast<const QMenuBar *>(widget);
}

bool isList(const QWidget *widget)
{
    return (qobject_cast<const QAbstractItemView *>(widget) && !qobject_cast<const QHeaderView *>(widget))
        || qobject_cast<const QQuickWidget *>(widget);
}

// The last row an item view shows when scrolled to its end: the last row of
// its root, and in a tree the last row under it that is expanded into view.
QModelIndex lastRow(const QAbstractItemView *view)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return QModelIndex();
    QModelIndex parent = view->rootIndex();
    const int rows = model->rowCount(parent);
    if (rows == 0)
        return QModelIndex();
    QModelIndex last = model->index(rows - 1, 0, parent);
    if (const auto *tree = qobject_cast<const QTreeView *>(view)) {
        while (tree->isExpanded(last) && model->rowCount(last) > 0)
            last = model->index(model->rowCount(last) - 1, 0, last);
    }
    return last;
}

// The rows of an item view in view, from its viewport's top down to the last
// row's bottom; empty while it holds none.
QRect rowsInView(const QAbstractItemView *view)
{
    const QWidget *viewport = view->viewport();
    const QModelIndex last = lastRow(view);
    if (!last.isValid())
        return QRect();
    const QRect row = view->visualRect(last);
    // A row out of view below (scrolled away or not laid out yet): the rows fill the view.
    const int bottom = row.isValid() ? qMin(row.bottom(), viewport->height() - 1) : viewport->height() - 1;
    if (bottom < 0)
        return QRect();
    return QRect(viewport->mapToGlobal(QPoint(0, 0)), QSize(viewport->width(), bottom + 1));
}

// The empty part of each list in a QML view, below its last row, in the
// view's coordinates.
QRegion emptyListParts(const QQuickWidget *view)
{
    QRegion empty;
    QQuickItem *root = view->rootObject();
    if (!root)
        return empty;
    QList<QQuickItem *> items = root->findChildren<QQuickItem *>();
    items.prepend(root);
    for (const QQuickItem *item : qAsConst(items)) {
        if (!item->inherits("QQuickFlickable") || !item->isVisible())
            continue;
        const qreal contentEnd =
            item->property("originY").toReal() + item->property("contentHeight").toReal() - item->property("contentY").toReal();
        if (contentEnd >= item->height())
            continue;
        const QPointF topLeft = item->mapToScene(QPointF(0, qMax<qreal>(0, contentEnd)));
        const QPointF bottomRight = item->mapToScene(QPointF(item->width(), item->height()));
        empty += QRectF(topLeft, bottomRight).toAlignedRect();
    }
    return empty;
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The widgets of a window that show, outside the area and except.
QList<const QWidget *> shownIn(const QWidget *window, const QWidget *area, const QWidget *except)
{
    QList<const QWidget *> shown;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    if (const auto *dock = qobject_cast<const QDockWidget *>(window))
        widgets.prepend(const_cast<QDockWidget *>(dock));
    for (const QWidget *widget : qAsConst(widgets)) {
        if (widget->window() != window || !widget->isVisible() || (area && area->isAncestorOf(widget))
            || (except && (widget == except || except->isAncestorOf(widget))))
            continue;
        shown.append(widget);
    }
    return shown;
}

} // namespace

QRect ShownParts::shownRect(const QWidget *widget)
{
    QRect rect = globalRect(widget);
    for (const QWidget *parent = widget->parentWidget(); parent && !widget->isWindow();
         widget = parent, parent = parent->parentWidget())
        rect &= globalRect(parent);
    return rect;
}

QList<QRect> ShownParts::filledParts(const QWidget *list)
{
    QList<QRect> parts;
    const QRect shown = shownRect(list);
    if (shown.isEmpty())
        return parts;
    if (const auto *view = qobject_cast<const QAbstractItemView *>(list)) {
        // The view's frame and header above its rows count with them.
        const QRect rows = rowsInView(view);
        if (rows.isEmpty())
            return parts;
        const QRect filled(shown.topLeft(), QPoint(shown.right(), rows.bottom()));
        return {filled & shown};
    }
    if (const auto *view = qobject_cast<const QQuickWidget *>(list)) {
        const QRegion filled =
            (QRegion(view->rect()) - emptyListParts(view)).translated(view->mapToGlobal(QPoint(0, 0))) & shown;
        for (const QRect &part : filled)
            parts.append(part);
        return parts;
    }
    return {shown};
}

QList<QRect> ShownParts::workingParts(const QList<const QWidget *> &windows, const QWidget *area,
                                      const QWidget *except)
{
    QList<QRect> parts;
    const QWidget *holder = area ? area->window() : nullptr;
    for (const QWidget *window : windows) {
        if (window == except)
            continue;
        if (window != holder) {
            parts.append(window->frameGeometry());
            continue;
        }
        for (const QWidget *widget : shownIn(window, area, except)) {
            // A list's headers count with its rows (filledParts).
            if (qobject_cast<const QHeaderView *>(widget))
                continue;
            if (isList(widget)) {
                parts += filledParts(widget);
            } else if (isControl(widget)) {
                const QRect rect = shownRect(widget);
                if (!rect.isEmpty())
                    parts.append(rect);
            }
        }
    }
    return parts;
}

QList<QRect> ShownParts::readParts(const QWidget *window, const QWidget *area)
{
    QList<QRect> parts = workingParts({window}, area, nullptr);
    for (const QWidget *widget : shownIn(window, area, nullptr)) {
        if (qobject_cast<const HintLabel *>(widget) || isList(widget) || isControl(widget))
            continue;
        // A list's own parts (its viewport, its header) count with its rows.
        bool inList = false;
        for (const QWidget *parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
            inList = inList || isList(parent);
        if (inList)
            continue;
        if (const auto *dock = qobject_cast<const QDockWidget *>(widget)) {
            // Its title, above what it holds.
            const QWidget *inner = dock->widget();
            const int titleHeight = inner && inner->isVisible() ? inner->geometry().top() : 0;
            if (titleHeight > 0 && !dock->isFloating())
                parts.append(QRect(dock->mapToGlobal(QPoint(0, 0)), QSize(dock->width(), titleHeight))
                             & shownRect(dock));
            continue;
        }
        // Containers count by what they hold; a plain widget or frame with
        // nothing in it is background.
        const bool holdsWidgets = std::any_of(widget->children().cbegin(), widget->children().cend(), [](const QObject *child) {
            return child->isWidgetType() && static_cast<const QWidget *>(child)->isVisible()
                && !static_cast<const QWidget *>(child)->isWindow();
        });
        const QMetaObject *type = widget->metaObject();
        if (holdsWidgets || type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject)
            continue;
        const QRect rect = shownRect(widget);
        if (!rect.isEmpty())
            parts.append(rect);
    }
    return parts;
}

bool ShownParts::frameMarginsOf(const QWidget *window, QMargins &margins)
{
    constexpr int Widest = 64;
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    margins = QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                       frame.bottom() - client.bottom());
    const auto sane = [](int m) { return m >= 0 && m <= Widest; };
    return sane(margins.left()) && sane(margins.top()) && sane(margins.right()) && sane(margins.bottom());
}

bool ShownParts::isOwnWindow(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

QList<const QWidget *> ShownParts::windowsOf(const QWidget *mainWindow)
{
    QList<const QWidget *> windows;
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (top != mainWindow && top->isVisible() && !top->isMinimized() && isOwnWindow(top) && top->parentWidget()
            && top->parentWidget()->window() == mainWindow)
            windows.append(top);
    }
    return windows;
}
