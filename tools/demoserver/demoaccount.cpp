/*
 * Turns a JSON fixture into the demo server's in-memory account, answers lookups in it, and can
 * generate such a fixture from a seed. A file goes through loadFile into loadJson, which empties
 * the account, reads the reference lists, then the groups, then the objects, since objects refer
 * to groups and get their route from their own starting position. Groups and objects draw their
 * change numbers from one shared counter, so the load order decides those numbers. generate writes
 * the same keys that loadJson reads, and the two have to change together.
 */
#include "demoaccount.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtMath>

#include <random>

namespace {

// Falls back when the key is missing and also when the value is not a whole number, so 1.5 or the
// string "7" both give the fallback.
int intOf(const QJsonObject &o, const char *key, int fallback = 0)
{
    return o.value(QLatin1String(key)).toInt(fallback);
}

// A missing key or a value of another type gives an empty string, so a number written without
// quotes is read as no text.
QString textOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// A missing section reads as an empty array, which makes every list in the fixture optional.
QJsonArray arrayOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toArray();
}

// Returns false so that callers can set the message and leave in a single return statement; error
// may be null when the caller does not want the reason.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A degree of longitude is shorter by the cosine of the latitude: near latitude 55.8 it is about
// 62.6 km.
constexpr double kKmPerDegreeLat = 111.32;

} // namespace

// Also restarts the counters, so a reload numbers changes and info rows from 1 again. Pointers
// handed out earlier by userByDigest or object do not survive it.
void DemoAccount::clear()
{
    users.clear();
    groups.clear();
    objects.clear();
    devTypes.clear();
    parkings.clear();
    infoFields.clear();
    icons.clear();
    gprsCommands.clear();
    gprsDevTypes.clear();
    m_counter = 0;
    m_lastInfoRowId = 0;
    m_center = QPointF();
}

bool DemoAccount::loadFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The old account is dropped even though nothing was read, which keeps the promise that a
        // failed load leaves the account empty.
        clear();
        return fail(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A failed parse yields a null document, so this one test rejects broken JSON as well as valid
    // JSON whose top level is an array.
    if (!doc.isObject()) {
        clear();
        return fail(error, QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString()));
    }
    return loadJson(doc.object(), error);
}

