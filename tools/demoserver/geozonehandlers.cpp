/*
 * Answers the geozone packets and the route table calls from an in-memory store that holds one
 * data set per organisation. The handlers capture that store, and each picks the data set by the
 * sender's organisation, which is generated on first use. A write handler makes its checks first,
 * then changes the map, moves the counter of that kind and replies. The list handlers compare the
 * client's counter with the stored one to decide between the full set and an empty answer. Ids for
 * groups, geozones and routes of all organisations come from one rising sequence, so an id is not
 * reused across kinds.
 */
#include "geozonehandlers.h"

#include <QDateTime>
#include <climits>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtMath>

#include "configs.pb.h"
#include "democalltable.h"
#include "demoserver.h"
#include "demosession.h"
#include "geozones.pb.h"
#include "packet.pb.h"
#include "table.pb.h"

namespace {

// Kilometres in one degree of latitude. A degree of longitude is shorter by the cosine of the
// latitude, which generate() applies on top of this.
constexpr double KmPerDegreeLat = 111.32;

const QString NoNameText = QStringLiteral("Не указано название");
const QString BadGeometryText = QStringLiteral("Неверная геометрия геозоны");
const QString NoGeozoneText = QStringLiteral("Геозона не найдена");
const QString NoGroupText = QStringLiteral("Группа не найдена");
const QString GroupNotEmptyText = QStringLiteral("Группа не пуста");
const QString GroupCycleText = QStringLiteral("Группа не может находиться внутри себя");
const QString NoRouteText = QStringLiteral("Маршрут не найден");
const QString BadPointsText = QStringLiteral("Неверный список точек маршрута");

bool validPosition(const QJsonValue &value)
{
    const QJsonArray position = value.toArray();
    if (position.size() < 2 || !position.at(0).isDouble() || !position.at(1).isDouble())
        return false;
    const double lon = position.at(0).toDouble();
    const double lat = position.at(1).toDouble();
    return lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90;
}

// A "Point" with a position, or a "Polygon" given as a list of rings of at
// least three positions each.
bool validGeometry(const QString &text)
{
    // Text that is not JSON gives a null document, hence an empty object and an empty type. It is
    // then refused by the type test below without a separate parse check.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject geometry = document.object();
    const QString type = geometry.value(QLatin1String("type")).toString();
    const QJsonValue coordinates = geometry.value(QLatin1String("coordinates"));
    if (type == QLatin1String("Point"))
        return validPosition(coordinates);
    if (type != QLatin1String("Polygon") || coordinates.toArray().isEmpty())
        return false;
    for (const QJsonValue &ring : coordinates.toArray()) {
        const QJsonArray positions = ring.toArray();
        if (positions.size() < 3)
            return false;
        for (const QJsonValue &position : positions) {
            if (!validPosition(position))
                return false;
        }
    }
    return true;
}

// Optional fields are left unset rather than sent as zero or empty, so that the receiver can tell
// "no group" or "no radius" from a value. The two geometry fields belong to one oneof, where
// setting the second would clear the first, so just one is written.
void fillGeozone(const DemoGeozone &g, PBGeozone *out)
{
    out->set_id(g.id);
    out->set_idorg(g.idOrg);
    out->set_iduser(g.idUser);
    out->set_name(g.name.toStdString());
    if (!g.geoWKB.isEmpty())
        out->set_geowkb(g.geoWKB.toStdString());
    else
        out->set_geojson(g.geoJson.toStdString());
    if (g.hasRadius)
        out->set_radius(g.radius);
    out->set_type(g.type);
    out->set_tmmodify(g.tmModify);
    out->set_minduration(g.minDuration);
    out->set_z(g.z);
    out->set_flinks(!g.links.isEmpty());
    for (int link : g.links)
        out->add_links(link);
    out->set_isaddress(g.isAddress);
    out->set_isactive(g.isActive);
    out->set_isborder(g.isBorder);
    out->set_noticein(g.noticeIn);
    out->set_noticeout(g.noticeOut);
    if (g.idGroup != 0)
        out->set_idgroup(g.idGroup);
    if (!g.data.isEmpty())
        out->set_data(g.data.toStdString());
}

void fillGroup(const DemoGeoGroup &g, PBGeoGroup *out)
{
    out->set_id(g.id);
    out->set_name(g.name.toStdString());
    if (g.idParent != 0)
        out->set_idparent(g.idParent);
}

// The cells carry no names, so their order is the whole contract with the reader: a new column
// must not shift the existing ones. The counter is repeated as the last cell of each row.
void addRouteRow(PBTable *table, const DemoRoute &r, qint32 counter)
{
    PBTableRow *row = table->add_rows();
    row->add_values()->set_vint(r.id);
    row->add_values()->set_vint(r.idUser);
    row->add_values()->set_vstring(r.name.toStdString());
    row->add_values()->set_vstring(r.geozonesList.toStdString());
    row->add_values()->set_vint(r.maxDuration);
    row->add_values()->set_vdouble(r.maxLength);
    row->add_values()->set_vint(r.controlGeozone);
    row->add_values()->set_vint(counter);
}

// A saved or deleted route answers with its id.
void replyRouteId(DemoSession &session, const PBPacket &request, const PBGetTable &call, int id)
{
    PBTable table;
    table.set_name(call.name());
    table.add_rows()->add_values()->set_vint(id);
    DemoCallTable::reply(session, request, table);
}

// Signed geozone ids joined by ",", at least one.
bool validPoints(const QString &list)
{
    if (list.isEmpty())
        return false;
    for (const QString &part : list.split(QLatin1Char(','))) {
        bool ok = false;
        // toInt gives 0 both for text that is no number and for a real 0, and neither can name a
        // geozone. So "6,-7" passes, while "6,,7" fails on its empty middle part.
        if (part.toInt(&ok) == 0 || !ok)
            return false;
    }
    return true;
}

// Walks from group up through its parents, with group itself counted as inside. If group 3 lies in
// group 2, isInside(org, 3, 2) goes from 3 to 2 and returns true, which is why 2 may not be moved
// under 3. The step limit is tied to the number of groups, so the walk ends even if the parents
// form a ring.
bool isInside(const DemoGeoOrg &org, int group, int ancestor)
{
    for (int id = group, steps = 0; id != 0 && steps <= org.groups.size(); ++steps) {
        if (id == ancestor)
            return true;
        // value() returns a default group for an id that is not in the map; its parent is 0, which
        // ends the walk.
        id = org.groups.value(id).idParent;
    }
    return false;
}

// Parses the request and hands back the sender's organisation; null, after
// an error reply, when the payload does not parse.
DemoGeoOrg *senderOrg(DemoGeozones *store, DemoSession &session, const PBPacket &request,
                      google::protobuf::MessageLite *message)
{
    // The organisation is looked up only after a successful parse, so a malformed request does not
    // cause its data to be generated. The pointer leads into the store's own map, so what a
    // handler writes through it stays.
    return parseRequest(session, request, message) ? &store->org(session.user().idOrg) : nullptr;
}

// False, after an error reply, for a blank name.
bool named(DemoSession &session, const PBPacket &request, const QString &name)
{
    if (!name.trimmed().isEmpty())
        return true;
    session.replyError(request, PEOther, NoNameText);
    return false;
}

// A limit of 0 means none and leaves its key out; the values are written as JSON strings.
// limits(20, 0) gives {"speedLimit":"20"}, and limits(0, 0) gives an empty object, which
// generate() stores as no data at all.
QJsonObject limits(int speedLimit, int timeLimit)
{
    QJsonObject data;
    if (speedLimit > 0)
        data.insert(QStringLiteral("speedLimit"), QString::number(speedLimit));
    if (timeLimit > 0)
        data.insert(QStringLiteral("timeLimit"), QString::number(timeLimit));
    return data;
}

} // namespace

