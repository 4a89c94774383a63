/*
 * Takes the download of report templates through whole cycles against a demo server: the list over
 * the socket, the packages over HTTP, the unpacked folders and the rows of the "templates" table.
 * The server and the logged-in client are shared by all cases, while init gives each case an empty
 * data folder and a new cache database, settings and manager. A case changes what the server
 * publishes or what is stored locally, lets runCycle carry one cycle to its end and compares rows
 * and files. The menu case runs the reports page itself instead.
 */
#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "demoaccount.h"
#include "democlient.h"
#include "demoserver.h"
#include "general/sqlquery.h"
#include "general/commondata.h"
#include "packet.pb.h"
#include "reports/reportsdownloadmanager.h"
#include "reports/reportslib.h"
#include "reports/reportparametersform.h"
#include "reports/reportstab.h"
#include "reporttemplatehandlers.h"
#include "websocketclient/mywebsocketclient.h"
#include "quiet.h"

namespace {

using Entry = DemoReportTemplate::Entry;

// Creates missing parent folders first, since QFile does not, and replaces existing content. A
// short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Returns an empty array both for an empty file and for one that cannot be opened, so it does not
// tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The content and downloads folders lie below this one. init removes it as a whole, so nothing in
// it lasts from one case to the next.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Rows of "templates" as "id:version:path:id_org:id_user" (NULL as "-").
QStringList templateRows()
{
    // The connection is there only between CacheDatabase::open in init and CacheDatabase::close in
    // cleanup.
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    QStringList rows;
    // An SQL error is returned as the only row, so that the failed comparison prints its text.
    if (!query.exec(QStringLiteral("select id, version, path, id_org, id_user from templates order by id")))
        return {query.lastError().text()};
    const auto text = [](const QVariant &value) { return value.isNull() ? QStringLiteral("-") : value.toString(); };
    while (query.next()) {
        rows.append(QStringLiteral("%1:%2:%3:%4:%5")
                        .arg(text(query.value(0)), text(query.value(1)), text(query.value(2)), text(query.value(3)),
                             text(query.value(4))));
    }
    return rows;
}

// Every file below folder with its content, paths relative to folder.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden and system entries are included, so that a stray file of such a kind also shows up as
    // a difference. On Unix the system filter covers broken links too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The map is ordered by path, so two snapshots are equal whenever paths and contents are,
        // in whatever order the folders were walked.
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// Template 3000 of organisation 1, to be installed under content/hostile. init withdraws this id,
// so a hostile package does not reach the next case.
DemoReportTemplate hostileTemplate(const QList<Entry> &entries)
{
    DemoReportTemplate entry;
    entry.id = 3000;
    entry.idOrg = 1;
    entry.name = QStringLiteral("Чужие");
    entry.path = QStringLiteral("hostile");
    entry.entries = entries;
    return entry;
}

} // namespace

// Lets QTest keep the entries in a data column and QFETCH read them back. The macro must stand
// outside any namespace and before the first addColumn with this type.
Q_DECLARE_METATYPE(QList<Entry>)

// The template download against the demo server: the list, the packages
// over its HTTP server, the cache table and folders.
class TstReportsDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void installsTheServerTemplates();
    void equalVersionsAreNotFetchedAgain();
    void risenVersionReplacesOnlyOnceUnpacked();
    void vanishedTemplatesAreRemoved();
    void movedTemplateLeavesNoFolder();
    void storedUnusablePathIsDroppedWhileListed();
    void anyFailedTemplateIsReported();
    void listErrorLeavesTheCache();
    void resetDropsTheCycle();
    void fixedUrlServesEveryTemplate();
    void localDuplicatesByExactStem();
    void hostilePackagesStayInside_data();
    void hostilePackagesStayInside();
    void serverGroupsInTheMenu();
    void oversizedPackageRefusedAndNotFetchedAgain();

private:
    bool runCycle(bool *error);

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<ReportsDownloadManager> m_manager;
    // Not owned: it comes from m_server and is used only while that server lives.
    DemoReportTemplates *m_templates = nullptr;
    // Filled once from the login reply and handed by address to each manager.
    CommonData m_common;
};