// Validates users, groups and objects; the other lists are taken as they stand. The account is
// filled in place, so each early return has to clear what was read so far.
bool DemoAccount::loadJson(const QJsonObject &fixture, QString *error)
{
    clear();
    const QJsonObject center = fixture.value(QLatin1String("center")).toObject();
    // Points hold longitude in x and latitude in y throughout. The centre also serves as the
    // starting position of objects that give no coordinates.
    m_center = QPointF(center.value(QLatin1String("lon")).toDouble(37.6173),
                       center.value(QLatin1String("lat")).toDouble(55.7558));
    // The cast undoes the one in generate, which stores the seed as a signed int: 4294967295 is
    // written as -1 and comes back as 4294967295.
    const quint32 seed = quint32(fixture.value(QLatin1String("seed")).toInt(1));

    for (const QJsonValue &v : arrayOf(fixture, "users")) {
        const QJsonObject o = v.toObject();
        DemoUser u;
        u.login = textOf(o, "login");
        u.password = textOf(o, "password");
        // Kept in upper case however the fixture spells it, so "demo" and "Demo" name the same
        // database.
        u.database = textOf(o, "database").toUpper();
        u.idUser = intOf(o, "idUser");
        u.idGroup = intOf(o, "idGroup");
        u.idOrg = intOf(o, "idOrg");
        u.isAdmin = o.value(QLatin1String("isAdmin")).toBool();
        // A missing idUser reads as 0 and is therefore refused here too.
        if (u.login.isEmpty() || u.idUser <= 0) {
            clear();
            return fail(error, QStringLiteral("a user needs a login and a positive idUser"));
        }
        users.append(u);
    }
    for (const QJsonValue &v : arrayOf(fixture, "devTypes"))
        devTypes.append({intOf(v.toObject(), "id"), textOf(v.toObject(), "name")});
    for (const QJsonValue &v : arrayOf(fixture, "parkingConfigs")) {
        const QJsonObject o = v.toObject();
        DemoParking p;
        p.id = intOf(o, "id");
        p.name = textOf(o, "name");
        p.maxSpeed = float(o.value(QLatin1String("maxSpeed")).toDouble());
        p.maxRadius = float(o.value(QLatin1String("maxRadius")).toDouble());
        p.minSatellites = intOf(o, "minSatellites");
        p.moveInterval = quint32(intOf(o, "moveInterval"));
        p.parkInterval = quint32(intOf(o, "parkInterval"));
        p.minDistance = float(o.value(QLatin1String("minDistance")).toDouble());
        parkings.append(p);
    }
    for (const QJsonValue &v : arrayOf(fixture, "infoFields"))
        infoFields.append({intOf(v.toObject(), "id"), textOf(v.toObject(), "name"), intOf(v.toObject(), "type")});
    for (const QJsonValue &v : arrayOf(fixture, "icons")) {
        const QJsonObject o = v.toObject();
        DemoIcon icon;
        icon.id = intOf(o, "id");
        icon.set = textOf(o, "set");
        icon.name = textOf(o, "name");
        icon.source = textOf(o, "source");
        icon.groupName = textOf(o, "groupName");
        icons.append(icon);
    }
    for (const QJsonValue &v : arrayOf(fixture, "gprsCommands")) {
        const QJsonObject o = v.toObject();
        gprsCommands.append({intOf(o, "id"), textOf(o, "name"), textOf(o, "tag"), textOf(o, "data"), intOf(o, "mode")});
    }
    for (const QJsonValue &v : arrayOf(fixture, "gprsDevTypes")) {
        const QJsonObject o = v.toObject();
        gprsDevTypes.append({intOf(o, "id"), intOf(o, "idCommand"), intOf(o, "idDevType")});
    }

    for (const QJsonValue &v : arrayOf(fixture, "groups")) {
        const QJsonObject o = v.toObject();
        DemoGroup g;
        g.id = intOf(o, "id");
        g.name = textOf(o, "name");
        g.idParent = intOf(o, "idParent");
        g.idOrg = intOf(o, "idOrg");
        g.idUser = intOf(o, "idUser");
        // A missing id reads as 0 and fails the same test as a negative one. The duplicate check
        // has to come before the insert, which would otherwise replace the earlier group silently.
        if (g.id <= 0 || groups.contains(g.id)) {
            clear();
            return fail(error, QStringLiteral("group ids must be positive and unique (%1)").arg(g.id));
        }
        g.idUpdate = nextUpdate();
        groups.insert(g.id, g);
    }
    // Parents are checked in a second pass, once all groups are in the map, so a child may be
    // listed before its parent. Id 0 means top level and needs no entry.
    for (const DemoGroup &g : qAsConst(groups)) {
        if (g.idParent != 0 && !groups.contains(g.idParent)) {
            clear();
            return fail(error, QStringLiteral("group %1 names an unknown parent %2").arg(g.id).arg(g.idParent));
        }
    }

    // Read once, so that all objects of one load share the same moment.
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    for (const QJsonValue &v : arrayOf(fixture, "objects")) {
        const QJsonObject o = v.toObject();
        DemoObject d;
        d.idDev = intOf(o, "idDev");
        d.name = textOf(o, "name");
        if (d.idDev <= 0 || objects.contains(d.idDev)) {
            clear();
            return fail(error, QStringLiteral("object ids must be positive and unique (%1)").arg(d.idDev));
        }
        d.idUser = intOf(o, "idUser");
        d.idOrg = intOf(o, "idOrg");
        d.idDevType = intOf(o, "idDevType");
        d.idProfileParking = intOf(o, "idProfileParking");
        d.serial = textOf(o, "serial");
        d.sim1 = textOf(o, "sim1");
        d.sim2 = textOf(o, "sim2");
        d.isBlocked = o.value(QLatin1String("isBlocked")).toBool();
        d.isRepair = o.value(QLatin1String("isRepair")).toBool();
        d.isDowntime = o.value(QLatin1String("isDowntime")).toBool();
        d.perms = intOf(o, "perms");
        d.idDevGroup = intOf(o, "idDevGroup");
        // An unknown group does not fail the load, unlike an unknown parent of a group: the object
        // just ends up without a group.
        if (d.idDevGroup != 0 && !groups.contains(d.idDevGroup))
            d.idDevGroup = 0;
        d.idIcon = intOf(o, "idIcon");
        d.idMedia = intOf(o, "idMedia");
        d.offline = o.value(QLatin1String("offline")).toBool();
        d.routeSpeed = o.value(QLatin1String("speed")).toDouble(0);
        // Each object takes five change numbers: for itself, its info, its sensors, its tags and
        // its state. After three groups the first object gets 4 to 8 and the second 9 to 13.
        d.idUpdate = nextUpdate();

        const QJsonObject info = o.value(QLatin1String("info")).toObject();
        // The keys are info field ids written as text: "24" fills field 24, and a key that is not
        // a number is skipped. A value that is not a string is stored as empty text.
        for (auto it = info.begin(); it != info.end(); ++it) {
            bool ok = false;
            const int field = it.key().toInt(&ok);
            if (ok)
                d.info.append({nextInfoRowId(), field, it.value().toString()});
        }
        d.infoUpdate = nextUpdate();

        for (const QJsonValue &sv : arrayOf(o, "sensors")) {
            const QJsonObject so = sv.toObject();
            DemoSensor s;
            s.id = intOf(so, "id");
            s.name = textOf(so, "name");
            s.type = intOf(so, "type");
            s.units = textOf(so, "units");
            // Keeps a sensor that gives no value apart from one that reads 0, since both have 0 in
            // value.
            s.hasValue = so.contains(QLatin1String("value"));
            s.value = so.value(QLatin1String("value")).toDouble();
            s.color = intOf(so, "color", -1);
            s.idIcon = intOf(so, "idIcon");
            s.message = textOf(so, "message");
            d.sensors.append(s);
        }
        d.sensorsUpdate = nextUpdate();

        for (const QJsonValue &tv : arrayOf(o, "tags")) {
            const QJsonObject to = tv.toObject();
            // Tags carry the load time, as the fixture has no time for them.
            d.tags.append({intOf(to, "id"), int(now), intOf(to, "type"), textOf(to, "name"), intOf(to, "color")});
        }
        d.tagsUpdate = nextUpdate();

        DemoState &s = d.state;
        s.lon = o.value(QLatin1String("lon")).toDouble(m_center.x());
        s.lat = o.value(QLatin1String("lat")).toDouble(m_center.y());
        s.sat = d.offline ? 3 : 12;
        // The last fix of an offline object lies 86400 seconds, one day, in the past.
        // DemoCourse::historyEnd uses this time as the end of the object's history.
        s.gpsTime = d.offline ? now - 86400 : now;
        s.miscTime = s.gpsTime;
        // The remainder is taken before the addition, so the default lies between 10000 and 99999
        // km: object 100 gets 10000 + 3700 = 13700. DemoCourse computes its odometer base by the
        // same formula.
        s.odometer = o.value(QLatin1String("odometer")).toDouble(10000 + d.idDev * 37 % 90000);
        // An offline object counts as standing even when the fixture gives it a speed; speed and
        // the first digital input follow from this flag.
        s.moving = !d.offline && d.routeSpeed > 0;
        s.speed = s.moving ? float(d.routeSpeed) : 0.f;
        s.timeMoving = now - 600;
        s.power = 12.6f;
        s.battery = 4.1f;
        s.gsm = 4;
        s.temp = 20;
        s.dInputs = s.moving ? 1 : 0;
        s.aInputs = {12.6f, 0.f};
        s.motometer = quint32(d.idDev * 3600 % 5000000);
        // The three parts of the state share one number because they are set together.
        s.gpsUpdate = s.miscUpdate = s.ioUpdate = nextUpdate();
        // Needs idDev and the position set above. The map stores a copy, so the object has to be
        // complete, route included, before it is inserted.
        makeRoute(d, seed);
        objects.insert(d.idDev, d);
    }
    return true;
}

