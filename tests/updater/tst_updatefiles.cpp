/*
 * Runs the readers and writers of UpdateFiles against real files in a temporary program folder.
 * Several written files are compared byte by byte, so a change of layout fails even if the reader
 * would still accept it. Damaged files are put in place by hand to see that the readers report
 * them. init() gives every test and data row an empty folder of its own, which the tests reach
 * through folder(). File names taken from addresses and the updater's command line are checked
 * without touching that folder.
 */
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "updatefixture.h"
#include "updater/updatefiles.h"

// The hand-over files as the client, its search and the updater program
// write and read them.
class TstUpdateFiles : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no row finds
    // the files of the one before.
    void init();

    void sourcesRoundTrip_data();
    void sourcesRoundTrip();
    void readUpdatesPath_data();
    void readUpdatesPath();
    void unwritableSourcesKeepTheOldFile();

    void packageListIsCompactWithSortedKeys();
    void packageListParse_data();
    void packageListParse();

    void packageFileName_data();
    void packageFileName();

    void installedRecord_data();
    void installedRecord();
    void packagesListRecordsVersions();
    void lastUpdateStamp();
    void updaterArguments();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->path(); }
};

void TstUpdateFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstUpdateFiles::sourcesRoundTrip_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("plain") << "http://127.0.0.1:8080/feed.json"
                           << QByteArray("<UpdateSources><UpdateSource><Url>http://127.0.0.1:8080/feed.json</Url>"
                                         "</UpdateSource></UpdateSources>");
    QTest::newRow("ampersand") << "https://u.example/feed?a=1&b=2"
                               << QByteArray("<UpdateSources><UpdateSource><Url>https://u.example/feed?a=1&amp;b=2</Url>"
                                             "</UpdateSource></UpdateSources>");
    // Angle brackets and the double quote are escaped, the apostrophe stays as it is. The
    // comparison is by bytes, so the choice of escapes is part of the format.
    QTest::newRow("markup") << "http://h/<x>\"'"
                            << QByteArray("<UpdateSources><UpdateSource><Url>http://h/&lt;x&gt;&quot;'</Url>"
                                          "</UpdateSource></UpdateSources>");
    QTest::newRow("non-ascii") << QStringLiteral("http://обновления.example/лента")
                               << QStringLiteral("<UpdateSources><UpdateSource><Url>http://обновления.example/лента</Url>"
                                                 "</UpdateSource></UpdateSources>").toUtf8();
}

void TstUpdateFiles::sourcesRoundTrip()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, file);
    // The old file holds two addresses. If the new one were added to them instead of replacing
    // them, both the bytes and the list of urls would differ.
    QVERIFY(UpdateFixture::writeFile(UpdateFiles::sourcesFile(folder()), "<UpdateSources><UpdateSource><Url>old</Url>"
                                                                         "<Url>older</Url></UpdateSource></UpdateSources>"));
    QVERIFY(UpdateFiles::setUpdatesPath(address, folder()));
    // One line, no declaration, the whole file replaced.
    QCOMPARE(UpdateFixture::readFile(UpdateFiles::sourcesFile(folder())), file);
    QCOMPARE(UpdateFiles::readUpdatesPath(folder(), QStringLiteral("default")), address);
    const UpdateFiles::Sources sources = UpdateFiles::readSources(folder());
    QCOMPARE(sources.valid, true);
    QCOMPARE(sources.urls, QStringList(address));
}

void TstUpdateFiles::readUpdatesPath_data()
{
    // address is what readUpdatesPath() gives with "default" as its fallback, valid is the verdict
    // of readSources() on the same file. The two are independent: a well-formed file without an
    // address is valid and still gives the fallback.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("two-urls-last-wins")
        << QByteArray("<UpdateSources><UpdateSource><Url>http://a</Url></UpdateSource>"
                      "<UpdateSource><Url>http://b</Url></UpdateSource></UpdateSources>") << "http://b" << true;
    // A lone space counts as empty, so the last address that is not blank wins, here the first
    // one.
    QTest::newRow("last-empty-skipped")
        << QByteArray("<UpdateSources><UpdateSource><Url>http://a</Url></UpdateSource>"
                      "<UpdateSource><Url> </Url></UpdateSource></UpdateSources>") << "http://a" << true;
    QTest::newRow("only-empty") << QByteArray("<UpdateSources><UpdateSource><Url></Url></UpdateSource></UpdateSources>")
                                << "default" << true;
    QTest::newRow("no-url") << QByteArray("<UpdateSources/>") << "default" << true;
    QTest::newRow("other-root") << QByteArray("<Other><Url>http://a</Url></Other>") << "default" << false;
    // The first Url is complete before the text breaks off, so its address is still used although
    // the file counts as invalid.
    QTest::newRow("truncated") << QByteArray("<UpdateSources><UpdateSource><Url>http://a</Url><Upd") << "http://a" << false;
    QTest::newRow("garbage") << QByteArray("\xff garbage") << "default" << false;
    QTest::newRow("empty-file") << QByteArray() << "default" << false;
}

