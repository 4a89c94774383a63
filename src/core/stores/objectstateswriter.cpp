/*
 * Writes the pushed states, sensor lists and tags of objects to the account cache, and on request
 * builds the matching change in memory, so that it equals what a reload would read back. Each
 * write method runs its statements in one WriteBatch, stops running them once the batch is no
 * longer ok, and reports the outcome of finish() as stored. The binding code and the stored...
 * helpers work as pairs: both must apply the same rounding, text forms and null rules, or the tree
 * would show other values after a push than after a reload. Columns that a state push lacks come
 * from the row its own update returns.
 */
#include "stores/objectstateswriter.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>

#include "device.pb.h"
#include "general/devicerules.h"
#include "general/sqlquery.h"
#include "stores/cachevalues.h"
#include "stores/objectrows.h"
#include "stores/writebatch.h"

namespace {

using StateParts = ObjectStatesWriter::StateParts;
// The flags are combined into an index of the statement array in writeStates, so they must stay
// distinct bits whose sum is below AllParts.
constexpr StateParts PartGps = ObjectStatesWriter::PartGps;
constexpr StateParts PartMisc = ObjectStatesWriter::PartMisc;
constexpr StateParts PartIo = ObjectStatesWriter::PartIo;
// One past every combination of the parts.
constexpr int AllParts = 8;

// An absent field is bound as a typed null, which the cache keeps as NULL; the plain protobuf
// getter would give its default instead, and absent could not be told from a real 0.
QVariant nullableInt(bool present, int value)
{
    return present ? QVariant(value) : QVariant(QVariant::Int);
}

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// Builds the update for a set of parts. Each fragment ends with a comma because id_update always
// follows, so parts of 0 still give a valid statement that moves the version alone. The
// placeholders number 10, 7 and 5 for gps, misc and io plus the closing 2, so a push with misc
// alone has 9. Any change to the columns or their order has to be made in bindState too.
QString stateUpdateStatement(int parts)
{
    QString statement = QStringLiteral("update device set ");
    if (parts & PartGps)
        statement += QStringLiteral("tm_gps=?,lon=?,lat=?,speed=?,sat=?,curs=?,alt=?,odometer=?,"
                                    "tm_move=?,is_moving=?,");
    if (parts & PartMisc)
        statement += QStringLiteral("tm_event=?,tm_misc=?,battery=?,power=?,gsm=?,temp=?,status=?,");
    if (parts & PartIo)
        statement += QStringLiteral("d_inputs=?,d_outputs=?,a_inputs=?,a_inputs_raw=?,motometer=?,");
    return statement + QStringLiteral("id_update=? where id_dev=?");
}

// Binds by position, in the column order of stateUpdateStatement. The has_ tests have to agree
// with partsOf, which chose the statement; a part bound but not in the statement, or the reverse,
// would shift the values after it.
void bindState(SqlQuery *query, const PBDevState &state)
{
    using CacheValues::roundSignificant;
    if (state.has_gps()) {
        const PBDevStateGPS &gps = state.gps();
        query->addBindValue(qint64(gps.time()));
        query->addBindValue(roundSignificant(gps.lon(), 8));
        query->addBindValue(roundSignificant(gps.lat(), 8));
        query->addBindValue(roundSignificant(double(gps.speed()), 6));
        query->addBindValue(gps.sat());
        query->addBindValue(gps.curs());
        query->addBindValue(gps.alt());
        query->addBindValue(roundSignificant(gps.odometercr(), 6));
        query->addBindValue(qint64(gps.timemoving()));
        query->addBindValue(CacheValues::movingText(gps.ismoving()));
    }
    if (state.has_misc()) {
        const PBDevStateMisc &misc = state.misc();
        // The time is bound twice on purpose: tm_event and tm_misc are the first two columns of
        // this part and take the same value.
        query->addBindValue(qint64(misc.time()));
        query->addBindValue(qint64(misc.time()));
        query->addBindValue(roundSignificant(double(misc.battery()), 6));
        query->addBindValue(roundSignificant(double(misc.power()), 6));
        query->addBindValue(misc.gsm());
        query->addBindValue(misc.temp());
        query->addBindValue(misc.status());
    }
    if (state.has_io()) {
        const PBDevStateIO &io = state.io();
        query->addBindValue(io.dinputs());
        query->addBindValue(io.doutputs());
        query->addBindValue(CacheValues::analogInputs(io.ainput()));
        query->addBindValue(CacheValues::analogInputs(io.ainputraw()));
        query->addBindValue(qint64(io.motometercr()));
    }
    // These two fill "id_update=? where id_dev=?", the tail of every variant, so they come last
    // whatever parts were bound.
    query->addBindValue(DeviceRules::stateCounter(state));
    query->addBindValue(state.iddev());
}

// Where ObjectRows::stateKeys() puts each state column after tm_event.
struct StateSlots
{
    // The table is built at the first call and shared from then on; C++ makes the initialisation
    // of a function's static thread-safe, and nothing changes the table afterwards.
    static const StateSlots &instance()
    {
        static const StateSlots table;
        return table;
    }

