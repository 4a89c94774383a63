#pragma once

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

// An account cache made from the reference database, open as "MAINDB", with
// helpers to fill it the way the cache writer does.
class CacheFixture
{
public:
    CacheFixture();
    ~CacheFixture();

    bool isOpen() const { return m_db.isOpen(); }
    QSqlDatabase &db() { return m_db; }

    bool exec(const QString &sql, const QVariantList &values = QVariantList());
    bool addGroup(int id, const QString &name, const QVariant &parent = QVariant());
    bool addDevice(int id, const QString &name, int group);
    // Has the cache writer store a tags push for the object.
    bool pushTags(int idDev, const QList<int> &tagIds);

private:
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    std::unique_ptr<DevicesListDbManager> m_writer;
};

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
// the model for the account.
struct TreeFixture
{
    TreeFixture();

    UserAccount account;
    CacheFixture cache;
    QmlTreeModel model;
    QAbstractItemModelTester tester;
    DevicesListWorker worker;
    TreeSink sink;
};

// Tag of every row of the model, in row order.
QList<int> rowTags(QmlTreeModel *model);
QmlTreeModelItem *row(QmlTreeModel *model, int tag);