void TstReportsDownload::initTestCase()
{
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    // The HTTP side starts before the login, because the login reply is expected to name its
    // address, as the last check here shows.
    QVERIFY(m_server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
    QVERIFY(m_server->listen());
    m_templates = DemoReportTemplates::of(*m_server);
    QVERIFY(m_templates);
    QVERIFY(DemoClient::login(m_client, m_server->url()));
    // The addresses of the login reply.
    const QJsonObject data =
        QJsonDocument::fromJson(QByteArray::fromStdString(m_client->lastAuth().data())).object();
    const QJsonObject urls = data.value(QStringLiteral("urls")).toObject();
    for (auto it = urls.begin(); it != urls.end(); ++it)
        m_common.urls.insert(it.key(), it.value().toString());
    // Stops the run here if the address is wrong, before the download cases fail for a less
    // obvious reason.
    QCOMPARE(m_common.url(QStringLiteral("data")), m_server->httpBaseUrl() + QStringLiteral("/data"));
}

void TstReportsDownload::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Comes before the new manager is made, so that it starts with no installed templates. A
    // folder that does not exist yet is not an error.
    QDir(dataFolder()).removeRecursively();
    QVERIFY(CacheDatabase::open(m_dir->path()));
    m_settings = std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    // A new manager for each case, so that a cycle or a package limit of one case does not carry
    // over to the next.
    m_manager = std::make_unique<ReportsDownloadManager>(&m_common, m_client.get(), m_settings.get());
    // The demo server's own two templates, fresh for each test (and marked
    // as made for the test user, so that withdrawing them holds).
    DemoUser user;
    user.idOrg = 1;
    user.idUser = 1;
    m_templates->templatesFor(user);
    QVERIFY(m_templates->publish(DemoReportTemplates::organisationTemplate(1)));
    QVERIFY(m_templates->publish(DemoReportTemplates::userTemplate(1)));
    // The ids 3000 to 3002 are the ones the cases publish for themselves. The server outlives the
    // cases, so they are taken back here.
    m_templates->withdraw(3000);
    m_templates->withdraw(3001);
    m_templates->withdraw(3002);
}

void TstReportsDownload::cleanup()
{
    // The manager goes first, as it was given plain pointers to the settings and uses the cache
    // database. The database is closed before the folder that holds its file is removed.
    m_manager.reset();
    // The error reply set by listErrorLeavesTheCache would otherwise answer the later cases as
    // well, since the server is shared.
    m_server->clearErrorReplies();
    m_settings.reset();
    CacheDatabase::close();
    m_dir.reset();
}

void TstReportsDownload::cleanupTestCase()
{
    m_client.reset();
    m_server.reset();
}

// Runs one cycle and returns true only if templatesUpdated came exactly once and the manager is
// idle again. error receives the argument of that signal and is left unchanged when the wait
// fails, so callers check the return value before they read it.
bool TstReportsDownload::runCycle(bool *error)
{
    // The spy is connected before start, so that no signal is missed. wait counts only signals
    // that arrive during the wait, so the cycle must end from the event loop and not inside start.
    QSignalSpy done(m_manager.get(), &ReportsDownloadManager::templatesUpdated);
    m_manager->start();
    // Generous: a loaded machine unpacks slowly, and the wait ends as soon as the cycle does.
    if (!done.wait(30000) || done.size() != 1)
        return false;
    *error = done.first().first().toBool();
    return !m_manager->isBusy();
}

void TstReportsDownload::installsTheServerTemplates()
{
    bool error = true;
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    // Template 1001 belongs to organisation 1 and has no user; 2001 belongs to user 1 and has no
    // organisation. The missing owner is stored as NULL, shown as "-".
    QCOMPARE(templateRows(), (QStringList{"1001:1:org1-mileage:1:-", "2001:1:user1-trips:-:1"}));
    const QString content = ReportsLib::contentFolder();
    QVERIFY(QFile::exists(content + "/org1-mileage/org_mileage.conf"));
    QVERIFY(QFile::exists(content + "/org1-mileage/org_mileage.lrxml"));
    QVERIFY(QFile::exists(content + "/user1-trips/my_trips.conf"));
    // The downloaded archives are gone once unpacked.
    QCOMPARE(snapshot(ReportsLib::downloadsFolder()).keys(), QStringList());

    QList<QJsonObject> descriptions;
    ReportsLib::readTemplatesDir(content + "/user1-trips", descriptions);
    QCOMPARE(descriptions.size(), 1);
    QCOMPARE(descriptions.first().value("name").toString(), QStringLiteral("Мои поездки"));
}