    // The number of state columns after tm_event. Every slot below counts from 0 within stateKeys,
    // so slot n is column n + 1 of a returned row, where column 0 is tm_event.
    int count;
    int lon, lat, speed, sat, curs, odometer, tmMove, isMoving;
    int battery, power, gsm, status;
    int dInputs, dOutputs, aInputs, aInputsRaw, motometer, ignition, guard, alarm, engineLock;
    int version;

private:
    StateSlots()
    {
        const QStringList &keys = ObjectRows::stateKeys();
        // indexOf gives -1 for a name that stateKeys lacks. storedState would then read column 0
        // and write before the start of its array, so each name looked up here has to remain a key
        // of ObjectRows.
        const auto at = [&keys](const char *key) { return keys.indexOf(QLatin1String(key)); };
        count = keys.size();
        lon = at("lon");
        lat = at("lat");
        speed = at("speed");
        sat = at("sat");
        curs = at("curs");
        odometer = at("odometer");
        tmMove = at("tm_move");
        isMoving = at("is_moving");
        battery = at("battery");
        power = at("power");
        gsm = at("gsm");
        status = at("status");
        dInputs = at("d_inputs");
        dOutputs = at("d_outputs");
        aInputs = at("a_inputs");
        aInputsRaw = at("a_inputs_raw");
        motometer = at("motometer");
        ignition = at("f_ignition");
        guard = at("f_guard");
        alarm = at("f_alarm");
        engineLock = at("f_engine_lock");
        version = at("id_update");
    }
};

// The text the cache gives back for a real stored from value: SQLite keeps
// NaN as NULL, and a stored real reads back as the same double.
QString realText(double value)
{
    return qIsNaN(value) ? QString() : QVariant(value).toString();
}

// SQLite's round(x) with no digits: halves away from zero, as a real.
double sqliteRound(double value)
{
    // From 2 to the power 52 upwards a double has no fractional part, so such a value is its own
    // rounding. Returning early also keeps infinities and values beyond the range of qint64 away
    // from the cast below.
    if (qIsNaN(value) || qAbs(value) >= 4503599627370496.0)
        return value;
    // The cast cuts towards zero, so moving the value half a unit away from zero first rounds it:
    // 61.5 becomes 62.0 and gives 62, 61.4 becomes 61.9 and gives 61, and -2.5 becomes -3.0 and
    // gives -3.
    return double(qint64(value + (value < 0 ? -0.5 : 0.5)));
}

QString flagText(bool set)
{
    return set ? QStringLiteral("1") : QStringLiteral("0");
}

// The state of an object as a reload reads it after the update: the parts the
// push carries from its values, in the forms bindState stores them in; the
// columns it does not carry (the other parts, f_block of the object record)
// from the row the update returned, which holds ObjectRows::stateColumnList().
ObjectStateValues storedState(const PBDevState &state, const QSqlQuery &returned)
{
    using CacheValues::roundSignificant;
    const StateSlots &at = StateSlots::instance();
    ObjectStateValues values;
    values.columns.resize(at.count);
    // All columns are first filled from the returned row, and the parts of the push then overwrite
    // their own. This order lets a push with gps alone keep the battery and inputs stored earlier.
    for (int column = 0; column < at.count; ++column)
        values.columns[column] = ObjectRows::textValue(returned.value(1 + column));
    values.eventTime = returned.value(0).toLongLong();
    const QVariant lon = returned.value(1 + at.lon);
    const QVariant lat = returned.value(1 + at.lat);
    const QVariant speed = returned.value(1 + at.speed);
    values.lon = lon.isNull() ? qQNaN() : lon.toDouble();
    values.lat = lat.isNull() ? qQNaN() : lat.toDouble();
    values.speed = speed.isNull() ? qQNaN() : speed.toDouble();
    values.course = returned.value(1 + at.curs).toInt();

    QString *columns = values.columns.data();
    if (state.has_gps()) {
        const PBDevStateGPS &gps = state.gps();
        values.lon = roundSignificant(gps.lon(), 8);
        values.lat = roundSignificant(gps.lat(), 8);
        // The cache stores the speed with six significant digits, but the change carries it as a
        // whole number. A pushed 61.5372 is stored as such by bindState, while values.speed
        // becomes 62 and its column the text of 62.
        const double stored = roundSignificant(double(gps.speed()), 6);
        values.speed = sqliteRound(stored);
        values.course = gps.curs();
        columns[at.lon] = realText(values.lon);
        columns[at.lat] = realText(values.lat);
        columns[at.speed] = realText(values.speed);
        columns[at.sat] = QString::number(gps.sat());
        columns[at.curs] = QString::number(gps.curs());
        columns[at.odometer] = realText(roundSignificant(gps.odometercr(), 6));
        columns[at.tmMove] = QString::number(qint64(gps.timemoving()));
        columns[at.isMoving] = CacheValues::movingText(gps.ismoving());
    }
    if (state.has_misc()) {
        const PBDevStateMisc &misc = state.misc();
        // tm_event is written with the misc part alone, so without that part the event time stays
        // the one read from the returned row.
        values.eventTime = qint64(misc.time());
        columns[at.battery] = realText(roundSignificant(double(misc.battery()), 6));
        columns[at.power] = realText(roundSignificant(double(misc.power()), 6));
        columns[at.gsm] = QString::number(misc.gsm());
        columns[at.status] = QString::number(misc.status());
    }
    if (state.has_io()) {
        const PBDevStateIO &io = state.io();
        columns[at.dInputs] = QString::number(io.dinputs());
        columns[at.dOutputs] = QString::number(io.doutputs());
        columns[at.aInputs] = CacheValues::analogInputs(io.ainput());
        columns[at.aInputsRaw] = CacheValues::analogInputs(io.ainputraw());
        columns[at.motometer] = QString::number(qint64(io.motometercr()));
        // The four flags are worked out from the input and output bits, so they are refreshed just
        // when the io part arrives; the first three depend on the inputs, the engine lock on the
        // outputs.
        columns[at.ignition] = flagText(DeviceRules::isIgnitionOn(io.dinputs()));
        columns[at.guard] = flagText(DeviceRules::isGuardOn(io.dinputs()));
        columns[at.alarm] = flagText(DeviceRules::isAlarm(io.dinputs()));
        columns[at.engineLock] = flagText(DeviceRules::isEngineBlocked(io.doutputs()));
    }
    // Every variant of the update writes id_update, so this column is replaced whatever parts the
    // push has, with the same counter that bindState binds.
    columns[at.version] = QString::number(DeviceRules::stateCounter(state));
    return values;
}

// The in-memory twin of the insert in writeSensors: a field stored there as NULL is marked absent
// here by its has flag, or for the value by leaving it as constructed. A change to how one of them
// stores a field belongs in both.
ObjectSensorValue storedSensor(const PBDevStateSensor &sensor)
{
    ObjectSensorValue value;
    value.name = text(sensor.name());
    value.units = text(sensor.units());
    value.hasMessage = sensor.has_message();
    if (value.hasMessage)
        value.message = text(sensor.message());
    if (sensor.has_value())
        value.value = CacheValues::roundDecimals(sensor.value(), 6);
    value.type = sensor.type();
    value.idIcon = sensor.idicon();
    value.hasColor = sensor.has_color();
    value.color = sensor.color();
    value.hasEvent = sensor.has_idevent();
    value.idEvent = sensor.idevent();
    value.hidden = sensor.ishidden();
    return value;
}

// The tag list a reload reads from the rows written for an object, given in
// the order they were inserted: ordered by time (ties in insertion order), a
// tag of id 0 dropping the ones before it.
QVector<ObjectTagValue> storedTags(const std::vector<const PBDevStateTag *> &inserted)
{
    // Copies the pointers, not the tags, so the caller's insertion order is kept and the message
    // has to outlive this call.
    std::vector<const PBDevStateTag *> ordered = inserted;
    // Sorting has to come before the resets are applied. For tags inserted with times 30, 10 and
    // 20, where the one at 20 has id 0, the order becomes 10, 20, 30: the tag at 10 is dropped and
    // the list ends with the one at 30. An unstable sort could move a reset past a tag of the same
    // time.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PBDevStateTag *a, const PBDevStateTag *b) { return a->time() < b->time(); });
    QVector<ObjectTagValue> tags;
    for (const PBDevStateTag *tag : ordered) {
        if (tag->id() == 0) {
            tags.clear();
            continue;
        }
        tags.append(ObjectTagValue{tag->id(), tag->type(), tag->color(), text(tag->name())});
    }
    return tags;
}
}

