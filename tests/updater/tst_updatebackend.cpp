/*
 * Runs UpdateBackend through its two stages, a search that reads the feed and a download that
 * checks the package, and compares signals, error codes and files on disk. Each test prepares a
 * program folder naming its feed, which is either a local file, the demo server or a port that
 * never answers. The search and download helpers turn the signal-driven calls into blocking ones,
 * and a download needs a search on the same backend first. The trusted key and the size limits are
 * static in UpdateBackend, so the key is set once for the run and the limits are set again after
 * each test.
 */
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "demoserver.h"
#include "demoupdates.h"
#include "updatefixture.h"
#include "updater/updatebackend.h"
#include "updater/updatefiles.h"
#include "wireschema.h"

// The search and the checked download, against feeds in files and the demo
// server's update source.
class TstUpdateBackend : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before any backend exists, so that feeds signed with the test seed are accepted.
    void initTestCase();
    // Runs before each data row as well as each test, so no row sees files or published releases
    // of another.
    void init();
    void cleanup();

    void newestNewerVersionChosen_data();
    void newestNewerVersionChosen();
    void searchErrors_data();
    void searchErrors();
    void downloadChecksAndKeepsSignedDescription();
    void refusedDownloads_data();
    void refusedDownloads();
    void refusedPackageAddress_data();
    void refusedPackageAddress();
    void stopEndsWithoutResult();
    void madeFeedIsAccepted();

private:
    QString folder() const { return m_dir->path(); }
    // The result tells only whether the search ended in time; a search that ended with errors also
    // gives true, and their codes are added to errors when a list is passed.
    bool search(UpdateBackend &backend, QList<int> *errors = nullptr);
    bool download(UpdateBackend &backend);
    // One update found, its download refused, nothing left in the downloads folder.
    void expectRefusedDownload();
    void writeFileFeed(const QStringList &versions, const QString &name = QStringLiteral("Quillmar"));

    // The three depend on each other in this order: the update source is built on the server, so
    // it is made after it and released before it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<DemoUpdates> m_updates;
};

void TstUpdateBackend::initTestCase()
{
    registerWireSchema();
    UpdateBackend::setTrustedKeyForTest(UpdateFixture::testPublicKey());
}

void TstUpdateBackend::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<DemoServer>();
    m_updates = std::make_unique<DemoUpdates>(*m_server);
}

void TstUpdateBackend::cleanup()
{
    // Some tests lower the limits, and a static setting would carry over to the next test. The
    // first value bounds the feed, 4 MiB, the second the package, 512 MiB.
    UpdateBackend::setSizeLimitsForTest(4 * 1024 * 1024, qint64(512) * 1024 * 1024);
    m_updates.reset();
    m_server.reset();
    m_dir.reset();
}

bool TstUpdateBackend::search(UpdateBackend &backend, QList<int> *errors)
{
    // Both spies are connected before the start, because a search of local files may end before
    // startSearch returns.
    QSignalSpy finished(&backend, &UpdateBackend::searchFinished);
    QSignalSpy failed(&backend, &UpdateBackend::searchError);
    backend.startSearch();
    // wait() only notices a new signal, so one that has already come must be looked for first;
    // otherwise a quick search would look like a timeout.
    if (finished.isEmpty() && !finished.wait(5000))
        return false;
    if (errors) {
        for (const QList<QVariant> &error : qAsConst(failed))
            errors->append(error.at(0).toInt());
    }
    return true;
}

// True means the download ended within 5 seconds, well or badly; the caller has to ask
// downloadErrorString which it was.
bool TstUpdateBackend::download(UpdateBackend &backend)
{
    QSignalSpy finished(&backend, &UpdateBackend::downloadFinished);
    backend.startDownload();
    return !finished.isEmpty() || finished.wait(5000);
}

// A failed check in here returns from this helper only, and the calling test goes on to its next
// line. Because one update must be found first, the refusal is pinned to the download and not to
// the search.
void TstUpdateBackend::expectRefusedDownload()
{
    UpdateBackend backend(folder());
    QVERIFY(search(backend));
    QCOMPARE(backend.updates().size(), 1);
    // Must come before the download: it swallows the expected warning, and the test fails if that
    // warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Download failed")));
    QVERIFY(download(backend));
    QVERIFY(!backend.downloadErrorString().isEmpty());
    QCOMPARE(backend.updates().first().downloaded, false);
    // Neither the package nor its .sig file nor a partly written file may remain.
    QCOMPARE(QDir(UpdateFiles::updatesFolder(folder())).entryList(QDir::Files), QStringList());
}

