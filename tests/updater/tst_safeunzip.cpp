/*
 * Builds small zip archives in a temporary folder, unpacks them with SafeUnzip and checks both the
 * returned result and what is really on disk. The data functions supply names, entry lists or
 * limits, and the test of the same name turns each row into an archive through zipOf and extracts
 * it into a folder of its own. Refusals are checked on two sides: the call must fail, and the
 * target and the places a bad name points at must stay untouched. The temporary folder and the
 * archive counter are shared by the whole run, so tests must not reuse each other's paths.
 */
#include <QAtomicInt>
#include <QFutureWatcher>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "general/safeunzip.h"
#include "updatefixture.h"

using UpdateFixture::ZipEntry;

// Makes an entry list known to the meta-type system, which addColumn and QFETCH need in order to
// carry it as one data column.
Q_DECLARE_METATYPE(QList<ZipEntry>)

// Unpacking archives from outside: every hostile name or link refuses the
// whole archive before anything is written.
class TstSafeUnzip : public QObject
{
    Q_OBJECT
private slots:
    void checkedEntryName_data();
    void checkedEntryName();
    void unpacksNestedFilesAndModes();
    void hostileArchiveWritesNothing_data();
    void hostileArchiveWritesNothing();
    void linksInTheFolderAreNotFollowed_data();
    void linksInTheFolderAreNotFollowed();
    void directoryOverLimitsWritesNothing_data();
    void directoryOverLimitsWritesNothing();
    void unpacksWhileTheEventLoopRuns();
    void filterAndCodec();
    void damagedArchiveRefused();

private:
    // Lives as long as the test object, so files from earlier tests and rows are still there when
    // later ones run.
    QTemporaryDir m_dir;
    QString zipOf(const QList<ZipEntry> &entries);
    // Number of the last archive made; it keeps archive names apart and also names the "limited"
    // target folders.
    int m_zips = 0;
};

// Gives the path of a new archive, or an empty string when it could not be made, so that a test
// can tell a failed fixture from a refused archive.
QString TstSafeUnzip::zipOf(const QList<ZipEntry> &entries)
{
    // The counter rises before use: the first archive is a1.zip, the second a2.zip.
    const QString path = m_dir.filePath(QStringLiteral("a%1.zip").arg(++m_zips));
    if (!UpdateFixture::makeZip(path, entries))
        return QString();
    return path;
}

// An empty "checked" value means the name is refused; otherwise it is the cleaned name, with
// forward slashes and any final slash kept.
void TstSafeUnzip::checkedEntryName_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("checked");
    QTest::newRow("plain") << "a.txt" << "a.txt";
    QTest::newRow("folder") << "docs/" << "docs/";
    QTest::newRow("nested") << "docs/web/help.htm" << "docs/web/help.htm";
    QTest::newRow("backslashes-become-slashes") << "docs\\web\\help.htm" << "docs/web/help.htm";
    QTest::newRow("non-ascii") << QStringLiteral("шаблоны/отчёт.conf") << QStringLiteral("шаблоны/отчёт.conf");
    QTest::newRow("parent") << "../evil" << "";
    // Becomes a/../../evil once the slashes are turned, so the check for parent parts has to see
    // the converted name.
    QTest::newRow("parent-after-backslashes") << "a\\..\\..\\evil" << "";
    // This would resolve to plain b inside the folder, yet it is refused: a ".." part is not
    // resolved, it ends the matter.
    QTest::newRow("parent-inside") << "a/../b" << "";
    QTest::newRow("absolute") << "/etc/passwd" << "";
    QTest::newRow("absolute-backslash") << "\\etc\\passwd" << "";
    QTest::newRow("drive") << "C:/Windows/evil.dll" << "";
    // Without a slash after the colon Windows reads this as relative to the current folder of
    // drive C, so testing for "C:/" alone would miss it.
    QTest::newRow("drive-relative") << "C:evil" << "";
    QTest::newRow("folder-itself") << "./" << "";
    QTest::newRow("empty") << "" << "";
    // The zero character is joined on as a QChar, since converting from a plain C string would
    // stop at it and leave just "a".
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "";
}

void TstSafeUnzip::checkedEntryName()
{
    QFETCH(QString, raw);
    QFETCH(QString, checked);
    QCOMPARE(SafeUnzip::checkedEntryName(raw), checked);
}

