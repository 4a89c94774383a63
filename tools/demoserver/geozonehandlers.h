#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class DemoServer;

// The geozone side of the demo server: geozone groups, geozones and routes
// of each organisation with one update counter per kind. A request whose
// counter differs from the organisation's gets the complete set with the
// counter; an equal one gets nothing new. Every change moves the counter and
// pushes nothing. Faults on demand go through DemoServer::setErrorReply (the
// packet types) and DemoCallTable::setErrorReply (the route calls).

struct DemoGeozone
{
    int id = 0;
    int idOrg = 0;
    int idUser = 0;
    QString name;
    QString geoJson;   // the GeoJSON geometry text, unless geoWKB is set
    QByteArray geoWKB; // a geometry sent only as WKB
    bool hasRadius = false;
    float radius = 0;
    int type = 0;
    quint32 tmModify = 0;
    quint32 minDuration = 0;
    int z = 0;
    QVector<int> links;
    bool isAddress = true;
    bool isActive = true;
    bool isBorder = false;
    int noticeIn = 0;
    int noticeOut = 0;
    int idGroup = 0; // 0: no group
    QString data;    // compact JSON of the limits; empty: none
};

struct DemoGeoGroup
{
    int id = 0;
    QString name;
    int idParent = 0; // 0: top level
};

struct DemoRoute
{
    int id = 0;
    int idUser = 0;
    QString name;
    QString geozonesList; // signed geozone ids joined by ","
    int maxDuration = 0;  // seconds
    double maxLength = 0; // km
    int controlGeozone = 0;
};

struct DemoGeoOrg
{
    QMap<int, DemoGeoGroup> groups;
    QMap<int, DemoGeozone> geozones;
    QMap<int, DemoRoute> routes;
    qint32 groupsUpdate = 1;
    qint64 geozonesUpdate = 1;
    qint32 routesUpdate = 1;
};

// The geozone data of one DemoServer, kept as its child object.
class DemoGeozones : public QObject
{
    Q_OBJECT
public:
    explicit DemoGeozones(DemoServer &server);

    // The store installed on server; null before GeozoneHandlers::install.
    static DemoGeozones *of(DemoServer &server);

    // The organisation's data. On first use it is made around the account's
    // centre: nested groups, circles, polygons and points (some with speed
    // or time limits, some with quotes in their names) and three routes.
    DemoGeoOrg &org(int idOrg);
    // Replaces the organisation's data by an empty set with counters at 1.
    DemoGeoOrg &emptyOrg(int idOrg);
    // Forgets every organisation: the next use makes each one anew.
    void reset() { m_orgs.clear(); }
    int nextId() { return ++m_lastId; }

private:
    void generate(int idOrg, DemoGeoOrg &org);

    DemoServer &m_server;
    QMap<int, DemoGeoOrg> m_orgs;
    int m_lastId = 0;
};

namespace GeozoneHandlers {

void install(DemoServer &server);

// The GeoJSON geometry text of a circle's or point's centre, and of a closed
// polygon ring through the given corners (lon, lat pairs).
QString pointJson(double lon, double lat);
QString polygonJson(const QVector<QPair<double, double>> &corners);

} // namespace GeozoneHandlers
