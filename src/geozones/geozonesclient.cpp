#include "geozones/geozonesclient.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QStringList>

#include "configs.pb.h"
#include "general/namedcall.h"
#include "general/sqlquery.h"
#include "general/tablecells.h"
#include "general/useraccount.h"
#include "packet.pb.h"
#include "simplegeozoneslistwidget/simplegeozonestreemodel.h"
#include "websocketclient/websocketclient.h"

namespace {

const char *const Tag = "[GeoZonesClient]";
const QString ErrorTitle = QStringLiteral("Ошибка");
const QString NoGeometryText = QStringLiteral(
    "Геометрия геозоны не была получена с сервера. Сохранение отменено, чтобы не стереть её.");

// A text column is never NULL where the reader expects text.
QString text(const std::string &value)
{
    QString result = QString::fromStdString(value);
    return result.isNull() ? QString(QLatin1String("")) : result;
}

QVariant nullValue()
{
    return QVariant(QVariant::String);
}

// Presence decides: an errorCode of 0 or an empty errorString still marks
// an error packet, and so does every packet the connection makes itself.
bool isErrorReply(const PBPacket &reply)
{
    return reply.has_errorcode() || reply.has_errorstring();
}

QString errorText(const PBPacket &reply)
{
    const QString serverText = QString::fromStdString(reply.errorstring()).trimmed();
    return serverText.isEmpty() ? QStringLiteral("Сервер отклонил запрос (код %1)").arg(reply.errorcode())
                                : serverText;
}

bool hasGeometry(const PBGeozone &geozone)
{
    switch (geozone.Geometry_case()) {
    case PBGeozone::kGeoJson:
        return !QString::fromStdString(geozone.geojson()).trimmed().isEmpty();
    case PBGeozone::kGeoWKB:
        return !geozone.geowkb().empty();
    default:
        return false;
    }
}

QString joinLinks(const PBGeozone &geozone)
{
    QStringList parts;
    parts.reserve(geozone.links_size());
    for (int link : geozone.links())
        parts.append(QString::number(link));
    return parts.join(QLatin1Char(','));
}

}

class GeoZonesClientPrivate
{
public:
    using Reply = std::function<void(const PBPacket &)>;

    GeoZonesClientPrivate(GeoZonesClient *owner, WebSocketClient *connection, UserAccount *user,
                          const QString &name)
        : q(owner)
        , client(connection)
        , account(user)
        , connectionName(name)
        , message(&GeoZonesClient::showWarningBox)
    {
    }

    QSqlDatabase database() const { return QSqlDatabase::database(connectionName, false); }
    int idUser() const { return account ? account->idUser : -1; }
    int idOrg() const { return account ? account->idOrg : 0; }

    // One-shot request; without a connection the reply is an error packet at
    // once, as the connection itself answers a request it cannot send.
    void send(int type, const google::protobuf::Message &payload, const Reply &reply)
    {
        if (client) {
            client->request(type, payload, q, reply);
            return;
        }
        PBPacket refused;
        refused.set_errorcode(PEConnection);
        refused.set_errorstring("Connection error: no connection");
        reply(refused);
    }

    // The counter column's value in the account's logins row; 0 without one.
    // Read in full: the geozones' counter is 64-bit on the wire, and a cut
    // one would never match the server's again.
    qint64 counter(const QString &column) const
    {
        QSqlDatabase db = database();
        SqlQuery query(&db);
        // The column name is one of three fixed names; the user id is bound.
        query.prepare(QStringLiteral("select %1 from logins where id_user = ?").arg(column));
        query.addBindValue(idUser());
        if (!query.exec() || !query.next())
            return 0;
        return query.value(0).toLongLong();
    }

