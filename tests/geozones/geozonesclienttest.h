/*
 * Declares a fixture that runs a geozones client against a demo server in the same process, plus
 * helpers that read and change the local cache by plain SQL. One server and one logged-in
 * connection serve the whole run, while the cache directory is made anew for each test. A test can
 * thus compare three views of the same data: the server's store, the cache tables and the lists
 * held by the client.
 */
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "demoserver.h"
#include "general/useraccount.h"
#include "geozonehandlers.h"
#include "geozones.pb.h"
#include "geozones/geozonesclient.h"
#include "websocketclient/mywebsocketclient.h"

namespace GeoZonesClientTest {

// Looks the connection up by name on each call, so no handle is kept across the close in
// cleanup().
inline QSqlDatabase cache()
{
    return QSqlDatabase::database(QStringLiteral("MAINDB"));
}

// A failed query and an empty result both give an invalid QVariant, which toInt() reads as 0 and
// toString() as an empty string.
inline QVariant scalar(const QString &sql)
{
    QSqlQuery query(cache());
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

inline bool execSql(const QString &sql)
{
    QSqlQuery query(cache());
    const bool ok = query.exec(sql);
    if (!ok)
        qWarning() << sql << query.lastError().text();
    return ok;
}

inline PBGeozone polygonZone(const char *name)
{
    PBGeozone geozone;
    geozone.set_name(name);
    // The ring is closed, as GeoJSON asks: it starts and ends at 49.1, 55.7.
    geozone.set_geojson(R"({"type":"Polygon","coordinates":[[[49.1,55.7],[49.2,55.7],[49.2,55.8],[49.1,55.7]]]})");
    geozone.set_type(0);
    geozone.set_isaddress(true);
    geozone.set_isactive(true);
    geozone.set_isborder(false);
    return geozone;
}

} // namespace GeoZonesClientTest

using namespace GeoZonesClientTest;

class TestGeoZonesClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reloadOrderAndReplacement();
    void secondReloadKeepsTables();
    void storedCountersAreSent();
    void unreachableServerEndsFromCache_data();
    void unreachableServerEndsFromCache();
    void routesTable_data();
    void routesTable();
    void saveRouteArguments_data();
    void saveRouteArguments();
    void editingErrorShowsServerText_data();
    void editingErrorShowsServerText();
    void saveDeleteRoundTrip();
    void demoServerRefusals_data();
    void demoServerRefusals();
    void wkbGeometryIsNotSavedBack();
    void hostileNames_data();
    void hostileNames();
    void readGeoZoneDefaults();
    void readGeoZoneFields();
    void listWithCounterAndNoGeozonesEmptiesOrganisation();
    void failedInsertKeepsPreviousCache();
    void groupTreeFromHostileCache_data();
    void groupTreeFromHostileCache();

private:
    GeoZonesClient *newClient(WebSocketClient *connection = nullptr);
    // Reloads like the controller after a login and waits for both chains.
    bool reload(GeoZonesClient *client);
    // This is the server's live store, so a change made through it shows in the next replies.
    DemoGeozones &store() { return *DemoGeozones::of(*m_server); }

    // Declared first, so it is destroyed after the connection and the client.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_connection;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<GeoZonesClient> m_client;
    UserAccount m_account;
    QList<QPair<QString, QString>> m_messages;
};
