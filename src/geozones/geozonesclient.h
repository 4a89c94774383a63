#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "geozones.pb.h"
#include "table.pb.h"
#include "general/sharednames.h"

class PBPacket;
class WebSocketClient;
struct UserAccount;
class GeoZonesClientPrivate;

// Keeps the account's geozones, geozone groups and routes in step with the
// server and in the local cache tables (geozones, geozones_groups, routes and
// the counters of logins; this class is their only writer), holds three row
// lists read back from the cache, and sends the editing commands.
//
// Every request is one-shot. A reload runs: the groups with the stored
// counter, replacement when the server sent a complete set, then the
// geozones the same way, ending in geozonesLoaded() whatever the server
// answered (a refused or failed request counts as "nothing newer", so the
// lists come from the cache). Routes run the same way on their own and end
// in routesLoaded().
//
// An editing command whose reply is an error changes nothing: the operator
// is shown "Ошибка" with the server's text, requestFailed() and requestDone()
// (where the command has one) are emitted, and no reload follows, so an
// editing page keeps the operator's edits.
//
// GUI thread only; the cache is read through a GeoZoneStore on the given
// connection (SharedNames::MainDatabase by default) and the complete sets the
// server sends are written on a worker thread with a connection of its own to
// the same file, so the window never waits for the cache's write lock; the
// list and its signal follow once the write is done.
class GeoZonesClient : public QObject
{
    Q_OBJECT

public:
    enum Command { SaveGeoZone, DeleteGeoZone, SaveGroup, DeleteGroup, SaveRoute, DeleteRoute };
    Q_ENUM(Command)

    // Shows a message to the operator without blocking (tests observe it).
    using MessageHook = std::function<void(const QString &title, const QString &text)>;

    // Neither pointer is owned; both must outlive the client.
    GeoZonesClient(WebSocketClient *client, UserAccount *account,
                   const QString &connectionName = SharedNames::MainDatabase);
    ~GeoZonesClient() override;

    void setMessageHook(MessageHook hook);
    // The default: a non-modal warning box with the text as plain text.
    static void showWarningBox(const QString &title, const QString &text);

    void deleteGeoZone(int id);
    void deleteGroup(int id);

    // Ask the server for what changed since the stored counters. With forced
    // the lists are rebuilt from the cache even when nothing changed.
    void getGeoZonesGroups(bool forced);
    void getGeoZones(bool forced);
    void getRoutes(bool forced);

    // The three lists from the cache, each followed by its signal.
    void loadFromDatabase();
    void loadGroupsFromDatabase();
    void loadGeoZonesFromDatabase();
    void loadRoutesFromDatabase();

    // Group rows {"id", "name", "idParent", "level"} depth first, siblings by
    // name; geozone rows {"geozone", "id", "type", "name", "radius",
    // "isBorder", "idGroup"} by name, names as stored; route rows {"id", "name", "geozones_list", "max_duration",
    // "max_length", "control_geozone"} by name. Each list lives as long as
    // the client; its contents are replaced at every rebuild.
    const QList<QJsonObject> &groups() const;
    const QList<QJsonObject> &geoZones() const;
    const QList<QJsonObject> &routes() const;
    // A copy of the first geozone row with this id; empty when there is none.
    QJsonObject geoZone(int id) const;

    // Fills geozone from the cache. An unknown id gives what a new geozone
    // starts from: id, idOrg and idUser 0, isAddress and isActive true,
    // isBorder false, all present.
    void readGeoZone(int id, PBGeozone *geozone) const;

signals:
    void geozonesGroupsLoaded();
    void geozonesLoaded();
    void routesLoaded();
    // The reply of an editing command arrived (not for a group save).
    void requestDone();
    // The saved geozone's id; -1 when the save failed or the reply named none.
    void geoZoneSaved(int id);
    // An editing command was refused, by the server or before it was sent;
    // text is what the operator was shown.
    void requestFailed(GeoZonesClient::Command command, const QString &text);

public slots:
    void saveGroup(const PBGeoGroup &group);
    // Refused (with a message) when the geozone has no geometry to send, as
    // happens to one whose geometry the server sent only as WKB.
    void saveGeoZone(const PBGeozone &geozone);
    void saveRoute(int id, const QString &name, const QString &geozonesList, int maxDuration, int maxLength,
                   int controlGeozone);
    void deleteRoute(int id);

private slots:
    void onGetGeoZonesGroups(const PBGeoGroupsList &table, bool isForced);
    void onGetGeoZones(const PBGeozoneList &table, bool isForced);
    void onGetRoutes(const PBTable &table, bool isForced);

private:
    friend class GeoZonesClientPrivate;
    GeoZonesClientPrivate *d;
};