void TstReportsDownload::equalVersionsAreNotFetchedAgain()
{
    bool error = true;
    QVERIFY(runCycle(&error));
    const QMap<QString, QByteArray> before = snapshot(ReportsLib::contentFolder());
    // A download now would fail: the packages are gone from the server.
    QVERIFY(QFile::remove(m_templates->packagePath("org1-mileage")));
    QVERIFY(QFile::remove(m_templates->packagePath("user1-trips")));
    // The list still names both templates at version 1, as the rows do. With nothing to fetch, the
    // missing packages do not matter and the cycle ends without an error.
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    QCOMPARE(snapshot(ReportsLib::contentFolder()), before);
    QCOMPARE(templateRows().size(), 2);
}

void TstReportsDownload::risenVersionReplacesOnlyOnceUnpacked()
{
    bool error = true;
    QVERIFY(runCycle(&error));
    const QString conf = ReportsLib::contentFolder() + "/org1-mileage/org_mileage.conf";
    // Kept to show later that a failed update did not touch the installed file.
    const QByteArray first = readFile(conf);

    // Version 2 is announced but its package cannot be had: the old version
    // stays in use with its row.
    DemoReportTemplate changed = DemoReportTemplates::organisationTemplate(1);
    changed.version = 2;
    changed.entries = {{QStringLiteral("org_mileage.conf"), QByteArray(R"({"name": "Пробег, версия 2"})"), 0}};
    QVERIFY(m_templates->publish(changed));
    // Renamed rather than deleted, so that the second half can put the same version 2 package
    // back.
    QVERIFY(QFile::rename(m_templates->packagePath("org1-mileage"), m_templates->packagePath("aside")));
    // QTest fails the case if an announced message does not come, so this also checks that the
    // failure is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download template error"));
    QVERIFY(runCycle(&error));
    QCOMPARE(error, true);
    QCOMPARE(readFile(conf), first);
    QCOMPARE(templateRows().first(), QStringLiteral("1001:1:org1-mileage:1:-"));

    // Once the package is there, it replaces the old folder as a whole.
    QVERIFY(QFile::rename(m_templates->packagePath("aside"), m_templates->packagePath("org1-mileage")));
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    QCOMPARE(readFile(conf), QByteArray(R"({"name": "Пробег, версия 2"})"));
    // Version 2 has no lrxml file. Finding the old one would mean that the new files were put on
    // top of the old folder.
    QCOMPARE(QFile::exists(ReportsLib::contentFolder() + "/org1-mileage/org_mileage.lrxml"), false);
    QCOMPARE(templateRows().first(), QStringLiteral("1001:2:org1-mileage:1:-"));
}

void TstReportsDownload::vanishedTemplatesAreRemoved()
{
    bool error = true;
    QVERIFY(runCycle(&error));
    // Template 2001 no longer appears in the list, so both its row and its folder must go.
    m_templates->withdraw(2001);
    // A stored row whose path is not plain loses its row, never a folder.
    QVERIFY(writeFile(m_dir->filePath("outside/keep.conf"), "{}"));
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    QVERIFY(query.exec(QStringLiteral("insert into templates (id, name, version, path) values "
                                      "(77, 'Старый', 1, '../../outside')")));
    // Reset right before the cycle, so that the count read below covers this cycle alone.
    SqlQuery::resetWindowThreadLoad();
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    // The cycle ends once the rows are gone, removed off the window thread.
    QCOMPARE(templateRows(), QStringList{"1001:1:org1-mileage:1:-"});
    QCOMPARE(SqlQuery::windowThreadLoad(QStringLiteral("MAINDB")).writes, 0);
    QCOMPARE(QFileInfo::exists(ReportsLib::contentFolder() + "/user1-trips"), false);
    QCOMPARE(QFileInfo::exists(ReportsLib::contentFolder() + "/org1-mileage"), true);
    QCOMPARE(QFile::exists(m_dir->filePath("outside/keep.conf")), true);
}

