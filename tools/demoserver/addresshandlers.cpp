/*
 * Names positions for the demo server from data it already holds: the organisation's geozones
 * first, then the objects' routes taken as streets, then the bare coordinates. The PTGetAddresses
 * handler checks each point and passes it to addressAt, which builds a Plane with the position at
 * its origin, so the geometry helpers measure from (0, 0) in kilometres. geozonesAt returns the
 * zones that hold this origin, sorted by area, and streetAddress runs only when there are none.
 * Nothing is cached, so a lookup goes through the current geozones and routes afresh.
 */
#include "addresshandlers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

#include "demoaccount.h"
#include "demoserver.h"
#include "demosession.h"
#include "geocode.pb.h"
#include "geozonehandlers.h"
#include "packet.pb.h"

namespace AddressHandlers {
namespace {

constexpr double KmPerDegreeLat = 111.32;
constexpr double HouseSpacingM = 20;
constexpr double PointOfInterestKm = 0.05;
// Positions are looked up at a tenth of a metre: the same place sent by two
// views with a little more or less precision gets the same address.
constexpr double PositionStep = 1e6;
// At a corner two streets are equally near; the nearer must be nearer by this
// much, else the first one found keeps the place.
constexpr double TieKm = 0.0005;

const char *const Streets[] = {
    "ул. Баумана", "ул. Пушкина", "ул. Кремлёвская", "пр. Ямашева", "ул. Декабристов", "ул. Чистопольская",
    "ул. Гвардейская", "ул. Тукая", "ул. Островского", "ул. Петербургская", "ул. Кирова", "ул. Волгоградская",
    "ул. Гагарина", "ул. Татарстан", "ул. Горького", "ул. Карла Маркса", "пр. Победы", "ул. Чернышевского",
    "ул. Профсоюзная", "ул. Спартаковская", "ул. Павлюхина", "ул. Некрасова", "ул. Лесгафта", "ул. Шаляпина",
};
// Serves as the modulus when a street is picked, so adding or removing a name also changes the
// names of existing stretches.
constexpr int StreetCount = int(sizeof Streets / sizeof Streets[0]);

// Kilometres east and north of an origin.
class Plane
{
public:
    // Longitude is scaled by the cosine of the origin's latitude, so distances are good near the
    // origin and drift far from it. At latitude 60 the cosine is 0.5 and a degree of longitude
    // comes out as 55.66 km. The floor of 0.1, reached a little above latitude 84, keeps the scale
    // from falling to zero at the poles.
    Plane(double lon, double lat)
        : m_lon(lon)
        , m_lat(lat)
        , m_cosLat(qMax(0.1, qCos(qDegreesToRadians(lat))))
    {
    }
    QPointF at(double lon, double lat) const
    {
        return QPointF((lon - m_lon) * KmPerDegreeLat * m_cosLat, (lat - m_lat) * KmPerDegreeLat);
    }
    QPointF at(const QPointF &lonLat) const { return at(lonLat.x(), lonLat.y()); }

private:
    double m_lon;
    double m_lat;
    double m_cosLat;
};

double length(const QPointF &v)
{
    return qSqrt(QPointF::dotProduct(v, v));
}

// Goes through the stretches of the routes and keeps the label of the nearest one. There is no
// limit on the distance, so the label stays empty only when no object still present has a route of
// two points or more.
QString streetAddress(DemoServer &server, const Plane &plane)
{
    double best = std::numeric_limits<double>::max();
    QString label;
    for (const DemoObject &object : server.account().objects) {
        if (object.removed || object.route.size() < 2)
            continue;
        const QVector<QPointF> &route = object.route;
        for (int i = 0; i < route.size(); ++i) {
            // The query point is the plane's origin.
            const QPointF a = plane.at(route[i]);
            // The index wraps, so the last point is joined to the first and the route is a closed
            // loop. A route of two points gives the same stretch twice; the second pass is no
            // nearer and is skipped.
            const QPointF b = plane.at(route[(i + 1) % route.size()]);
            const QPointF edge = b - a;
            const double edgeLength = length(edge);
            // Projects the origin onto the edge and clamps the result to its ends. With a =
            // (-0.05, 0.01) and b = (0.05, 0.01), along is 0.05 km and the foot is (0, 0.01), 10 m
            // away. A repeated point makes an edge of length 0, which must not be divided by.
            const double along = edgeLength > 0 ? qBound(0.0, QPointF::dotProduct(-a, edge) / edgeLength, edgeLength)
                                                : 0.0;
            const QPointF foot = edgeLength > 0 ? a + edge * (along / edgeLength) : a;
            const double distance = length(foot);
            if (distance >= best - TieKm)
                continue;
            best = distance;
            const quint32 street = (quint32(object.idDev) * 2654435761u + quint32(i) * 40503u) % StreetCount;
            // A position on the road itself (as at a corner) is on no side:
            // it takes the odd side, so that a centimetre does not move it
            // across the street.
            const bool left = distance > TieKm && edge.x() * (-a.y()) - edge.y() * (-a.x()) > 0;
            // Numbers grow by two per 20 m: at 50 m along, int(2.5) is 2, which gives 5 on the
            // right or 6 on the left, as seen in the direction of the route.
            const int house = 2 * int(along * 1000 / HouseSpacingM) + (left ? 2 : 1);
            label = QStringLiteral("%1, %2").arg(QString::fromUtf8(Streets[street])).arg(house);
        }
    }
    return label;
}

struct Hit
{
    int id = 0;
    QString name;
    double areaKm2 = 0;
};

// Casts a ray from the origin towards positive x and flips the result at each edge it crosses, so
// an odd number of crossings means inside. The same loop sums the shoelace terms for the area.
// With fewer than three usable points areaKm2 is left untouched.
bool insidePolygon(const Plane &plane, const QJsonArray &ring, double *areaKm2)
{
    QVector<QPointF> points;
    for (const QJsonValue &v : ring) {
        const QJsonArray position = v.toArray();
        if (position.size() >= 2)
            points.append(plane.at(position.at(0).toDouble(), position.at(1).toDouble()));
    }
    if (points.size() < 3)
        return false;
    bool inside = false;
    double twiceArea = 0;
    for (int i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const QPointF &p = points[i];
        const QPointF &q = points[j];
        // The test on y has to come first: it lets through only edges whose ends lie on different
        // sides of the x axis, so the divisor cannot be zero.
        if ((p.y() > 0) != (q.y() > 0) && 0 < (q.x() - p.x()) * (0 - p.y()) / (q.y() - p.y()) + p.x())
            inside = !inside;
        twiceArea += q.x() * p.y() - p.x() * q.y();
    }
    *areaKm2 = qAbs(twiceArea) / 2;
    return inside;
}

QVector<Hit> geozonesAt(DemoServer &server, int idOrg, const Plane &plane)
{
    QVector<Hit> hits;
    DemoGeozones *store = DemoGeozones::of(server);
    if (!store)
        return hits;
    for (const DemoGeozone &g : store->org(idOrg).geozones) {
        // Text that is not a JSON object gives an empty one here, which matches neither type, so
        // such a geozone is passed over.
        const QJsonObject geometry = QJsonDocument::fromJson(g.geoJson.toUtf8()).object();
        const QString type = geometry.value(QLatin1String("type")).toString();
        const QJsonArray coordinates = geometry.value(QLatin1String("coordinates")).toArray();
        double area = 0;
        bool inside = false;
        if (type == QLatin1String("Point") && coordinates.size() >= 2) {
            const double radiusKm = g.hasRadius && g.radius > 0 ? g.radius / 1000.0 : PointOfInterestKm;
            inside = length(plane.at(coordinates.at(0).toDouble(), coordinates.at(1).toDouble())) <= radiusKm;
            area = M_PI * radiusKm * radiusKm;
        } else if (type == QLatin1String("Polygon") && !coordinates.isEmpty()) {
            inside = insidePolygon(plane, coordinates.at(0).toArray(), &area);
        }
        if (inside)
            hits.append({g.id, g.name, area});
    }
    // A stable sort keeps zones of equal area, such as two points without a radius, in the store's
    // order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.areaKm2 < b.areaKm2; });
    return hits;
}

}

PBAddress addressAt(DemoServer &server, int idOrg, double lon, double lat, bool includeGeozones)
{
    PBAddress address;
    lon = std::round(lon * PositionStep) / PositionStep;
    lat = std::round(lat * PositionStep) / PositionStep;
    const Plane plane(lon, lat);
    const QVector<Hit> hits = includeGeozones ? geozonesAt(server, idOrg, plane) : QVector<Hit>();
    QString label;
    if (!hits.isEmpty()) {
        label = hits.first().name;
        for (const Hit &hit : hits)
            address.add_idgeolist(hit.id);
    } else {
        label = streetAddress(server, plane);
        // Latitude is written first: lat 55.796127 and lon 49.106414 give "55.79613, 49.10641".
        if (label.isEmpty())
            label = QStringLiteral("%1, %2").arg(lat, 0, 'f', 5).arg(lon, 0, 'f', 5);
    }
    address.set_label(label.toStdString());
    return address;
}

QVector<int> geozoneIdsAt(DemoServer &server, int idOrg, double lon, double lat)
{
    QVector<int> ids;
    for (const Hit &hit : geozonesAt(server, idOrg, Plane(lon, lat)))
        ids.append(hit.id);
    return ids;
}

void install(DemoServer &server)
{
    server.registerHandler(PTGetAddresses, [&server](DemoSession &session, const PBPacket &request) {
        PBGetAddresses asked;
        if (!parseRequest(session, request, &asked))
            return;
        if (asked.requests_size() > MaxRequests) {
            session.replyError(request, PEOther, QStringLiteral("Слишком много точек в запросе"));
            return;
        }
        PBAddresses reply;
        for (const PBAddressRequest &point : asked.requests()) {
            // A point that is not finite or out of range still gets an entry, an empty address
            // with its id if it had one, so the reply has one entry per position in the order
            // asked.
            const bool valid = std::isfinite(point.lon()) && std::isfinite(point.lat()) && qAbs(point.lon()) <= 180
                && qAbs(point.lat()) <= 90;
            PBAddress address = valid ? addressAt(server, session.user().idOrg, point.lon(), point.lat(),
                                                  asked.includegeozones())
                                      : PBAddress();
            if (point.has_id())
                address.set_id(int(point.id()));
            *reply.add_addresses() = address;
        }
        session.reply(request, PTAddresses, &reply);
    });
}

}
