#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVector>

class DemoAccount;
class DemoHttpServer;

// The demo server's own map tiles: XYZ PNG tiles of 256 pixels in the Web
// Mercator projection, drawn with Qt from the account (a background, a
// coordinate grid, the roads the simulation drives on and place names) and
// kept in memory once drawn. Safe to call from the HTTP threads.
class DemoTiles
{
public:
    static constexpr int kTileSize = 256;
    static constexpr int kMaxZoom = 19;

    struct Place
    {
        QString name;
        QPointF lonLat;
        int rank = 1; // 0: the city, 1: a district
    };

    DemoTiles();

    // Takes the objects' routes as roads and names places around the
    // account's centre; drops the tiles drawn so far.
    void setAccount(const DemoAccount &account);
    void setRoads(const QVector<QPolygonF> &roads);
    void setPlaces(const QVector<Place> &places);

    // The PNG of one tile, or an empty array for a tile outside the world.
    QByteArray tile(int z, int x, int y);
    int cachedTiles() const;
    int renderedTiles() const;

    // Serves "/tiles/{z}/{x}/{y}.png" from tiles on the HTTP server.
    static void install(DemoHttpServer &http, DemoTiles &tiles);

    static QPointF worldPixel(const QPointF &lonLat, int z);

private:
    QImage render(int z, int x, int y) const;

    mutable QMutex m_mutex;
    QVector<QPolygonF> m_roads;
    QVector<QRectF> m_roadBounds;
    QVector<Place> m_places;
    QCache<quint64, QByteArray> m_cache;
    int m_rendered = 0;
};