DemoGeozones::DemoGeozones(DemoServer &server)
    : QObject(&server)
    , m_server(server)
{
    // of() finds the store by this name, so the two literals must stay equal.
    setObjectName(QStringLiteral("DemoGeozones"));
}

DemoGeozones *DemoGeozones::of(DemoServer &server)
{
    return server.findChild<DemoGeozones *>(QStringLiteral("DemoGeozones"), Qt::FindDirectChildrenOnly);
}

DemoGeoOrg &DemoGeozones::org(int idOrg)
{
    // The entry is put into the map before it is filled, so generate() works on the stored object
    // and not on a copy. This relies on generate() leaving m_orgs alone while it holds the
    // reference.
    auto it = m_orgs.find(idOrg);
    if (it == m_orgs.end()) {
        it = m_orgs.insert(idOrg, DemoGeoOrg());
        generate(idOrg, it.value());
    }
    return it.value();
}

// The entry exists afterwards, so a later org() call returns the empty set instead of generating a
// new one. The id sequence is not restarted.
DemoGeoOrg &DemoGeozones::emptyOrg(int idOrg)
{
    m_orgs.insert(idOrg, DemoGeoOrg());
    return m_orgs[idOrg];
}

// The order of the calls below fixes the ids. When nothing has drawn an id before, the groups get
// 1 to 5, the geozones 6 to 17 and the routes 18 to 20. Inserting a geozone in the middle shifts
// the ids that follow.
void DemoGeozones::generate(int idOrg, DemoGeoOrg &org)
{
    int idUser = 0;
    // The generated items belong to the account's first user of this organisation, or to user 0 if
    // it has none.
    for (const DemoUser &user : m_server.account().users) {
        if (user.idOrg == idOrg) {
            idUser = user.idUser;
            break;
        }
    }
    const QPointF centre = m_server.account().center();
    // The lower bound keeps the division in at() from blowing up near the poles; it takes effect
    // above about 84 degrees of latitude.
    const double cosLat = qMax(0.1, qCos(qDegreesToRadians(centre.y())));
    // Kilometres east and north of the centre to degrees.
    const auto at = [&](double eastKm, double northKm) {
        // At latitude 60 the cosine is 0.5, so 1 km east is about 0.018 degrees of longitude,
        // while 1 km north is about 0.009 degrees of latitude.
        return qMakePair(centre.x() + eastKm / (KmPerDegreeLat * cosLat), centre.y() + northKm / KmPerDegreeLat);
    };
    const auto group = [&](const QString &name, int idParent) {
        const int id = nextId();
        org.groups.insert(id, {id, name, idParent});
        return id;
    };
    // A radius of 0 stands for none and leaves hasRadius false. The geozone is stored as a copy
    // and its id returned, so a later change has to go through the map.
    const auto zone = [&](const QString &name, int idGroup, const QString &geometry, float radius,
                          const QJsonObject &data) {
        DemoGeozone g;
        g.id = nextId();
        g.idOrg = idOrg;
        g.idUser = idUser;
        g.name = name;
        g.geoJson = geometry;
        g.hasRadius = radius > 0;
        g.radius = radius;
        g.idGroup = idGroup;
        g.tmModify = quint32(QDateTime::currentSecsSinceEpoch());
        // Without limits the text stays empty rather than becoming "{}", because fillGeozone
        // leaves out the field only for empty text.
        if (!data.isEmpty())
            g.data = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
        org.geozones.insert(g.id, g);
        return g.id;
    };
    const auto circle = [&](double eastKm, double northKm) {
        const auto p = at(eastKm, northKm);
        return GeozoneHandlers::pointJson(p.first, p.second);
    };
    // The first two arguments are the south-west corner, not the middle. The corners run
    // anticlockwise from there, and polygonJson adds the closing one.
    const auto box = [&](double eastKm, double northKm, double widthKm, double heightKm) {
        return GeozoneHandlers::polygonJson({at(eastKm, northKm), at(eastKm + widthKm, northKm),
                                             at(eastKm + widthKm, northKm + heightKm),
                                             at(eastKm, northKm + heightKm)});
    };
    // Puts a corner every 60 degrees, anticlockwise from due east. With a radius of 2 km the
    // second corner lies 1 km east and about 1.73 km north of the middle.
    const auto hexagon = [&](double eastKm, double northKm, double radiusKm) {
        QVector<QPair<double, double>> corners;
        for (int i = 0; i < 6; ++i)
            corners.append(at(eastKm + radiusKm * qCos(M_PI * i / 3), northKm + radiusKm * qSin(M_PI * i / 3)));
        return GeozoneHandlers::polygonJson(corners);
    };

    const int bases = group(QStringLiteral("Базы и склады"), 0);
    const int clients = group(QStringLiteral("Клиенты"), 0);
    const int shops = group(QStringLiteral("Магазины"), clients);
    const int stations = group(QStringLiteral("АЗС"), clients);
    const int limitsGroup = group(QStringLiteral("Ограничения"), 0);

    // The corner at -0.6, -0.4 with a size of 1.2 by 0.8 km puts this box exactly around the
    // account's centre.
    const int base = zone(QStringLiteral("Центральная база"), bases, box(-0.6, -0.4, 1.2, 0.8), 0,
                          limits(0, 0));
    const int east = zone(QStringLiteral("Склад \"Восток\""), bases, circle(5.5, 0.8), 300, limits(0, 0));
    zone(QStringLiteral("Склад Запад"), bases, circle(-6.0, -1.2), 250, limits(0, 7200));
    const int mall = zone(QStringLiteral("ТЦ 'Кольцо'"), shops, hexagon(1.8, 2.6, 0.35), 0, limits(0, 0));
    const int shop = zone(QStringLiteral("Магазин на Баумана"), shops, circle(0.4, 1.3), 0, limits(0, 0));
    zone(QStringLiteral("Магазин у вокзала"), shops, circle(-1.9, 2.1), 0, limits(0, 0));
    zone(QStringLiteral("АЗС на Ямашева"), stations, circle(2.4, 5.2), 120, limits(0, 900));
    zone(QStringLiteral("Школа №5"), limitsGroup, circle(-2.8, -2.6), 200, limits(20, 0));
    zone(QStringLiteral("Мост через Казанку"), limitsGroup, box(-0.9, 3.4, 0.5, 1.4), 0, limits(40, 0));
    // The id is kept for two uses: the border flag, which zone() has no argument for, and the
    // second route.
    const int centreZone =
        zone(QStringLiteral("Центр города"), limitsGroup, hexagon(0, 0, 2.2), 0, limits(40, 3600));
    org.geozones[centreZone].isBorder = true;
    zone(QStringLiteral("Стоянка у офиса"), 0, circle(0.9, -0.8), 80, limits(0, 1800));
    zone(QStringLiteral("Аэропорт"), 0, hexagon(-9.5, -17.0, 1.5), 0, limits(60, 0));

    const auto route = [&](const QString &name, const QString &points, int maxDuration, double maxLength,
                           int control) {
        const int id = nextId();
        org.routes.insert(id, {id, idUser, name, points, maxDuration, maxLength, control});
    };
    // A minus sign in front of an id is part of the point list, and validPoints accepts it. With
    // the ids of a fresh store this text is "6,10,9,-7". The ids are taken from the variables
    // above, so the lists follow if the numbering changes.
    route(QStringLiteral("Доставка по центру"), QStringLiteral("%1,%2,%3,-%4").arg(base).arg(shop).arg(mall).arg(east),
          7200, 60, base);
    route(QStringLiteral("Объезд центра"), QStringLiteral("%1,-%2,%3").arg(base).arg(centreZone).arg(east), 5400,
          40, 0);
    route(QStringLiteral("Междугородний рейс"), QStringLiteral("%1,%2").arg(east).arg(base), 108000, 1200, 0);
}

