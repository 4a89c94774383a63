#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "geozones.pb.h"
#include "table.pb.h"

// The cache tables of geozones, geozone groups and routes, and their counters
// in the logins rows, on one named connection of the calling thread.
//
// Row lists come back as JSON objects: groups {"id", "name", "idParent",
// "level"}, geozones {"geozone", "id", "type", "name", "radius", "isBorder",
// "idGroup"}, routes {"id", "name", "geozones_list", "max_duration",
// "max_length", "control_geozone"} and geozone names {"id", "name",
// "idGroup"}. A query that fails gives an empty list.
class GeoZoneStore
{
public:
    enum Counter { GroupsCounter, GeoZonesCounter, RoutesCounter };

    explicit GeoZoneStore(const QString &connectionName);

    // The counter in the account's logins row; 0 without one. Read in full:
    // the geozones' counter is 64-bit on the wire.
    qint64 counter(Counter which, int idUser) const;

    // Each replaces the cached rows and the organisation's counter in one
    // transaction; false, with the previous rows and counter kept, when a
    // statement failed. Groups are not kept per organisation: every cached
    // group goes. A geometry sent only as WKB is stored as empty text.
    bool replaceGroups(const PBGeoGroupsList &list, int idOrg) const;
    bool replaceGeoZones(const PBGeozoneList &list, int idOrg) const;
    // The table holds one row per route and a closing row that is no route;
    // the counter comes from the last route row (0 with the closing row alone).
    bool replaceRoutes(const PBTable &table, int idOrg) const;

    // The groups walked depth first from the top-level groups (NULL
    // id_parent): the subgroups of a group right after it, siblings by name.
    // A group id stored more than once counts once (its first row); no group
    // is visited twice and the walk stops below a depth of 64, so the work
    // never exceeds the number of rows whatever the server sent. Groups that
    // hang from no top-level group are left out.
    QList<QJsonObject> groupTree() const;
    // The organisation's geozones by name, names as stored; the geometry
    // only where it parses as a JSON object.
    QList<QJsonObject> geoZones(int idOrg) const;
    // Every cached geozone by name, of whatever organisation.
    QList<QJsonObject> geoZoneNames() const;
    QList<QJsonObject> routes(int idOrg) const;

    // The cached geozone with this id; nothing when there is none.
    std::optional<PBGeozone> geoZone(int id) const;

    static QString counterColumn(Counter which);

private:
    QString m_connectionName;
};
