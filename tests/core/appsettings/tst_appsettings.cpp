#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "appsettings/appsettings.h"

// The owner of options.ini: the file other parts of the program and older
// versions read (INI, UTF-8, the same keys), and the shared object handed to
// parts built without one.
class TstAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void openedFileIsUtf8Ini_data();
    void openedFileIsUtf8Ini();
    void sharedObjectFollowsDataFolder();
};

void TstAppSettings::openedFileIsUtf8Ini_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain-key") << QStringLiteral("Server") << QStringLiteral("auto");
    QTest::newRow("non-ascii-value") << QStringLiteral("Reports/SavePath") << QStringLiteral("/home/оператор/Отчеты");
    QTest::newRow("group-key") << QStringLiteral("Map/HomeView") << QStringLiteral("{\"zoom\":10}");
}

void TstAppSettings::openedFileIsUtf8Ini()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString file = AppSettings::fileIn(dir.path());
    QCOMPARE(file, dir.path() + QStringLiteral("/options.ini"));
    AppSettings::open(file)->setValue(key, value);

    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    if (key.contains(QLatin1Char('/')))
        QVERIFY(text.startsWith("[" + key.section(QLatin1Char('/'), 0, 0).toUtf8() + "]"));
    // Non-ASCII text is written as UTF-8, not escaped, as the program always wrote it.
    QVERIFY(!value.contains(QStringLiteral("оператор")) || text.contains(QStringLiteral("оператор").toUtf8()));
    QCOMPARE(AppSettings::open(file)->value(key).toString(), value);
}

void TstAppSettings::sharedObjectFollowsDataFolder()
{
    QTemporaryDir first;
    QTemporaryDir second;
    qputenv("XDG_DATA_HOME", first.path().toUtf8());
    QPointer<QSettings> shared = AppSettings::shared();
    QVERIFY(shared);
    QCOMPARE(AppSettings::shared(), shared.data());
    QCOMPARE(shared->fileName(), AppSettings::file());
    QVERIFY(AppSettings::file().startsWith(first.path()));

    // Another data folder (a test's): an object on the new file; the first
    // stays valid for whoever holds it.
    qputenv("XDG_DATA_HOME", second.path().toUtf8());
    QSettings *other = AppSettings::shared();
    QVERIFY(other != shared.data());
    QVERIFY(shared);
    QVERIFY(other->fileName().startsWith(second.path()));

    // A shared object someone deleted is made again, never handed out dangling.
    delete other;
    QSettings *again = AppSettings::shared();
    QVERIFY(again);
    again->setValue(QStringLiteral("WhatsNewIssue"), 2);
    again->sync();
    QCOMPARE(AppSettings::open()->value(QStringLiteral("WhatsNewIssue")).toInt(), 2);
}

QTEST_GUILESS_MAIN(TstAppSettings)
#include "tst_appsettings.moc"
