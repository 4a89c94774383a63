/*
 * Keeps groups, geozones and routes in step between the server, a local store and three lists in
 * memory. A fetch sends the store's counter; a reply with changes is written on the writer's
 * thread, then the list is read back from the store and a loaded signal follows. Views thus see
 * stored rows, not the reply itself. Geozones are fetched after groups, routes on their own.
 * Editing commands share one path for refusals, and an accepted one starts a forced fetch instead
 * of changing the lists.
 */
#include "geozones/geozonesclient.h"

#include <QDebug>
#include <QMessageBox>
#include <QStringList>

#include <memory>

#include "configs.pb.h"
#include "general/namedcall.h"
#include "general/connectionwriter.h"
#include "general/useraccount.h"
#include "packet.pb.h"
#include "stores/geozonestore.h"
#include "websocketclient/websocketclient.h"

namespace {

const char *const Tag = "[GeoZonesClient]";
const QString ErrorTitle = QStringLiteral("Ошибка");
const QString NoGeometryText = QStringLiteral(
    "Геометрия геозоны не была получена с сервера. Сохранение отменено, чтобы не стереть её.");

// Presence decides: an errorCode of 0 or an empty errorString still marks
// an error packet, and so does every packet the connection makes itself.
bool isErrorReply(const PBPacket &reply)
{
    return reply.has_errorcode() || reply.has_errorstring();
}

// Text of blanks only counts as missing: code 5 with "  " gives "Сервер отклонил запрос (код 5)".
QString errorText(const PBPacket &reply)
{
    const QString serverText = QString::fromStdString(reply.errorstring()).trimmed();
    return serverText.isEmpty() ? QStringLiteral("Сервер отклонил запрос (код %1)").arg(reply.errorcode())
                                : serverText;
}

// The geometry is a choice of two encodings, and an unset choice falls to the default branch.
// GeoJSON of blanks only counts as none.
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