namespace GeozoneHandlers {

QString pointJson(double lon, double lat)
{
    const QJsonObject geometry{{QStringLiteral("type"), QStringLiteral("Point")},
                               {QStringLiteral("coordinates"), QJsonArray{lon, lat}}};
    return QString::fromUtf8(QJsonDocument(geometry).toJson(QJsonDocument::Compact));
}

QString polygonJson(const QVector<QPair<double, double>> &corners)
{
    QJsonArray ring;
    for (const auto &corner : corners)
        ring.append(QJsonArray{corner.first, corner.second});
    // GeoJSON wants a ring to end on its first position, so callers pass each corner once and the
    // repetition is added here. The test guards first(), which must not be called on an empty
    // vector.
    if (!corners.isEmpty())
        ring.append(QJsonArray{corners.first().first, corners.first().second});
    const QJsonObject geometry{{QStringLiteral("type"), QStringLiteral("Polygon")},
                               {QStringLiteral("coordinates"), QJsonArray{ring}}};
    return QString::fromUtf8(QJsonDocument(geometry).toJson(QJsonDocument::Compact));
}

void install(DemoServer &server)
{
    // The server is the parent of the store and deletes it, which is why the handlers can capture
    // the bare pointer.
    auto *store = new DemoGeozones(server);

    server.registerHandler(PTGetGeoGroupsList, [store](DemoSession &session, const PBPacket &request) {
        PBReqParams params;
        const DemoGeoOrg *org = senderOrg(store, session, request, &params);
        if (!org)
            return;
        PBGeoGroupsList list;
        // The counters start at 1, so a client that sends 0 or leaves the field out gets the full
        // set. For an equal counter the list goes out without a counter as well, which tells
        // "nothing new" from "no groups left".
        if (params.idupdate() != quint64(qint64(org->groupsUpdate))) {
            for (const DemoGeoGroup &g : org->groups)
                fillGroup(g, list.add_groups());
            list.set_idupdate(org->groupsUpdate);
        }
        session.reply(request, PTGeoGroupsList, &list);
    });

    server.registerHandler(PTGetGeozoneList, [store](DemoSession &session, const PBPacket &request) {
        PBReqParams params;
        const DemoGeoOrg *org = senderOrg(store, session, request, &params);
        if (!org)
            return;
        PBGeozoneList list;
        if (params.idupdate() != quint64(org->geozonesUpdate)) {
            for (const DemoGeozone &g : org->geozones)
                fillGeozone(g, list.add_geozones());
            list.set_idupdate(org->geozonesUpdate);
        }
        session.reply(request, PTGeozoneList, &list);
    });

    server.registerHandler(PTSetGeozone, [store](DemoSession &session, const PBPacket &request) {
        PBGeozone sent;
        DemoGeoOrg *found = senderOrg(store, session, request, &sent);
        // Both helpers send their own error reply, so the handler must simply return here; a
        // second reply would follow otherwise.
        if (!found || !named(session, request, QString::fromStdString(sent.name())))
            return;
        DemoGeoOrg &org = *found;
        // The geometry comes either as WKB bytes, which are stored as received, or as GeoJSON
        // text, which has to pass validGeometry. A request with empty WKB or with neither form is
        // refused.
        const bool wkb = sent.Geometry_case() == PBGeozone::kGeoWKB && !sent.geowkb().empty();
        const QString geoJson = QString::fromStdString(sent.geojson());
        if (!wkb && (sent.Geometry_case() != PBGeozone::kGeoJson || !validGeometry(geoJson))) {
            session.replyError(request, PEOther, BadGeometryText);
            return;
        }
        // A missing id and an id of 0 both ask for a new geozone. Any other id must already exist;
        // it is not created under the number the client chose.
        const bool isNew = !sent.has_id() || sent.id() == 0;
        if (!isNew && !org.geozones.contains(sent.id())) {
            session.replyError(request, PEOther, NoGeozoneText);
            return;
        }
        if (sent.has_idgroup() && sent.idgroup() != 0 && !org.groups.contains(sent.idgroup())) {
            session.replyError(request, PEOther, NoGroupText);
            return;
        }
        // An edit starts from the stored geozone so that its id, organisation and user survive,
        // even when another user saves it. The other fields are all overwritten from the message,
        // so an edit must send the geozone complete: a field left out falls back to its protobuf
        // default.
        DemoGeozone g = isNew ? DemoGeozone() : org.geozones.value(sent.id());
        if (isNew) {
            g.id = store->nextId();
            g.idOrg = session.user().idOrg;
            g.idUser = session.user().idUser;
        }
        g.name = QString::fromStdString(sent.name());
        // One of the two forms is always cleared. fillGeozone prefers the WKB, so leftover bytes
        // would hide the new GeoJSON after an edit that changes the form.
        g.geoJson = wkb ? QString() : geoJson;
        g.geoWKB = wkb ? QByteArray::fromStdString(sent.geowkb()) : QByteArray();
        g.hasRadius = sent.has_radius();
        g.radius = sent.radius();
        g.type = sent.type();
        g.tmModify = quint32(QDateTime::currentSecsSinceEpoch());
        g.minDuration = sent.minduration();
        g.z = sent.z();
        g.links = QVector<int>(sent.links().begin(), sent.links().end());
        g.isAddress = sent.isaddress();
        g.isActive = sent.isactive();
        g.isBorder = sent.isborder();
        g.noticeIn = sent.noticein();
        g.noticeOut = sent.noticeout();
        g.idGroup = sent.has_idgroup() ? sent.idgroup() : 0;
        g.data = QString::fromStdString(sent.data());
        org.geozones.insert(g.id, g);
        // The reply below carries the saved geozone with its id but not this new counter. The
        // sender's own counter is therefore out of date, and its next list request brings the full
        // set.
        ++org.geozonesUpdate;
        PBGeozoneList saved;
        fillGeozone(g, saved.add_geozones());
        session.reply(request, PTGeozoneList, &saved);
    });

    server.registerHandler(PTDelGeozoneList, [store](DemoSession &session, const PBPacket &request) {
        PBGeozoneList list;
        DemoGeoOrg *org = senderOrg(store, session, request, &list);
        if (!org)
            return;
        int removed = 0;
        // remove() returns how many entries went, so unknown and repeated ids add nothing. For the
        // ids 6, 6 and 99, with 99 unknown, removed is 1: the request succeeds and the counter
        // moves once. The error comes only when not a single id was found.
        for (const PBGeozone &g : list.geozones())
            removed += org->geozones.remove(g.id());
        if (removed == 0) {
            session.replyError(request, PEOther, NoGeozoneText);
            return;
        }
        ++org->geozonesUpdate;
        const PBGeozoneList empty;
        session.reply(request, PTGeozoneList, &empty);
    });

    server.registerHandler(PTSetGeoGroup, [store](DemoSession &session, const PBPacket &request) {
        PBGeoGroup sent;
        DemoGeoOrg *found = senderOrg(store, session, request, &sent);
        if (!found || !named(session, request, QString::fromStdString(sent.name())))
            return;
        DemoGeoOrg &org = *found;
        const bool isNew = !sent.has_id() || sent.id() == 0;
        if (!isNew && !org.groups.contains(sent.id())) {
            session.replyError(request, PEOther, NoGroupText);
            return;
        }
        const int idParent = sent.has_idparent() ? sent.idparent() : 0;
        if (idParent != 0 && !org.groups.contains(idParent)) {
            session.replyError(request, PEOther, NoGroupText);
            return;
        }
        // A new group has no children yet and cannot close a ring, so only a move needs the test.
        // As isInside counts the starting group, making a group its own parent is refused too.
        if (!isNew && idParent != 0 && isInside(org, idParent, sent.id())) {
            session.replyError(request, PEOther, GroupCycleText);
            return;
        }
        DemoGeoGroup g{isNew ? store->nextId() : sent.id(), QString::fromStdString(sent.name()), idParent};
        org.groups.insert(g.id, g);
        ++org.groupsUpdate;
        PBGeoGroupsList saved;
        fillGroup(g, saved.add_groups());
        session.reply(request, PTGeoGroupsList, &saved);
    });

    server.registerHandler(PTDelGeoGroup, [store](DemoSession &session, const PBPacket &request) {
        PBReqParams params;
        DemoGeoOrg *found = senderOrg(store, session, request, &params);
        if (!found)
            return;
        DemoGeoOrg &org = *found;
        const int id = int(params.id());
        // The range test must come before the lookup result counts, since the id was narrowed to
        // int: 4294967301 would turn into 5 and could hit an existing group.
        if (params.id() > quint64(INT_MAX) || !org.groups.contains(id)) {
            session.replyError(request, PEOther, NoGroupText);
            return;
        }
        // A group is empty when no group names it as parent and no geozone lies in it. The
        // generated group of clients holds no geozone directly, yet it cannot be deleted while its
        // two subgroups exist.
        bool empty = true;
        for (const DemoGeoGroup &g : qAsConst(org.groups))
            empty = empty && g.idParent != id;
        for (const DemoGeozone &g : qAsConst(org.geozones))
            empty = empty && g.idGroup != id;
        if (!empty) {
            session.replyError(request, PEOther, GroupNotEmptyText);
            return;
        }
        org.groups.remove(id);
        ++org.groupsUpdate;
        const PBGeoGroupsList none;
        session.reply(request, PTGeoGroupsList, &none);
    });

    DemoCallTable &calls = server.calls();
    calls.registerCall(QStringLiteral("geozones.cl_routes_get"),
                       [store](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int idUpdate = 0;
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &idUpdate) || call.values_size() != 2) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        const DemoGeoOrg &org = store->org(session.user().idOrg);
        PBTable table;
        table.set_name(call.name());
        // An equal counter gives a table without rows. A changed set always has at least the
        // closing row, even when the last route is gone, so three routes make four rows and none
        // makes one.
        if (idUpdate != org.routesUpdate) {
            for (const DemoRoute &r : org.routes)
                addRouteRow(&table, r, org.routesUpdate);
            // The closing row is no route; it carries the counter alone.
            addRouteRow(&table, DemoRoute(), org.routesUpdate);
        }
        DemoCallTable::reply(session, request, table);
    });

    calls.registerCall(QStringLiteral("geozones.cl_routes_save"),
                       [store](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        DemoRoute r;
        int maxLength = 0;
        // The seventh argument, the control geozone, is optional. With six arguments it stays 0;
        // any other number of arguments is refused.
        const bool control = call.values_size() == 7;
        // The arguments are parsed straight into the local route, so a call refused halfway leaves
        // the stored routes untouched. The length arrives as a whole number and is widened to
        // double later.
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &r.id)
            || !DemoCallTable::stringArg(call, 2, &r.name) || !DemoCallTable::stringArg(call, 3, &r.geozonesList)
            || !DemoCallTable::intArg(call, 4, &r.maxDuration) || !DemoCallTable::intArg(call, 5, &maxLength)
            || (control && !DemoCallTable::intArg(call, 6, &r.controlGeozone))
            || (call.values_size() != 6 && !control) || r.maxDuration < 0 || maxLength < 0) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        DemoGeoOrg &org = store->org(session.user().idOrg);
        if (!named(session, request, r.name))
            return;
        if (!validPoints(r.geozonesList)) {
            session.replyError(request, PEOther, BadPointsText);
            return;
        }
        if (r.id != 0 && !org.routes.contains(r.id)) {
            session.replyError(request, PEOther, NoRouteText);
            return;
        }
        // The id is drawn after the last check, so a refused call does not use one up.
        if (r.id == 0)
            r.id = store->nextId();
        // Unlike a geozone, a route passes to the user who saved it last.
        r.idUser = session.user().idUser;
        r.maxLength = maxLength;
        org.routes.insert(r.id, r);
        ++org.routesUpdate;
        replyRouteId(session, request, call, r.id);
    });

    calls.registerCall(QStringLiteral("geozones.cl_routes_delete"),
                       [store](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int id = 0;
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &id) || call.values_size() != 2) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        DemoGeoOrg &org = store->org(session.user().idOrg);
        // remove() returns 0 for an unknown id; the counter then stays as it is, and clients do
        // not fetch the routes again for nothing.
        if (!org.routes.remove(id)) {
            session.replyError(request, PEOther, NoRouteText);
            return;
        }
        ++org.routesUpdate;
        replyRouteId(session, request, call, id);
    });
}

} // namespace GeozoneHandlers
