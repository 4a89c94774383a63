#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "general/updatefeed.h"
#include "updatefixture.h"
#include "updater/updatefiles.h"

// The updater program (its build with the test key) on a prepared program
// folder: checks, installs, records, and starts a stand-in client again.
class TstUpdaterTool : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void installsRecordsAndRelaunches();
    void refusesUncheckedPackages_data();
    void refusesUncheckedPackages();
    void waitsForTheClientToEnd();
    void badArguments_data();
    void badArguments();

private:
    QString folder() const { return m_dir->path(); }
    // Places a signed package of the given entries in the downloads folder and
    // lists it in updates.json.
    bool prepare(const QList<UpdateFixture::ZipEntry> &entries, const QByteArray &seed = UpdateFixture::testSeed());
    QProcess *startUpdater(const QStringList &extraArguments = {});
    // Returns the exit code, or -1 after a crash, which matches none of the codes the tests
    // expect.
    int runUpdater(const QStringList &extraArguments = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_copy;
    QString m_client;
    QString m_relaunched;
};

void TstUpdaterTool::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:1/feed.json")));
    // The client starts a copy in a private temporary folder.
    QVERIFY(QDir().mkpath(folder() + QStringLiteral("/tmp/quillmar-updater-test")));
    m_copy = folder() + QStringLiteral("/tmp/quillmar-updater-test/Updater.tmp");
    QVERIFY(QFile::copy(QStringLiteral(UPDATER_TESTKEY_PROGRAM), m_copy));
    m_client = folder() + QStringLiteral("/Quillmar");
    m_relaunched = folder() + QStringLiteral("/relaunched.txt");
    QVERIFY(UpdateFixture::writeStandIn(m_client, m_relaunched));
    // The record of an earlier update is there from the start, so a run that ends without it must
    // have removed it.
    QVERIFY(UpdateFiles::writeLastUpdate(folder(), QDateTime::currentDateTime()));
}

void TstUpdaterTool::cleanup()
{
    m_dir.reset();
}

bool TstUpdaterTool::prepare(const QList<UpdateFixture::ZipEntry> &entries, const QByteArray &seed)
{
    const QString updates = UpdateFiles::updatesFolder(folder());
    const QString package = updates + QStringLiteral("/Quillmar-2.4.1.exe");
    QDir().mkpath(updates);
    // The archive has to be complete before its hash is taken below; a later change to the file
    // breaks the match with the signed description.
    if (!UpdateFixture::makeZip(package, entries))
        return false;
    FeedPackage signedPackage;
    signedPackage.name = QStringLiteral("Quillmar");
    signedPackage.version = QStringLiteral("2.4.1");
    signedPackage.releaseDate = QDate(2026, 1, 15);
    signedPackage.description = QStringLiteral("Исправления");
    signedPackage.url = QStringLiteral("Quillmar-2.4.1.kvz");
    signedPackage.sha256 = UpdateFeed::fileSha256(package);
    // sign() works on signedPackage in place, so it must run before toJson() writes the .sig file.
    // A seed other than the test seed gives a signature that the test build does not accept. The
    // chain stops at the first failure.
    return UpdateFeed::sign(&signedPackage, seed)
           && UpdateFixture::writeFile(package + QStringLiteral(".sig"),
                                       QJsonDocument(UpdateFeed::toJson(signedPackage)).toJson())
           && UpdateFiles::writePackageList(folder(), {{QStringLiteral("Исправления"), QStringLiteral("Quillmar-2.4.1.exe"),
                                                        QStringLiteral("Quillmar"), QStringLiteral("2.4.1")}});
}

QProcess *TstUpdaterTool::startUpdater(const QStringList &extraArguments)
{
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(m_copy, UpdateFiles::updaterArguments(folder(), 0, m_client) + extraArguments);
    return process;
}

int TstUpdaterTool::runUpdater(const QStringList &extraArguments)
{
    QProcess *process = startUpdater(extraArguments);
    process->waitForFinished(10000);
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    delete process;
    return code;
}