// Writes feeds/feed.json with one signed entry per version. No package files are made, and the
// checksum is 32 filler bytes, so these feeds serve for searching but not for downloading.
void TstUpdateBackend::writeFileFeed(const QStringList &versions, const QString &name)
{
    QList<FeedPackage> packages;
    for (const QString &version : versions) {
        FeedPackage package;
        package.name = name;
        package.version = version;
        package.releaseDate = QDate(2026, 1, 15);
        package.description = QStringLiteral("Версия %1").arg(version);
        package.url = QStringLiteral("Quillmar-%1.kvz").arg(version);
        package.sha256 = QByteArray(32, '\x01');
        // Signed last, when the fields are filled in; a signature made earlier would not match the
        // finished entry.
        UpdateFeed::sign(&package, UpdateFixture::testSeed());
        packages.append(package);
    }
    QVERIFY(UpdateFixture::writeFile(folder() + QStringLiteral("/feeds/feed.json"), UpdateFeed::feedDocument(packages)));
}

// The rows assume that version 2.4.0 is installed; an empty "chosen" means no update may be
// offered.
void TstUpdateBackend::newestNewerVersionChosen_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("chosen");
    const QString relative = QStringLiteral("feeds/feed.json");
    QTest::newRow("newer-patch") << QStringList{"2.4.1"} << relative << "2.4.1";
    // Compared as text, 2.4.9 would beat 2.4.10; compared part by part as numbers, 10 is greater
    // than 9.
    QTest::newRow("numbers-not-text") << QStringList{"2.4.9", "2.4.10", "2.4.2"} << relative << "2.4.10";
    QTest::newRow("same-version") << QStringList{"2.4.0"} << relative << "";
    // The earlier part decides: in 2.3.99 the 3 is below the installed 4, whatever follows.
    QTest::newRow("older") << QStringList{"2.3.99", "1.9"} << relative << "";
    // 2.4 counts as 2.4.0 and is therefore the same version, not a newer or an older one.
    QTest::newRow("missing-part-is-zero") << QStringList{"2.4"} << relative << "";
    QTest::newRow("extra-part") << QStringList{"2.4.0.1"} << relative << "2.4.0.1";
    // "file-url" and "absolute" are keywords the test replaces, since the temporary folder is made
    // in init, after the rows have been set up.
    QTest::newRow("file-url") << QStringList{"3.0"} << "file-url" << "3.0";
    QTest::newRow("absolute-path") << QStringList{"3.0"} << "absolute" << "3.0";
}

void TstUpdateBackend::newestNewerVersionChosen()
{
    QFETCH(QStringList, offered);
    QFETCH(QString, source);
    QFETCH(QString, chosen);
    const QString feed = folder() + QStringLiteral("/feeds/feed.json");
    // QFETCH gives a local copy, so the keyword can be overwritten with the real address; any
    // other value is passed on as a relative path.
    if (source == QLatin1String("file-url"))
        source = QUrl::fromLocalFile(feed).toString();
    else if (source == QLatin1String("absolute"))
        source = feed;
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), source));
    writeFileFeed(offered);

    UpdateBackend backend(folder());
    QList<int> errors;
    QVERIFY(search(backend, &errors));
    QCOMPARE(errors, QList<int>());
    const QList<FoundUpdate> updates = backend.updates();
    // At most one update is found, even when the feed offers several versions.
    QCOMPARE(updates.size(), chosen.isEmpty() ? 0 : 1);
    if (!chosen.isEmpty()) {
        QCOMPARE(updates.first().data(QStringLiteral("Version")).toString(), chosen);
        QCOMPARE(updates.first().data(QStringLiteral("Description")).toString(), QStringLiteral("Версия %1").arg(chosen));
        // The feed holds a bare file name, which is resolved against the feed's own address and so
        // ends up in the feeds folder.
        QCOMPARE(updates.first().url, QUrl::fromLocalFile(folder() + QStringLiteral("/feeds/Quillmar-%1.kvz").arg(chosen)));
        // The package is offered as .kvz and kept under the same name with .exe.
        QCOMPARE(updates.first().fileName, QStringLiteral("Quillmar-%1.exe").arg(chosen));
        QCOMPARE(updates.first().downloaded, false);
    }
}

