#pragma once

#include <QStringList>

class QSqlDatabase;

// The tables of the local object cache that hold rows per object besides
// device itself (information rows, sensors, tags). An object's rows there go
// when the object goes; rows whose object has no row in device are orphans.
namespace ObjectCache {

// One "delete ... where id_dev = ?" per table, for an object being removed.
QStringList objectRowsDeletes();
// One delete per table of the rows whose object device does not hold.
QStringList orphanDeletes();
// Runs orphanDeletes on the connection, as a cache is opened; false when a
// statement failed (it is logged, and the others still run).
bool removeOrphans(QSqlDatabase *db);

}