    // Replaces cached rows in one transaction: the clearing statement (bound
    // to the organisation when byOrg), one insert per row, then the counter
    // of the organisation's logins rows. When a statement fails the commit
    // rolls everything back, so the cache keeps its previous rows and
    // counter and the next request asks for the complete set again.
    void replace(const QString &clear, bool byOrg, const QString &insert, int rows,
                 const std::function<void(SqlQuery &, int)> &bindRow, const QString &counterColumn,
                 qint64 newCounter)
    {
        QSqlDatabase db = database();
        SqlQuery query(&db);
        query.transaction();
        query.prepare(clear);
        if (byOrg)
            query.addBindValue(idOrg());
        query.exec();
        query.prepare(insert);
        for (int i = 0; i < rows; ++i) {
            bindRow(query, i);
            query.exec();
        }
        // The column is one of three fixed names; the values are bound.
        query.prepare(QStringLiteral("update logins set %1 = ? where id_org = ?").arg(counterColumn));
        query.addBindValue(newCounter);
        query.addBindValue(idOrg());
        query.exec();
        if (!query.commit())
            qWarning().noquote() << Tag << "Not stored:" << counterColumn << "- the complete set is asked for again";
    }

    // Sends an editing command. A refused one is reported, followed by
    // geoZoneSaved(-1) for a geozone save and requestDone() where the command
    // has one; nothing is reloaded. An accepted one goes to accepted.
    void command(int type, const google::protobuf::Message &payload, GeoZonesClient::Command which,
                 const std::function<void(const PBPacket &)> &accepted)
    {
        send(type, payload, [this, which, accepted](const PBPacket &reply) {
            if (!refused(which, reply)) {
                accepted(reply);
                return;
            }
            if (which == GeoZonesClient::SaveGeoZone)
                emit q->geoZoneSaved(-1);
            if (which != GeoZonesClient::SaveGroup)
                emit q->requestDone();
        });
    }

    // Reports a refused editing command; true when the reply is an error.
    bool refused(GeoZonesClient::Command command, const PBPacket &reply)
    {
        if (!isErrorReply(reply))
            return false;
        qWarning().noquote() << Tag << "Command" << command << "refused:" << reply.errorcode()
                             << QString::fromStdString(reply.errorstring());
        tell(command, errorText(reply));
        return true;
    }

    void tell(GeoZonesClient::Command command, const QString &text)
    {
        if (message)
            message(ErrorTitle, text);
        emit q->requestFailed(command, text);
    }

    GeoZonesClient *q;
    WebSocketClient *client;
    UserAccount *account;
    QString connectionName;
    GeoZonesClient::MessageHook message;
    QList<QJsonObject> groups;
    QList<QJsonObject> geozones;
    QList<QJsonObject> routes;
};

GeoZonesClient::GeoZonesClient(WebSocketClient *client, UserAccount *account, const QString &connectionName)
    : d(new GeoZonesClientPrivate(this, client, account, connectionName))
{
}

GeoZonesClient::~GeoZonesClient()
{
    qDebug().noquote() << Tag << "destroyed";
    delete d;
}

void GeoZonesClient::setMessageHook(MessageHook hook)
{
    d->message = hook ? std::move(hook) : MessageHook(&GeoZonesClient::showWarningBox);
}

