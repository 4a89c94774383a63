/*
 * Draws map tiles on request and keeps their PNG bytes in a cache bounded by size. A request
 * passes the URL handler set up by install() and reaches tile(), which checks the range, looks in
 * the cache and calls render() on a miss. render() projects degrees to world pixels with
 * worldPixel() and subtracts the tile's origin. One mutex guards the roads, places, cache and
 * counter, and setRoads() and setPlaces() empty the cache because tiles drawn earlier show the old
 * data.
 */
#include "demotiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QtMath>

#include "demoaccount.h"
#include "demohttpserver.h"

namespace {

const QColor kBackground(0xf2, 0xef, 0xe9);
const QColor kGrid(0xdc, 0xd6, 0xca);
const QColor kGridText(0xa0, 0x97, 0x85);
const QColor kRoadCasing(0xc4, 0xb9, 0xa8);
const QColor kRoad(0xff, 0xff, 0xff);
const QColor kPlaceText(0x3a, 0x3a, 0x4a);

// Bytes of PNG kept in memory.
constexpr int kCacheBytes = 64 * 1024 * 1024;

// Packs the zoom from bit 58, x from bit 29 and y from bit 0. Up to kMaxZoom (19) x and y stay
// below 2^19, so the fields cannot overlap and two tiles cannot share a key.
quint64 keyOf(int z, int x, int y)
{
    return (quint64(z) << 58) | (quint64(quint32(x)) << 29) | quint64(quint32(y));
}

// The inverse of worldPixel() for a tile's edges. Rows count southwards, so row y + 1 gives the
// smaller latitude, which goes into the rectangle's top: top() is the south edge and bottom() the
// north one. Tile 1/0/0 covers longitudes -180 to 0 and latitudes 0 to about 85.05.
QRectF tileLonLat(int z, int x, int y)
{
    const double n = double(1 << z);
    const double lon0 = x / n * 360.0 - 180.0;
    const double lon1 = (x + 1) / n * 360.0 - 180.0;
    const double lat0 = qRadiansToDegrees(qAtan(std::sinh(M_PI * (1 - 2 * y / n))));
    const double lat1 = qRadiansToDegrees(qAtan(std::sinh(M_PI * (1 - 2 * (y + 1) / n))));
    return QRectF(QPointF(lon0, lat1), QPointF(lon1, lat0));
}

// A grid step in degrees that leaves about 150 to 400 pixels between lines.
double gridStep(int z)
{
    static const double steps[] = {20, 10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001, 0.0005};
    const double degreesPerPixel = 360.0 / (DemoTiles::kTileSize * double(1 << z));
    // Zooms 0 to 3 keep this value, because there even 20 degrees span less than 150 pixels.
    double chosen = steps[0];
    // The steps shrink along the array, so the last one that passes is the finest still wide
    // enough. At zoom 10 a pixel is about 0.00137 degrees: 0.5 gives 364 pixels and is taken, 0.2
    // gives 146 and is not.
    for (double step : steps) {
        if (step / degreesPerPixel >= 150)
            chosen = step;
    }
    return chosen;
}

int roadWidth(int z)
{
    if (z <= 10)
        return 1;
    if (z <= 12)
        return 2;
    if (z <= 13)
        return 3;
    if (z <= 14)
        return 5;
    return 7;
}

// Qt's fonts need a QGuiApplication. Under a plain QCoreApplication the tiles still get their grid
// and roads, without any text.
bool canDrawText()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

QString degrees(double value, int decimals)
{
    return QString::number(value, 'f', decimals) + QChar(0x00B0);
}

}

// The cache's limit is in bytes because tile() inserts each PNG with its size as the cost.
DemoTiles::DemoTiles()
    : m_cache(kCacheBytes)
{
}

QPointF DemoTiles::worldPixel(const QPointF &lonLat, int z)
{
    const double size = kTileSize * double(1 << z);
    // At the poles the sine is 1 or -1 and the logarithm below would be infinite; this bound is
    // the latitude where the projected world becomes a square. Longitude 0, latitude 0 at zoom 1
    // gives (256, 256), the middle of 512 pixels.
    const double lat = qBound(-85.0511, lonLat.y(), 85.0511);
    const double sinLat = qSin(qDegreesToRadians(lat));
    const double x = (lonLat.x() + 180.0) / 360.0 * size;
    const double y = (0.5 - std::log((1 + sinLat) / (1 - sinLat)) / (4 * M_PI)) * size;
    return QPointF(x, y);
}

