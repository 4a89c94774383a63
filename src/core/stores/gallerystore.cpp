/*
 * Keeps the cache's picture records and their links to devices or tasks. The link kind given at
 * construction selects a set of SQL statements, and the link methods run the same code over either
 * set. Records and links are stored separately, so a link can exist before its picture's record
 * does: missingMedia finds such ids, storeMedia adds the record, and from then on linkedMedia
 * returns the picture.
 */
#include "stores/gallerystore.h"

#include <QSqlDatabase>

#include "general/sqlquery.h"
#include "media.pb.h"

namespace {

const QString Tag = QStringLiteral("GalleryStore");

// The statements that differ between the two link kinds.
struct LinkStatements
{
    // Placeholders are filled by position: deleteLinks takes the link id, insertLink the link id
    // and then the picture id.
    const char *deleteLinks;
    const char *insertLink;
    const char *missing;
    // Appended to the missing statement when one link id is asked for. It begins with " and", so
    // that statement has to end inside its where clause.
    const char *missingFilter;
    const char *rows;
    int rowsBindings; // how many times the rows statement takes the link id
};

// In the missing statement the outer join leaves path NULL for a link without a record. The rows
// statement takes the device id twice, first in the subquery that compares the device's own
// id_media with the picture, then in the filter; coalesce turns a NULL id_media into 0, so the
// comparison gives false and not NULL.
const LinkStatements DeviceStatements{
    "delete from device_media where id_dev=?",
    // A list that names a picture twice must not show it twice.
    "insert or ignore into device_media(id_dev, id_media) values (?,?)",
    "select id_media, path, size from device_media a left outer join media b on(id_media = id) where path is null",
    " and id_dev = ?",
    "select id, name, path, preview_path, size, "
    "(select coalesce(id_media, 0) = id from device where id_dev = ?) as main "
    "from media join device_media on(id = id_media) where id_dev = ? order by id",
    2,
};

// For tasks main is the constant 0. The column is still selected so that linkedMedia can read the
// same six positions for both kinds.
const LinkStatements TaskStatements{
    "delete from tasks_media where id_task=?",
    "insert or ignore into tasks_media(id_task, id_media) values (?,?)",
    "select id_media, path, size from tasks_media a left outer join media b on(id_media = id) where path is null",
    " and id_task = ?",
    "select id, name, path, preview_path, size, 0 as main "
    "from media join tasks_media on(id = id_media) where id_task = ? order by id",
    1,
};

}

GalleryStore::GalleryStore(const QString &connectionName, LinkKind kind)
    : m_connectionName(connectionName)
    , m_kind(kind)
{
}

QList<MediaRow> GalleryStore::media() const
{
    QList<MediaRow> rows;
    // The false argument keeps Qt from opening a closed connection during the lookup, here and in
    // the other methods.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    if (!query.exec(QStringLiteral("select id, path, preview_path, size from media")))
        return rows;
    while (query.next()) {
        // The name is not selected here and stays empty; find and linkedMedia do read it.
        MediaRow row;
        row.id = query.value(0).toInt();
        row.path = query.value(1).toString();
        row.previewPath = query.value(2).toString();
        row.size = query.value(3).toInt();
        rows.append(row);
    }
    return rows;
}

std::optional<MediaRow> GalleryStore::find(int id) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    query.prepare(QStringLiteral("select name, path, preview_path, size from media where id = ?"));
    query.addBindValue(id);
    // A failed statement and an unknown id give the same empty result.
    if (!query.exec() || !query.next())
        return std::nullopt;
    MediaRow row;
    row.id = id;
    row.name = query.value(0).toString();
    row.path = query.value(1).toString();
    row.previewPath = query.value(2).toString();
    row.size = query.value(3).toInt();
    return row;
}

