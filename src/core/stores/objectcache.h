#pragma once

#include <QStringList>

// The tables of the local object cache that hold rows per object besides
// device itself (information rows, sensors, tags). An object's rows there go
// when the object goes; rows whose object has no row in device are orphans.
namespace ObjectCache {

// One "delete ... where id_dev = ?" per table, for an object being removed.
QStringList objectRowsDeletes();
// One delete per table of the rows whose object device does not hold.
QStringList orphanDeletes();

}
