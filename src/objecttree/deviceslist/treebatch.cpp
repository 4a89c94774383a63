/*
 * Keeps a batch's rows in one shared block behind a mutex, so copies on different threads work on
 * the same list. Whatever is still listed when the last copy goes is deleted with the block.
 */
#include "deviceslist/treebatch.h"

#include <QMutex>
#include <QMutexLocker>

#include "qmltreemodel/qmltreemodelitem.h"

struct TreeBatch::Rows
{
    explicit Rows(QmlTreeModelItem *parent)
        : parent(parent)
    {
    }
    ~Rows() { qDeleteAll(rows); }

    QmlTreeModelItem *const parent;
    // Copies may be taken and dropped on two threads at once.
    mutable QMutex mutex;
    QList<QmlTreeModelItem *> rows;
};

TreeBatch::TreeBatch()
    : TreeBatch(nullptr)
{
}

TreeBatch::TreeBatch(QmlTreeModelItem *parent)
    : d(std::make_shared<Rows>(parent))
{
}

QmlTreeModelItem *TreeBatch::parent() const
{
    return d->parent;
}

bool TreeBatch::isEmpty() const
{
    return size() == 0;
}

int TreeBatch::size() const
{
    QMutexLocker locker(&d->mutex);
    return d->rows.size();
}

QList<QmlTreeModelItem *> TreeBatch::rows() const
{
    QMutexLocker locker(&d->mutex);
    return d->rows;
}

void TreeBatch::append(QmlTreeModelItem *row)
{
    QMutexLocker locker(&d->mutex);
    d->rows.append(row);
}

QList<QmlTreeModelItem *> TreeBatch::take()
{
    QMutexLocker locker(&d->mutex);
    QList<QmlTreeModelItem *> taken;
    // Emptying the shared list under the lock means that, of two copies taking at once, one gets
    // the rows and the other an empty list.
    taken.swap(d->rows);
    return taken;
}