bool GalleryStore::removeMedia(const QList<int> &ids) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    // All deletes share one transaction, so a long list costs a single commit, and the returned
    // value is the result of that commit.
    query.transaction();
    for (int id : ids) {
        query.prepare(QStringLiteral("delete from media where id = ?"));
        query.addBindValue(id);
        query.exec();
    }
    return query.commit();
}

// Replaces a record by deleting the row with the given id and inserting a new one under info.id().
// An info whose id is 0 describes no picture, and the call is then a plain delete.
bool GalleryStore::storeMedia(int id, const PBFileInfo &info) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    query.prepare(QStringLiteral("delete from media where id=?"));
    query.addBindValue(id);
    bool ok = query.exec();
    if (info.id() != 0) {
        query.prepare(QStringLiteral("insert into media(id,name,path,preview_path,size) values(?,?,?,?,?)"));
        query.addBindValue(info.id());
        query.addBindValue(QString::fromStdString(info.name()));
        query.addBindValue(QString::fromStdString(info.path()));
        query.addBindValue(QString::fromStdString(info.previewpath()));
        query.addBindValue(info.size());
        // The insert stands before "&& ok" so that it runs even after a failed delete, while the
        // earlier failure still reaches the caller.
        ok = query.exec() && ok;
    }
    return ok;
}

bool GalleryStore::clearLinks(int idLink) const
{
    const LinkStatements &statements = m_kind == TaskLinks ? TaskStatements : DeviceStatements;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    query.prepare(QLatin1String(statements.deleteLinks));
    query.addBindValue(idLink);
    return query.exec();
}

// Also true when the link was there already, because an ignored insert is not an error.
bool GalleryStore::addLink(int idLink, int idMedia) const
{
    const LinkStatements &statements = m_kind == TaskLinks ? TaskStatements : DeviceStatements;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    query.prepare(QLatin1String(statements.insertLink));
    query.addBindValue(idLink);
    query.addBindValue(idMedia);
    return query.exec();
}

// An idLink of 0 means the links of every owner. A picture that two owners link to is then listed
// twice, since the statement does not remove duplicates.
QList<int> GalleryStore::missingMedia(int idLink) const
{
    const LinkStatements &statements = m_kind == TaskLinks ? TaskStatements : DeviceStatements;
    QList<int> ids;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    // In id order, as the grid shows them.
    query.prepare(QLatin1String(statements.missing)
                  + (idLink != 0 ? QLatin1String(statements.missingFilter) : QLatin1String(""))
                  + QStringLiteral(" order by id_media"));
    // Must test the same condition as the filter above: the placeholder exists only when the
    // filter was appended.
    if (idLink != 0)
        query.addBindValue(idLink);
    if (!query.exec())
        return ids;
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

QList<MediaRow> GalleryStore::linkedMedia(int idLink) const
{
    const LinkStatements &statements = m_kind == TaskLinks ? TaskStatements : DeviceStatements;
    QList<MediaRow> rows;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    query.prepare(QLatin1String(statements.rows));
    // Binds the same id once for each placeholder, twice for devices and once for tasks.
    for (int i = 0; i < statements.rowsBindings; ++i)
        query.addBindValue(idLink);
    if (!query.exec())
        return rows;
    while (query.next()) {
        MediaRow row;
        row.id = query.value(0).toInt();
        row.name = query.value(1).toString();
        row.path = query.value(2).toString();
        row.previewPath = query.value(3).toString();
        row.size = query.value(4).toInt();
        row.main = query.value(5).toBool();
        rows.append(row);
    }
    return rows;
}

// Reads the device table whatever the link kind is. The result is 0 for a device without a main
// picture, an unknown device and a failed statement alike.
int GalleryStore::mainMedia(int idDev) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    SqlQuery query(&db, Tag);
    query.prepare(QStringLiteral("select coalesce(id_media, 0) from device where id_dev = ?"));
    query.addBindValue(idDev);
    return query.exec() && query.next() ? query.value(0).toInt() : 0;
}