void TstUpdateFiles::readUpdatesPath()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QVERIFY(UpdateFixture::writeFile(UpdateFiles::sourcesFile(folder()), file));
    QCOMPARE(UpdateFiles::readUpdatesPath(folder(), QStringLiteral("default")), address);
    QCOMPARE(UpdateFiles::readSources(folder()).valid, valid);
}

void TstUpdateFiles::unwritableSourcesKeepTheOldFile()
{
    // A missing file gives the fallback and a warning, and exists says that there was none.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot open file ")));
    QCOMPARE(UpdateFiles::readUpdatesPath(folder(), QStringLiteral("default")), QStringLiteral("default"));
    QCOMPARE(UpdateFiles::readSources(folder()).exists, false);

    // A folder in the file's place cannot be replaced.
    QVERIFY(QDir().mkpath(UpdateFiles::sourcesFile(folder())));
    // The folder just made has the file's name, so opening it for writing fails. The caller learns
    // of it from false, the log from the warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^file open error ")));
    QCOMPARE(UpdateFiles::setUpdatesPath(QStringLiteral("http://a"), folder()), false);
}

void TstUpdateFiles::packageListIsCompactWithSortedKeys()
{
    const QList<UpdateFiles::PackageListEntry> entries{
        {QStringLiteral("Исправления \"карты\""), QStringLiteral("update.exe"), QStringLiteral("Quillmar"), QStringLiteral("2.4.1")},
        {QStringLiteral("Шаблоны"), QStringLiteral("templates.zip"), QStringLiteral("Templates"), QStringLiteral("1.2")}};
    QVERIFY(UpdateFiles::writePackageList(folder(), entries));
    // The keys are in alphabetical order, with no space or line end between them. Quotes inside a
    // description get a backslash, and Cyrillic stays UTF-8 instead of turning into numeric
    // escapes.
    const QByteArray expected = QStringLiteral(
        "{\"packages\":[{\"description\":\"Исправления \\\"карты\\\"\",\"filename\":\"update.exe\",\"name\":\"Quillmar\","
        "\"version\":\"2.4.1\"},{\"description\":\"Шаблоны\",\"filename\":\"templates.zip\",\"name\":\"Templates\","
        "\"version\":\"1.2\"}]}").toUtf8();
    QCOMPARE(UpdateFixture::readFile(UpdateFiles::packageListFile(folder())), expected);

    QString error;
    const QList<UpdateFiles::PackageListEntry> read = UpdateFiles::parsePackageList(expected, &error);
    QCOMPARE(error, QString());
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0).description, entries.at(0).description);
    QCOMPARE(read.at(1).filename, QStringLiteral("templates.zip"));
}

void TstUpdateFiles::packageListParse_data()
{
    // A count of -1 stands for a refused text, which is not the same as 0, a valid list with
    // nothing in it. For -1 the test expects an error text and no entries.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count");
    QTest::newRow("empty-list") << QByteArray("{\"packages\":[]}") << 0;
    // There is no description here, so that key may be left out; the version, missing in a row
    // below, may not.
    QTest::newRow("one") << QByteArray("{\"packages\":[{\"filename\":\"a.zip\",\"name\":\"Q\",\"version\":\"1\"}]}") << 1;
    QTest::newRow("not-json") << QByteArray("{\"packages\":[") << -1;
    QTest::newRow("no-packages") << QByteArray("{\"other\":[]}") << -1;
    // A file name that leads out of the folder makes the whole text an error, where a bad entry of
    // the feed is skipped.
    QTest::newRow("climbing-file-name")
        << QByteArray("{\"packages\":[{\"filename\":\"../../Quillmar\",\"name\":\"Q\",\"version\":\"1\"}]}") << -1;
    QTest::newRow("missing-version") << QByteArray("{\"packages\":[{\"filename\":\"a.zip\",\"name\":\"Q\"}]}") << -1;
    QTest::newRow("number-name") << QByteArray("{\"packages\":[{\"filename\":\"a.zip\",\"name\":1,\"version\":\"1\"}]}") << -1;
}

