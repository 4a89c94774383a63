#pragma once

#include <QList>
#include <QMetaObject>
#include <QQuickItem>
#include <QString>

// Items of a Qt Quick scene by object name. Rows that a view creates from
// script have no QObject parent, so the search walks the item tree rather
// than using findChildren().
namespace QuickItems {

inline QList<QQuickItem *> find(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> found;
    const auto children = from->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            found << child;
        found << find(child, name);
    }
    return found;
}

// As find, only the items the scene shows (an item being made in the
// background is in the scene, hidden, before its bindings are).
inline QList<QQuickItem *> findShown(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> shown;
    for (QQuickItem *item : find(from, name)) {
        if (item->isVisible())
            shown << item;
    }
    return shown;
}

// The delegate of a list view's row lies wholly inside the view.
inline bool rowInSight(QQuickItem *list, int row)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    if (!item)
        return false;
    const QRectF shown = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
    return shown.top() >= -0.5 && shown.bottom() <= list->height() + 0.5;
}

} // namespace QuickItems