// Each row spoils one of the three inputs, the sources, the packages or the feed, and leaves the
// other two valid, so the code can come from that one only.
void TstUpdateBackend::searchErrors_data()
{
    QTest::addColumn<QByteArray>("sources");
    QTest::addColumn<QByteArray>("packages");
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<int>("code");
    const QByteArray feedSource = "<UpdateSources><UpdateSource><Url>feed.json</Url></UpdateSource></UpdateSources>";
    const QByteArray installed = "<Packages><Package><Name>Quillmar</Name><Version>2.4.0</Version></Package></Packages>";
    const QByteArray emptyFeed = "{\"packages\":[]}";
    QTest::newRow("sources-garbage") << QByteArray("garbage") << installed << emptyFeed << int(UpdateBackend::SourcesUnreadable);
    QTest::newRow("no-source") << QByteArray("<UpdateSources/>") << installed << emptyFeed << int(UpdateBackend::NoSource);
    QTest::newRow("packages-garbage") << feedSource << QByteArray("<Pack") << emptyFeed << int(UpdateBackend::PackagesUnreadable);
    // Empty content means that the test writes no feed file at all.
    QTest::newRow("feed-missing") << feedSource << installed << QByteArray() << int(UpdateBackend::FeedUnreachable);
    QTest::newRow("feed-html") << feedSource << installed << QByteArray("<html>404</html>") << int(UpdateBackend::FeedMalformed);
    // Counts on nothing listening on port 1 of the local machine, so the connection is refused.
    QTest::newRow("closed-port")
        << QByteArray("<UpdateSources><UpdateSource><Url>http://127.0.0.1:1/feed.json</Url></UpdateSource></UpdateSources>")
        << installed << emptyFeed << int(UpdateBackend::FeedUnreachable);
    QTest::newRow("other-scheme")
        << QByteArray("<UpdateSources><UpdateSource><Url>ftp://127.0.0.1/feed.json</Url></UpdateSource></UpdateSources>")
        << installed << emptyFeed << int(UpdateBackend::FeedUnreachable);
    // Trailing spaces are valid JSON, so this is still a proper empty feed. Its size alone refuses
    // it: 15 bytes plus 200 spaces make 215, above the limit of 100 the test sets.
    QTest::newRow("oversized-feed") << feedSource << installed << QByteArray("{\"packages\":[]}") + QByteArray(200, ' ')
                                    << int(UpdateBackend::FeedUnreachable);
}

void TstUpdateBackend::searchErrors()
{
    QFETCH(QByteArray, sources);
    QFETCH(QByteArray, packages);
    QFETCH(QByteArray, feed);
    QFETCH(int, code);
    QVERIFY(UpdateFixture::writeFile(UpdateFiles::sourcesFile(folder()), sources));
    QVERIFY(UpdateFixture::writeFile(UpdateFiles::packagesFile(folder()), packages));
    if (!feed.isEmpty())
        QVERIFY(UpdateFixture::writeFile(folder() + QStringLiteral("/feed.json"), feed));
    // The feed limit of 100 bytes applies to all rows; the other feeds are short enough to fail,
    // if they do, for their own reason.
    UpdateBackend::setSizeLimitsForTest(100, 1000);

    UpdateBackend backend(folder());
    QList<int> errors;
    QVERIFY(search(backend, &errors));
    // Exactly one error is expected: a failure must not set off a second report. The search still
    // has to finish, or the helper would have returned false.
    QCOMPARE(errors, QList<int>{code});
    QCOMPARE(backend.updates().size(), 0);
    QCOMPARE(backend.isRunning(), false);
}