ObjectStatesWriter::ObjectStatesWriter(QSqlDatabase *db)
    : m_db(db)
{
}

// Gives the index of the update statement for a state, from 0 for a push with no part to the sum
// of all three flags.
int ObjectStatesWriter::partsOf(const PBDevState &state)
{
    return (state.has_gps() ? PartGps : 0) | (state.has_misc() ? PartMisc : 0) | (state.has_io() ? PartIo : 0);
}

// Runs one update per state and, for an object the cache lacks, inserts a row with just its id and
// repeats the update. The changes are gathered before the batch finishes, so they hold good only
// when stored is true. An object pushed twice is listed twice in ids.
ObjectStatesWriter::Write ObjectStatesWriter::writeStates(const std::vector<const PBDevState *> &states, bool decode)
{
    Write result;
    WriteBatch batch(m_db, QStringLiteral("dbUpdateDevStates"));
    SqlQuery *placeholder = batch.prepare(QStringLiteral("insert into device (id_dev) values (?)"));
    // One statement per combination of the parts present, prepared when first
    // met and reused for the rest of the task. Each returns the state columns
    // as stored, of which the change takes those the push does not carry.
    SqlQuery *updates[AllParts] = {};
    // The list starts with tm_event and goes on in the order of stateKeys, which is what the
    // column arithmetic in storedState relies on.
    const QString returning = QStringLiteral(" returning ") + ObjectRows::stateColumnList();
    result.ids.reserve(int(states.size()));
    for (const PBDevState *entry : states) {
        const PBDevState &state = *entry;
        if (!batch.ok())
            break;
        const int parts = partsOf(state);
        if (!updates[parts])
            updates[parts] = batch.prepare(stateUpdateStatement(parts) + returning);
        SqlQuery *update = updates[parts];
        // A statement that could not be prepared leaves a null here, and the loop ends before
        // anything is bound to it.
        if (!update)
            break;
        bindState(update, state);
        // Almost every state is for a known object, so the placeholder is
        // only made when the update found no row.
        bool found = batch.exec(update) && update->next();
        // The check of ok() tells an update that ran but matched no row from one that failed; just
        // the first calls for a placeholder.
        if (batch.ok() && !found) {
            placeholder->addBindValue(state.iddev());
            batch.exec(placeholder);
            // The first run used up its bindings, so the repeated update needs the full set again.
            bindState(update, state);
            found = batch.exec(update) && update->next();
        }
        if (found && decode) {
            // The update still stands on its returned row here. The values have to be taken now,
            // since the next state with the same parts runs this statement again.
            ObjectChange &change = result.changes.entry(state.iddev());
            change.parts |= ObjectChange::StatePart;
            change.state = storedState(state, *update);
        }
        result.ids.append(state.iddev());
    }
    result.stored = batch.finish();
    return result;
}

