/*
 * Requests tiles and other files from a demo server running in the test process and checks status,
 * image size, drawn content and caching. One server, started in initTestCase, serves all the
 * tests, so tiles drawn by one test stay cached for the next. get() fetches a path, and tileOf()
 * turns a position into the tile and pixel to look at.
 */
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include "demotiles.h"
#include "mappagefixture.h"

// The demo server's own map tiles over HTTP: PNG tiles drawn from the
// account's roads, refused outside the world, drawn once and then cached.
class TestDemoTiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void tilesOverHttp_data();
    void tilesOverHttp();
    void tileShowsRoadsAndPlaces();
    void tileDrawnOnce();

private:
    QByteArray get(const QString &path, int *status);
    // The tile at zoom z holding a position, and the position's pixel in it.
    static QPoint tileOf(const QPointF &lonLat, int z, QPoint *pixel);

    std::unique_ptr<DemoServer> m_server;
};

void TestDemoTiles::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
}

// Waits for the answer in a local event loop, which also lets the in-process server work. After
// ten seconds without one it returns an empty body and leaves status untouched, so callers set it
// to 0 first.
QByteArray TestDemoTiles::get(const QString &path, int *status)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(m_server->httpBaseUrl() + path)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000))
        return QByteArray();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The world at zoom z is one large image: dividing a world pixel by the tile size gives the tile,
// the remainder the pixel in it. With tiles of 256, world pixel (1000, 300) is pixel (232, 44) of
// tile (3, 1).
QPoint TestDemoTiles::tileOf(const QPointF &lonLat, int z, QPoint *pixel)
{
    const QPointF world = DemoTiles::worldPixel(lonLat, z);
    const QPoint tile(int(world.x()) / DemoTiles::kTileSize, int(world.y()) / DemoTiles::kTileSize);
    *pixel = QPoint(int(world.x()) % DemoTiles::kTileSize, int(world.y()) % DemoTiles::kTileSize);
    return tile;
}

void TestDemoTiles::tilesOverHttp_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    // Zoom z has 2^z tiles each way, so zoom 0 has this one only.
    QTest::newRow("world") << "/tiles/0/0/0.png" << 200;
    QTest::newRow("city") << "/tiles/12/2606/1294.png" << 200;
    // Zoom 2 has columns 0 to 3, so 4 is the first outside; likewise row 8 at zoom 3.
    QTest::newRow("x-outside-world") << "/tiles/2/4/0.png" << 404;
    QTest::newRow("y-outside-world") << "/tiles/3/0/8.png" << 404;
    QTest::newRow("zoom-too-deep") << "/tiles/25/0/0.png" << 404;
    QTest::newRow("not-a-number") << "/tiles/a/0/0.png" << 404;
    // Too large for a 32-bit integer; it must be refused, not wrapped round to some valid column.
    QTest::newRow("huge-number") << "/tiles/1/99999999999/0.png" << 404;
    QTest::newRow("map-page") << "/index.html" << 200;
    QTest::newRow("leaflet") << "/leaflet/leaflet.min.js" << 200;
    QTest::newRow("icons-still-served") << "/images/devices/1.png" << 200;
}

void TestDemoTiles::tilesOverHttp()
{
    QFETCH(QString, path);
    QFETCH(int, status);

    int got = 0;
    const QByteArray body = get(path, &got);
    QCOMPARE(got, status);
    // Only tile answers are decoded; the page, script and icon rows check the status alone.
    if (status == 200 && path.startsWith(QLatin1String("/tiles/"))) {
        const QImage image = QImage::fromData(body, "PNG");
        QCOMPARE(image.size(), QSize(DemoTiles::kTileSize, DemoTiles::kTileSize));
    }
}

void TestDemoTiles::tileShowsRoadsAndPlaces()
{
    const int z = 15;
    // A corner of the first object's route lies on a road.
    const DemoObject &object = m_server->account().objects.first();
    QPoint pixel;
    QPoint tile = tileOf(object.route.first(), z, &pixel);
    int status = 0;
    QImage image = QImage::fromData(get(QStringLiteral("/tiles/%1/%2/%3.png").arg(z).arg(tile.x()).arg(tile.y()), &status));
    QCOMPARE(status, 200);
    bool road = false;
    // Searches a 5 by 5 square for pure white, which allows for rounding of up to two pixels. The
    // position may lie at the tile's edge, hence the rect check.
    for (int dx = -2; dx <= 2 && !road; ++dx) {
        for (int dy = -2; dy <= 2 && !road; ++dy) {
            const QPoint at = pixel + QPoint(dx, dy);
            road = image.rect().contains(at) && image.pixelColor(at) == QColor(Qt::white);
        }
    }
    QVERIFY(road);

    // The centre's name is written in dark letters over the light map.
    tile = tileOf(m_server->account().center(), 13, &pixel);
    image = QImage::fromData(get(QStringLiteral("/tiles/13/%1/%2.png").arg(tile.x()).arg(tile.y()), &status));
    QCOMPARE(status, 200);
    int dark = 0;
    // A window of up to 60 by 20 pixels around the centre, cut off at the tile's borders. More
    // than 20 dark pixels count as writing.
    for (int x = qMax(0, pixel.x() - 30); x < qMin(256, pixel.x() + 30); ++x) {
        for (int y = qMax(0, pixel.y() - 10); y < qMin(256, pixel.y() + 10); ++y)
            dark += image.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    }
    QVERIFY2(dark > 20, qPrintable(QString::number(dark)));
}

void TestDemoTiles::tileDrawnOnce()
{
    int status = 0;
    const QByteArray first = get(QStringLiteral("/tiles/14/10425/5178.png"), &status);
    QCOMPARE(status, 200);
    // Read after the first request, so an unchanged count later means that the second answer
    // needed no drawing.
    const int rendered = m_server->tiles().renderedTiles();
    const QByteArray second = get(QStringLiteral("/tiles/14/10425/5178.png"), &status);
    QCOMPARE(second, first);
    QCOMPARE(m_server->tiles().renderedTiles(), rendered);
}

QTEST_MAIN(TestDemoTiles)
#include "tst_demotiles.moc"
