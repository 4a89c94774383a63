/*
 * Checks that rows updated in place from pushed changes end up identical to rows rebuilt by a full
 * reload. Helpers build protobuf messages and wrap them in tasks; the writer stores the tasks and
 * emits change batches, which are applied to the model. The rows are then captured, the fixture
 * reloads the same search, and both results are compared. Two further tests look at the batches
 * alone: what a first reply carries, and how a later batch merges into an earlier one. Each test
 * gets a fresh fixture that already holds state, sensors and tags for one object.
 */
#include "treefixture.h"

#include "device.pb.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "stores/objectchanges.h"
#include "deviceslist/objectrow.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Task = DevicesListTasks::Task;

// The objects of the fixture: two shown, one outside the search, one the
// cache does not know.
const int Truck = 5;
const int Van = 6;
const int Hidden = 7;
const int Unknown = 99;
// The excluded id 7 is the value of Hidden, so the clause and that constant have to change
// together.
const QVariantMap Search{{"showGroups", true}, {"sqlClause", "d.id_dev <> 7"}};

// Bit flags, so one call can fill several sections: Gps | Io is 5 and leaves the misc section
// unset.
enum Parts { Gps = 1, Misc = 2, Io = 4 };

// Appends a new entry on every call, even for an id already in the message; one test relies on
// this to name an object twice. The step shifts most values, so pushes with different steps are
// distinguishable. The returned pointer belongs to the message.
PBDevState *addState(PBDevStates *message, int idDev, int parts, int step)
{
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    PBDevState *state = message->add_states();
    state->set_iddev(idDev);
    if (parts & Gps) {
        PBDevStateGPS *gps = state->mutable_gps();
        gps->set_time(now - 30);
        // The long fractions make a difference in rounding between the applied row and the
        // reloaded row visible in the comparison.
        gps->set_lon(37.123456789 + step);
        gps->set_lat(55.987654321 - step);
        gps->set_speed(42.5f + float(step));
        gps->set_sat(9);
        gps->set_curs(271 + step);
        gps->set_alt(150);
        gps->set_idupdate(1000 + step);
        gps->set_odometercr(123456.789 * (step + 1));
        gps->set_ismoving(step % 2 == 0);
        gps->set_timemoving(now - 600);
    }
    if (parts & Misc) {
        PBDevStateMisc *misc = state->mutable_misc();
        // Steps 0 and 1 give a time 20 seconds old, later steps one 5000 seconds old, so both
        // recent and old misc data are covered.
        misc->set_time(step > 1 ? now - 5000 : now - 20);
        misc->set_battery(3.91f);
        misc->set_power(12.6f + float(step));
        misc->set_gsm(25);
        misc->set_temp(-4);
        misc->set_status(2);
        misc->set_idupdate(1001 + step);
    }
    if (parts & Io) {
        PBDevStateIO *io = state->mutable_io();
        io->set_idupdate(1002 + step);
        io->set_dinputs(5 + step);
        io->set_doutputs(1);
        PBMapField *input = io->add_ainput();
        input->set_key(1);
        input->set_value(0.123456789f);
        input = io->add_ainputraw();
        input->set_key(1);
        input->set_value(2048.f);
        io->set_motometercr(3600);
    }
    return state;
}

// Kind selects which fields are filled, and the type is kind + 1. The id is read after the sensor
// has been added, so the first sensor in an entry gets id 1, the second id 2.
void addSensor(PBDevStateSensors *entry, const QString &name, int kind)
{
    PBDevStateSensor *sensor = entry->add_sensors();
    sensor->set_id(entry->sensors_size());
    sensor->set_name(name.toStdString());
    sensor->set_type(kind + 1);
    sensor->set_units("л");
    // Icon 40 is registered by init(), while 99 is not, so sensors with and without a known icon
    // are both exercised.
    sensor->set_idicon(kind == 0 ? 40 : 99);
    switch (kind) {
    case 0: // a number, rounded as stored
        sensor->set_value(10.123456789);
        break;
    case 1: // no value
        break;
    case 2: // a text with its colour and event
        sensor->set_message("дверь открыта");
        sensor->set_color(65280);
        sensor->set_idevent(4);
        sensor->set_value(1);
        break;
    case 3: // hidden, not a number
        sensor->set_ishidden(true);
        sensor->set_value(qQNaN());
        break;
    }
}

