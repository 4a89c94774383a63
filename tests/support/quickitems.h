#pragma once

#include <QList>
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

}
