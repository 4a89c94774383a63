/*
 * Builds the delete statements that ObjectCacheWriter::writeObjectList runs, all from one table
 * list, so a table added there is covered both when a single object is removed and when orphans
 * are swept.
 */
#include "stores/objectcache.h"


namespace {

const char *const DependentTables[] = {"object_info", "sensor_events", "tags_events"};

}

namespace ObjectCache {

QStringList objectRowsDeletes()
{
    QStringList statements;
    for (const char *table : DependentTables)
        statements.append(QStringLiteral("delete from %1 where id_dev = ?").arg(QLatin1String(table)));
    return statements;
}

QStringList orphanDeletes()
{
    QStringList statements;
    for (const char *table : DependentTables)
        statements.append(QStringLiteral("delete from %1 where id_dev not in (select id_dev from device)")
                              .arg(QLatin1String(table)));
    return statements;
}

}