void TstSafeUnzip::unpacksNestedFilesAndModes()
{
    // docs/ is a folder entry without content, while docs/web has no entry and must be created on
    // the way to its file. Mode 0100755 is the Unix regular-file type 0100000 plus permissions
    // 0755.
    const QString zip = zipOf({{QStringLiteral("docs/"), {}},
                               {QStringLiteral("docs/web/help.htm"), "<p>help</p>"},
                               {QStringLiteral("bin\\Quillmar"), "#!/bin/sh\n", 0100755},
                               {QStringLiteral("readme.txt"), "text", 0100644}});
    QVERIFY(!zip.isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("unpacked"));
    const SafeUnzip::Result result = SafeUnzip::extract(zip, target);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Results are reported below the canonical path, which differs from target when the temporary
    // folder is reached through a link. It can be asked for only now, because canonicalFilePath is
    // empty for a folder that does not exist.
    const QString root = QFileInfo(target).canonicalFilePath();
    // Files come in archive order, and the docs/ folder entry is not among them.
    QCOMPARE(result.files, QStringList({root + QStringLiteral("/docs/web/help.htm"), root + QStringLiteral("/bin/Quillmar"),
                                        root + QStringLiteral("/readme.txt")}));
    QCOMPARE(UpdateFixture::readFile(target + QStringLiteral("/docs/web/help.htm")), QByteArray("<p>help</p>"));
    QVERIFY(QFileInfo(target + QStringLiteral("/bin/Quillmar")).isExecutable());
    QVERIFY(!QFileInfo(target + QStringLiteral("/readme.txt")).isExecutable());

    // A second run replaces the files in place.
    const QString update = zipOf({{QStringLiteral("readme.txt"), "new text"}});
    QVERIFY(SafeUnzip::extract(update, target).ok);
    QCOMPARE(UpdateFixture::readFile(target + QStringLiteral("/readme.txt")), QByteArray("new text"));
    QCOMPARE(SafeUnzip::entryNames(zip), QStringList({QStringLiteral("docs/"), QStringLiteral("docs/web/help.htm"),
                                                      QStringLiteral("bin/Quillmar"), QStringLiteral("readme.txt")}));
}

// In all rows but the last the good entry comes first, so code that checked each name just before
// writing it would leave good.txt behind and fail.
void TstSafeUnzip::hostileArchiveWritesNothing_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    const ZipEntry good{QStringLiteral("good.txt"), "good"};
    QTest::newRow("parent") << QList<ZipEntry>{good, {QStringLiteral("../evil.txt"), "x"}};
    QTest::newRow("parent-backslashes") << QList<ZipEntry>{good, {QStringLiteral("sub\\..\\..\\evil.txt"), "x"}};
    // Points straight into the temporary folder, where the test can look for the file afterwards.
    QTest::newRow("absolute") << QList<ZipEntry>{good, {m_dir.filePath(QStringLiteral("evil.txt")), "x"}};
    QTest::newRow("drive") << QList<ZipEntry>{good, {QStringLiteral("C:\\evil.txt"), "x"}};
    // Mode 0120777 marks a Unix symbolic link, and the entry's content, /etc, is where it would
    // lead.
    QTest::newRow("link-entry") << QList<ZipEntry>{good, {QStringLiteral("link"), "/etc", 0120777}};
    QTest::newRow("hostile-first") << QList<ZipEntry>{{QStringLiteral("../evil.txt"), "x"}, good};
}

void TstSafeUnzip::hostileArchiveWritesNothing()
{
    QFETCH(QList<ZipEntry>, entries);
    const QString zip = zipOf(entries);
    QVERIFY(!zip.isEmpty());
    // With the target at hostile/<row>, the name ../evil.txt would land at hostile/evil.txt, and
    // the absolute row at evil.txt in the temporary folder. Both places are checked below.
    const QString target = m_dir.filePath(QStringLiteral("hostile/%1").arg(QTest::currentDataTag()));
    const SafeUnzip::Result result = SafeUnzip::extract(zip, target);
    QCOMPARE(result.ok, false);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(result.files, QStringList());
    // A target that was never created lists as empty too, so either outcome passes. The System
    // flag makes broken links show up as well.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("hostile/evil.txt"))));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("evil.txt"))));
    QString error;
    // Listing must refuse the same archives as unpacking, with no partial list of the good names.
    QCOMPARE(SafeUnzip::entryNames(zip, {}, &error), QStringList());
    QVERIFY(!error.isEmpty());
}

