/*
 * Gives tests a SQLite copy of the reference cache to fill by hand, and a sink that wires a
 * DevicesListWorker to a QmlTreeModel and notes what passes between them. A test inserts its rows
 * first; then TreeSink::reload() queues a task and waits while the worker's signals fill the
 * model. The insert helpers and reload() report failure by returning false, so a test can check
 * each step.
 */
#include "cachefixture.h"

#include "deviceslist/deviceslistworker.h"
#include "deviceslist/objectrow.h"
#include "qmltreemodel/qmltreemodel.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

CacheFixture::CacheFixture()
{
    const QString path = m_dir.filePath(QStringLiteral("mon_test.db2"));
    if (!QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path))
        return;
    // QFile::copy carries the permissions over, so a read-only reference would give a copy that
    // the inserts could not write to.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("MAINDB"));
    m_db.setDatabaseName(path);
    if (!m_db.open())
        return;
    // The icon catalogue belongs to the icons download; tests need only these columns.
    exec(QStringLiteral("create table if not exists icons (id integer, name text, source text)"));
}

CacheFixture::~CacheFixture()
{
    // removeDatabase() needs the connection to be out of use, so m_db is closed and replaced by an
    // empty handle before the name is removed. With the handle still held, Qt would warn that the
    // connection is in use.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("MAINDB"));
}

// Values are bound by position, so their order must follow the question marks in the SQL. A
// failure is logged together with the statement.
bool CacheFixture::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    qWarning() << "fixture:" << query.lastError().text() << sql;
    return false;
}

// A null parent variant is stored as SQL NULL.
bool CacheFixture::addGroup(int id, const QString &name, const QVariant &parent)
{
    return exec(QStringLiteral("insert into dev_groups (id_dev_group, name, id_update, id_parent, "
                               "id_org, id_user) values (?, ?, 1, ?, 10, 20)"),
                {id, name, parent});
}

bool CacheFixture::addDevice(int id, const QString &name, int group)
{
    return exec(QStringLiteral("insert into device (id_dev, name, id_dev_group, id_icon, f_block, "
                               "id_dev_type, sim1, sim2, f_repair, f_downtime, perms) "
                               "values (?, ?, ?, 3, 0, 1, '+7900', '', 0, 0, 0)"),
                {id, name, group});
}

// Replaces all the tags of a device; an empty list just deletes them.
bool CacheFixture::pushTags(int idDev, const QList<int> &tagIds)
{
    // A negative counter means it has not been read yet. The maximum is read before the delete
    // below, which could otherwise lower it. With 41 as the highest id_update, the first tag
    // inserted gets 42; an empty table counts as 0.
    if (m_tagCounter < 0) {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("select coalesce(max(id_update), 0) from tags_events")) || !query.next())
            return false;
        m_tagCounter = query.value(0).toInt();
    }
    if (!exec(QStringLiteral("delete from tags_events where id_dev = ?"), {idDev}))
        return false;
    for (int i = 0; i < tagIds.size(); ++i) {
        if (!exec(QStringLiteral("insert into tags_events (id_dev, id_tag, tm, type, name, color, id_update) "
                                 "values (?, ?, ?, 1, ?, 255, ?)"),
                  {idDev, tagIds.at(i), 1000 + i, QStringLiteral("метка %1").arg(tagIds.at(i)),
                   ++m_tagCounter}))
            return false;
    }
    return true;
}

TreeSink::TreeSink(DevicesListWorker *worker, QmlTreeModel *model)
    : m_worker(worker)
    , m_model(model)
{
    // The model is the context object, so the lambdas run in its thread and are disconnected when
    // it is destroyed. They also capture the sink, which must therefore outlive the signals.
    QObject::connect(worker, &DevicesListWorker::clearModel, model, &QmlTreeModel::beginPrepare);
    QObject::connect(worker, &DevicesListWorker::addItems, model,
                     [this](const QList<void *> &items, QmlTreeModelItem *parent) {
                         Batch batch;
                         QList<QmlTreeModelItem *> rows;
                         for (void *item : items) {
                             rows.append(static_cast<QmlTreeModelItem *>(item));
                             batch.tags.append(rows.last()->tag().toInt());
                         }
                         if (parent)
                             batch.parentTag = parent->tag();
                         batches.append(batch);
                         m_model->addPreparedItems(rows, parent);
                     });
    QObject::connect(worker, &DevicesListWorker::delItem, model, [this](QmlTreeModelItem *item) {
        // The tag is read first, so the record does not depend on what the removal does to the
        // item.
        removedTags.append(item->tag().toInt());
        m_model->removePreparedItem(item);
    });
    QObject::connect(worker, &DevicesListWorker::reloaded, model,
                     [this](bool, bool unknown) {
                         // The counter goes up last: once reload() sees it, preparation has ended
                         // and hasUnknownGroups is current.
                         m_model->endPrepare();
                         hasUnknownGroups = unknown;
                         ++reloads;
                     });
    QObject::connect(worker, &DevicesListWorker::taskComplited, model,
                     [this](int task) { completedTasks.append(task); });
    QObject::connect(worker, &DevicesListWorker::updateItem, model,
                     [this](int idDev, const QJsonObject &fields) {
                         updates.append({idDev, fields});
                         ObjectRow::mergeUpdate(m_model, idDev, fields);
                     });
}

// Only batches and removedTags start afresh; updates and completedTasks go on growing across
// reloads. The result is false when no reloaded signal comes within five seconds.
bool TreeSink::reload(const QVariantMap &params)
{
    batches.clear();
    removedTags.clear();
    // Taken before the task is queued, so a reload that ends at once still counts.
    const int before = reloads;
    m_worker->addTask(4, params);
    return QTest::qWaitFor([&] { return reloads > before; }, 5000);
}

QList<int> rowTags(QmlTreeModel *model)
{
    QList<int> tags;
    for (int i = 0; i < model->rowCount(); ++i)
        tags.append(model->item(i)->tag().toInt());
    return tags;
}

QmlTreeModelItem *row(QmlTreeModel *model, int tag)
{
    return model->itemByTag(tag);
}