void TstUpdateFiles::packageListParse()
{
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    QString error;
    const QList<UpdateFiles::PackageListEntry> entries = UpdateFiles::parsePackageList(json, &error);
    QCOMPARE(error.isEmpty(), count >= 0);
    QCOMPARE(entries.size(), qMax(count, 0));
}

void TstUpdateFiles::packageFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    // An empty name means that the address is refused. Otherwise a final .kvz turns into .exe, in
    // lower case and with its dot, and other endings stay.
    QTest::newRow("kvz-becomes-exe") << "http://u.example/files/update.kvz" << "update.exe";
    QTest::newRow("kvz-without-dot-stays") << "http://u.example/updatekvz" << "updatekvz";
    QTest::newRow("kvz-is-case-sensitive") << "http://u.example/update.KVZ" << "update.KVZ";
    QTest::newRow("kvz-only-at-the-end") << "http://u.example/update.kvz.zip" << "update.kvz.zip";
    // The name comes from the path alone: the part after the question mark is dropped before the
    // ending is looked at.
    QTest::newRow("query-ignored") << "http://u.example/update.kvz?token=1" << "update.exe";
    QTest::newRow("decoded") << "http://u.example/%D0%BE%D0%B1%D0%BD%D0%BE%D0%B2%D0%BB%D0%B5%D0%BD%D0%B8%D0%B5.zip"
                             << QStringLiteral("обновление.zip");
    // %2F decodes to a slash, so this last part would become a/../../evil.kvz. It is refused
    // outright, not cut down to its last piece.
    QTest::newRow("encoded-slash") << "http://u.example/a%2F..%2F..%2Fevil.kvz" << "";
    // %5C is a backslash and %3A below a colon, which separate folders and drives on Windows.
    QTest::newRow("encoded-backslash") << "http://u.example/..%5Cevil.exe" << "";
    QTest::newRow("colon") << "http://u.example/C%3Aevil.exe" << "";
    QTest::newRow("dots") << "http://u.example/a..b.zip" << "";
    QTest::newRow("no-name") << "http://u.example/files/" << "";
    QTest::newRow("hidden") << "http://u.example/.installed" << "";
    // installedRecord() below reads a record with the ending .installed, so a download of that
    // name could pass for one.
    QTest::newRow("record-lookalike") << "http://u.example/evil.installed" << "";
    QTest::newRow("signature-lookalike") << "http://u.example/update.exe.sig" << "";
    QTest::newRow("local-file") << "file:///srv/feed/Quillmar-2.4.1.kvz" << "Quillmar-2.4.1.exe";
}

void TstUpdateFiles::packageFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(UpdateFiles::packageFileName(QUrl(url)), name);
}

void TstUpdateFiles::installedRecord_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    QTest::newRow("complete") << QByteArray("[Package]\nName=Quillmar\nVersion=2.4.1\nReleaseDate=2026-01-15\n") << true;
    QTest::newRow("bad-date") << QByteArray("[Package]\nName=Quillmar\nVersion=2.4.1\nReleaseDate=15.01.2026\n") << false;
    // The form is right but February has no 30th day: the date has to be a real one, not just
    // match the pattern.
    QTest::newRow("impossible-date") << QByteArray("[Package]\nName=Quillmar\nVersion=2.4.1\nReleaseDate=2026-02-30\n") << false;
    QTest::newRow("empty-name") << QByteArray("[Package]\nName=\nVersion=2.4.1\nReleaseDate=2026-01-15\n") << false;
    QTest::newRow("no-version") << QByteArray("[Package]\nName=Quillmar\nReleaseDate=2026-01-15\n") << false;
    QTest::newRow("no-group") << QByteArray("Name=Quillmar\nVersion=2.4.1\nReleaseDate=2026-01-15\n") << false;
    QTest::newRow("garbage") << QByteArray("\xff\xfe[[[") << false;
}