// One row passes through a linked folder on the way to the file, the other names a link as the
// file itself.
void TstSafeUnzip::linksInTheFolderAreNotFollowed_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("folder-link") << "sub/evil.txt";
    QTest::newRow("file-link") << "file.txt";
}

void TstSafeUnzip::linksInTheFolderAreNotFollowed()
{
    QFETCH(QString, entry);
    const QString target = m_dir.filePath(QStringLiteral("links/%1").arg(QTest::currentDataTag()));
    const QString outside = m_dir.filePath(QStringLiteral("outside/%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(UpdateFixture::writeFile(outside + QStringLiteral("/file.txt"), "outside"));
    // Both links are in place before extraction, as if left in the target folder earlier; the
    // entry names themselves are harmless.
    QVERIFY(QFile::link(outside, target + QStringLiteral("/sub")));
    QVERIFY(QFile::link(outside + QStringLiteral("/file.txt"), target + QStringLiteral("/file.txt")));

    const SafeUnzip::Result result = SafeUnzip::extract(zipOf({{entry, "evil"}}), target);
    QCOMPARE(result.ok, false);
    QVERIFY(!QFile::exists(outside + QStringLiteral("/evil.txt")));
    // For the file-link row the outside file exists anyway, so only its unchanged content shows
    // that nothing was written through the link.
    QCOMPARE(UpdateFixture::readFile(outside + QStringLiteral("/file.txt")), QByteArray("outside"));
}

void TstSafeUnzip::directoryOverLimitsWritesNothing_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<bool>("accepted");

    // Together 1200 bytes: a budget of 1000 refuses them and one of exactly 1200 accepts them, so
    // the limit is inclusive.
    const QList<ZipEntry> two{{QStringLiteral("a.bin"), QByteArray(600, 'a')},
                              {QStringLiteral("b.bin"), QByteArray(600, 'b')}};
    QTest::newRow("declared-total-over-budget") << two << qint64(1000) << 100 << false;
    QTest::newRow("declared-total-at-budget") << two << qint64(1200) << 100 << true;
    // Zeros pack small: the directory, not the archive's size, tells.
    QTest::newRow("small-archive-declaring-much")
        << QList<ZipEntry>{{QStringLiteral("z.bin"), QByteArray(4 << 20, '\0')}} << qint64(1 << 20) << 100 << false;
    // Six files of one byte stay far below the 1000-byte budget, so the entry count alone decides:
    // 5 refuses, 6 accepts.
    QList<ZipEntry> many;
    for (int i = 0; i < 6; ++i)
        many.append({QStringLiteral("f%1.txt").arg(i), QByteArray("x")});
    QTest::newRow("more-entries-than-allowed") << many << qint64(1000) << 5 << false;
    QTest::newRow("entries-at-the-limit") << many << qint64(1000) << 6 << true;
}

void TstSafeUnzip::directoryOverLimitsWritesNothing()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(qint64, maxBytes);
    QFETCH(int, maxEntries);
    QFETCH(bool, accepted);
    const QString zip = zipOf(entries);
    SafeUnzip::Options options;
    options.maxTotalBytes = maxBytes;
    options.maxEntries = maxEntries;
    // zipOf has just raised the counter, so each row gets a fresh folder and the count of written
    // files is its own.
    const QString target = m_dir.filePath(QStringLiteral("limited-%1").arg(m_zips));
    const SafeUnzip::Result result = SafeUnzip::extract(zip, target, options);
    QCOMPARE(result.ok, accepted);
    QString error;
    // The same options go to the listing, which must apply the limits just as extraction does.
    QCOMPARE(SafeUnzip::entryNames(zip, options, &error).size(), accepted ? entries.size() : 0);
    // Hidden is included so that a temporary file with a leading dot would be noticed.
    const QStringList written = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (accepted) {
        QCOMPARE(written.size(), entries.size());
    } else {
        // Refused from the directory: not one file, not even a temporary one.
        QVERIFY2(!result.error.isEmpty() && !error.isEmpty(), qPrintable(error));
        QCOMPARE(written, QStringList());
        QCOMPARE(result.files, QStringList());
    }
}