void TstUpdaterTool::installsRecordsAndRelaunches()
{
    // The old file shows that an existing one is replaced; bin/helper covers a folder that does
    // not exist yet and the executable bits of mode 0100755.
    QVERIFY(UpdateFixture::writeFile(folder() + QStringLiteral("/docs/news.txt"), "old news"));
    QVERIFY(prepare({{QStringLiteral("docs/news.txt"), "new news"},
                     {QStringLiteral("bin/helper"), "#!/bin/sh\n", 0100755},
                     {QStringLiteral("Updater"), "the next updater", 0100755}}));
    QCOMPARE(runUpdater(), 0);

    QCOMPARE(UpdateFixture::readFile(folder() + QStringLiteral("/docs/news.txt")), QByteArray("new news"));
    QVERIFY(QFileInfo(folder() + QStringLiteral("/bin/helper")).isExecutable());
    QCOMPARE(UpdateFixture::readFile(folder() + QStringLiteral("/Updater")), QByteArray("the next updater"));
    UpdateFiles::InstalledPackage record;
    QVERIFY(UpdateFiles::readInstalledRecord(UpdateFiles::updatesFolder(folder()) + QStringLiteral("/Quillmar.installed"),
                                             &record));
    QCOMPARE(record.name, QStringLiteral("Quillmar"));
    QCOMPARE(record.version, QStringLiteral("2.4.1"));
    QCOMPARE(record.releaseDate, QDate(2026, 1, 15));
    QVERIFY(QFile::exists(UpdateFiles::installedMarker(folder())));
    QVERIFY(QFile::exists(UpdateFiles::lastUpdateFile(folder())));

    // The client is started again from its folder, without arguments.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_relaunched), 5000);
    // The folder and $0 each end in a newline, so split() gives 3 parts, the last one empty; an
    // argument would make it 4, a second start 5. Waiting is needed because the script creates the
    // file before it has written both lines.
    QTRY_COMPARE(UpdateFixture::readFile(m_relaunched).split('\n').size(), 3);
    QCOMPARE(UpdateFixture::readFile(m_relaunched).split('\n').at(1), m_client.toUtf8());
    // The copy removed itself and its private folder.
    QVERIFY(!QFile::exists(m_copy));
    QVERIFY(!QFileInfo::exists(QFileInfo(m_copy).absolutePath()));
    const QByteArray log = UpdateFixture::readFile(UpdateFiles::updaterLogFile(folder()));
    QVERIFY(log.contains("Checked Quillmar-2.4.1.exe (Quillmar 2.4.1)"));
    QVERIFY(log.contains("Installed Quillmar 2.4.1"));
    QVERIFY(log.contains("Start " + m_client.toUtf8() + ": true"));
}

// The test compares these fault strings in its own if chain. A string that matches none would
// leave a good package, which installs with exit code 0 and fails the row.
void TstUpdaterTool::refusesUncheckedPackages_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("signed-by-another-key") << "other-key";
    QTest::newRow("content-changed") << "tampered";
    QTest::newRow("listed-as-another-version") << "relisted";
    QTest::newRow("no-signed-description") << "no-signature";
    QTest::newRow("missing-package") << "missing";
    QTest::newRow("hostile-entry") << "hostile";
    QTest::newRow("link-entry") << "link";
    QTest::newRow("damaged-list") << "list";
}