void TstUpdateBackend::downloadChecksAndKeepsSignedDescription()
{
    DemoUpdates::Release release;
    release.version = QStringLiteral("2.4.1");
    release.description = QStringLiteral("Исправления карты");
    release.files.insert(QStringLiteral("docs/news.txt"), "news");
    QVERIFY(m_updates->publish(release));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));

    UpdateBackend backend(folder());
    QVERIFY(search(backend));
    QCOMPARE(backend.updates().size(), 1);
    // Connected after the search, so the last value recorded belongs to the download.
    QSignalSpy progress(&backend, &UpdateBackend::progressValue);
    QVERIFY(download(backend));
    QCOMPARE(backend.downloadErrorString(), QString());
    QCOMPARE(backend.updates().first().downloaded, true);
    QCOMPARE(progress.last().first().toInt(), 100);

    const QString package = UpdateFiles::updatesFolder(folder()) + QStringLiteral("/Quillmar-2.4.1.exe");
    // The bytes are kept as published; only the file name differs.
    QCOMPARE(UpdateFixture::readFile(package), UpdateFixture::readFile(m_updates->folder() + QStringLiteral("/Quillmar-2.4.1.kvz")));
    FeedPackage described;
    QString error;
    // The .sig file is a complete feed entry in JSON, so it can be parsed and verified again later
    // without the feed.
    QVERIFY(UpdateFeed::fromJson(QJsonDocument::fromJson(UpdateFixture::readFile(package + QStringLiteral(".sig"))).object(),
                                 &described, &error));
    QCOMPARE(described.description, QStringLiteral("Исправления карты"));
    QVERIFY(UpdateFeed::verify(described, UpdateFixture::testPublicKey()));
    // Ties the verified entry to the file beside it: the signed checksum must be that of the
    // package on disk.
    QCOMPARE(described.sha256, UpdateFeed::fileSha256(package));
    // An exact list, so a leftover temporary file would fail the test. QDir sorts by name, which
    // puts .exe before .exe.sig.
    QCOMPARE(QDir(UpdateFiles::updatesFolder(folder())).entryList(QDir::Files),
             QStringList({QStringLiteral("Quillmar-2.4.1.exe"), QStringLiteral("Quillmar-2.4.1.exe.sig")}));
}

void TstUpdateBackend::refusedDownloads_data()
{
    // The fault travels as an int and is cast back in the test, which spares registering the enum
    // as a meta-type.
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<qint64>("packageLimit");
    QTest::newRow("bad-signature") << int(DemoUpdates::Fault::BadSignature) << false << qint64(1 << 20);
    QTest::newRow("signed-by-another-key") << int(DemoUpdates::Fault::None) << true << qint64(1 << 20);
    QTest::newRow("tampered-package") << int(DemoUpdates::Fault::TamperedPackage) << false << qint64(1 << 20);
    // No fault and the usual key, so only the limit of 10 bytes can cause the refusal; the other
    // rows allow 1 MiB.
    QTest::newRow("oversized-package") << int(DemoUpdates::Fault::None) << false << qint64(10);
}

void TstUpdateBackend::refusedDownloads()
{
    QFETCH(int, fault);
    QFETCH(bool, otherKey);
    QFETCH(qint64, packageLimit);
    // The key has to be changed before publishing, because the release is signed at that point.
    if (otherKey)
        m_updates->setSigningKey(UpdateFeed::newSeed());
    DemoUpdates::Release release;
    release.version = QStringLiteral("2.4.1");
    release.files.insert(QStringLiteral("a.txt"), QByteArray(3000, 'a'));
    QVERIFY(m_updates->publish(release, DemoUpdates::Fault(fault)));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));
    // The feed limit stays at 1 MiB for the search to succeed; only the package limit varies by
    // row.
    UpdateBackend::setSizeLimitsForTest(1 << 20, packageLimit);

    // The update must still be found with a bad signature or another key, so the search lists
    // entries before their signature has been accepted and the download is where they are refused.
    expectRefusedDownload();
}

void TstUpdateBackend::refusedPackageAddress_data()
{
    QTest::addColumn<QString>("url");
    // %2F decodes to a slash, giving a/../../evil.kvz. Used as a file name that would climb one
    // level out of the folder it is saved in.
    QTest::newRow("encoded-slash") << "a%2F..%2F..%2Fevil.kvz";
    // Local addresses do occur when the feed itself is a local file; a feed fetched over HTTP must
    // not lead to one.
    QTest::newRow("local-file-from-http") << "file:///etc/passwd";
    QTest::newRow("other-scheme") << "ftp://127.0.0.1/Quillmar.kvz";
}

void TstUpdateBackend::refusedPackageAddress()
{
    QFETCH(QString, url);
    QVERIFY(m_updates->publish({QStringLiteral("Quillmar"), QStringLiteral("2.4.1"), QDate(2026, 1, 15), QString(), {}}));
    // The same signed entry under another address.
    QString error;
    QList<FeedPackage> packages =
        UpdateFeed::parseFeed(UpdateFixture::readFile(m_updates->folder() + QStringLiteral("/feed.json")), &error);
    // Also guards the call to first() below, which needs a list that is not empty.
    QCOMPARE(packages.size(), 1);
    packages.first().url = url;
    // Published as it is, without signing again, so the entry keeps its signature and only the
    // address has changed.
    QVERIFY(m_updates->publishRawFeed(UpdateFeed::feedDocument(packages)));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), m_updates->feedUrl()));

    expectRefusedDownload();
    // The name to look for ends in .exe because a package is saved with that ending in place of
    // .kvz.
    QVERIFY(!QFile::exists(folder() + QStringLiteral("/evil.exe")));
}