// Shows that extractAsync works off the calling thread: the accept filter blocks until a timer on
// the test's own event loop has fired three times.
void TstSafeUnzip::unpacksWhileTheEventLoopRuns()
{
    QList<ZipEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.append({QStringLiteral("big/%1.bin").arg(i), QByteArray(64 << 10, char('a' + i % 26))});
    const QString zip = zipOf(entries);
    const QString target = m_dir.filePath(QStringLiteral("async"));

    // The worker waits, while it reads the directory, for the window thread's
    // timer to fire: unpacking on the window thread would never see it fire.
    QSemaphore ticks;
    // Written by the worker and read here, hence atomic.
    QAtomicInt missedTicks = 0;
    SafeUnzip::Options options;
    // Called on the unpacking thread. If that were this thread, the wait would block the very
    // event loop that releases the semaphore, time out after 5 seconds and set missedTicks. It
    // returns true either way, so the file count is not affected.
    options.accept = [&ticks, &missedTicks](const QString &name) {
        if (name == QLatin1String("big/100.bin") && !ticks.tryAcquire(3, 5000))
            missedTicks = 1;
        return true;
    };
    QTimer timer;
    int fired = 0;
    connect(&timer, &QTimer::timeout, this, [&] {
        ++fired;
        ticks.release();
    });
    timer.start(5);
    QFutureWatcher<SafeUnzip::Result> watcher;
    // The spy is in place before the future is set, so a quick finish cannot be missed.
    QSignalSpy finished(&watcher, &QFutureWatcher<SafeUnzip::Result>::finished);
    watcher.setFuture(SafeUnzip::extractAsync(zip, target, options));
    // This wait runs the event loop that drives the timer. Its 20 seconds exceed the filter's 5,
    // so a blocked timer is reported by missedTicks and not by a timeout here.
    QVERIFY(finished.wait(20000));
    QCOMPARE(int(missedTicks), 0);
    QVERIFY(fired >= 3);
    const SafeUnzip::Result result = watcher.result();
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.files.size(), entries.size());
}

void TstSafeUnzip::filterAndCodec()
{
    // Names stored in the IBM866 code page without the UTF-8 flag.
    const QString path = m_dir.filePath(QStringLiteral("cp866.zip"));
    {
        // The inner scope destroys the writer before the archive is read.
        QuaZip zip(path);
        zip.setFileNameCodec("IBM866");
        QVERIFY(zip.open(QuaZip::mdCreate));
        for (const QString &name : {QStringLiteral("отчёт.conf"), QStringLiteral("другое.txt")}) {
            QuaZipFile file(&zip);
            QVERIFY(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
            file.write("x");
            // An entry has to be closed before the next one is opened in the same archive.
            file.close();
        }
        // Closing writes the central directory, without which the archive could not be read back.
        zip.close();
    }
    SafeUnzip::Options options;
    options.fileNameCodec = "IBM866";
    // The suffix is plain ASCII and would match even a wrongly decoded name; the comparison of the
    // file name on disk is what proves the decoding.
    options.accept = [](const QString &name) { return name.endsWith(QLatin1String(".conf")); };
    const QString target = m_dir.filePath(QStringLiteral("cp866"));
    const SafeUnzip::Result result = SafeUnzip::extract(path, target, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(QDir(target).entryList(QDir::Files), QStringList({QStringLiteral("отчёт.conf")}));

    // An unknown codec must fail the call and not fall back to another one. Only ok is checked, as
    // the folder still holds the file from the first run.
    options.fileNameCodec = "no-such-codec";
    QCOMPARE(SafeUnzip::extract(path, target, options).ok, false);
}

// The file starts with the signature of a zip entry but has no central directory, so a check of
// the first bytes alone would accept it. A path with no file must fail in the same way.
void TstSafeUnzip::damagedArchiveRefused()
{
    const QString path = m_dir.filePath(QStringLiteral("damaged.zip"));
    QVERIFY(UpdateFixture::writeFile(path, "PK\x03\x04 this is not an archive"));
    QCOMPARE(SafeUnzip::extract(path, m_dir.filePath(QStringLiteral("damaged"))).ok, false);
    QCOMPARE(SafeUnzip::extract(m_dir.filePath(QStringLiteral("missing.zip")), m_dir.filePath(QStringLiteral("damaged"))).ok,
             false);
}

// Runs with a core application: timers and futures get their event loop, and no display is needed.
QTEST_GUILESS_MAIN(TstSafeUnzip)
#include "tst_safeunzip.moc"
