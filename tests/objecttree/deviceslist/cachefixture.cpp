/*
 * Gives the device list tests a cache database of their own and a receiver for what the worker
 * reports. The database part copies a reference file, fills in groups and devices by plain SQL and
 * sends tags through the real writer. TreeSink passes the worker's signals on to a tree model and
 * keeps a record of them, so a test can check both the resulting tree and the steps that led to
 * it. Waiting is done by running the event loop until a signal or counter moves, for at most five
 * seconds.
 */
#include "cachefixture.h"

#include "device.pb.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "deviceslist/deviceslistworker.h"
#include "deviceslist/objectrow.h"
#include "qmltreemodel/qmltreemodel.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// Works on a private copy, so tests never change the reference file. If the copy or the opening
// fails it returns early and m_writer stays null.
CacheFixture::CacheFixture()
{
    const QString path = m_dir.filePath(QStringLiteral("mon_test.db2"));
    if (!QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path))
        return;
    // QFile::copy takes over the permissions of the source, so a copy of a read-only file could
    // not be written without this.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("MAINDB"));
    m_db.setDatabaseName(path);
    if (!m_db.open())
        return;
    // The icon catalogue belongs to the icons download; tests need only these columns.
    exec(QStringLiteral("create table if not exists icons (id integer, name text, source text)"));
    m_writer = std::make_unique<DevicesListDbManager>();
    m_writer->setAccout(20);
}

CacheFixture::~CacheFixture()
{
    // The writer goes before the database is closed. The handle is then reset because
    // removeDatabase() warns about a connection that a QSqlDatabase still refers to.
    m_writer.reset();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("MAINDB"));
}

// Values are bound by position. A failing statement is logged with its SQL and reported as false,
// so callers can wrap it in QVERIFY.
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

// The parent is a QVariant so that an empty one can be stored as NULL. The user 20 is the account
// the constructor gives to the writer.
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

bool CacheFixture::pushTags(int idDev, const QList<int> &tagIds)
{
    auto message = std::make_unique<PBDevStatesTags>();
    PBDevStateTags *state = message->add_states();
    state->set_iddev(idDev);
    for (int i = 0; i < tagIds.size(); ++i) {
        PBDevStateTag *tag = state->add_tags();
        tag->set_id(tagIds.at(i));
        // Times rise with the position in the list: tags {5, 9} get 1000 and 1001.
        tag->set_time(1000 + i);
        tag->set_type(1);
        tag->set_name(QStringLiteral("метка %1").arg(tagIds.at(i)).toStdString());
        tag->set_color(255);
    }
    // The spy is set up before the task is queued, so that a quick completion cannot be missed.
    QSignalSpy written(m_writer.get(), &DevicesListDbManager::taskComplited);
    m_writer->addTask(DevicesListTasks::Tags, std::move(message), true);
    return QTest::qWaitFor([&] { return !written.isEmpty(); }, 5000);
}

// The model is the context of the connections, so the handlers run in its thread even if the
// worker emits from another.
TreeSink::TreeSink(DevicesListWorker *worker, QmlTreeModel *model)
    : m_worker(worker)
    , m_model(model)
{
    QObject::connect(worker, &DevicesListWorker::clearModel, model, &QmlTreeModel::beginPrepare);
    QObject::connect(worker, &DevicesListWorker::addItems, model,
                     [this](TreeBatch handed) {
                         Batch batch;
                         const QList<QmlTreeModelItem *> rows = handed.take();
                         // The tags are noted before the rows are handed to the model, while their
                         // order is still the one the worker sent.
                         for (QmlTreeModelItem *item : rows)
                             batch.tags.append(item->tag().toInt());
                         if (handed.parent())
                             batch.parentTag = handed.parent()->tag();
                         batches.append(batch);
                         m_model->addPreparedItems(rows, handed.parent());
                     });
    QObject::connect(worker, &DevicesListWorker::delItem, model, [this](QmlTreeModelItem *item) {
        removedTags.append(item->tag().toInt());
        m_model->removePreparedItem(item);
    });
    QObject::connect(worker, &DevicesListWorker::reloaded, model,
                     [this](bool, bool unknown) {
                         // The counter rises last: reload() waits for it, and the model must be
                         // complete by the time it returns.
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

// Batches and removed tags cover one reload only, while updates and completed tasks keep adding
// up. The counter is never reset, so it is compared with its value from before.
bool TreeSink::reload(const QVariantMap &params)
{
    batches.clear();
    removedTags.clear();
    const int before = reloads;
    // As the controller does: the reload may share the rows shown now.
    m_worker->setShownRows(ObjectRow::shownRows(*m_model));
    m_worker->addTask(4, params);
    return QTest::qWaitFor([&] { return reloads > before; }, 5000);
}

TreeFixture::TreeFixture()
    : tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest)
    , sink(&worker, &model)
{
    // Started only once the sink is connected, so no signal of the worker goes unheard.
    worker.startRun(&account);
}

// Covers the top level only, in the order of the model.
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