void TstUpdateBackend::stopEndsWithoutResult()
{
    // A server that accepts and never answers keeps the search running.
    QTcpServer silent;
    // No port is given, so the system picks a free one, which the feed address then takes from
    // serverPort.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://127.0.0.1:%1/feed.json").arg(silent.serverPort())));
    UpdateBackend backend(folder());
    QSignalSpy finished(&backend, &UpdateBackend::searchFinished);
    QSignalSpy stopped(&backend, &UpdateBackend::stopped);
    backend.startSearch();
    QVERIFY(backend.isRunning());
    // Waits until the request has really reached the server, so that stop() interrupts a search in
    // progress and not one about to start.
    QVERIFY(silent.waitForNewConnection(5000));
    backend.stop();
    // No event loop runs between the two lines, so stopped must be emitted before stop() returns.
    QCOMPARE(stopped.size(), 1);
    // Here false is the good outcome: for 200 ms no late searchFinished may follow the stop.
    QCOMPARE(finished.wait(200), false);
    QCOMPARE(backend.isRunning(), false);
}

void TstUpdateBackend::madeFeedIsAccepted()
{
    // The feed maker with a fresh key pair, then with the test key.
    const QString program = QStringLiteral(UPDATER_MAKE_FEED_PROGRAM);
    QProcess maker;
    // The argument is a path without an ending; the program adds .key for the private seed and
    // .pub for the public key.
    maker.start(program, {QStringLiteral("--generate-key"), folder() + QStringLiteral("/fresh")});
    QVERIFY(maker.waitForFinished(10000));
    QCOMPARE(maker.exitCode(), 0);
    const QByteArray seed = UpdateFeed::keyFromHex(UpdateFixture::readFile(folder() + QStringLiteral("/fresh.key")), 32);
    // The public file holds the key as hex digits and a newline, and must match the key worked out
    // from the 32-byte seed.
    QCOMPARE(UpdateFeed::publicKeyOf(seed).toHex() + '\n', UpdateFixture::readFile(folder() + QStringLiteral("/fresh.pub")));
    // Neither the group nor others may read the private key.
    QCOMPARE(QFileInfo(folder() + QStringLiteral("/fresh.key")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());

    QVERIFY(UpdateFixture::writeFile(folder() + QStringLiteral("/release/docs/news.txt"), "news"));
    // Uses the test key and not the fresh one, because the backend trusts only the test key's
    // public half and would refuse the download otherwise.
    maker.start(program, {QStringLiteral("--key"), QStringLiteral(UPDATER_TEST_KEY_DIR "/test.key"), QStringLiteral("--version"),
                          QStringLiteral("2.5.0"), QStringLiteral("--date"), QStringLiteral("2026-02-01"),
                          QStringLiteral("--description"), QStringLiteral("Новая версия"), QStringLiteral("--out"),
                          folder() + QStringLiteral("/feed"), folder() + QStringLiteral("/release")});
    QVERIFY(maker.waitForFinished(10000));
    QCOMPARE(maker.exitCode(), 0);
    QVERIFY(QFile::exists(folder() + QStringLiteral("/feed/Quillmar-2.5.0.kvz")));

    // The program gets its own subfolder, apart from the release and the feed, and reaches the
    // feed by its absolute path.
    QVERIFY(UpdateFixture::makeProgramFolder(folder() + QStringLiteral("/program"),
                                             folder() + QStringLiteral("/feed/feed.json")));
    UpdateBackend backend(folder() + QStringLiteral("/program"));
    QVERIFY(search(backend));
    QCOMPARE(backend.updates().size(), 1);
    QCOMPARE(backend.updates().first().data(QStringLiteral("Description")).toString(), QStringLiteral("Новая версия"));
    QCOMPARE(backend.updates().first().data(QStringLiteral("ReleaseDate")).toString(), QStringLiteral("2026-02-01"));
    // Carries the made feed through the whole check, so the program's signature and checksum must
    // agree with what the backend computes.
    QVERIFY(download(backend));
    QCOMPARE(backend.downloadErrorString(), QString());
}

// Needs no display, but the network and signal waits rely on the event loop of the core
// application made here.
QTEST_GUILESS_MAIN(TstUpdateBackend)
#include "tst_updatebackend.moc"