    GeoZoneStore store() const { return GeoZoneStore(connectionName); }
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
        // Here the reply runs before send returns, whereas the connection's replies come later.
        // Callers must have their state ready before they call send.
        reply(refused);
    }

    // A failed store keeps the previous rows and counter, so the next
    // request asks for the complete set again.
    void stored(bool ok, GeoZoneStore::Counter counter)
    {
        if (!ok)
            qWarning().noquote() << Tag << "Not stored:" << GeoZoneStore::counterColumn(counter)
                                 << "- the complete set is asked for again";
    }

    // Writes a complete set on the writer's thread, then runs then on the GUI
    // thread; without an open cache connection nothing is written.
    using Write = std::function<bool(const GeoZoneStore &)>;
    void write(const Write &write, GeoZoneStore::Counter counter, const std::function<void()> &then)
    {
        // The lambda's parameter hides the member of the same name, so the store works on the
        // connection the writer names. The write function is copied into the lambda because it
        // runs after this method has returned.
        writer.write([write](const QString &connectionName) { return write(GeoZoneStore(connectionName)); },
                     [this, counter, then](bool ok) {
                         // then runs after a failed write as well: the lists are read again from
                         // the previous rows, and a groups fetch still goes on to the geozones.
                         stored(ok, counter);
                         then();
                     });
    }

    // Sends an editing command. A refused one is reported, followed by
    // geoZoneSaved(-1) for a geozone save and requestDone() where the command
    // has one; nothing is reloaded. An accepted one goes to accepted.
    void command(int type, const google::protobuf::Message &payload, GeoZonesClient::Command which,
                 const std::function<void(const PBPacket &)> &accepted)
    {
        send(type, payload, [this, which, accepted](const PBPacket &reply) {
            // refused() has already told the user and emitted requestFailed when it returns true,
            // so only the closing signals are left to send.
            if (!refused(which, reply)) {
                accepted(reply);
                return;
            }
            if (which == GeoZonesClient::SaveGeoZone)
                emit q->geoZoneSaved(-1);
            // saveGroup emits no requestDone on success either, so a refusal stays silent there
            // too.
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

    // Also used by saveGeoZone for an error found before anything is sent, so both kinds reach the
    // user in the same way.
    void tell(GeoZonesClient::Command command, const QString &text)
    {
        if (message)
            message(ErrorTitle, text);
        emit q->requestFailed(command, text);
    }

    // The owner, the connection name and the writer depend on declaration order: the writer's
    // initializer reads the other two, so they must stay above it.
    GeoZonesClient *q;
    WebSocketClient *client;
    UserAccount *account;
    QString connectionName;
    GeoZonesClient::MessageHook message;
    // The accessors return references to these three lists, and each load replaces a list as a
    // whole. Iterators or row references must not be kept across a load.
    QList<QJsonObject> groups;
    QList<QJsonObject> geozones;
    QList<QJsonObject> routes;
    // The sets are written in the order they came.
    ConnectionWriter writer{q, connectionName, QStringLiteral("GeoZonesWriter")};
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
    // An empty hook brings back the warning box, so messages never go unseen by accident.
    d->message = hook ? std::move(hook) : MessageHook(&GeoZonesClient::showWarningBox);
}

void GeoZonesClient::showWarningBox(const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    // Server text is shown as it is, never as markup.
    box->setTextFormat(Qt::PlainText);
    // open() returns at once, unlike exec(), so the reply handler goes on while the box is up. The
    // box has no parent and frees itself when closed.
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
    // The const view keeps the loop from detaching the shared list. An unknown id gives an empty
    // object.
    for (const QJsonObject &row : qAsConst(d->geozones)) {
        if (row.value(QLatin1String("id")).toInt() == id)
            return row;
    }
    return QJsonObject();
}

void GeoZonesClient::getGeoZonesGroups(bool forced)
{
    // With the cast below, a stored counter of -1 is passed on as 18446744073709551615; a plain
    // unsigned 32-bit conversion would make it 4294967295.
    PBReqParams params;
    // Sign-extended: the groups' counter is a signed 32-bit value.
    params.set_idupdate(quint64(qint64(qint32(d->store().counter(GeoZoneStore::GroupsCounter, d->idUser())))));
    d->send(PTGetGeoGroupsList, params, [this, forced](const PBPacket &reply) {
        PBGeoGroupsList list;
        if (isErrorReply(reply) || !list.ParseFromString(reply.data())) {
            qDebug().noquote() << Tag << "Groups not received:" << QString::fromStdString(reply.errorstring());
            // A failed groups fetch does not end the chain: the geozones are still asked for, and
            // the groups in memory stay as they are.
            getGeoZones(forced);
            return;
        }
        onGetGeoZonesGroups(list, forced);
    });
}

void GeoZonesClient::getGeoZones(bool forced)
{
    PBReqParams params;
    params.set_idupdate(quint64(d->store().counter(GeoZoneStore::GeoZonesCounter, d->idUser())));
    d->send(PTGetGeozoneList, params, [this, forced](const PBPacket &reply) {
        PBGeozoneList list;
        if (isErrorReply(reply) || !list.ParseFromString(reply.data())) {
            qDebug().noquote() << Tag << "Geozones not received:" << QString::fromStdString(reply.errorstring());
            // A failed parse can leave part of the message filled. Cleared, the list has no
            // idupdate and is handled as "nothing changed": a forced fetch shows the stored rows,
            // an unforced one does nothing.
            list.Clear();
        }
        onGetGeoZones(list, forced);
    });
}

void GeoZonesClient::getRoutes(bool forced)
{
    qDebug().noquote() << Tag << "getRoutes";
    // Routes come through a named call, so the counter travels as its argument after the user and
    // not in a request field.
    const NamedCall call = NamedCall(QStringLiteral("geozones.cl_routes_get"))
                               .addUser()
                               .addInt(qint32(d->store().counter(GeoZoneStore::RoutesCounter, d->idUser())));
    d->send(PTGetTable, call.message(), [this, forced](const PBPacket &reply) {
        PBTable table;
        if (isErrorReply(reply) || !table.ParseFromString(reply.data())) {
            qDebug().noquote() << Tag << "Routes not received:" << QString::fromStdString(reply.errorstring());
            // As with geozones, failure is turned into "no changes": zero rows.
            table.Clear();
        }
        onGetRoutes(table, forced);
    });
}

void GeoZonesClient::onGetGeoZonesGroups(const PBGeoGroupsList &table, bool isForced)
{
    // Presence of idupdate marks a set to be written. Without it there is nothing to store, and
    // only the chain to the geozones goes on.
    if (!table.has_idupdate()) {
        getGeoZones(isForced);
        return;
    }
    // The reply is gone by the time the writer runs, so the set is copied once; sharing the
    // pointer spares further copies whenever the closure is copied.
    const auto groups = std::make_shared<const PBGeoGroupsList>(table);
    // Read here, on the GUI thread, so that the writer's thread never touches the account object.
    const int idOrg = d->idOrg();
    d->write([groups, idOrg](const GeoZoneStore &store) { return store.replaceGroups(*groups, idOrg); },
             GeoZoneStore::GroupsCounter, [this, isForced] {
                 loadGroupsFromDatabase();
                 getGeoZones(isForced);
             });
}

void GeoZonesClient::onGetGeoZones(const PBGeozoneList &table, bool isForced)
{
    // A forced fetch emits geozonesLoaded even when nothing changed, so whoever waits for it gets
    // an answer. An unforced one stays silent.
    if (!table.has_idupdate()) {
        if (isForced)
            loadGeoZonesFromDatabase();
        return;
    }
    const auto geozones = std::make_shared<const PBGeozoneList>(table);
    const int idOrg = d->idOrg();
    d->write([geozones, idOrg](const GeoZoneStore &store) { return store.replaceGeoZones(*geozones, idOrg); },
             GeoZoneStore::GeoZonesCounter, [this] { loadGeoZonesFromDatabase(); });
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
    // The closing row alone already counts as a change, so a set without a single route also
    // reaches the store.
    const auto routes = std::make_shared<const PBTable>(table);
    const int idOrg = d->idOrg();
    d->write([routes, idOrg](const GeoZoneStore &store) { return store.replaceRoutes(*routes, idOrg); },
             GeoZoneStore::RoutesCounter, [this] { loadRoutesFromDatabase(); });
}

// Reads the store on the calling thread and emits all three loaded signals before it returns,
// groups ahead of geozones as in the server chain.
void GeoZonesClient::loadFromDatabase()
{
    loadGroupsFromDatabase();
    loadGeoZonesFromDatabase();
    loadRoutesFromDatabase();
}

void GeoZonesClient::loadGroupsFromDatabase()
{
    d->groups = d->store().groupTree();
    emit geozonesGroupsLoaded();
}

void GeoZonesClient::loadGeoZonesFromDatabase()
{
    d->geozones = d->store().geoZones(d->idOrg());
    emit geozonesLoaded();
}

void GeoZonesClient::loadRoutesFromDatabase()
{
    d->routes = d->store().routes(d->idOrg());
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

    // A stored geozone replaces the whole message, so the defaults above remain only when the id
    // is not in the store, as for a new geozone.
    if (const std::optional<PBGeozone> stored = d->store().geoZone(id))
        *geozone = *stored;
}

void GeoZonesClient::saveGeoZone(const PBGeozone &geozone)
{
    // Checked before sending, since saving without a geometry would erase the one on the server.
    // The signals are those of a refused save, so a waiting page ends its wait in the same way.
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
        // An accepted save whose reply cannot be read, is empty or lacks an id also reports -1.
        // Receivers therefore cannot take -1 as proof that the server refused.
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
        // Only sends the request; requestDone below means that the deletion was accepted, while
        // the new lists arrive later with the loaded signals.
        getGeoZonesGroups(true);
        emit requestDone();
    });
}

void GeoZonesClient::saveGroup(const PBGeoGroup &group)
{
    // The refresh starts at the groups and so fetches the geozones again as well.
    d->command(PTSetGeoGroup, group, SaveGroup, [this](const PBPacket &) { getGeoZonesGroups(true); });
}

void GeoZonesClient::deleteGroup(int id)
{
    // Such an id is dropped without any signal, so a caller must not wait for requestDone. The
    // cast below would turn -1 into 18446744073709551615.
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
    // Arguments are positional, so the optional one has to be last: five follow the user when
    // controlGeozone is 0, six otherwise.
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
    // Save and delete use the same packet type as the routes fetch; the named call tells them
    // apart. Success is judged by the missing error fields alone, and the returned table is not
    // read.
    d->command(PTGetTable, call.message(), DeleteRoute, [this](const PBPacket &) {
        emit requestDone();
        getRoutes(true);
    });
}