// Replaces the sensors of each object in three steps: delete the old rows, insert the new ones,
// then raise the object's sensor version. An empty list still goes through the first and last
// step, and its change has SensorsPart set with no sensors, which says that they are gone. As with
// states, the changes count only when stored is true.
ObjectStatesWriter::Write ObjectStatesWriter::writeSensors(const std::vector<const PBDevStateSensors *> &entries,
                                                           bool decode)
{
    Write result;
    WriteBatch batch(m_db, QStringLiteral("dbUpdateDevStatesSensors"));
    SqlQuery *clear = batch.prepare(QStringLiteral("delete from sensor_events where id_dev = ?"));
    SqlQuery *insert = batch.prepare(QStringLiteral(
        "insert into sensor_events (id_dev,id_sensor,name,type,f_hidden,value,id_event,color,message,"
        "order_num,id_icon,units) values (?,?,?,?,?,?,?,?,?,?,?,?)"));
    SqlQuery *version = batch.prepare(QStringLiteral("update device set id_update_sensors = ? where id_dev = ?"));
    for (const PBDevStateSensors *sensorsOfObject : entries) {
        const PBDevStateSensors &entry = *sensorsOfObject;
        if (!batch.ok())
            break;
        const int idDev = entry.iddev();
        // The list replaces the stored one whole; insertion order is
        // order_num, which a reload reads first.
        if (decode) {
            ObjectChange &change = result.changes.entry(idDev);
            change.parts |= ObjectChange::SensorsPart;
            // If the push names an object twice, the later list replaces the earlier one here as
            // the delete below does in the table.
            change.sensors.clear();
            change.sensors.reserve(entry.sensors_size());
            for (const PBDevStateSensor &sensor : entry.sensors())
                change.sensors.append(storedSensor(sensor));
        }
        clear->addBindValue(idDev);
        batch.exec(clear);
        int order = 0;
        for (const PBDevStateSensor &sensor : entry.sensors()) {
            if (!batch.ok())
                break;
            insert->addBindValue(idDev);
            insert->addBindValue(sensor.id());
            insert->addBindValue(text(sensor.name()));
            insert->addBindValue(sensor.type());
            insert->addBindValue(int(sensor.ishidden()));
            // No value is stored as NULL, not as 0, which would be a genuine reading. The six
            // decimals match storedSensor.
            insert->addBindValue(sensor.has_value() ? QVariant(CacheValues::roundDecimals(sensor.value(), 6))
                                                    : QVariant(QVariant::Double));
            insert->addBindValue(nullableInt(sensor.has_idevent(), sensor.idevent()));
            insert->addBindValue(nullableInt(sensor.has_color(), sensor.color()));
            insert->addBindValue(sensor.has_message() ? QVariant(text(sensor.message()))
                                                      : QVariant(QVariant::String));
            insert->addBindValue(order++);
            insert->addBindValue(sensor.idicon());
            insert->addBindValue(text(sensor.units()));
            batch.exec(insert);
        }
        // A failed insert ends only the inner loop; this check ends the outer one too, before the
        // version is raised for an incomplete list.
        if (!batch.ok())
            break;
        // Passes for newer rows select on id_update_sensors, so without this step they would miss
        // the new list.
        version->addBindValue(qint64(entry.idupdate()));
        version->addBindValue(idDev);
        batch.exec(version);
        result.ids.append(idDev);
    }
    result.stored = batch.finish();
    return result;
}