// Keeps one entry per object: tags for an id already in the message join its existing entry, in
// call order. Tags are not sorted by time here, so a test can send them out of order.
void addTag(PBDevStatesTags *message, int idDev, int id, int time)
{
    PBDevStateTags *entry = nullptr;
    for (PBDevStateTags &existing : *message->mutable_states()) {
        if (existing.iddev() == idDev)
            entry = &existing;
    }
    if (!entry) {
        entry = message->add_states();
        entry->set_iddev(idDev);
    }
    PBDevStateTag *tag = entry->add_tags();
    tag->set_id(id);
    tag->set_time(time);
    tag->set_type(1);
    tag->set_name(QStringLiteral("метка %1").arg(id).toStdString());
    tag->set_color(255 + id);
}

using Pushes = std::function<QList<Task>()>;

// Runs fill at once, before returning, so the callback need not outlive the call. The payload is
// shared, which keeps the message alive while any copy of the task exists. Passing false for
// isSubscribe marks a one-shot reply instead of a subscription push.
Task states(std::function<void(PBDevStates *)> fill, bool isSubscribe = true)
{
    auto message = std::make_shared<PBDevStates>();
    fill(message.get());
    Task task;
    task.type = DevicesListTasks::States;
    task.payload = message;
    task.isSubscribe = isSubscribe;
    return task;
}

Task sensors(std::function<void(PBDevStatesSensors *)> fill)
{
    auto message = std::make_shared<PBDevStatesSensors>();
    fill(message.get());
    Task task;
    task.type = DevicesListTasks::Sensors;
    task.payload = message;
    task.isSubscribe = true;
    return task;
}

Task tags(std::function<void(PBDevStatesTags *)> fill)
{
    auto message = std::make_shared<PBDevStatesTags>();
    fill(message.get());
    Task task;
    task.type = DevicesListTasks::Tags;
    task.payload = message;
    task.isSubscribe = true;
    return task;
}

QString text(const QJsonObject &row)
{
    return QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
}

}

// Lets QTest store the callback type in a data column and fetch it back. The macro has to stand at
// global scope, hence its place after the anonymous namespace.
Q_DECLARE_METATYPE(Pushes)

class TestObjectChanges : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row, not just once per test function, so no row sees
    // what an earlier one wrote.
    void init();
    void cleanup();

    void typedRowEqualsReload_data();
    void typedRowEqualsReload();
    void firstReplyIsReadBack();
    void laterBatchReplacesOnlyItsParts_data();
    void laterBatchReplacesOnlyItsParts();

private:
    // Has the writer store the tasks and waits until it reported them all.
    QList<ObjectChangeBatch> write(const QList<Task> &tasks);
    // Gives an empty object when the device has no row, so absent devices can be compared like
    // shown ones.
    QJsonObject shownRow(int idDev);

    std::unique_ptr<TreeFixture> f;
};

// The objects and the icon are registered before anything is written or loaded. The closing checks
// confirm the starting point the tests depend on: Truck has a row, Hidden has none.
void TestObjectChanges::init()
{
    f = std::make_unique<TreeFixture>();
    f->cache.addGroup(1, "Грузовые");
    f->cache.addObject(Truck, "Газель", 1);
    f->cache.addObject(Van, "Камаз", 1);
    f->cache.addObject(Hidden, "Нива", 1);
    QVERIFY(f->cache.run("update device set f_block = 1 where id_dev = ?", {Van}));
    f->cache.addIcon(40, "fuel", "sensors/fuel.png", "sensors");
    // The truck has a state, sensors and tags; the van nothing yet.
    write({states([](PBDevStates *m) { addState(m, Truck, Gps | Misc | Io, 0); }),
           sensors([](PBDevStatesSensors *m) {
               PBDevStateSensors *entry = m->add_states();
               entry->set_iddev(Truck);
               entry->set_idupdate(50);
               addSensor(entry, "Топливо", 0);
           }),
           tags([](PBDevStatesTags *m) { addTag(m, Truck, 3, 100); })});
    QVERIFY(f->sink.reload(Search));
    QVERIFY(row(&f->model, Truck)->tag().isValid());
    QVERIFY(!row(&f->model, Hidden)->tag().isValid());
}

