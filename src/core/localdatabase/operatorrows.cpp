#include "localdatabase/operatorrows.h"

#include <QSqlDatabase>
#include <QStringList>

#include "general/sqlquery.h"
#include "localdatabase/preparationconnections.h"
#include "localdatabase/readonlylook.h"

namespace OperatorRows {

Holdings of(QSqlDatabase *db, const QString &tag)
{
    SqlQuery tables(db, tag);
    if (!tables.exec(QStringLiteral("select name from sqlite_master where type = 'table'")))
        return Holdings::Unknown;
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    tables.finish();
    if (!names.contains(QLatin1String("dev_lists")) || !names.contains(QLatin1String("device")))
        return Holdings::Unknown;

    // Read past the indexes: a damaged index must not hide the rows.
    QStringList checks{QStringLiteral("select count(*) from dev_lists not indexed"),
                       QStringLiteral("select count(*) from device not indexed where f_favorite <> 0")};
    if (names.contains(QLatin1String("notices"))) {
        SqlQuery columns(db, tag);
        if (!columns.exec(QStringLiteral("select name from pragma_table_info('notices')")))
            return Holdings::Unknown;
        QStringList present;
        while (columns.next())
            present << columns.value(0).toString();
        // Each version's marks of what the operator did with a notice: closed
        // (a withdrawn notice the program closed itself, as it leaves the
        // list, is not the operator's), acknowledged by id, acknowledged by
        // version. Notices that the program marked stale when the server
        // started anew are the server's, however long this machine keeps them.
        QStringList conditions;
        if (present.contains(QLatin1String("f_closed")))
            conditions << (present.contains(QLatin1String("tm_removed"))
                               ? QStringLiteral("(f_closed <> 0 and tm_removed is null)")
                               : QStringLiteral("f_closed <> 0"));
        if (present.contains(QLatin1String("f_acked")))
            conditions << QStringLiteral("f_acked <> 0");
        if (present.contains(QLatin1String("acked_id_update")))
            conditions << QStringLiteral("acked_id_update is not null");
        if (!conditions.isEmpty())
            checks << QStringLiteral("select count(*) from notices not indexed where ")
                          + conditions.join(QStringLiteral(" or "));
    }
    for (const QString &check : checks) {
        SqlQuery count(db, tag);
        if (!count.exec(check) || !count.next())
            return Holdings::Unknown;
        if (count.value(0).toLongLong() > 0)
            return Holdings::OperatorRows;
    }
    return Holdings::Nothing;
}

Holdings ofFile(const QString &path)
{
    ReadOnlyLook kept(PreparationConnections::Old, path);
    return kept.isOpen() ? of(kept.database(), PreparationConnections::Old) : Holdings::Unknown;
}

}