// Takes no lock itself: setRoads() and setPlaces() lock the mutex, which is not recursive. A tile
// drawn between the two calls may mix new roads with old places, but setPlaces() drops it from the
// cache.
void DemoTiles::setAccount(const DemoAccount &account)
{
    QVector<QPolygonF> roads;
    for (const DemoObject &object : account.objects) {
        if (object.route.size() > 1)
            roads.append(QPolygonF(object.route));
    }
    setRoads(roads);

    // A centre of exactly (0, 0) counts as unset, and the first object's position takes its place
    // if there is one.
    const QPointF c = account.center().isNull() && !account.objects.isEmpty()
        ? QPointF(account.objects.first().state.lon, account.objects.first().state.lat)
        : account.center();
    // A degree of longitude shrinks with the cosine of the latitude; the lower bound keeps the
    // division below from growing without limit near the poles.
    const double cosLat = qMax(0.1, qCos(qDegreesToRadians(c.y())));
    const struct
    {
        const char *name;
        double km;
        double angle;
    } districts[] = {
        {"Северный", 6, 90}, {"Заречье", 5, 40}, {"Восточный", 6, 0}, {"Сосновый Бор", 7, -45},
        {"Южный", 6, -90}, {"Промзона", 5, -140}, {"Западный", 6, 180}, {"Речной", 5, 135},
    };
    QVector<Place> places{{QStringLiteral("Центр"), c, 0}};
    for (const auto &d : districts) {
        // Angles run counter-clockwise from east, so 90 is north. At latitude 60 a district 6 km
        // to the east lies 6 / (111.32 * 0.5), about 0.108 degrees, from the centre.
        const double a = qDegreesToRadians(d.angle);
        places.append({QString::fromUtf8(d.name),
                       QPointF(c.x() + d.km * qCos(a) / (111.32 * cosLat), c.y() + d.km * qSin(a) / 111.32), 1});
    }
    setPlaces(places);
}

void DemoTiles::setRoads(const QVector<QPolygonF> &roads)
{
    QMutexLocker lock(&m_mutex);
    m_roads = roads;
    // render() reads m_roads and m_roadBounds by the same index, so both are rebuilt together
    // under the lock.
    m_roadBounds.clear();
    for (const QPolygonF &road : roads)
        m_roadBounds.append(road.boundingRect());
    m_cache.clear();
}

void DemoTiles::setPlaces(const QVector<Place> &places)
{
    QMutexLocker lock(&m_mutex);
    m_places = places;
    m_cache.clear();
}

int DemoTiles::cachedTiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.count();
}

// Counts cache misses: a tile that was evicted and drawn again counts twice, and emptying the
// cache does not reset the number.
int DemoTiles::renderedTiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_rendered;
}