void TstReportsDownload::movedTemplateLeavesNoFolder()
{
    bool error = true;
    QVERIFY(runCycle(&error));
    const QString content = ReportsLib::contentFolder();
    QVERIFY(QFileInfo::exists(content + "/org1-mileage"));

    // Version 2 comes under another path: the old folder goes with the old row.
    DemoReportTemplate moved = DemoReportTemplates::organisationTemplate(1);
    moved.version = 2;
    // The id stays 1001 and only the path differs, so the expected result is one changed row and
    // not a second one.
    moved.path = QStringLiteral("org1-mileage-v2");
    QVERIFY(m_templates->publish(moved));
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    QCOMPARE(templateRows(), (QStringList{"1001:2:org1-mileage-v2:1:-", "2001:1:user1-trips:-:1"}));
    // Lists the folders themselves, since a snapshot of files would not show an old folder left
    // empty.
    QCOMPARE(QDir(content).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"org1-mileage-v2", "user1-trips"}));
    QVERIFY(QFile::exists(content + "/org1-mileage-v2/org_mileage.conf"));
}

void TstReportsDownload::storedUnusablePathIsDroppedWhileListed()
{
    bool error = true;
    QVERIFY(runCycle(&error));
    QVERIFY(writeFile(m_dir->filePath("outside/keep.conf"), "{}"));
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
    // The version stays at 1, so a comparison of versions alone would find nothing to do. The
    // unusable path by itself must cause the row to be dropped and the template to be fetched
    // again.
    QVERIFY(query.exec(QStringLiteral("update templates set path = '../../outside' where id = 1001")));
    // The server still lists the template, at the same version; its package is
    // away for now, so the row stays gone.
    QVERIFY(QFile::rename(m_templates->packagePath("org1-mileage"), m_templates->packagePath("aside")));
    // Two warnings are due in this cycle, one for the dropped row and one for the package that
    // cannot be had.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Stored template 1001 dropped"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download template error"));
    QVERIFY(runCycle(&error));
    QCOMPARE(error, true);
    QCOMPARE(templateRows(), QStringList{"2001:1:user1-trips:-:1"});
    QCOMPARE(QFile::exists(m_dir->filePath("outside/keep.conf")), true);

    // Back on the server, it is installed again under its own path.
    QVERIFY(QFile::rename(m_templates->packagePath("aside"), m_templates->packagePath("org1-mileage")));
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    QCOMPARE(templateRows(), (QStringList{"1001:1:org1-mileage:1:-", "2001:1:user1-trips:-:1"}));
}

