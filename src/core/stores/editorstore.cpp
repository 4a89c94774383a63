/*
 * Reads the account cache for one object or icon at a time and copies the columns by position into
 * protobuf messages or plain values. Each reader looks up the connection by name, runs a single
 * statement through StoreQuery and returns early with its default result when the statement fails.
 * Only the connection name is kept between calls, so nothing read earlier is reused.
 */
#include "stores/editorstore.h"

#include "device.pb.h"
#include "stores/storequery.h"

namespace {

// Matched as a whole folder name: the pattern becomes "%/devices/%", so "icons/devices/5.png" fits
// and "icons/devices2/5.png" does not.
const QString DeviceIconSet = QStringLiteral("devices");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

}

EditorStore::EditorStore(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

PBDevice EditorStore::device(int idDev) const
{
    PBDevice device;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db);
    if (!StoreQuery::run(db, query,
                         QStringLiteral("select name, id_dev_group, id_dev_type, serial, sim1, sim2, id_icon, "
                                        "id_profile_parking, tm_install from device where id_dev = ?"),
                         {idDev})
        || !query.next())
        return device;
    // Set only once a row is there, so an idDev left at its default tells the caller that nothing
    // was read. The value(n) calls below follow the column order of the select; change both
    // together.
    device.set_iddev(idDev);
    device.set_name(utf8(query.value(0).toString()));
    device.set_iddevgroup(query.value(1).toInt());
    device.set_iddevtype(query.value(2).toInt());
    device.set_serial(utf8(query.value(3).toString()));
    device.set_sim1(utf8(query.value(4).toString()));
    device.set_sim2(utf8(query.value(5).toString()));
    device.set_idicon(query.value(6).toInt());
    device.set_idprofileparking(query.value(7).toInt());
    return device;
}

int EditorStore::deviceUpdate(int idDev) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db);
    if (!StoreQuery::run(db, query, QStringLiteral("select id_update_base from device where id_dev = ?"), {idDev})
        || !query.next())
        return 0;
    // A NULL mark also reads as 0, so 0 does not tell a missing object from one without a mark.
    return query.value(0).toInt();
}

PBDeviceInfoRows EditorStore::infoRows(int idDev, int fieldType) const
{
    PBDeviceInfoRows rows;
    rows.set_iddev(idDev);
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db);
    QString statement = QStringLiteral("select id, id_field, value from object_info a "
                                       "join object_info_fields b using (id_field) where id_dev = ?");
    QVariantList values{idDev};
    if (fieldType != -1) {
        // The condition and its value are added together because placeholders are filled by
        // position: idDev first, then the type.
        statement += QStringLiteral(" and b.field_type = ?");
        values << fieldType;
    }
    if (!StoreQuery::run(db, query, statement, values))
        return rows;
    while (query.next()) {
        PBDeviceInfoRow *row = rows.add_rows();
        row->set_id(query.value(0).toInt());
        row->set_idfield(query.value(1).toInt());
        row->set_value(utf8(query.value(2).toString()));
    }
    return rows;
}

QString EditorStore::deviceIconSource(int idIcon) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db);
    // Ids repeat across icon sets: a sensor icon may carry the object's id.
    if (StoreQuery::run(db, query, QStringLiteral("select source from icons where id = ? and source like ?"),
                        {idIcon, QStringLiteral("%/") + DeviceIconSet + QStringLiteral("/%")})
        && query.next())
        return query.value(0).toString();
    return QString();
}