void TestObjectChanges::cleanup()
{
    f.reset();
}

QList<ObjectChangeBatch> TestObjectChanges::write(const QList<Task> &tasks)
{
    QList<ObjectChangeBatch> batches;
    // Receiver for both lambdas. They capture locals by reference, and destroying this object on
    // return disconnects them, so a later signal cannot reach variables that are gone.
    QObject context;
    QObject::connect(f->writer.get(), &DevicesListDbManager::changesWritten, &context,
                     [&batches](const ObjectChangeBatch &batch) { batches.append(batch); });
    bool done = false;
    QObject::connect(f->writer.get(), &DevicesListDbManager::taskComplited, &context, [&done](int task, bool) {
        if (task == DevicesListTasks::GprsDevTypes)
            done = true;
    });
    for (const Task &task : tasks)
        f->writer->addTask(task);
    // An absent GPRS types message reports (11, false) once every task before it is written.
    f->writer->addTask(DevicesListTasks::GprsDevTypes, nullptr);
    // Runs the event loop while waiting, so signals queued from another thread are delivered.
    // After 5 seconds it only warns and returns the batches received so far; the caller's checks
    // have to notice what is missing.
    if (!QTest::qWaitFor([&done] { return done; }, 5000))
        qWarning() << "the writer did not report";
    return batches;
}

QJsonObject TestObjectChanges::shownRow(int idDev)
{
    QmlTreeModelItem *item = row(&f->model, idDev);
    return item->tag().isValid() ? item->jsonObject() : QJsonObject();
}

void TestObjectChanges::typedRowEqualsReload_data()
{
    // Holds a function that builds the tasks rather than the tasks themselves, so messages and
    // their timestamps are created when the row runs, not when the table is filled.
    QTest::addColumn<Pushes>("pushes");
    // Number of distinct objects that are changed but have no row, however many batches name them.
    QTest::addColumn<int>("missing");

    QTest::newRow("state-with-position") << Pushes([] {
        return QList<Task>{states([](PBDevStates *m) { addState(m, Truck, Gps | Misc | Io, 1); })};
    }) << 0;
    // Truck already has a position from init(), and this message has no gps section, so the
    // earlier position must survive.
    QTest::newRow("state-without-gps-keeps-position") << Pushes([] {
        return QList<Task>{states([](PBDevStates *m) { addState(m, Truck, Misc | Io, 2); })};
    }) << 0;
    QTest::newRow("misc-only-first-state-of-object") << Pushes([] {
        return QList<Task>{states([](PBDevStates *m) { addState(m, Van, Misc, 1); })};
    }) << 0;
    QTest::newRow("gps-only-one-shot-reply") << Pushes([] {
        return QList<Task>{states([](PBDevStates *m) { addState(m, Truck, Gps, 3); }, false)};
    }) << 0;
    // The second entry has only the io section, with a higher update id (1004 after 1003), so the
    // two entries must combine into one state.
    QTest::newRow("same-object-twice-in-one-message") << Pushes([] {
        return QList<Task>{states([](PBDevStates *m) {
            addState(m, Van, Gps | Misc | Io, 1);
            addState(m, Van, Io, 2);
        })};
    }) << 0;
    QTest::newRow("sensors-null-number-text-hidden-icons") << Pushes([] {
        return QList<Task>{sensors([](PBDevStatesSensors *m) {
            PBDevStateSensors *entry = m->add_states();
            entry->set_iddev(Van);
            entry->set_idupdate(60);
            addSensor(entry, "Топливо", 0);
            addSensor(entry, "Без значения", 1);
            addSensor(entry, "Дверь", 2);
            addSensor(entry, "Скрытый", 3);
        })};
    }) << 0;
    // An entry without sensors for an object that had one, covering the change from some sensors
    // to none.
    QTest::newRow("sensors-emptied") << Pushes([] {
        return QList<Task>{sensors([](PBDevStatesSensors *m) {
            PBDevStateSensors *entry = m->add_states();
            entry->set_iddev(Truck);
            entry->set_idupdate(61);
        })};
    }) << 0;
    // Tags 8 and 9 share time 300 and tag 7 is older but sent between them, so both ordering by
    // time and the handling of a tie show in the result.
    QTest::newRow("tags-set-out-of-order") << Pushes([] {
        return QList<Task>{tags([](PBDevStatesTags *m) {
            addTag(m, Van, 8, 300);
            addTag(m, Van, 7, 100);
            addTag(m, Van, 9, 300);
        })};
    }) << 0;
    QTest::newRow("tag-reset-then-tag") << Pushes([] {
        return QList<Task>{tags([](PBDevStatesTags *m) {
            addTag(m, Truck, 4, 100);
            addTag(m, Truck, 0, 200);
            addTag(m, Truck, 5, 300);
        })};
    }) << 0;
    QTest::newRow("tag-reset-last") << Pushes([] {
        return QList<Task>{tags([](PBDevStatesTags *m) {
            addTag(m, Truck, 4, 100);
            addTag(m, Truck, 0, 200);
        })};
    }) << 0;
    // Two tasks name the same object, yet missing is 1 because it counts objects, not messages.
    QTest::newRow("unknown-object") << Pushes([] {
        return QList<Task>{states([](PBDevStates *m) { addState(m, Unknown, Gps | Misc, 1); }),
                           sensors([](PBDevStatesSensors *m) {
                               PBDevStateSensors *entry = m->add_states();
                               entry->set_iddev(Unknown);
                               addSensor(entry, "Топливо", 0);
                           })};
    }) << 1;
    QTest::newRow("object-outside-the-search") << Pushes([] {
        return QList<Task>{states([](PBDevStates *m) { addState(m, Hidden, Gps | Misc | Io, 1); }),
                           tags([](PBDevStatesTags *m) { addTag(m, Hidden, 2, 100); })};
    }) << 1;
    // Twelve tasks, three per step. Truck gets only gps on odd steps, its sensor list grows from
    // one to four, and Van's tags arrive with rising ids (10 to 13) but falling times (50 to 47).
    QTest::newRow("burst-of-pushes") << Pushes([] {
        QList<Task> burst;
        for (int step = 0; step < 4; ++step) {
            burst << states([step](PBDevStates *m) {
                addState(m, Truck, step % 2 ? Gps : Gps | Misc | Io, step);
                addState(m, Van, Misc | Io, step);
            });
            burst << sensors([step](PBDevStatesSensors *m) {
                PBDevStateSensors *entry = m->add_states();
                entry->set_iddev(Truck);
                entry->set_idupdate(70 + step);
                for (int kind = 0; kind <= step; ++kind)
                    addSensor(entry, QStringLiteral("Датчик %1").arg(kind), kind);
            });
            burst << tags([step](PBDevStatesTags *m) { addTag(m, Van, 10 + step, 50 - step); });
        }
        return burst;
    }) << 0;
}

