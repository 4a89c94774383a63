/*
 * Reads type lists out of the cache database and rewrites its icon rows, looking the connection up
 * by name in each method, so the object holds just that name. A reader runs one statement through
 * StoreQuery::run() and copies the rows, column by column, into its result, which stays empty when
 * the statement fails. Writing goes through replaceIcons(): it opens a transaction, deletes the
 * set's rows, inserts the new ones, then commits or rolls back the whole.
 */
#include "stores/typeliststore.h"

#include <QtDebug>

#include "configs.pb.h"
#include "stores/storequery.h"

TypeListStore::TypeListStore(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

PBDevTypes TypeListStore::devTypes() const
{
    PBDevTypes types;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db);
    if (!StoreQuery::run(db, query, QStringLiteral("select id_dev_type, name from dev_types order by name")))
        return types;
    while (query.next()) {
        PBDevType *type = types.add_devtypes();
        type->set_id(query.value(0).toInt());
        type->set_name(query.value(1).toString().toStdString());
    }
    return types;
}

PBInfoFields TypeListStore::infoFields(int fieldType) const
{
    PBInfoFields fields;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db);
    QString statement = QStringLiteral("select id_field, name, field_type from object_info_fields");
    QVariantList values;
    // The condition and its value are added together, so placeholders and bound values match in
    // number: type 3 gives "where field_type = ?" with {3}, while -1 leaves both out. The ordering
    // is appended afterwards because SQL wants it behind the condition.
    if (fieldType != -1) {
        statement += QStringLiteral(" where field_type = ?");
        values << fieldType;
    }
    if (!StoreQuery::run(db, query, statement + QStringLiteral(" order by name"), values))
        return fields;
    while (query.next()) {
        PBInfoField *field = fields.add_fields();
        field->set_id(query.value(0).toInt());
        field->set_name(query.value(1).toString().toStdString());
        field->set_type(query.value(2).toInt());
    }
    return fields;
}

QList<GprsCommand> TypeListStore::gprsCommandsOfType(int idDevType) const
{
    QList<GprsCommand> commands;
    if (!QSqlDatabase::contains(m_connectionName))
        return commands;
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("[DeviceCmd] GPRS commands"));
    if (!StoreQuery::run(db, query,
                         QStringLiteral("select id, name, payload_mode from gprs_commands where id in "
                                        "(select id_gprs from gprs_devtypes where id_dev_type = ?) order by name"),
                         {idDevType}))
        return commands;
    while (query.next())
        commands.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toInt()});
    return commands;
}

namespace {

// The pattern of a set's sources; the set name is bound, never spliced in.
QString setPattern(const QString &set)
{
    // For "devices" this gives "%devices%", which matches a source with that text anywhere in it.
    return QLatin1Char('%') + set + QLatin1Char('%');
}

}

bool TypeListStore::replaceIcons(const QString &set, const QVector<PBDevIcon> &icons) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery transaction(&db, QStringLiteral("IconsDownloadManager"));
    if (!transaction.transaction()) {
        transaction.rollback();
        return false;
    }
    // The helpers look up the same named connection, so their statements belong to the transaction
    // opened above. The delete comes first; run after the inserts, it would also remove new icons
    // whose source matches the set.
    bool stored = removeIcons(set);
    // After the first failure the && skips the remaining inserts, and the rollback below brings
    // the deleted rows back.
    for (const PBDevIcon &icon : icons)
        stored = stored && addIcon(icon);
    if (!stored) {
        transaction.rollback();
        return false;
    }
    return transaction.commit();
}

bool TypeListStore::removeIcons(const QString &set) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("IconsDownloadManager"));
    return StoreQuery::run(db, query, QStringLiteral("delete from icons where source like ?"), {setPattern(set)});
}

bool TypeListStore::addIcon(const PBDevIcon &icon) const
{
    QSqlDatabase db = StoreQuery::connection(m_connectionName);
    SqlQuery query(&db, QStringLiteral("IconsDownloadManager"));
    return StoreQuery::run(db, query,
                           QStringLiteral("insert into icons (id, name, source, group_name) values (?, ?, ?, ?)"),
                           {icon.id(), QString::fromStdString(icon.name()), QString::fromStdString(icon.source()),
                            QString::fromStdString(icon.groupname())});
}