void TstUpdateFiles::installedRecord()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    const QString path = folder() + QStringLiteral("/updates/Quillmar.installed");
    QVERIFY(UpdateFixture::writeFile(path, content));
    UpdateFiles::InstalledPackage package;
    QCOMPARE(UpdateFiles::readInstalledRecord(path, &package), valid);
    // A refused record promises nothing about what is left in package, so the fields are looked at
    // for valid rows alone.
    if (valid) {
        QCOMPARE(package.name, QStringLiteral("Quillmar"));
        QCOMPARE(package.version, QStringLiteral("2.4.1"));
        QCOMPARE(package.releaseDate, QDate(2026, 1, 15));
        // What the updater writes reads back the same.
        QVERIFY(UpdateFiles::writeInstalledRecord(path, package));
        UpdateFiles::InstalledPackage again;
        QVERIFY(UpdateFiles::readInstalledRecord(path, &again));
        QCOMPARE(again.releaseDate, package.releaseDate);
    }
}

void TstUpdateFiles::packagesListRecordsVersions()
{
    QVERIFY(UpdateFixture::makeProgramFolder(folder(), QStringLiteral("http://a")));
    const QString path = UpdateFiles::packagesFile(folder());
    QVERIFY(UpdateFiles::updatePackage(path, {QStringLiteral("Quillmar"), QStringLiteral("2.4.1"), QDate(2026, 1, 15)}));
    QVERIFY(UpdateFiles::updatePackage(path, {QStringLiteral("Шаблоны"), QStringLiteral("1.0"), QDate(2026, 1, 2)}));
    bool ok = false;
    const QList<UpdateFiles::InstalledPackage> packages = UpdateFiles::readPackages(path, &ok);
    QVERIFY(ok);
    QCOMPARE(packages.size(), 2);
    QCOMPARE(packages.at(0).name, QStringLiteral("Quillmar"));
    QCOMPARE(packages.at(0).version, QStringLiteral("2.4.1"));
    QCOMPARE(packages.at(1).name, QStringLiteral("Шаблоны"));

    // A damaged list is neither read nor overwritten.
    QVERIFY(UpdateFixture::writeFile(path, "<Packages><Package><Name>Q"));
    // ok is still true from the read above, so the false has to come from this call.
    UpdateFiles::readPackages(path, &ok);
    QCOMPARE(ok, false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unreadable package list")));
    QCOMPARE(UpdateFiles::updatePackage(path, {QStringLiteral("Quillmar"), QStringLiteral("2.5"), QDate(2026, 3, 1)}), false);
    // Starting afresh from a damaged list would lose the recorded versions of the other packages,
    // so updatePackage() leaves the file byte for byte as it was.
    QCOMPARE(UpdateFixture::readFile(path), QByteArray("<Packages><Package><Name>Q"));
}

void TstUpdateFiles::lastUpdateStamp()
{
    // The 123 milliseconds are dropped, hours, minutes and seconds are padded to two digits, and
    // neither a time zone nor a line end follows.
    QVERIFY(UpdateFiles::writeLastUpdate(folder(), QDateTime(QDate(2026, 1, 15), QTime(9, 5, 7, 123))));
    QCOMPARE(UpdateFixture::readFile(UpdateFiles::lastUpdateFile(folder())), QByteArray("2026-01-15T09:05:07"));
}

void TstUpdateFiles::updaterArguments()
{
    // Every option is followed by its value as a list element of its own. The space in the folder
    // therefore needs no quotes, and the number 42 goes over as text.
    QCOMPARE(UpdateFiles::updaterArguments(QStringLiteral("/opt/Quillmar dir"), 42, QStringLiteral("/opt/Quillmar dir/Quillmar")),
             QStringList({QStringLiteral("-del"), QStringLiteral("1"), QStringLiteral("-dir"), QStringLiteral("/opt/Quillmar dir"),
                          QStringLiteral("-pid"), QStringLiteral("42"), QStringLiteral("-restart"),
                          QStringLiteral("/opt/Quillmar dir/Quillmar")}));
}

QTEST_GUILESS_MAIN(TstUpdateFiles)
#include "tst_updatefiles.moc"