void TestObjectChanges::typedRowEqualsReload()
{
    QFETCH(Pushes, pushes);
    QFETCH(int, missing);

    const QList<ObjectChangeBatch> batches = write(pushes());
    QVERIFY(!batches.isEmpty());
    ObjectRow::RowMerger merger;
    int notFound = 0;
    // The writer may write the pushes in one batch or several: an object
    // without a row is counted once per batch that names it.
    int expectedNotFound = 0;
    QSet<int> changed;
    QSet<int> withoutRow;
    for (const ObjectChangeBatch &batch : batches) {
        for (const ObjectChange &change : batch.changes()) {
            changed.insert(change.idDev);
            // Checked before this batch is applied. An invalid tag means the object has no row,
            // and changes with no parts are not counted.
            if (change.parts != 0 && !f->model.itemByTag(change.idDev)->tag().isValid()) {
                withoutRow.insert(change.idDev);
                ++expectedNotFound;
            }
        }
        notFound += ObjectRow::applyChanges(merger, &f->model, batch, f->worker.sensorIcons(),
                                            QDateTime::currentSecsSinceEpoch());
    }
    // The two counts differ on purpose. If the state and sensors of the unknown object arrive in
    // two batches, the set holds 1 object while the per-batch count is 2.
    QCOMPARE(withoutRow.size(), missing);
    QCOMPARE(notFound, expectedNotFound);

    // Captured before the reload, which replaces the model's contents and with them the applied
    // values.
    QHash<int, QJsonObject> typed;
    for (int idDev : {Truck, Van, Hidden, Unknown})
        typed.insert(idDev, shownRow(idDev));
    QVERIFY(f->sink.reload(Search));
    for (int idDev : {Truck, Van, Hidden, Unknown}) {
        const QJsonObject reloaded = shownRow(idDev);
        // Comparing text first makes a failure print both rows; the next check compares the JSON
        // values themselves.
        QCOMPARE(text(typed.value(idDev)), text(reloaded));
        QVERIFY(typed.value(idDev) == reloaded);
    }
    // Guards against an empty success: unless the case expects a missing object, a change for
    // Truck or Van must have been reported, or both snapshots would match without anything being
    // applied.
    QVERIFY(changed.contains(Truck) || changed.contains(Van) || missing > 0);
}

