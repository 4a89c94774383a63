/*
 * Checks how an icon's source from the catalogue becomes a local file path and a download URL, and
 * when the file has to be fetched again. Path and URL must accept and refuse the same sources:
 * once cleaned, a source has to stay under images/ and end in a picture suffix, or both results
 * are empty. The download test needs the file that initTestCase writes into a temporary folder;
 * the others work on made-up paths and addresses.
 */
#include <QtTest>

#include "configs.pb.h"
#include "general/iconsource.h"

namespace {
PBDevIcon iconWithSource(const QString &source)
{
    PBDevIcon icon;
    icon.set_id(3);
    icon.set_source(source.toStdString());
    return icon;
}
}

class TstIconSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("images")));
        QFile file(m_folder.filePath(QStringLiteral("images/car.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The QFile destructor flushes and closes the file when the slot ends, before
        // needsDownload looks at it. The digest there is taken over these same ten bytes, so both
        // literals have to change together.
        file.write("icon bytes");
    }

    // Rows: the catalogue's source, the file it is stored in under "/data"
    // (empty: refused, no file) and the URL it is fetched from, as sent.
    void sources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("url");
        const QByteArray map = "http://127.0.0.1:8080/map/";
        QTest::newRow("devices-icon")
            << "/images/devices/car.png" << "/data/images/devices/car.png" << map + "images/devices/car.png";
        QTest::newRow("sensors-icon")
            << "/images/sensors/fuel.svg" << "/data/images/sensors/fuel.svg" << map + "images/sensors/fuel.svg";
        QTest::newRow("without-leading-slash")
            << "images/devices/car.png" << "/data/images/devices/car.png" << map + "images/devices/car.png";
        // On disk the name keeps its characters; in the URL its UTF-8 bytes are percent-encoded,
        // so г becomes %D0%B3.
        QTest::newRow("non-ascii") << QStringLiteral("/images/devices/грузовик.png")
                                   << QStringLiteral("/data/images/devices/грузовик.png")
                                   << map + "images/devices/%D0%B3%D1%80%D1%83%D0%B7%D0%BE%D0%B2%D0%B8%D0%BA.png";
        QTest::newRow("upper-case-suffix")
            << "/images/devices/Car.PNG" << "/data/images/devices/Car.PNG" << map + "images/devices/Car.PNG";
        QTest::newRow("every-picture-suffix")
            << "/images/a.jpg" << "/data/images/a.jpg" << map + "images/a.jpg";
        QTest::newRow("dots-and-doubled-slashes-cleaned")
            << "/images/./devices//car.ico" << "/data/images/devices/car.ico" << map + "images/devices/car.ico";
        QTest::newRow("question-mark-and-hash-stay-in-the-path")
            << "/images/devices/a?b#c.png" << "/data/images/devices/a?b#c.png"
            << map + "images/devices/a%3Fb%23c.png";
        // The percent sign is plain data here and is itself encoded, as %25. A server that decodes
        // the URL once gets the text %2e%2e back and not two dots, so the URL names the same file
        // as the stored path.
        QTest::newRow("encoded-dots-stay-literal")
            << "/images/devices/%2e%2e/%2e%2e/x.png" << "/data/images/devices/%2e%2e/%2e%2e/x.png"
            << map + "images/devices/%252e%252e/%252e%252e/x.png";
        QTest::newRow("encoded-slash-stays-literal")
            << "/images/devices/..%2f..%2fx.png" << "/data/images/devices/..%2f..%2fx.png"
            << map + "images/devices/..%252f..%252fx.png";

        // The client's own files and everything outside the icon area.
        QTest::newRow("settings-file") << "options.ini" << "" << QByteArray();
        QTest::newRow("settings-file-server-path") << "/options.ini" << "" << QByteArray();
        QTest::newRow("key-file") << "/protected.key" << "" << QByteArray();
        QTest::newRow("database") << "/data/mon_1_S0.db2" << "" << QByteArray();
        QTest::newRow("log") << "/logs/2024-05-01.log" << "" << QByteArray();
        QTest::newRow("settings-name-in-icon-area") << "/images/devices/options.ini" << "" << QByteArray();
        QTest::newRow("picture-suffix-not-last") << "/images/devices/x.png.ini" << "" << QByteArray();
        QTest::newRow("picture-outside-icon-area") << "/img/devices/car.png" << "" << QByteArray();
        QTest::newRow("picture-beside-settings") << "/car.png" << "" << QByteArray();
        QTest::newRow("encoded-dots-outside-icon-area") << "%2e%2e/x.png" << "" << QByteArray();
        QTest::newRow("icon-area-itself") << "/images/" << "" << QByteArray();
        QTest::newRow("suffix-without-name") << "/images/devices/.png" << "" << QByteArray();
        // The area has to be matched with its slash: imagesx also begins with images but is a
        // different folder.
        QTest::newRow("icon-area-prefix-only") << "/imagesx/car.png" << "" << QByteArray();
        QTest::newRow("parent") << "../images/x.png" << "" << QByteArray();
        // POSIX resolves /.. to /, so cleaning this as an absolute path would leave /images/x.png.
        // It must be refused all the same, so the climb has to be judged relative to the folder.
        QTest::newRow("slash-then-parent") << "/../images/x.png" << "" << QByteArray();
        // The raw text begins with images/ and ends in .png, yet cleans to ../x.png, so the area
        // has to be checked after cleaning.
        QTest::newRow("climbs-back-out") << "images/../../x.png" << "" << QByteArray();
        QTest::newRow("climbs-out-of-area-to-settings") << "/images/../options.ini" << "" << QByteArray();
        QTest::newRow("absolute-after-the-slash") << "//etc/images/x.png" << "" << QByteArray();
        QTest::newRow("drive") << "C:\\images\\x.png" << "" << QByteArray();
        QTest::newRow("backslash") << "images\\..\\options.ini" << "" << QByteArray();
        QTest::newRow("missing-source") << "" << "" << QByteArray();
    }
    void sources()
    {
        QFETCH(QString, source);
        QFETCH(QString, stored);
        QFETCH(QByteArray, url);
        const PBDevIcon icon = iconWithSource(source);
        QCOMPARE(IconSource::filePath(QStringLiteral("/data"), icon), stored);
        QCOMPARE(IconSource::filePath(QStringLiteral("/data"), source), stored);
        // The page name index.html is dropped from the map address before the source is joined on.
        // The encoded form is compared because toString() may show decoded characters and hide
        // what is sent.
        const QUrl fetched = IconSource::downloadUrl(QStringLiteral("http://127.0.0.1:8080/map/index.html"), icon);
        QCOMPARE(fetched.toEncoded(), url);
    }

    void downloadUrlJoinsWithOneSlash_data()
    {
        QTest::addColumn<QString>("mapUrl");
        QTest::addColumn<QString>("url");
        // The source begins with a slash, while the map address may end in one or have no path at
        // all. Plain concatenation would give map//images for the folder, and dropping the
        // source's slash would give 8080images for the bare host.
        QTest::newRow("page-at-root") << "http://127.0.0.1:8080/index.html"
                                      << "http://127.0.0.1:8080/images/devices/car.svg";
        QTest::newRow("host-without-slash") << "http://127.0.0.1:8080"
                                            << "http://127.0.0.1:8080/images/devices/car.svg";
        QTest::newRow("folder-with-slash") << "http://127.0.0.1:8080/map/"
                                           << "http://127.0.0.1:8080/map/images/devices/car.svg";
    }
    void downloadUrlJoinsWithOneSlash()
    {
        QFETCH(QString, mapUrl);
        QFETCH(QString, url);
        QCOMPARE(IconSource::downloadUrl(mapUrl, iconWithSource(QStringLiteral("/images/devices/car.svg"))).toString(),
                 url);
    }

    void needsDownload_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("hash");
        QTest::addColumn<bool>("download");
        // The digest is expected as lower-case hex. The comparison is exact, so the same digest in
        // capitals counts as different and causes a download.
        const QByteArray digest =
            QCryptographicHash::hash("icon bytes", QCryptographicHash::Md5).toHex();
        QTest::newRow("same-digest") << "images/car.png" << digest << false;
        QTest::newRow("upper-case-digest") << "images/car.png" << digest.toUpper() << true;
        QTest::newRow("other-digest")
            << "images/car.png" << QByteArray("00000000000000000000000000000000") << true;
        QTest::newRow("empty-digest") << "images/car.png" << QByteArray() << true;
        QTest::newRow("no-stored-file") << "images/bus.png" << digest << true;
        QTest::newRow("no-path") << "" << digest << true;
    }
    void needsDownload()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, hash);
        QFETCH(bool, download);
        PBDevIcon icon = iconWithSource(file);
        icon.set_hashmd5(hash.toStdString());
        // The file column is used as the icon's source, so it passes through the path rule first.
        // images/bus.png is accepted there but was never written, which tests the missing file and
        // not a refused path.
        const QString path = IconSource::filePath(m_folder.path(), icon);
        QCOMPARE(IconSource::needsDownload(icon, path), download);
    }

private:
    QTemporaryDir m_folder;
};

QTEST_GUILESS_MAIN(TstIconSource)
#include "tst_iconsource.moc"
