#pragma once

#include "qmltreemodel/qmltreemodel.h"

#include <QHash>
#include <QStringList>
#include <QVector>

// Builds a tree into a QmlTreeModel from lines "tag name parentTag" (parent 0
// is none; the object tree's own tag 0 row is not needed by these tests).
struct TreeRow
{
    int tag;
    QString name;
    int parentTag;
};

inline QHash<int, QmlTreeModelItem *> appendRows(QmlTreeModel &model, const QVector<TreeRow> &rows)
{
    QHash<int, QmlTreeModelItem *> byTag;
    for (const TreeRow &row : rows) {
        auto *item = new QmlTreeModelItem(row.tag, row.name);
        model.appendItem(item, byTag.value(row.parentTag));
        byTag.insert(row.tag, item);
    }
    return byTag;
}

inline QStringList rowNames(const QmlTreeModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.item(row)->name();
    return names;
}

inline QStringList visibleNames(const QmlTreeModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.item(row)->isVisible())
            names << model.item(row)->name();
    }
    return names;
}

inline QStringList shownNames(const QAbstractItemModel &proxy)
{
    QStringList names;
    for (int row = 0; row < proxy.rowCount(); ++row)
        names << proxy.index(row, 0).data().toString();
    return names;
}

// Groups have negative tags and come before objects under their parent, as
// in the object tree. Root (-100) holds groups G1 (-1, with sub-group S (-3))
// and G2 (-2); objects are numbered from 1.
inline QVector<TreeRow> objectTree()
{
    return {
        {-100, "root", 0},
        {-1, "G1", -100},
        {-3, "S", -1},
        {11, "s1", -3},
        {12, "s2", -3},
        {1, "g1a", -1},
        {2, "g1b", -1},
        {-2, "G2", -100},
        {3, "g2a", -2},
    };
}
