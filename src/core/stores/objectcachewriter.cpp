/*
 * Turns parsed messages into rows of the local SQLite cache. A write opens a WriteBatch, prepares
 * its statements there, binds and executes them entry by entry, and reports what finish() returns.
 * The object list is compared with the rows already in device to tell added, known and deleted
 * objects apart, while groups, configuration lists and command tables are replaced whole. The
 * three lists of the monitoring configuration share one batch, so they are stored or lost
 * together. Values are bound by position, so the order of the binds must match the columns of the
 * SQL.
 */
#include "stores/objectcachewriter.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include "configs.pb.h"
#include "device.pb.h"
#include "general/devicerules.h"
#include "general/sqlquery.h"
#include "general/tablecells.h"
#include "stores/objectcache.h"
#include "stores/storequery.h"
#include "stores/writebatch.h"
#include "table.pb.h"

namespace {

// The cache is read by other connections while this one writes: WAL (which
// the preparation of the account's file sets already, and which stays in the
// file; set here for a file made otherwise, from the writer's thread rather
// than the window's) lets them read without waiting, and with it NORMAL
// syncing is safe and avoids a sync per commit. Per connection: a page cache
// of 8 MB (four times the default) holds the pages a 20,000-row task touches
// without spilling most of them to the log before its commit, and costs the
// process no more than that.
const char *const WriterPragmas[] = {
    "PRAGMA journal_mode = WAL;",
    "PRAGMA synchronous = NORMAL;",
    "PRAGMA temp_store = MEMORY;",
    "PRAGMA cache_size = -8192;",
};

// Gives an absent optional field as a null QVariant of type int, which is bound as SQL NULL, so
// that the cache can tell it from a stored 0.
QVariant nullableInt(bool present, int value)
{
    return present ? QVariant(value) : QVariant(QVariant::Int);
}

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// The base record in the order of the update statement's placeholders.
void bindBaseRecord(SqlQuery *query, const PBDevice &device)
{
    query->addBindValue(device.idupdate());
    query->addBindValue(device.idorg());
    query->addBindValue(device.iduser());
    query->addBindValue(text(device.name()));
    query->addBindValue(device.iddevgroup());
    query->addBindValue(device.idicon());
    query->addBindValue(text(device.serial()));
    query->addBindValue(text(device.sim1()));
    query->addBindValue(text(device.sim2()));
    query->addBindValue(device.iddevtype());
    query->addBindValue(0); // id_profile
    query->addBindValue(0); // tm_install
    query->addBindValue(int(device.isrepair()));
    query->addBindValue(int(device.isdowntime()));
    query->addBindValue(device.idprofileparking());
    query->addBindValue(int(device.isblocked()));
    query->addBindValue(nullableInt(device.has_idmedia(), device.idmedia()));
    query->addBindValue(device.perms());
    // id_dev is bound last because the update has it in its where clause; the insert of
    // writeObjectList names it last too, so one binder serves both. A new column has to go into
    // both statements and take the same place here.
    query->addBindValue(device.iddev());
}

}

ObjectCacheWriter::ObjectCacheWriter(QSqlDatabase *db)
    : m_db(db)
{
}

void ObjectCacheWriter::tuneConnection(QSqlDatabase *db)
{
    SqlQuery pragmas(db, QStringLiteral("run"));
    // SQLite refuses to change the syncing level or to enter WAL inside a transaction, so this has
    // to run while no batch is open. A negative cache_size counts KiB instead of pages.
    for (const char *pragma : WriterPragmas)
        pragmas.exec(QString::fromLatin1(pragma));
}

quint64 ObjectCacheWriter::prepareFile(QSqlDatabase *db)
{
    SqlQuery query(db, QStringLiteral("setAccout"));
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
    query.exec(QStringLiteral("PRAGMA temp_store = MEMORY;"));
    // max() over an empty table still gives one row, holding NULL, which reads as 0; a failed
    // query gives 0 as well. The lower bound keeps a negative number from wrapping in the cast: -1
    // would become 18446744073709551615.
    if (query.exec(QStringLiteral("select max(id_update) from tags_events")) && query.next())
        return quint64(qMax<qint64>(0, query.value(0).toLongLong()));
    return 0;
}