void TstUpdaterTool::refusesUncheckedPackages()
{
    QFETCH(QString, fault);
    QList<UpdateFixture::ZipEntry> entries{{QStringLiteral("docs/news.txt"), "new news"}};
    // This fault and the link go into the archive before it is signed, so hash and signature are
    // right and only the entry itself can cause the refusal. The ordinary docs/news.txt beside it
    // must not be extracted either.
    if (fault == QLatin1String("hostile"))
        entries.append({QStringLiteral("..\\..\\evil.txt"), "evil"});
    if (fault == QLatin1String("link"))
        entries.append({QStringLiteral("docs/link"), "/etc", 0120777});
    QVERIFY(prepare(entries, fault == QLatin1String("other-key") ? UpdateFeed::newSeed() : UpdateFixture::testSeed()));
    const QString package = UpdateFiles::updatesFolder(folder()) + QStringLiteral("/Quillmar-2.4.1.exe");
    if (fault == QLatin1String("tampered")) {
        QFile file(package);
        QVERIFY(file.open(QIODevice::Append));
        // One more byte changes the file's SHA-256, while the .sig still holds the earlier hash.
        // The end of the block closes the file, which flushes the byte before the updater starts.
        file.write("x");
    } else if (fault == QLatin1String("relisted")) {
        QVERIFY(UpdateFiles::writePackageList(folder(), {{QString(), QStringLiteral("Quillmar-2.4.1.exe"),
                                                          QStringLiteral("Quillmar"), QStringLiteral("9.0")}}));
    } else if (fault == QLatin1String("no-signature")) {
        QVERIFY(QFile::remove(package + QStringLiteral(".sig")));
    } else if (fault == QLatin1String("missing")) {
        QVERIFY(QFile::remove(package));
    } else if (fault == QLatin1String("list")) {
        QVERIFY(UpdateFixture::writeFile(UpdateFiles::packageListFile(folder()), "{\"packages\":[{\"filename\":\"../x\""));
    }

    QCOMPARE(runUpdater(), 1);
    QVERIFY(!QFile::exists(folder() + QStringLiteral("/docs/news.txt")));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("../evil.txt"))));
    QCOMPARE(QDir(UpdateFiles::updatesFolder(folder())).entryList({QStringLiteral("*.installed")}, QDir::Files), QStringList());
    // The client completes (the marker) without announcing an update.
    QVERIFY(QFile::exists(UpdateFiles::installedMarker(folder())));
    QVERIFY(!QFile::exists(UpdateFiles::lastUpdateFile(folder())));
    // A refusal still starts the client, once and without arguments: 3 parts, as in
    // installsRecordsAndRelaunches().
    QTRY_COMPARE_WITH_TIMEOUT(UpdateFixture::readFile(m_relaunched).split('\n').size(), 3, 5000);
    QVERIFY(UpdateFixture::readFile(UpdateFiles::updaterLogFile(folder())).contains("Packages installed: 0"));
}

void TstUpdaterTool::waitsForTheClientToEnd()
{
    QVERIFY(prepare({{QStringLiteral("docs/news.txt"), "new news"}}));
    QProcess client;
    // A 30 second sleep plays the running client; it outlasts the 500 ms check below, so it does
    // not end by itself before the kill.
    client.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(client.waitForStarted());
    QProcess *updater = startUpdater({QStringLiteral("-pid"), QString::number(client.processId())});
    QCOMPARE(updater->waitForFinished(500), false);
    QVERIFY(!QFile::exists(UpdateFiles::installedMarker(folder())));
    client.kill();
    // A killed child keeps its process id until its parent collects it, so this wait comes before
    // the updater is expected to see the client gone.
    QVERIFY(client.waitForFinished());
    QVERIFY(updater->waitForFinished(5000));
    QCOMPARE(updater->exitCode(), 0);
    QVERIFY(QFile::exists(UpdateFiles::installedMarker(folder())));
    // The client started again has written its record before the folder goes.
    QTRY_COMPARE_WITH_TIMEOUT(UpdateFixture::readFile(m_relaunched).split('\n').size(), 3, 5000);
}

void TstUpdaterTool::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no-folder") << QStringList{"-del", "1"};
    QTest::newRow("relative-folder") << QStringList{"-dir", "."};
    QTest::newRow("missing-folder") << QStringList{"-dir", "/no/such/folder"};
    // /tmp is an existing absolute folder, so in this row and the next the other option alone is
    // at fault.
    QTest::newRow("unknown-option") << QStringList{"-dir", "/tmp", "-x", "1"};
    QTest::newRow("bad-pid") << QStringList{"-dir", "/tmp", "-pid", "abc"};
    QTest::newRow("value-missing") << QStringList{"-dir"};
}

void TstUpdaterTool::badArguments()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    // Started directly rather than through startUpdater(), whose standard arguments would supply
    // the folder that some rows leave out.
    process.start(m_copy, arguments);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(!QFile::exists(UpdateFiles::installedMarker(folder())));
}

QTEST_GUILESS_MAIN(TstUpdaterTool)
#include "tst_updatertool.moc"
