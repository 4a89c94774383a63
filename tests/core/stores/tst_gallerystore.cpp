/*
 * Checks which pictures GalleryStore lists as linked and which it lists as missing, for object
 * links and task links kept in one cache. Qt Test calls init() and cleanup() around every data
 * row, so each row starts from a new temporary directory, a newly opened cache and the same links.
 * The test slot then makes a store of the row's link kind, clears another object's links if the
 * row asks for it, and compares both lists as short strings built by describe().
 */
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "general/sharednames.h"
#include "media.pb.h"
#include "stores/gallerystore.h"

namespace {

// Each field is derived from the id, so id 3 gives "3.jpg", "3_p.jpg" and size 103. toStdString()
// yields UTF-8, which protobuf string fields expect for the Cyrillic name.
PBFileInfo fileInfo(int id)
{
    PBFileInfo info;
    info.set_id(id);
    info.set_name(QStringLiteral("Фото %1").arg(id).toStdString());
    info.set_path(QStringLiteral("%1.jpg").arg(id).toStdString());
    info.set_previewpath(QStringLiteral("%1_p.jpg").arg(id).toStdString());
    info.set_size(100 + id);
    return info;
}

// "id" per linked picture, "*" marking the main one.
QString describe(const QList<MediaRow> &rows)
{
    QStringList parts;
    for (const MediaRow &row : rows)
        parts.append(QString::number(row.id) + (row.main ? QStringLiteral("*") : QString()));
    // The order of the rows is kept, so comparing the text also checks the order. An empty list
    // gives an empty string.
    return parts.join(QLatin1Char(','));
}

QString describe(const QList<int> &ids)
{
    QStringList parts;
    for (int id : ids)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(','));
}

}

class TestGalleryStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linksOfObjectsAndTasks_data();
    void linksOfObjectsAndTasks();

private:
    // Held by pointer so that init() can make a new directory for each data row; resetting it
    // deletes the directory.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Pictures 1..4 cached; object 7 links 3, 1, 2 (main), 9 (not cached) and
// 3 again; object 8 links 4; task 5 links 2 and 8 (not cached).
void TestGalleryStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(CacheDatabase::open(m_dir->path()));
    const GalleryStore devices(SharedNames::MainDatabase, GalleryStore::DeviceLinks);
    const GalleryStore tasks(SharedNames::MainDatabase, GalleryStore::TaskLinks);
    for (int id = 1; id <= 4; ++id)
        QVERIFY(devices.storeMedia(id, fileInfo(id)));
    // Links are added out of order and 3 twice. Each addLink() must succeed, yet the expected list
    // is "1,2*,3": sorted by id and without the repeat.
    for (int media : {3, 1, 2, 9, 3})
        QVERIFY(devices.addLink(7, media));
    QVERIFY(devices.addLink(8, 4));
    QVERIFY(tasks.addLink(5, 2));
    QVERIFY(tasks.addLink(5, 8));
    // The main picture is not part of the link: it is read from device.id_media. Object 7 names 2,
    // hence "2*", while the NULL of object 8 marks none.
    QSqlQuery query(QSqlDatabase::database(SharedNames::MainDatabase));
    QVERIFY2(query.exec(QStringLiteral("insert into device (id_dev, id_media) values (7, 2), (8, NULL)")),
             qPrintable(query.lastError().text()));
}

void TestGalleryStore::cleanup()
{
    // The cache was opened inside the directory, so it is closed before the directory is deleted.
    CacheDatabase::close();
    m_dir.reset();
}

void TestGalleryStore::linksOfObjectsAndTasks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("idLink");
    QTest::addColumn<int>("cleared");
    QTest::addColumn<QString>("linked");
    QTest::addColumn<QString>("missing");

    QTest::newRow("object-by-id-main-marked-twice-linked-once") << int(GalleryStore::DeviceLinks) << 7 << 0
                                                                << "1,2*,3" << "9";
    QTest::newRow("object-without-main") << int(GalleryStore::DeviceLinks) << 8 << 0 << "4" << "";
    QTest::newRow("task-never-main") << int(GalleryStore::TaskLinks) << 5 << 0 << "2" << "8";
    // Link id 0 widens missingMedia() to every object, which finds the 9 of object 7, while
    // linkedMedia(0) stays empty.
    QTest::newRow("every-object-missing") << int(GalleryStore::DeviceLinks) << 0 << 0 << "" << "9";
    QTest::newRow("every-task-missing") << int(GalleryStore::TaskLinks) << 0 << 0 << "" << "8";
    QTest::newRow("cleared-object-keeps-the-others") << int(GalleryStore::DeviceLinks) << 8 << 7 << "4" << "";
    // Id 7 has links as an object but none as a task, so both lists must be empty.
    QTest::newRow("task-ids-are-not-object-ids") << int(GalleryStore::TaskLinks) << 7 << 0 << "" << "";
}

void TestGalleryStore::linksOfObjectsAndTasks()
{
    QFETCH(int, kind);
    QFETCH(int, idLink);
    QFETCH(int, cleared);
    QFETCH(QString, linked);
    QFETCH(QString, missing);

    const GalleryStore store(SharedNames::MainDatabase, GalleryStore::LinkKind(kind));
    // Zero means the row clears nothing. Otherwise the cleared id must list no pictures before
    // idLink is checked.
    if (cleared != 0) {
        QVERIFY(store.clearLinks(cleared));
        QCOMPARE(describe(store.linkedMedia(cleared)), QString());
    }
    QCOMPARE(describe(store.linkedMedia(idLink)), linked);
    QCOMPARE(describe(store.missingMedia(idLink)), missing);
}

QTEST_GUILESS_MAIN(TestGalleryStore)
#include "tst_gallerystore.moc"