void TestObjectChanges::firstReplyIsReadBack()
{
    // The first reply of a subscription may hold every object: it carries
    // no values, only which parts the builder reads back.
    Task first = states([](PBDevStates *m) { addState(m, Truck, Gps | Misc | Io, 1); });
    first.isFirstReply = true;
    Task firstTags = tags([](PBDevStatesTags *m) { addTag(m, Van, 8, 300); });
    firstTags.isFirstReply = true;
    const QList<ObjectChangeBatch> batches = write({first, firstTags});
    // One batch per task, in the order the tasks were added; each names only its own part for
    // reading back.
    QCOMPARE(batches.size(), 2);
    QCOMPARE(batches.at(0).changes().size(), 0);
    QCOMPARE(batches.at(0).rereadParts, int(ObjectChange::StatePart));
    QCOMPARE(batches.at(1).changes().size(), 0);
    QCOMPARE(batches.at(1).rereadParts, int(ObjectChange::TagsPart));
}

void TestObjectChanges::laterBatchReplacesOnlyItsParts_data()
{
    QTest::addColumn<int>("objects");
    QTest::newRow("few") << 3;
    // Enough for what is replaced to be freed on a worker thread.
    QTest::newRow("a round of many") << 5000;
}

// held gets state and sensors for ids 1 to objects; later gets new state for the even ids and tags
// for one extra id. With 3 objects, later names 2 and 4, and after the append held has 4 entries.
void TestObjectChanges::laterBatchReplacesOnlyItsParts()
{
    QFETCH(int, objects);
    ObjectChangeBatch held;
    ObjectChangeBatch later;
    for (int id = 1; id <= objects; ++id) {
        ObjectChange &first = held.entry(id);
        first.parts = ObjectChange::StatePart | ObjectChange::SensorsPart;
        first.state.columns = {QStringLiteral("old %1").arg(id)};
        ObjectSensorValue sensor;
        sensor.name = QStringLiteral("fuel");
        first.sensors = {sensor};
        if (id % 2 == 0) {
            ObjectChange &next = later.entry(id);
            next.parts = ObjectChange::StatePart;
            next.state.columns = {QStringLiteral("new %1").arg(id)};
        }
    }
    ObjectChange &added = later.entry(objects + 1);
    added.parts = ObjectChange::TagsPart;
    added.tags = {ObjectTagValue{7, 1, 0, QStringLiteral("tag")}};

    held.append(later);
    QCOMPARE(held.changes().size(), objects + 1);
    for (const ObjectChange &change : held.changes()) {
        // The added object came only from later, so it has tags but no state or sensors to
        // compare.
        if (change.idDev > objects) {
            QCOMPARE(change.parts, int(ObjectChange::TagsPart));
            QCOMPARE(change.tags.size(), 1);
            continue;
        }
        const bool replaced = change.idDev % 2 == 0;
        const QString expected = (replaced ? QStringLiteral("new %1") : QStringLiteral("old %1")).arg(change.idDev);
        QCOMPARE(change.state.columns, QVector<QString>{expected});
        QCOMPARE(change.sensors.size(), 1);
        QCOMPARE(change.sensors.first().name, QStringLiteral("fuel"));
        // Sensors were never in the later batch, so they and their flag must remain even where the
        // state was replaced.
        QCOMPARE(change.parts, int(ObjectChange::StatePart | ObjectChange::SensorsPart));
    }
    // The later batch is read, never changed.
    QCOMPARE(later.changes().size(), objects / 2 + 1);
}

QTEST_MAIN(TestObjectChanges)
#include "tst_objectchanges.moc"
