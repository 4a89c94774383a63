#pragma once

#include "cachefixture.h"
#include "deviceslist/deviceslistworker.h"
#include "general/useraccount.h"
#include "qmltreemodel/qmltreemodel.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class DevicesListDbManager;

// Connects a builder to a model the way the object list controller does and
// records the batches it hands over.
class TreeSink
{
public:
    struct Batch
    {
        QList<int> tags;
        QVariant parentTag;
    };

    TreeSink(DevicesListWorker *worker, QmlTreeModel *model);

    // Runs a full reload and waits until the model holds the new tree.
    bool reload(const QVariantMap &params);

    QList<Batch> batches;
    QList<int> removedTags;
    QList<QPair<int, QJsonObject>> updates;
    // Passes reported done, in the order received after their updates.
    QList<int> completedTasks;
    bool hasUnknownGroups = false;
    int reloads = 0;

private:
    DevicesListWorker *m_worker;
    QmlTreeModel *m_model;
};

// A cache, a model checked by QAbstractItemModelTester and a builder wired to
// the model for the account, with the cache writer of user 20 beside them.
struct TreeFixture
{
    TreeFixture();
    ~TreeFixture();

    // Has the cache writer store a tags push for the object.
    bool pushTags(int idDev, const QList<int> &tagIds);

    UserAccount account;
    CacheFixture cache;
    QmlTreeModel model;
    QAbstractItemModelTester tester;
    DevicesListWorker worker;
    TreeSink sink;
    std::unique_ptr<DevicesListDbManager> writer;
};

// Tag of every row of the model, in row order.
QList<int> rowTags(QmlTreeModel *model);
QmlTreeModelItem *row(QmlTreeModel *model, int tag);