// Replaces the tags of the objects in the message and numbers the new rows onwards from
// lastNumber. An entry without tags touches nothing: its object keeps its rows and is not listed
// in ids.
ObjectStatesWriter::TagsWrite ObjectStatesWriter::writeTags(const PBDevStatesTags &message, quint64 lastNumber,
                                                            bool decode)
{
    TagsWrite result;
    quint64 counter = lastNumber;
    WriteBatch batch(m_db, QStringLiteral("dbUpdateDevStatesTags"));
    SqlQuery *clear = batch.prepare(QStringLiteral("delete from tags_events where id_dev = ?"));
    SqlQuery *insert = batch.prepare(QStringLiteral(
        "insert into tags_events(id_dev,id_tag,tm,type,name,color,id_update) values (?,?,?,?,?,?,?)"));
    // The old tags of an object are deleted once per message, before its first new one. Without
    // this set a second entry for the same object would delete the rows just inserted from the
    // first.
    QSet<int> cleared;
    // The rows inserted for each object, in insertion order.
    QHash<int, std::vector<const PBDevStateTag *>> inserted;
    for (const PBDevStateTags &entry : message.states()) {
        const int idDev = entry.iddev();
        for (const PBDevStateTag &tag : entry.tags()) {
            if (!batch.ok())
                break;
            if (!cleared.contains(idDev)) {
                clear->addBindValue(idDev);
                batch.exec(clear);
                cleared.insert(idDev);
                result.ids.append(idDev);
            }
            // These pointers refer to tags inside message, which stays alive and unchanged until
            // the changes are built below.
            inserted[idDev].push_back(&tag);
            insert->addBindValue(idDev);
            insert->addBindValue(tag.id());
            insert->addBindValue(tag.time());
            insert->addBindValue(tag.type());
            insert->addBindValue(text(tag.name()));
            insert->addBindValue(tag.color());
            // Each row gets its own rising number, since the tag pass looks for id_update above
            // the last one it saw. With lastNumber 40, three tags get 41, 42 and 43, and a stored
            // task returns 43.
            insert->addBindValue(qint64(++counter));
            batch.exec(insert);
        }
    }
    result.stored = batch.finish();
    // The numbers of a rolled-back task were never stored, so the next task
    // hands them out again.
    result.lastNumber = result.stored ? counter : lastNumber;
    // Unlike the other two methods, the changes are built after the batch has finished, when all
    // rows of an object are known, as its tags may be spread over several entries.
    if (result.stored && decode) {
        for (const QVariant &id : qAsConst(result.ids)) {
            ObjectChange &change = result.changes.entry(id.toInt());
            change.parts |= ObjectChange::TagsPart;
            change.tags = storedTags(inserted.value(id.toInt()));
        }
    }
    return result;
}