quint64 ObjectCacheWriter::prepareFile(const QString &connectionName)
{
    QSqlDatabase db = StoreQuery::connection(connectionName);
    return prepareFile(&db);
}

bool ObjectCacheWriter::writeGroups(const PBDevGroups &message)
{
    WriteBatch batch(m_db, QStringLiteral("dbUpdateDevGroups"));
    batch.replaceTable(
        "dev_groups",
        QStringLiteral("insert into dev_groups (id_dev_group,name,id_update,id_parent,id_org,id_user) "
                       "values (?,?,?,?,?,?)"),
        message.groups(), [](SqlQuery *insert, const PBDevGroup &group) {
            insert->addBindValue(group.id());
            insert->addBindValue(text(group.name()));
            insert->addBindValue(group.idupdate());
            // An absent parent, organisation or user is stored as NULL. A group without a user
            // never matches the id_user = ? test in writeObjectList, so an object in such a group
            // makes the groups count as stale there.
            insert->addBindValue(nullableInt(group.has_idparent(), group.idparent()));
            insert->addBindValue(nullableInt(group.has_idorg(), group.idorg()));
            insert->addBindValue(nullableInt(group.has_iduser(), group.iduser()));
        });
    return batch.finish();
}

// Loads the ids and versions the cache holds, applies the message entry by entry, and for a full
// list then deletes the objects it did not name. The orphan sweep, the group check and the count
// come last because they judge the device table as the deletes and inserts left it.
ObjectCacheWriter::ObjectListWrite ObjectCacheWriter::writeObjectList(const PBDeviceList &message, int idUser)
{
    const bool isFull = message.isfull();
    ObjectListWrite result;
    WriteBatch batch(m_db, QStringLiteral("dbUpdateDeviceList"));
    // Every row by id, with whether it is only a placeholder left by a state
    // or information push: such an object is new to the tree when its record
    // arrives.
    QHash<int, bool> rows;
    // The change version of each named row, to tell a list that only repeats the cache.
    QHash<int, qint64> versions;
    if (SqlQuery *known =
            batch.select(QStringLiteral("select id_dev, name is null, id_update_base from device"))) {
        while (known->next()) {
            const int idDev = known->value(0).toInt();
            const bool placeholder = known->value(1).toBool();
            rows.insert(idDev, placeholder);
            // A row with a NULL version gets no entry here, so its object counts as changed when
            // it arrives again.
            if (!placeholder && !known->value(2).isNull())
                versions.insert(idDev, known->value(2).toLongLong());
        }
        known->finish();
    }
    QSet<int> unnamed;
    if (isFull) {
        // Starts with every cached id; each entry of the message strikes its own off, and what is
        // left is deleted. With 1, 2 and 3 cached and a full list of 1 and 3, object 2 goes. For
        // an incremental list the set stays empty, so absence deletes nothing.
        unnamed.reserve(rows.size());
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            unnamed.insert(it.key());
    }

    SqlQuery *update = batch.prepare(QStringLiteral(
        "update device set id_update_base=?,id_org=?,id_user=?,name=?,id_dev_group=?,id_icon=?,"
        "serial=?,sim1=?,sim2=?,id_dev_type=?,id_profile=?,tm_install=?,f_repair=?,f_downtime=?,"
        "id_profile_parking=?,f_block=?,id_media=?,perms=? where id_dev=?"));
    SqlQuery *insert = batch.prepare(QStringLiteral(
        "insert into device (id_update_base,id_org,id_user,name,id_dev_group,id_icon,serial,sim1,"
        "sim2,id_dev_type,id_profile,tm_install,f_repair,f_downtime,id_profile_parking,f_block,"
        "id_media,perms,id_dev) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    SqlQuery *remove = batch.prepare(QStringLiteral("delete from device where id_dev = ?"));
    // An object's information rows, sensors and tags go with it.
    std::vector<SqlQuery *> removeRows;
    for (const QString &statement : ObjectCache::objectRowsDeletes())
        removeRows.push_back(batch.prepare(statement));
    const auto removeObject = [&](int idDev) {
        remove->addBindValue(idDev);
        batch.exec(remove);
        for (SqlQuery *rowsOfObject : removeRows) {
            rowsOfObject->addBindValue(idDev);
            batch.exec(rowsOfObject);
        }
    };

    result.records.reserve(message.device_size());
    for (const PBDevice &device : message.device()) {
        // After a failed statement the whole batch is rolled back, so going on would be wasted.
        // The records then cover only part of the message, and a caller has to look at stored
        // before using them.
        if (!batch.ok())
            break;
        const int idDev = device.iddev();
        unnamed.remove(idDev);
        if (DeviceRules::isRemoval(device)) {
            removeObject(idDev);
            // The removal is recorded even for an object the cache never held, but it counts as a
            // change only if a row was known: remove() returns how many entries it took out, here
            // 0 or 1.
            result.changed = result.changed || rows.remove(idDev) > 0;
            result.records.append({idDev, Deleted});
            continue;
        }
        const auto row = rows.constFind(idDev);
        const bool exists = row != rows.cend();
        const bool wasPlaceholder = exists && row.value();
        const auto version = versions.constFind(idDev);
        // The test is for a different version, not a higher one: with 7 cached, an incoming 7
        // leaves the flag alone, while both 8 and 6 set it. The record is written in either case.
        if (!exists || wasPlaceholder || version == versions.cend() || version.value() != device.idupdate())
            result.changed = true;
        // A placeholder already has a row, so it is updated and not inserted, although it is
        // reported as Added below.
        SqlQuery *statement = exists ? update : insert;
        bindBaseRecord(statement, device);
        batch.exec(statement);
        // From here on the id counts as a named row, so a second entry for it in the same message
        // takes the update path instead of inserting the id twice.
        rows.insert(idDev, false);
        result.records.append({idDev, exists && !wasPlaceholder ? Base : Added});
    }
    // Objects dropped for being absent get no entry in records; the caller learns of them only
    // through changed and count.
    for (int idDev : qAsConst(unnamed)) {
        if (!batch.ok())
            break;
        removeObject(idDev);
        result.changed = true;
    }
    // A full list is the whole account: rows of objects it does not hold,
    // such as sensors pushed for an object never listed, go as well.
    if (isFull) {
        for (const QString &statement : ObjectCache::orphanDeletes())
            batch.exec(statement);
    }

    // An object in a group this user's groups do not hold means the groups
    // are out of date: mark them so that they are fetched again.
    if (SqlQuery *missing = batch.select(
            QStringLiteral("select id_dev_group from device as d where id_dev_group not in "
                           "(select id_dev_group from dev_groups where id_user = ?) "
                           "and id_dev_group <> 0 limit 1"),
            {idUser})) {
        // One row is enough to know, hence the limit. Group 0 and a NULL group both fail the <> 0
        // test, so objects without a group do not make the groups stale.
        const bool found = missing->next();
        missing->finish();
        if (found) {
            SqlQuery *stamp =
                batch.prepare(QStringLiteral("update dev_groups set tm_upd='1970-01-01' where id_user=?"));
            if (stamp) {
                stamp->addBindValue(idUser);
                batch.exec(stamp);
            }
        }
    }

    // Runs inside the still open batch, so it counts the rows as this write leaves them.
    if (SqlQuery *counted = batch.select(QStringLiteral("select count(*) from device"))) {
        if (counted->next())
            result.count = counted->value(0).toLongLong();
        counted->finish();
    }
    result.stored = batch.finish();
    return result;
}

bool ObjectCacheWriter::forgetVersions()
{
    // id_update_base is not among the reset columns, so writeObjectList can still tell a list that
    // only repeats the cache.
    WriteBatch batch(m_db, QStringLiteral("forgetVersions"));
    // An object without a state or list keeps its NULL: it has none to show.
    for (const char *column : {"id_update", "id_update_sensors", "id_update_info"})
        batch.exec(QStringLiteral("update device set %1 = 0 where %1 > 0").arg(QLatin1String(column)));
    return batch.finish();
}

ObjectCacheWriter::InfoRowsWrite ObjectCacheWriter::writeInfoRows(const PBDevicesInfoList &message)
{
    InfoRowsWrite result;
    WriteBatch batch(m_db, QStringLiteral("dbUpdateDevicesInfoList"));
    SqlQuery *clear = batch.prepare(QStringLiteral("delete from object_info where id_dev = ?"));
    SqlQuery *placeholder = batch.prepare(QStringLiteral("insert or ignore into device (id_dev) values (?)"));
    SqlQuery *insert = batch.prepare(
        QStringLiteral("insert into object_info (id, id_dev, id_field, value) values (?, ?, ?, ?)"));
    SqlQuery *version = batch.prepare(QStringLiteral("update device set id_update_info = ? where id_dev = ?"));

    for (const PBDeviceInfoRows &entry : message.list()) {
        if (!batch.ok())
            break;
        const int idDev = entry.iddev();
        // The old rows go first, so an entry without rows leaves the object with none, and an
        // object listed twice ends up with the rows of its last entry.
        clear->addBindValue(idDev);
        batch.exec(clear);
        // The version update below needs a row in device to act on. For a listed object the insert
        // is ignored and its record stays untouched; for an unknown one it makes a row with
        // nothing but the id, whose NULL name writeObjectList later reads as a placeholder.
        placeholder->addBindValue(idDev);
        batch.exec(placeholder);
        for (const PBDeviceInfoRow &row : entry.rows()) {
            if (!batch.ok())
                break;
            insert->addBindValue(row.id());
            insert->addBindValue(idDev);
            insert->addBindValue(row.idfield());
            insert->addBindValue(text(row.value()));
            batch.exec(insert);
        }
        // The version is stored and the id reported only after every row of the object went in, so
        // a version never stands for rows that are incomplete.
        if (!batch.ok())
            break;
        version->addBindValue(entry.idupdate());
        version->addBindValue(idDev);
        batch.exec(version);
        result.ids.append(idDev);
    }
    result.stored = batch.finish();
    return result;
}

ObjectCacheWriter::ConfigWrite ObjectCacheWriter::writeMonitoringConfig(const PBMonitoringConfig &message)
{
    WriteBatch batch(m_db, QStringLiteral("dbUpdateMonitoringConsts"));
    ConfigWrite result;
    result.changed = writeDevTypes(batch, message);
    // The call has to stand left of the ||. With result.changed first, a written list of types
    // would short-circuit the expression and the fields would not be stored at all.
    result.changed = writeObjectInfoFields(batch, message) || result.changed;
    result.changed = writeProfileParking(batch, message) || result.changed;
    result.stored = batch.finish();
    return result;
}

void ObjectCacheWriter::stampList(WriteBatch &batch, int id)
{
    // The stamp marks that the list was written; its value is fixed.
    const QVariant stamp = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    SqlQuery *existing = batch.select(QStringLiteral("select id from tm_updates where id = ?"), {id});
    if (!existing)
        return;
    const bool found = existing->next();
    existing->finish();
    // Both statements take the stamp first and the id second, so the two binds below fit whichever
    // was chosen.
    SqlQuery *write = batch.prepare(found ? QStringLiteral("update tm_updates set tm_upd = ? where id = ?")
                                          : QStringLiteral("insert into tm_updates (tm_upd, id) values (?, ?)"));
    if (!write)
        return;
    write->addBindValue(stamp);
    write->addBindValue(id);
    batch.exec(write);
}

bool ObjectCacheWriter::writeDevTypes(WriteBatch &batch, const PBMonitoringConfig &message)
{
    // An empty list means that the message does not carry it: the stored types and their stamp
    // stay as they are, and false tells the caller that nothing was replaced. The other two lists
    // follow the same rule.
    if (message.devtypes_size() == 0)
        return false;
    batch.replaceTable("dev_types", QStringLiteral("insert into dev_types (id_dev_type, name) values (?,?)"),
                       message.devtypes(), [](SqlQuery *insert, const PBDevType &type) {
                           insert->addBindValue(type.id());
                           insert->addBindValue(text(type.name()));
                       });
    stampList(batch, 4);
    return true;
}

bool ObjectCacheWriter::writeObjectInfoFields(WriteBatch &batch, const PBMonitoringConfig &message)
{
    if (message.infofields_size() == 0)
        return false;
    batch.replaceTable("object_info_fields",
                       QStringLiteral("insert into object_info_fields (id_field, name, field_type) values (?, ?, ?)"),
                       message.infofields(), [](SqlQuery *insert, const PBInfoField &field) {
                           insert->addBindValue(field.id());
                           insert->addBindValue(text(field.name()));
                           insert->addBindValue(field.type());
                       });
    stampList(batch, 1);
    return true;
}

bool ObjectCacheWriter::writeProfileParking(WriteBatch &batch, const PBMonitoringConfig &message)
{
    if (message.parkingconfigs_size() == 0)
        return false;
    batch.replaceTable(
        "profile_parking",
        QStringLiteral("insert into profile_parking (id, name, max_speed, max_radius, min_satellites, "
                       "move_interval, park_interval, min_distance) values (?,?,?,?,?,?,?,?)"),
        message.parkingconfigs(), [](SqlQuery *insert, const PBParkingConfig &profile) {
            insert->addBindValue(profile.id());
            insert->addBindValue(text(profile.name()));
            insert->addBindValue(double(profile.maxspeed()));
            insert->addBindValue(double(profile.maxradius()));
            insert->addBindValue(profile.minsatellites());
            insert->addBindValue(qint64(profile.moveinterval()));
            insert->addBindValue(qint64(profile.parkinterval()));
            insert->addBindValue(double(profile.mindistance()));
        });
    stampList(batch, 5);
    return true;
}

bool ObjectCacheWriter::writeGprsCommands(const PBTable &message)
{
    // Cells are read by position; a short row stores the defaults of the
    // cells it lacks.
    WriteBatch batch(m_db, QString());
    // Unlike the configuration lists, a message without rows is not skipped here, nor does the
    // write leave a stamp in tm_updates.
    batch.replaceTable(
        "gprs_commands",
        QStringLiteral("insert into gprs_commands (id, name, tag, data, payload_mode) values (?,?,?,?,?)"),
        message.rows(), [](SqlQuery *insert, const PBTableRow &row) {
            insert->addBindValue(TableCells::intAt(row, 0));
            insert->addBindValue(TableCells::stringAt(row, 1));
            insert->addBindValue(TableCells::stringAt(row, 2));
            insert->addBindValue(TableCells::stringAt(row, 3));
            insert->addBindValue(TableCells::intAt(row, 4));
        });
    return batch.finish();
}

bool ObjectCacheWriter::writeGprsDevTypes(const PBTable &message)
{
    WriteBatch batch(m_db, QString());
    batch.replaceTable("gprs_devtypes",
                       QStringLiteral("insert into gprs_devtypes (id, id_gprs, id_dev_type) values (?,?,?)"),
                       message.rows(), [](SqlQuery *insert, const PBTableRow &row) {
                           insert->addBindValue(TableCells::intAt(row, 0));
                           insert->addBindValue(TableCells::intAt(row, 1));
                           insert->addBindValue(TableCells::intAt(row, 2));
                       });
    return batch.finish();
}