// The starting point is the first corner and the polygon's centre lies r km west of it. With r = 2
// and four corners the offsets in km east and north are (0, 0), (-2, 2), (-4, 0) and (-2, -2).
// Each object seeds its own generator from the seed and its id, so its route does not depend on
// other objects or their order.
void DemoAccount::makeRoute(DemoObject &object, quint32 seed) const
{
    // A small closed polygon around the object's starting point: enough for
    // markers to move visibly and for tracks to close on themselves.
    std::mt19937 rng(seed * 7919u + quint32(object.idDev));
    std::uniform_real_distribution<double> radius(0.5, 3.0);
    std::uniform_int_distribution<int> corners(4, 8);
    // The corner count is drawn before the radius; swapping the draws would change the routes that
    // a given seed produces.
    const int n = corners(rng);
    // The lower bound keeps the divisions below from blowing up near the poles, where the cosine
    // goes to 0.
    const double cosLat = qMax(0.1, qCos(qDegreesToRadians(object.state.lat)));
    const double r = radius(rng);
    object.route.clear();
    // The first corner is not repeated at the end. Whoever walks the route has to add the closing
    // edge, as DemoCourse does with a modulo on the index.
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double dx = r * qCos(a) / (kKmPerDegreeLat * cosLat);
        const double dy = r * qSin(a) / kKmPerDegreeLat;
        object.route.append(QPointF(object.state.lon + dx - r / (kKmPerDegreeLat * cosLat), object.state.lat + dy));
    }
}

