/*
 * Wires the tree builder, the model and the cache writer together for tests of the object tree.
 * The sink listens to the builder's signals, records what they carry and passes it on to the
 * model, while reload() queues a task and waits until the sink has counted one more finished
 * reload. The waiting helpers run the event loop for up to five seconds and return false on a
 * timeout.
 */
#include "treefixture.h"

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

bool TreeFixture::pushTags(int idDev, const QList<int> &tagIds)
{
    auto message = std::make_unique<PBDevStatesTags>();
    PBDevStateTags *state = message->add_states();
    state->set_iddev(idDev);
    for (int i = 0; i < tagIds.size(); ++i) {
        PBDevStateTag *tag = state->add_tags();
        tag->set_id(tagIds.at(i));
        // Times rise with the position in the list, not with the tag id: ids 7 and 3 get 1000 and
        // 1001.
        tag->set_time(1000 + i);
        tag->set_type(1);
        tag->set_name(QStringLiteral("метка %1").arg(tagIds.at(i)).toStdString());
        tag->set_color(255);
    }
    // The spy must exist before the task is queued, or a quick completion could be missed and the
    // wait would run to its timeout.
    QSignalSpy written(writer.get(), &DevicesListDbManager::taskComplited);
    writer->addTask(DevicesListTasks::Tags, std::move(message), true);
    return QTest::qWaitFor([&] { return !written.isEmpty(); }, 5000);
}

TreeSink::TreeSink(DevicesListWorker *worker, QmlTreeModel *model)
    : m_worker(worker)
    , m_model(model)
{
    QObject::connect(worker, &DevicesListWorker::clearModel, model, &QmlTreeModel::beginPrepare);
    QObject::connect(worker, &DevicesListWorker::addItems, model,
                     [this](TreeBatch handed) {
                         Batch batch;
                         const QList<QmlTreeModelItem *> rows = handed.take();
                         for (QmlTreeModelItem *item : rows)
                             batch.tags.append(item->tag().toInt());
                         // Rows without a parent leave parentTag an invalid QVariant, which tells
                         // them from rows placed under a group.
                         if (handed.parent())
                             batch.parentTag = handed.parent()->tag();
                         batches.append(batch);
                         m_model->addPreparedItems(rows, handed.parent());
                     });
    QObject::connect(worker, &DevicesListWorker::delItem, model, [this](QmlTreeModelItem *item) {
        removedTags.append(item->tag().toInt());
        m_model->removePreparedItem(item);
    });
    // The counter goes up last, after endPrepare(), so a waiting reload() returns with the model
    // already finished and hasUnknownGroups set.
    QObject::connect(worker, &DevicesListWorker::reloaded, model,
                     [this](bool, bool unknown) {
                         m_model->endPrepare();
                         hasUnknownGroups = unknown;
                         ++reloads;
                     });
    QObject::connect(worker, &DevicesListWorker::taskComplited, model,
                     [this](int task) { completedTasks.append(task); });
    QObject::connect(worker, &DevicesListWorker::updateItems, model, [this](const ObjectRowUpdates &handed) {
        for (const ObjectRowUpdate &update : handed) {
            updates.append({update.idDev, update.values.toJson()});
            ObjectRow::mergeUpdate(m_model, update.idDev, update.values);
        }
    });
}

bool TreeSink::reload(const QVariantMap &params)
{
    batches.clear();
    removedTags.clear();
    // The counter is compared with its value before the task, as it is never reset. Of the
    // records, batches and removedTags start afresh here; updates and completedTasks keep growing
    // over reloads.
    const int before = reloads;
    // As the controller does: the reload may share the rows shown now.
    m_worker->setShownRows(ObjectRow::shownRows(*m_model));
    m_worker->addTask(4, params);
    return QTest::qWaitFor([&] { return reloads > before; }, 5000);
}

// Members are built in the order of their declaration, so the model exists before the tester and
// the sink that use it. The run starts in the body, when the sink's connections are already in
// place.
TreeFixture::TreeFixture()
    : tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest)
    , sink(&worker, &model)
    , writer(std::make_unique<DevicesListDbManager>())
{
    worker.startRun(&account);
    writer->setAccout(20);
}

// Defined here because the header only forward declares DevicesListDbManager, and destroying the
// unique_ptr needs the complete type.
TreeFixture::~TreeFixture() = default;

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