QByteArray DemoTiles::tile(int z, int x, int y)
{
    // The zoom is tested first, since shifting by a negative or too large z is undefined.
    if (z < 0 || z > kMaxZoom || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
        return QByteArray();
    // One tile at a time: drawing is quick next to the network, and the
    // font machinery is then never used by two threads at once.
    QMutexLocker lock(&m_mutex);
    const quint64 key = keyOf(z, x, y);
    if (const QByteArray *cached = m_cache.object(key))
        return *cached;
    const QImage image = render(z, x, y);
    ++m_rendered;
    auto *png = new QByteArray;
    QBuffer buffer(png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Copied before the insert, as the cache then owns png and may delete it at once. The copy
    // shares its data, so it costs little.
    const QByteArray result = *png;
    m_cache.insert(key, png, qMax(1, png->size()));
    return result;
}

// Reads the roads and places without locking; tile() holds the mutex around the call.
QImage DemoTiles::render(int z, int x, int y) const
{
    QImage image(kTileSize, kTileSize, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF origin(double(x) * kTileSize, double(y) * kTileSize);
    // Whatever starts this far outside the tile can still reach into it.
    const double margin = 160;
    const QRectF area(QPointF(-margin, -margin), QSizeF(kTileSize + 2 * margin, kTileSize + 2 * margin));
    const QRectF lonLat = tileLonLat(z, x, y);
    const double degreesPerPixel = 360.0 / (kTileSize * double(1 << z));
    // The margin uses the equator's degrees per pixel for latitudes too. Further north or south a
    // pixel covers less latitude, so the area errs on the wide side.
    const QRectF lonLatArea = lonLat.adjusted(-margin * degreesPerPixel, -margin * degreesPerPixel,
                                              margin * degreesPerPixel, margin * degreesPerPixel);
    const bool text = canDrawText();

    // Grid, with the position written at every crossing.
    const double step = gridStep(z);
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : step >= 0.001 ? 3 : 4;
    p.setPen(QPen(kGrid, 1));
    // Starting at a multiple of the step makes neighbouring tiles draw the same lines: with a step
    // of 0.5 a left edge at 37.3 starts at 37.0.
    const double lonStart = std::floor(lonLatArea.left() / step) * step;
    const double latStart = std::floor(lonLatArea.top() / step) * step;
    for (double lon = lonStart; lon <= lonLatArea.right(); lon += step) {
        const double px = worldPixel(QPointF(lon, 0), z).x() - origin.x();
        p.drawLine(QPointF(px, 0), QPointF(px, kTileSize));
    }
    for (double lat = latStart; lat <= lonLatArea.bottom(); lat += step) {
        const double py = worldPixel(QPointF(0, lat), z).y() - origin.y();
        p.drawLine(QPointF(0, py), QPointF(kTileSize, py));
    }
    if (text) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(9);
        p.setFont(font);
        p.setPen(kGridText);
        for (double lon = lonStart; lon <= lonLatArea.right(); lon += step) {
            for (double lat = latStart; lat <= lonLatArea.bottom(); lat += step) {
                const QPointF at = worldPixel(QPointF(lon, lat), z) - origin;
                // Crossings up to 160 pixels outside are labelled as well, so a text cut off at
                // one tile's edge continues in the next.
                if (area.contains(at))
                    p.drawText(at + QPointF(3, -3), degrees(lat, decimals) + QLatin1Char(' ') + degrees(lon, decimals));
            }
        }
    }

    // Roads: a casing under a white band, as printed maps draw them.
    const int width = roadWidth(z);
    QVector<QPolygonF> visible;
    for (int i = 0; i < m_roads.size(); ++i) {
        // Compares the stored bounds in degrees, which spares projecting the points of roads far
        // from the tile.
        if (!m_roadBounds.at(i).intersects(lonLatArea) && !lonLatArea.contains(m_roadBounds.at(i)))
            continue;
        QPolygonF line;
        for (const QPointF &point : m_roads.at(i))
            line.append(worldPixel(point, z) - origin);
        // The route is drawn as a closed loop: points A, B, C become A, B, C, A.
        if (!line.isEmpty())
            line.append(line.first());
        visible.append(line);
    }
    // All casings come before the first white band, so crossing roads merge; done road by road, a
    // later casing would cut across an earlier band. Two extra pixels leave one on each side.
    p.setPen(QPen(kRoadCasing, width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF &line : qAsConst(visible))
        p.drawPolyline(line);
    p.setPen(QPen(kRoad, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF &line : qAsConst(visible))
        p.drawPolyline(line);

    // Place names with a light halo, the city from zoom 8, districts from 11.
    if (text) {
        for (const Place &place : m_places) {
            if (z < (place.rank == 0 ? 8 : 11))
                continue;
            const QPointF at = worldPixel(place.lonLat, z) - origin;
            if (!area.contains(at))
                continue;
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(place.rank == 0 ? 16 : 12);
            font.setBold(place.rank == 0);
            const QFontMetricsF metrics(font);
            const QPointF baseline = at + QPointF(-metrics.horizontalAdvance(place.name) / 2, metrics.ascent() / 2);
            QPainterPath path;
            // The text becomes a path so that its outline can be stroked. The halo goes first,
            // because its stroke also runs inside the letters and would cover part of the fill.
            path.addText(baseline, font, place.name);
            p.setPen(QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
            p.setPen(Qt::NoPen);
            p.setBrush(kPlaceText);
            p.drawPath(path);
        }
    }
    return image;
}

// The handler keeps a reference to tiles, so they must outlive its use by the server.
void DemoTiles::install(DemoHttpServer &http, DemoTiles &tiles)
{
    // The digit limits keep toInt() from overflowing; tile() checks the real range.
    http.addHandler(QStringLiteral(R"(/tiles/(\d{1,2})/(\d{1,7})/(\d{1,7})\.png)"),
                    [&tiles](const QStringList &captures, QByteArray *body, QByteArray *contentType) {
                        if (captures.size() != 3)
                            return false;
                        *body = tiles.tile(captures.at(0).toInt(), captures.at(1).toInt(), captures.at(2).toInt());
                        *contentType = QByteArrayLiteral("image/png");
                        return !body->isEmpty();
                    });
}