// Computes the digest of each user on every call and returns the first match in fixture order.
// Logins or passwords outside ASCII are hashed in the local 8-bit encoding, so their digest can
// differ between systems. The pointer leads into users and is valid until that list changes.
const DemoUser *DemoAccount::userByDigest(const QByteArray &digest) const
{
    for (const DemoUser &u : users) {
        const QByteArray expected =
            QCryptographicHash::hash((u.login + u.password).toLocal8Bit(), QCryptographicHash::Md5).toHex();
        if (!digest.isEmpty() && digest == expected)
            return &u;
    }
    return nullptr;
}

// Removed objects stay in the map but are reported as null, the same as unknown ids. Code that
// must see them has to read objects directly.
DemoObject *DemoAccount::object(int idDev)
{
    auto it = objects.find(idDev);
    return it == objects.end() || it->removed ? nullptr : &it.value();
}

// The map is sorted, so the last key is the highest id: 1, 2 and 5 give 6. Objects flagged as
// removed still count, which keeps their ids from being reused. Nothing is reserved, so a second
// call before the insert returns the same id.
int DemoAccount::nextObjectId() const
{
    return objects.isEmpty() ? 1 : objects.lastKey() + 1;
}

// Works like nextObjectId, but groups have no removed flag: once the highest group is taken out of
// the map, its id is handed out again.
int DemoAccount::nextGroupId() const
{
    return groups.isEmpty() ? 1 : groups.lastKey() + 1;
}

// Row ids are unique across all objects, not per object, and each call uses one up.
int DemoAccount::nextInfoRowId()
{
    return ++m_lastInfoRowId;
}