void GeoZonesClient::showWarningBox(const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    // Server text is shown as it is, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

const QList<QJsonObject> &GeoZonesClient::groups() const
{
    return d->groups;
}

const QList<QJsonObject> &GeoZonesClient::geoZones() const
{
    return d->geozones;
}

const QList<QJsonObject> &GeoZonesClient::routes() const
{
    return d->routes;
}

QJsonObject GeoZonesClient::geoZone(int id) const
{
    for (const QJsonObject &row : qAsConst(d->geozones)) {
        if (row.value(QLatin1String("id")).toInt() == id)
            return row;
    }
    return QJsonObject();
}

void GeoZonesClient::getGeoZonesGroups(bool forced)
{
    PBReqParams params;
    // Sign-extended: the groups' counter is a signed 32-bit value.
    params.set_idupdate(quint64(qint64(qint32(d->counter(QStringLiteral("geozones_groups_upd"))))));
    d->send(PTGetGeoGroupsList, params, [this, forced](const PBPacket &reply) {
        PBGeoGroupsList list;
        if (isErrorReply(reply) || !list.ParseFromString(reply.data())) {
            qDebug().noquote() << Tag << "Groups not received:" << QString::fromStdString(reply.errorstring());
            getGeoZones(forced);
            return;
        }
        onGetGeoZonesGroups(list, forced);
    });
}

void GeoZonesClient::getGeoZones(bool forced)
{
    PBReqParams params;
    params.set_idupdate(quint64(d->counter(QStringLiteral("geozones_upd"))));
    d->send(PTGetGeozoneList, params, [this, forced](const PBPacket &reply) {
        PBGeozoneList list;
        if (isErrorReply(reply) || !list.ParseFromString(reply.data())) {
            qDebug().noquote() << Tag << "Geozones not received:" << QString::fromStdString(reply.errorstring());
            list.Clear();
        }
        onGetGeoZones(list, forced);
    });
}

void GeoZonesClient::getRoutes(bool forced)
{
    qDebug().noquote() << Tag << "getRoutes";
    const NamedCall call = NamedCall(QStringLiteral("geozones.cl_routes_get"))
                               .addUser()
                               .addInt(qint32(d->counter(QStringLiteral("routes_upd"))));
    d->send(PTGetTable, call.message(), [this, forced](const PBPacket &reply) {
        PBTable table;
        if (isErrorReply(reply) || !table.ParseFromString(reply.data())) {
            qDebug().noquote() << Tag << "Routes not received:" << QString::fromStdString(reply.errorstring());
            table.Clear();
        }
        onGetRoutes(table, forced);
    });
}

void GeoZonesClient::onGetGeoZonesGroups(const PBGeoGroupsList &table, bool isForced)
{
    if (!table.has_idupdate()) {
        getGeoZones(isForced);
        return;
    }
    // Groups are not kept per organisation: every cached group goes.
    d->replace(QStringLiteral("delete from geozones_groups"), false,
               QStringLiteral("insert into geozones_groups (id, name, id_parent) values (?,?,?)"),
               table.groups_size(),
               [&table](SqlQuery &query, int i) {
                   const PBGeoGroup &group = table.groups(i);
                   query.addBindValue(group.id());
                   query.addBindValue(text(group.name()));
                   query.addBindValue(group.has_idparent() ? QVariant(group.idparent()) : nullValue());
               },
               QStringLiteral("geozones_groups_upd"), qint64(table.idupdate()));
    loadGroupsFromDatabase();
    getGeoZones(isForced);
}

void GeoZonesClient::onGetGeoZones(const PBGeozoneList &table, bool isForced)
{
    if (!table.has_idupdate()) {
        if (isForced)
            loadGeoZonesFromDatabase();
        return;
    }
    d->replace(QStringLiteral("delete from geozones where id_org = ?"), true,
               QStringLiteral("insert into geozones (id, id_user, geozone, name, type, radius, min_duration, links, "
                              "notice_in, notice_out, z, data, is_active, is_border, is_address, id_group, id_org) "
                              "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
               table.geozones_size(),
               [this, &table](SqlQuery &query, int i) {
                   const PBGeozone &geozone = table.geozones(i);
                   query.addBindValue(geozone.id());
                   query.addBindValue(geozone.iduser());
                   // A geometry sent only as WKB is not stored: the text stays empty.
                   query.addBindValue(geozone.Geometry_case() == PBGeozone::kGeoJson ? text(geozone.geojson())
                                                                                      : text(std::string()));
                   query.addBindValue(text(geozone.name()));
                   query.addBindValue(geozone.type());
                   query.addBindValue(double(geozone.radius()));
                   query.addBindValue(qint64(geozone.minduration()));
                   query.addBindValue(joinLinks(geozone));
                   query.addBindValue(geozone.noticein());
                   query.addBindValue(geozone.noticeout());
                   query.addBindValue(geozone.z());
                   query.addBindValue(geozone.has_data() ? QVariant(text(geozone.data())) : nullValue());
                   query.addBindValue(int(geozone.isactive()));
                   query.addBindValue(int(geozone.isborder()));
                   query.addBindValue(int(geozone.isaddress()));
                   query.addBindValue(geozone.has_idgroup() ? QVariant(geozone.idgroup()) : nullValue());
                   query.addBindValue(d->idOrg());
               },
               QStringLiteral("geozones_upd"), qint64(table.idupdate()));
    loadGeoZonesFromDatabase();
}

void GeoZonesClient::onGetRoutes(const PBTable &table, bool isForced)
{
    // Without changes the table is empty; otherwise one row per route and a
    // closing row that is no route.
    if (table.rows_size() == 0) {
        if (isForced)
            loadRoutesFromDatabase();
        return;
    }
    const int routes = table.rows_size() - 1;
    d->replace(QStringLiteral("delete from routes where id_org = ?"), true,
               QStringLiteral("insert into routes (id, id_user, name, geozones_list, max_duration, max_length, "
                              "control_geozone, id_org) values (?, ?, ?, ?, ?, ?, ?, ?)"),
               routes,
               [this, &table](SqlQuery &query, int i) {
                   const PBTableRow &row = table.rows(i);
                   query.addBindValue(TableCells::intAt(row, 0));
                   query.addBindValue(TableCells::intAt(row, 1));
                   query.addBindValue(TableCells::stringAt(row, 2));
                   query.addBindValue(TableCells::stringAt(row, 3));
                   query.addBindValue(TableCells::intAt(row, 4));
                   query.addBindValue(TableCells::doubleAt(row, 5));
                   query.addBindValue(TableCells::intAt(row, 6));
                   query.addBindValue(d->idOrg());
               },
               // The counter comes from the last route row; a closing row
               // alone leaves 0.
               QStringLiteral("routes_upd"), routes > 0 ? TableCells::intAt(table.rows(routes - 1), 7) : 0);
    loadRoutesFromDatabase();
}

void GeoZonesClient::loadFromDatabase()
{
    loadGroupsFromDatabase();
    loadGeoZonesFromDatabase();
    loadRoutesFromDatabase();
}

void GeoZonesClient::loadGroupsFromDatabase()
{
    d->groups.clear();
    QSqlDatabase db = d->database();
    for (const GeozoneGroupRow &group : readGeozoneGroupsTree(db)) {
        d->groups.append(QJsonObject{
            {QStringLiteral("id"), group.id},
            {QStringLiteral("name"), group.name},
            {QStringLiteral("idParent"), group.idParent},
            {QStringLiteral("level"), group.level},
        });
    }
    emit geozonesGroupsLoaded();
}

void GeoZonesClient::loadGeoZonesFromDatabase()
{
    d->geozones.clear();
    QSqlDatabase db = d->database();
    SqlQuery query(&db);
    query.prepare(QStringLiteral("select id, geozone, name, type, radius, is_border, id_group from geozones "
                                 "where id_org = ? order by name"));
    query.addBindValue(d->idOrg());
    if (query.exec()) {
        while (query.next()) {
            QJsonObject row{
                {QStringLiteral("id"), query.value(0).toInt()},
                // The name as stored: scripts and markup escape it where it enters them.
                {QStringLiteral("name"), query.value(2).toString()},
                {QStringLiteral("type"), query.value(3).toInt()},
                {QStringLiteral("radius"), query.value(4).toDouble()},
                {QStringLiteral("isBorder"), query.value(5).toInt() != 0},
                {QStringLiteral("idGroup"), query.value(6).toInt()},
            };
            QJsonParseError error;
            const QJsonDocument geometry = QJsonDocument::fromJson(query.value(1).toString().toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && geometry.isObject())
                row.insert(QStringLiteral("geozone"), geometry.object());
            d->geozones.append(row);
        }
    }
    emit geozonesLoaded();
}

void GeoZonesClient::loadRoutesFromDatabase()
{
    d->routes.clear();
    QSqlDatabase db = d->database();
    SqlQuery query(&db);
    query.prepare(QStringLiteral("select id, name, geozones_list, max_duration, max_length, control_geozone "
                                 "from routes where id_org = ? order by name"));
    query.addBindValue(d->idOrg());
    if (query.exec()) {
        while (query.next()) {
            d->routes.append(QJsonObject{
                {QStringLiteral("id"), query.value(0).toInt()},
                {QStringLiteral("name"), query.value(1).toString()},
                {QStringLiteral("geozones_list"), query.value(2).toString()},
                {QStringLiteral("max_duration"), query.value(3).toInt()},
                {QStringLiteral("max_length"), query.value(4).toInt()},
                {QStringLiteral("control_geozone"), query.value(5).toInt()},
            });
        }
    }
    emit routesLoaded();
}

void GeoZonesClient::readGeoZone(int id, PBGeozone *geozone) const
{
    if (!geozone)
        return;
    geozone->Clear();
    geozone->set_id(0);
    geozone->set_idorg(0);
    geozone->set_iduser(0);
    geozone->set_isaddress(true);
    geozone->set_isactive(true);
    geozone->set_isborder(false);

    QSqlDatabase db = d->database();
    SqlQuery query(&db);
    query.prepare(QStringLiteral("select type, id_org, id_user, name, min_duration, geozone, radius, z, data, "
                                 "notice_in, notice_out, links, is_address, is_active, is_border, id_group "
                                 "from geozones where id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return;
    geozone->set_id(id);
    geozone->set_type(query.value(0).toInt());
    geozone->set_idorg(query.value(1).toInt());
    geozone->set_iduser(query.value(2).toInt());
    geozone->set_name(query.value(3).toString().toStdString());
    geozone->set_minduration(quint32(query.value(4).toLongLong()));
    geozone->set_geojson(query.value(5).toString().toStdString());
    geozone->set_radius(query.value(6).toFloat());
    geozone->set_z(query.value(7).toInt());
    if (!query.value(8).isNull())
        geozone->set_data(query.value(8).toString().toStdString());
    geozone->set_noticein(query.value(9).toInt());
    geozone->set_noticeout(query.value(10).toInt());
    for (const QString &part : query.value(11).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        geozone->add_links(part.trimmed().toInt());
    geozone->set_isaddress(query.value(12).toInt() != 0);
    geozone->set_isactive(query.value(13).toInt() != 0);
    geozone->set_isborder(query.value(14).toInt() != 0);
    if (!query.value(15).isNull())
        geozone->set_idgroup(query.value(15).toInt());
}

void GeoZonesClient::saveGeoZone(const PBGeozone &geozone)
{
    if (!hasGeometry(geozone)) {
        qWarning().noquote() << Tag << "Geozone" << geozone.id() << "has no geometry; not saved";
        d->tell(SaveGeoZone, NoGeometryText);
        emit geoZoneSaved(-1);
        emit requestDone();
        return;
    }
    d->command(PTSetGeozone, geozone, SaveGeoZone, [this](const PBPacket &reply) {
        PBGeozoneList saved;
        const bool parsed = saved.ParseFromString(reply.data());
        const int id = parsed && saved.geozones_size() > 0 && saved.geozones(0).has_id() ? saved.geozones(0).id() : -1;
        emit geoZoneSaved(id);
        emit requestDone();
        getGeoZonesGroups(true);
    });
}

void GeoZonesClient::deleteGeoZone(int id)
{
    PBGeozoneList list;
    list.add_geozones()->set_id(id);
    d->command(PTDelGeozoneList, list, DeleteGeoZone, [this](const PBPacket &) {
        getGeoZonesGroups(true);
        emit requestDone();
    });
}

void GeoZonesClient::saveGroup(const PBGeoGroup &group)
{
    d->command(PTSetGeoGroup, group, SaveGroup, [this](const PBPacket &) { getGeoZonesGroups(true); });
}

void GeoZonesClient::deleteGroup(int id)
{
    if (id <= 0) {
        qWarning().noquote() << Tag << "No group to delete:" << id;
        return;
    }
    PBReqParams params;
    params.set_id(quint64(id));
    d->command(PTDelGeoGroup, params, DeleteGroup, [this](const PBPacket &) {
        getGeoZonesGroups(true);
        emit requestDone();
    });
}

void GeoZonesClient::saveRoute(int id, const QString &name, const QString &geozonesList, int maxDuration,
                               int maxLength, int controlGeozone)
{
    qDebug().noquote() << Tag << "saveRoute" << id;
    NamedCall call(QStringLiteral("geozones.cl_routes_save"));
    call.addUser().addInt(id).addString(name).addString(geozonesList).addInt(maxDuration).addInt(maxLength);
    if (controlGeozone != 0)
        call.addInt(controlGeozone);
    d->command(PTGetTable, call.message(), SaveRoute, [this](const PBPacket &) {
        emit requestDone();
        getRoutes(true);
    });
}

void GeoZonesClient::deleteRoute(int id)
{
    const NamedCall call = NamedCall(QStringLiteral("geozones.cl_routes_delete")).addUser().addInt(id);
    d->command(PTGetTable, call.message(), DeleteRoute, [this](const PBPacket &) {
        emit requestDone();
        getRoutes(true);
    });
}
