#pragma once

#include <QList>
#include <QMetaType>

#include <memory>

class QmlTreeModelItem;

// Rows of the object tree on their way from the tree builder thread to the
// model: all children of one parent row (no parent for the root row), in
// display order. The batch owns its rows from append() until take() hands
// them over; copies share the rows, and the rows nobody took are deleted with
// the last copy, on whichever thread drops it. So a batch that a reset
// overtakes, or that reaches no receiver at all, frees its rows by itself.
class TreeBatch
{
public:
    TreeBatch();
    explicit TreeBatch(QmlTreeModelItem *parent);

    QmlTreeModelItem *parent() const;
    bool isEmpty() const;
    int size() const;
    // The rows still owned by the batch; they stay owned.
    QList<QmlTreeModelItem *> rows() const;

    // Builder thread, before the batch is handed on: the batch owns row from now on.
    void append(QmlTreeModelItem *row);
    // Hands the rows over to the caller and leaves every copy empty.
    QList<QmlTreeModelItem *> take();

private:
    struct Rows;
    std::shared_ptr<Rows> d;
};

Q_DECLARE_METATYPE(TreeBatch)