// One generator feeds all random values in a fixed order, so an added or moved draw changes
// everything after it for the same seed. The standard fixes the output of mt19937 but not that of
// the distributions, so another standard library may produce a different fixture.
QJsonObject DemoAccount::generate(int objectCount, quint32 seed)
{
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, both included; n has to be at least 1.
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto real = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };

    const double lon0 = 49.1064, lat0 = 55.7963; // the city the demo account lives in
    QJsonObject fixture;
    fixture.insert(QStringLiteral("seed"), int(seed));
    fixture.insert(QStringLiteral("center"), QJsonObject{{"lon", lon0}, {"lat", lat0}});
    fixture.insert(QStringLiteral("users"), QJsonArray{
        QJsonObject{{"login", "tovik"}, {"password", "tovik"}, {"idUser", 1}, {"idGroup", 1}, {"idOrg", 1}, {"isAdmin", false}},
        QJsonObject{{"login", "operator"}, {"password", "operator"}, {"idUser", 2}, {"idGroup", 1}, {"idOrg", 1}, {"isAdmin", true}},
    });
    fixture.insert(QStringLiteral("devTypes"), QJsonArray{
        QJsonObject{{"id", 1}, {"name", "Терминал ГЛОНАСС Т-1"}},
        QJsonObject{{"id", 2}, {"name", "Терминал ГЛОНАСС Т-2"}},
        QJsonObject{{"id", 3}, {"name", "Персональный трекер"}},
    });
    fixture.insert(QStringLiteral("parkingConfigs"), QJsonArray{
        QJsonObject{{"id", 1}, {"name", "Стандартный"}, {"maxSpeed", 3}, {"maxRadius", 50}, {"minSatellites", 4},
                    {"moveInterval", 60}, {"parkInterval", 180}, {"minDistance", 100}},
    });
    // The generated objects fill fields 1, 24, 30 and 31 through the keys of their info, so those
    // ids must match the ones used there.
    fixture.insert(QStringLiteral("infoFields"), QJsonArray{
        QJsonObject{{"id", 1}, {"name", "Марка ТС"}, {"type", 1}},
        QJsonObject{{"id", 22}, {"name", "Описание"}, {"type", 3}},
        QJsonObject{{"id", 24}, {"name", "Гос. номер"}, {"type", 1}},
        QJsonObject{{"id", 28}, {"name", "Группа"}, {"type", 2}},
        QJsonObject{{"id", 30}, {"name", "Водитель"}, {"type", 1}},
        QJsonObject{{"id", 31}, {"name", "Объём бака"}, {"type", 2}},
    });
    // A client looks an object's picture up as "/images/devices/<idIcon>.png" and falls back to
    // "0.png", so the ids name the files and id 0 is the default picture.
    const QStringList deviceIconNames = {"По умолчанию", "Легковой", "Грузовой", "Автобус", "Человек"};
    // Matched by index with deviceIconNames, so both lists need the same length and order.
    const QStringList deviceIconGroups = {"Общие", "Транспорт", "Транспорт", "Транспорт", "Люди"};
    const QStringList sensorIcons = {"fuel", "ignition", "temperature", "voltage"};
    const QStringList sensorIconNames = {"Топливо", "Зажигание", "Температура", "Напряжение"};
    QJsonArray icons;
    for (int i = 0; i < deviceIconNames.size(); ++i)
        icons.append(QJsonObject{{"id", i}, {"set", "devices"}, {"name", deviceIconNames[i]},
                                 {"source", QStringLiteral("/images/devices/%1.png").arg(i)},
                                 {"groupName", deviceIconGroups[i]}});
    // Sensor icons are numbered apart from device icons: id 1 exists in both sets, so an icon is
    // identified by its set and id together.
    for (int i = 0; i < sensorIcons.size(); ++i)
        icons.append(QJsonObject{{"id", i + 1}, {"set", "sensors"}, {"name", sensorIconNames[i]},
                                 {"source", QStringLiteral("/images/sensors/%1.svg").arg(sensorIcons[i])},
                                 {"groupName", "Датчики"}});
    fixture.insert(QStringLiteral("icons"), icons);
    fixture.insert(QStringLiteral("gprsCommands"), QJsonArray{
        QJsonObject{{"id", 1}, {"name", "Перезагрузка"}, {"tag", "reboot"}, {"data", "REBOOT"}, {"mode", 0}},
        QJsonObject{{"id", 2}, {"name", "Запрос координат"}, {"tag", "getpos"}, {"data", "GETPOS"}, {"mode", 0}},
        QJsonObject{{"id", 3}, {"name", "Выход 1 вкл."}, {"tag", "out1on"}, {"data", "OUT 1 1"}, {"mode", 1}},
    });
    // Links commands to device types: type 1 has all three commands, type 2 the reboot and type 3
    // the position request.
    fixture.insert(QStringLiteral("gprsDevTypes"), QJsonArray{
        QJsonObject{{"id", 1}, {"idCommand", 1}, {"idDevType", 1}},
        QJsonObject{{"id", 2}, {"idCommand", 2}, {"idDevType", 1}},
        QJsonObject{{"id", 3}, {"idCommand", 3}, {"idDevType", 1}},
        QJsonObject{{"id", 4}, {"idCommand", 1}, {"idDevType", 2}},
        QJsonObject{{"id", 5}, {"idCommand", 2}, {"idDevType", 3}},
    });

    // Three nested groups for a small account; more top-level fleets, each
    // with two subgroups, for a big one.
    QJsonArray groups;
    QVector<int> leafGroups;
    // One fleet per full 500 objects and at least one: 499 objects give 1, 1499 give 2 and 5000
    // give 10.
    const int fleets = qMax(1, objectCount / 500);
    const QStringList fleetNames = {"Автопарк", "Доставка", "Такси", "Сервис", "Охрана"};
    int nextGroup = 1;
    for (int f = 0; f < fleets; ++f) {
        const int top = nextGroup++;
        // With several fleets the names repeat with a rising number: fleet 7 takes name 7 % 5 = 2
        // and number 7 / 5 + 1 = 2, which makes "Такси 2".
        const QString name = fleets == 1 ? QStringLiteral("Автопарк")
                                         : QStringLiteral("%1 %2").arg(fleetNames[f % fleetNames.size()]).arg(f / fleetNames.size() + 1);
        // Has no idParent, which loadJson reads as 0, the top level. The next two groups form a
        // chain below it, each inside the one before.
        groups.append(QJsonObject{{"id", top}, {"name", name}, {"idOrg", 1}, {"idUser", 1}});
        const int sub = nextGroup++;
        groups.append(QJsonObject{{"id", sub}, {"name", "Грузовые"}, {"idParent", top}, {"idOrg", 1}, {"idUser", 1}});
        const int subsub = nextGroup++;
        groups.append(QJsonObject{{"id", subsub}, {"name", "Рефрижераторы"}, {"idParent", sub}, {"idOrg", 1}, {"idUser", 1}});
        // Holds groups of all three levels, so objects also land directly in a fleet or its middle
        // group.
        leafGroups << top << sub << subsub;
    }
    fixture.insert(QStringLiteral("groups"), groups);

    const QStringList makes = {"КАМАЗ", "ГАЗель", "Лада", "ПАЗ", "МАЗ", "УАЗ"};
    // The twelve Cyrillic letters used on Russian plates. The draws below use a literal 12, which
    // has to follow the length of this list.
    const QStringList letters = {"А", "В", "Е", "К", "М", "Н", "О", "Р", "С", "Т", "У", "Х"};
    QJsonArray objects;
    for (int i = 1; i <= objectCount; ++i) {
        // Types 0 to 2 are vehicles and 3 is a person, who gets another name, device type 3 and
        // picture 4. Make and plate are drawn for persons too and appear in their info.
        const int type = pick(4);
        const QString make = makes[pick(makes.size())];
        const QString plate = QStringLiteral("%1%2%3%4116").arg(letters[pick(12)]).arg(100 + pick(900))
                                  .arg(letters[pick(12)]).arg(letters[pick(12)]);
        // Serial and SIM number follow from i alone; object 1 gets serial 861000000007919. Every
        // tenth object stays without a group. The position spread is nearly square on the ground,
        // about 7.5 km east or west and 7.8 km north or south.
        QJsonObject o{
            {"idDev", i},
            {"name", type == 3 ? QStringLiteral("Сотрудник %1").arg(i) : QStringLiteral("%1 %2").arg(make, plate)},
            {"idUser", 1}, {"idOrg", 1},
            {"idDevType", type == 3 ? 3 : 1 + pick(2)},
            {"idProfileParking", 1},
            {"serial", QStringLiteral("86%1").arg(1000000000000LL + i * 7919LL)},
            {"sim1", QStringLiteral("+7917%1").arg(1000000 + i, 7, 10, QLatin1Char('0'))},
            {"idDevGroup", i % 10 == 0 ? 0 : leafGroups[pick(leafGroups.size())]},
            {"idIcon", i % 25 == 0 ? 0 : type + 1}, // a few objects keep the default picture
            {"lon", lon0 + real(-0.12, 0.12)},
            {"lat", lat0 + real(-0.07, 0.07)},
            {"speed", pick(4) == 0 ? 0.0 : real(20, 70)},
            {"offline", pick(8) == 0},
            {"isRepair", pick(25) == 0},
            {"info", QJsonObject{{"1", make}, {"24", plate}, {"30", QStringLiteral("Водитель %1").arg(i)}, {"31", "200"}}},
        };
        // Types 1, 2, 5 and 6 are the ones DemoCourse computes by itself. For an object that does
        // not move, the fuel and ignition values given here stay in force.
        QJsonArray sensors{
            QJsonObject{{"id", 1}, {"name", "Топливо"}, {"type", 1}, {"units", "л"}, {"value", real(20, 200)}, {"idIcon", 1}},
            QJsonObject{{"id", 2}, {"name", "Зажигание"}, {"type", 2}, {"units", ""}, {"value", 1}, {"idIcon", 2}},
            QJsonObject{{"id", 3}, {"name", "Температура"}, {"type", 5}, {"units", "°"}, {"value", real(-5, 8)}, {"idIcon", 3}},
            QJsonObject{{"id", 4}, {"name", "Бортовая сеть"}, {"type", 6}, {"units", "в"}, {"value", 12.6}, {"idIcon", 4}},
        };
        o.insert(QStringLiteral("sensors"), sensors);
        // About one object in five gets a tag; for the others the key is left out and loadJson
        // reads an empty list.
        if (pick(5) == 0)
            o.insert(QStringLiteral("tags"), QJsonArray{QJsonObject{{"id", 1}, {"name", "Смена А"}, {"color", 0x2e7d32}}});
        objects.append(o);
    }
    fixture.insert(QStringLiteral("objects"), objects);
    return fixture;
}