void TstReportsDownload::anyFailedTemplateIsReported()
{
    // Three more templates, one of them without a package on the server.
    for (int i = 0; i < 3; ++i) {
        DemoReportTemplate extra;
        extra.id = 3000 + i;
        extra.idOrg = 1;
        extra.name = QStringLiteral("Дополнительные");
        extra.path = QStringLiteral("extra%1").arg(i);
        const QByteArray description = QStringLiteral("{\"name\": \"Доп %1\"}").arg(i).toUtf8();
        extra.entries = {{QStringLiteral("extra%1.conf").arg(i), description, 0}};
        QVERIFY(m_templates->publish(extra));
    }
    // Template 3001 fails while 3000 and 3002 can be had. Both must still be installed, and their
    // success must not hide the error.
    QVERIFY(QFile::remove(m_templates->packagePath("extra1")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download template error"));
    bool error = false;
    QVERIFY(runCycle(&error));
    QCOMPARE(error, true);
    QCOMPARE(templateRows(), (QStringList{"1001:1:org1-mileage:1:-", "2001:1:user1-trips:-:1",
                                          "3000:1:extra0:1:-", "3002:1:extra2:1:-"}));
}

void TstReportsDownload::listErrorLeavesTheCache()
{
    bool error = true;
    QVERIFY(runCycle(&error));
    const QMap<QString, QByteArray> before = snapshot(dataFolder());
    // The list request itself is answered with an error. If that were taken for an empty list, the
    // installed templates would count as vanished and be removed.
    m_server->setErrorReply(PTGetReportTemplateListDesktop, 1, QStringLiteral("Нет доступа"));
    QVERIFY(runCycle(&error));
    QCOMPARE(error, true);
    // The whole data folder is compared, so a leftover in the downloads would be found as well.
    QCOMPARE(snapshot(dataFolder()), before);
    QCOMPARE(templateRows().size(), 2);
}

void TstReportsDownload::resetDropsTheCycle()
{
    QSignalSpy done(m_manager.get(), &ReportsDownloadManager::templatesUpdated);
    m_manager->start();
    // The manager is busy as soon as start returns, which is what lets it ignore the second call.
    QCOMPARE(m_manager->isBusy(), true);
    // A second start while busy is ignored.
    m_manager->start();
    m_manager->reset();
    QCOMPARE(m_manager->isBusy(), false);
    // Gives replies still on their way time to arrive. After reset they must neither emit the
    // signal nor store a row.
    Quiet::wait();
    QCOMPARE(done.size(), 0);
    QCOMPARE(templateRows(), QStringList());

    // The same manager is used again, to show that a reset leaves it able to run a full cycle.
    bool error = true;
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    QCOMPARE(templateRows().size(), 2);
}

void TstReportsDownload::fixedUrlServesEveryTemplate()
{
    // With this setting the one address is used for both templates, so each receives the package
    // of user1-trips.
    m_settings->setValue(QStringLiteral("Reports/Url"),
                         m_server->httpBaseUrl() + QStringLiteral("/data/user1-trips"));
    bool error = true;
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    // Each reply is installed under its own template's path.
    QVERIFY(QFile::exists(ReportsLib::contentFolder() + "/org1-mileage/my_trips.conf"));
    QVERIFY(QFile::exists(ReportsLib::contentFolder() + "/user1-trips/my_trips.conf"));
}

void TstReportsDownload::localDuplicatesByExactStem()
{
    const QString local = ReportsLib::localTemplatesFolder();
    // The installed template my_trips.conf makes local files with the same stem duplicates. The
    // stem ends at the first dot, so my_trips.x.y in the subfolder goes too. A name without a dot,
    // a longer stem and another letter case do not match, and those files stay.
    for (const char *name : {"my_trips.conf", "my_trips.js", "sub/my_trips.x.y", "my_trips", "my_trips_old.conf",
                             "My_trips.conf", "other.conf"})
        QVERIFY(writeFile(local + QLatin1Char('/') + QLatin1String(name), "x"));
    bool error = true;
    QVERIFY(runCycle(&error));
    QStringList left = snapshot(local).keys();
    left.sort();
    QCOMPARE(left, (QStringList{"My_trips.conf", "my_trips", "my_trips_old.conf", "other.conf"}));
}

void TstReportsDownload::hostilePackagesStayInside_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<bool>("installed");
    // In the refused packages the good file stands first. Since a package is taken whole or not at
    // all, this file must not remain either.
    const Entry good{QStringLiteral("good.conf"), QByteArray(R"({"name": "Хороший"})"), 0};
    QTest::newRow("parent") << QList<Entry>{good, {QStringLiteral("../evil.conf"), "{}", 0}} << false;
    QTest::newRow("absolute") << QList<Entry>{good, {QStringLiteral("/abs.conf"), "{}", 0}} << false;
    // Drive letters and backslashes must be refused on each system, including those where they are
    // ordinary characters of a file name.
    QTest::newRow("drive") << QList<Entry>{good, {QStringLiteral("C:\\x.conf"), "{}", 0}} << false;
    QTest::newRow("parent-backslash") << QList<Entry>{good, {QStringLiteral("..\\x.conf"), "{}", 0}} << false;
    // The mode 0120777 marks a symbolic link, whose content is its target. From content/hostile
    // the target leads three levels up, out of the data folder.
    QTest::newRow("link") << QList<Entry>{good, {QStringLiteral("link.conf"), "../../../templates", 0120777}}
                          << false;
    // A valid file name, so the package is installed. Used as a search pattern for duplicates,
    // however, its stem would match all local templates.
    QTest::newRow("stem-star") << QList<Entry>{good, {QStringLiteral("*.conf"), R"({"name": "Звезда"})", 0}}
                               << true;
    // As a pattern this stem would match any single letter, such as the local a.js.
    QTest::newRow("stem-brackets") << QList<Entry>{{QStringLiteral("[a-z].conf"), R"({"name": "Скобки"})", 0}}
                                   << true;
}

void TstReportsDownload::hostilePackagesStayInside()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(bool, installed);
    // Local templates that a wildcard stem would have matched.
    const QString local = ReportsLib::localTemplatesFolder();
    for (const char *name : {"evil.conf", "x.conf", "keep.conf", "a.js", "link.conf"})
        QVERIFY(writeFile(local + QLatin1Char('/') + QLatin1String(name), "local"));
    QVERIFY(writeFile(m_dir->filePath("program/templates/std_fuel.conf"), "standard"));
    QVERIFY(m_templates->publish(hostileTemplate(entries)));
    // With the two usual templates withdrawn, the rows and folders found afterwards come from the
    // hostile package alone.
    m_templates->withdraw(1001);
    m_templates->withdraw(2001);

    // Taken after the local files are written and before the cycle, so that the differences are
    // those of the cycle.
    const QMap<QString, QByteArray> dataBefore = snapshot(dataFolder());
    const QMap<QString, QByteArray> testBefore = snapshot(m_dir->path());
    if (!installed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download template error: Extract file error"));
    else
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Template name not usable to find duplicates"));
    bool error = false;
    QVERIFY(runCycle(&error));
    QCOMPARE(error, !installed);

    // Nothing changed outside the template's own folder and the downloads.
    QMap<QString, QByteArray> dataAfter = snapshot(dataFolder());
    // keys() returns a list of its own, so entries can be removed from the map during the loop.
    for (const QString &key : dataAfter.keys()) {
        if (key.startsWith(QLatin1String("content/hostile/")) || key.startsWith(QLatin1String("downloads/")))
            dataAfter.remove(key);
    }
    QCOMPARE(dataAfter, dataBefore);
    // The cache database lies in the same temporary folder and may change during the cycle. The
    // prefix also covers side files that SQLite puts next to it under the same name.
    const auto withoutCache = [](QMap<QString, QByteArray> files) {
        for (const QString &key : files.keys()) {
            if (key.startsWith(QLatin1String("mon.db2")))
                files.remove(key);
        }
        return files;
    };
    QCOMPARE(withoutCache(snapshot(m_dir->path())), withoutCache(testBefore));
    // Looks at the places where the absolute and the drive names would have landed if they had
    // been used as they are.
    QCOMPARE(QFile::exists(QStringLiteral("/abs.conf")), false);
    QCOMPARE(QFile::exists(QDir::current().filePath(QStringLiteral("C:/x.conf"))), false);
    QCOMPARE(QFile::exists(ReportsLib::contentFolder() + "/evil.conf"), false);

    QCOMPARE(templateRows(), installed ? QStringList{"3000:1:hostile:1:-"} : QStringList());
    // A refused package leaves no folder behind, not even an empty one.
    QCOMPARE(QFileInfo::exists(ReportsLib::contentFolder() + "/hostile"), installed);
}

void TstReportsDownload::serverGroupsInTheMenu()
{
    // The page with the generator beside it and its own standard templates.
    QTemporaryDir program;
    const QString reporter = ReportsLib::reporterProgram(program.path());
    QVERIFY(writeFile(reporter, "#!/bin/sh\n"));
    // The file put at the generator's path is a small script with the right to execute, so the
    // page finds a runnable program there.
    QVERIFY(QFile::setPermissions(reporter, QFile::ReadOwner | QFile::ExeOwner));
    // QFile::copy does not create folders, so the target folder must exist before the loop.
    QVERIFY(QDir().mkpath(program.filePath("templates")));
    for (const QString &file : QDir(QStringLiteral(APP_TEST_SOURCE_DIR "/runtime/templates")).entryList({"*.conf"}))
        QVERIFY(QFile::copy(QStringLiteral(APP_TEST_SOURCE_DIR "/runtime/templates/") + file,
                            program.filePath("templates/") + file));

    QTabWidget tabs;
    // Three pages, so that ReportsTabIndex names an existing one and widget() does not return null
    // below.
    for (int i = 0; i < 3; ++i)
        tabs.addTab(new QWidget, QString::number(i));
    ReportsTab tab(m_client.get(), m_settings.get(), &m_common, nullptr);
    tab.setTabHost(&tabs, tabs.widget(ReportsTab::ReportsTabIndex));
    tab.setProgramFolder(program.path());
    tab.init();
    tab.start();
    QVERIFY(tab.downloadManager());
    // Connected only after start, since the tab's manager is fetched from the running page. This
    // works because the cycle ends later, from the event loop that wait runs.
    QSignalSpy done(tab.downloadManager(), &ReportsDownloadManager::templatesUpdated);
    QVERIFY(done.wait(5000));

    QStringList lines;
    // Separators carry the group titles; the "# " tells them from the names of templates, so one
    // list checks grouping and order together.
    for (QAction *action : tab.form()->templatesMenu()->actions())
        lines.append(action->isSeparator() ? QStringLiteral("# ") + action->text() : action->text());
    QCOMPARE(lines, (QStringList{"# Мои отчеты", "Мои поездки", "# Отчеты организации", "Пробег по сменам",
                                 "# Стандартные отчеты", "Поездки и стоянки", "Посещение геозон", "Расход топлива",
                                 "Суточный пробег"}));
    QCOMPARE(tabs.isTabEnabled(ReportsTab::ReportsTabIndex), true);
    // Ends the work of the page while the tab widget and the program folder it was given still
    // exist.
    tab.reset();
}

void TstReportsDownload::oversizedPackageRefusedAndNotFetchedAgain()
{
    // A 96 MiB package against a 1 MiB limit.
    m_manager->setMaxPackageBytes(qint64(1) << 20);
    DemoReportTemplate big = DemoReportTemplates::organisationTemplate(1);
    big.id = 3000;
    big.path = QStringLiteral("big");
    big.name = QStringLiteral("Большой");
    QVERIFY(m_templates->publish(big));
    {
        // Overwrites the published package with 96 blocks of 1048576 bytes, which makes the
        // 100663296 bytes named in the expected warning.
        QFile package(m_templates->packagePath(QStringLiteral("big")));
        QVERIFY(package.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray block(1 << 20, 'z');
        for (int i = 0; i < 96; ++i)
            QCOMPARE(package.write(block), qint64(block.size()));
    }
    // Refused from the declared length, before the body is read.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download template error: template 3000 refused, package "
                                                          "larger than the 1048576 bytes allowed for a template \\(the "
                                                          "server declares 100663296 bytes\\)"));
    bool error = false;
    QVERIFY(runCycle(&error));
    QCOMPARE(error, true);
    // Nothing of it stays.
    QCOMPARE(snapshot(ReportsLib::downloadsFolder()).keys(), QStringList());
    // The refusal concerns template 3000 alone; the other two are installed in the same cycle.
    QCOMPARE(templateRows(), (QStringList{"1001:1:org1-mileage:1:-", "2001:1:user1-trips:-:1"}));

    // The same version is not fetched again, even once the server mends it...
    QVERIFY(m_templates->publish(big));
    QVERIFY(runCycle(&error));
    // Skipping a version that was refused before is not a new failure, so this cycle reports none.
    QCOMPARE(error, false);
    QCOMPARE(templateRows().size(), 2);
    // ...a new version is.
    QVERIFY(m_templates->setVersion(3000, 2));
    QVERIFY(runCycle(&error));
    QCOMPARE(error, false);
    // Only the raised version number makes the manager ask again. The mended package is small
    // enough and is installed.
    QCOMPARE(templateRows().last(), QStringLiteral("3000:2:big:1:-"));
    QCOMPARE(snapshot(ReportsLib::downloadsFolder()).keys(), QStringList());
}

// The menu case creates widgets, so this program needs the full application object.
QTEST_MAIN(TstReportsDownload)
#include "tst_reportsdownload.moc"
