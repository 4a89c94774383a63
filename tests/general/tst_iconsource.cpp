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
        QFile file(m_folder.filePath(QStringLiteral("car.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("icon bytes");
    }

    void sources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("url");
        const QString map = QStringLiteral("http://127.0.0.1:8080/map/");
        QTest::newRow("devices-icon")
            << "img/devices/car.png" << "/data/img/devices/car.png" << map + "img/devices/car.png";
        QTest::newRow("sensors-icon")
            << "img/sensors/fuel.svg" << "/data/img/sensors/fuel.svg" << map + "img/sensors/fuel.svg";
        QTest::newRow("non-ascii") << QStringLiteral("img/devices/грузовик.png")
                                   << QStringLiteral("/data/img/devices/грузовик.png")
                                   << map + QStringLiteral("img/devices/грузовик.png");
        QTest::newRow("server-path-with-slash")
            << "/images/devices/car.svg" << "/data/images/devices/car.svg"
            << map + "images/devices/car.svg";
        QTest::newRow("parent") << "../x" << "" << "";
        QTest::newRow("slash-then-parent") << "/../x" << "" << "";
        QTest::newRow("climbs-back-out") << "images/../../x" << "" << "";
        QTest::newRow("one-slash-stays-inside") << "/abs" << "/data/abs" << map + "abs";
        QTest::newRow("absolute-after-the-slash") << "//etc/x" << "" << "";
        QTest::newRow("drive") << "C:\\x" << "" << "";
        QTest::newRow("backslash") << "a\\b" << "" << "";
        QTest::newRow("missing-source") << "" << "" << "";
    }
    void sources()
    {
        QFETCH(QString, source);
        QFETCH(QString, stored);
        QFETCH(QString, url);
        const PBDevIcon icon = iconWithSource(source);
        QCOMPARE(IconSource::filePath(QStringLiteral("/data"), icon), stored);
        QCOMPARE(IconSource::downloadUrl(QStringLiteral("http://127.0.0.1:8080/map/index.html"), icon),
                 url);
    }

    void downloadUrlJoinsWithOneSlash_data()
    {
        QTest::addColumn<QString>("mapUrl");
        QTest::addColumn<QString>("url");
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
        QCOMPARE(IconSource::downloadUrl(mapUrl, iconWithSource(QStringLiteral("/images/devices/car.svg"))), url);
    }

    void needsDownload_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("hash");
        QTest::addColumn<bool>("download");
        const QByteArray digest =
            QCryptographicHash::hash("icon bytes", QCryptographicHash::Md5).toHex();
        QTest::newRow("same-digest") << "car.png" << digest << false;
        QTest::newRow("upper-case-digest") << "car.png" << digest.toUpper() << true;
        QTest::newRow("other-digest")
            << "car.png" << QByteArray("00000000000000000000000000000000") << true;
        QTest::newRow("empty-digest") << "car.png" << QByteArray() << true;
        QTest::newRow("no-stored-file") << "bus.png" << digest << true;
        QTest::newRow("no-path") << "" << digest << true;
    }
    void needsDownload()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, hash);
        QFETCH(bool, download);
        PBDevIcon icon = iconWithSource(file);
        icon.set_hashmd5(hash.toStdString());
        const QString path = IconSource::filePath(m_folder.path(), icon);
        QCOMPARE(IconSource::needsDownload(icon, path), download);
    }

private:
    QTemporaryDir m_folder;
};

QTEST_GUILESS_MAIN(TstIconSource)
#include "tst_iconsource.moc"
