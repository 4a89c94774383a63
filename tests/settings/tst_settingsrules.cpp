/*
 * Checks the rules behind the settings pages without opening a dialog: channel names and rows, the
 * server's channel reply, template packages, sealing of passwords and the name of the debug log.
 * The channel cases are tables of input and expected result, fed straight into the NoticeChannels
 * functions. The file cases build real zips, folders and an ini file in one shared temporary
 * folder and then look at what is on disk. Small helpers turn rows into short strings and make the
 * inputs, so the expected values stay readable.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "../updater/updatefixture.h"
#include "general/protectedstorage.h"
#include "notice.pb.h"
#include "packet.pb.h"
#include "settings/noticechannels.h"
#include "settings/settingstools.h"
#include "settings/templatepackages.h"

using NoticeChannels::Row;
using NoticeChannels::ServerChannel;
using UpdateFixture::ZipEntry;

namespace {

// "name:S+" (server row, ticked), "name:S-" (server row, clear), "name:T" (stored row).
QStringList describe(const QList<Row> &rows)
{
    QStringList out;
    // The tick is written for server rows only. "gone:T" says that the row came from the stored
    // list and nothing about its state.
    for (const Row &row : rows)
        out.append(row.name + (row.kind == Row::Server ? (row.checked ? ":S+" : ":S-") : QStringLiteral(":T")));
    return out;
}

// Order and repeats of the names are kept, so a case can offer the same channel twice.
QList<ServerChannel> server(const QStringList &names)
{
    QList<ServerChannel> channels;
    for (const QString &name : names)
        channels.append({name, QStringLiteral("о ") + name});
    return channels;
}

// The name is pasted into the JSON text unescaped, so it must hold no quotes or backslashes.
// Without the script the key is missing altogether, not empty.
QByteArray conf(const QString &name, bool withScript = true)
{
    return withScript ? QStringLiteral("{\"name\": \"%1\", \"script\": \"s.js\"}").arg(name).toUtf8()
                      : QStringLiteral("{\"name\": \"%1\"}").arg(name).toUtf8();
}

// Creates the parent folders and an empty file; an existing file would be emptied. False means the
// file could not be opened.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

}

class TstSettingsRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each function once for every row that its _data twin adds, and QFETCH reads the
    // columns by name.
    void channelName_data();
    void channelName();
    void typedChannelNameChecked_data();
    void typedChannelNameChecked();
    void channelRows_data();
    void channelRows();
    void channelReply_data();
    void channelReply();

    void packagesAcceptDescriptionsWithScript();
    void packagesKeepToTheirFolder_data();
    void packagesKeepToTheirFolder();
    void announcementQuotesEachName();
    void announcementSaysAddedAndRefused_data();
    void announcementSaysAddedAndRefused();
    void deleteTakesTheStemOnly();

    void readablePasswordsAreSealed();
    void logToolsUseTodaysDebugLog();

private:
    // Shared by all cases of the class, so each one works in its own subfolder or under its own
    // file name.
    QTemporaryDir m_dir;
    // Counted up before use, so packages are named p1, p2 and so on, and none overwrites an
    // earlier one.
    int m_zips = 0;
    // Returns the path of the written package, or an empty string if the zip could not be made.
    QString zipOf(const QList<ZipEntry> &entries)
    {
        const QString path = m_dir.filePath(QStringLiteral("p%1.qvpkg").arg(++m_zips));
        return UpdateFixture::makeZip(path, entries) ? path : QString();
    }
};

void TstSettingsRules::channelName_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::newRow("pattern") << "geozones.*" << "geozones";
    QTest::newRow("no-dot") << "offline" << "offline";
    // The name ends at the first dot, not at the closing ".*": "a.b.*" gives "a". This is why a
    // typed name may not contain a dot.
    QTest::newRow("dot-in-name") << "a.b.*" << "a";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("non-ascii") << "каналы.*" << "каналы";
}

void TstSettingsRules::channelName()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QCOMPARE(NoticeChannels::nameOf(pattern), name);
}

void TstSettingsRules::typedChannelNameChecked_data()
{
    QTest::addColumn<QString>("name");
    // An empty problem means the name is accepted; otherwise it is the exact text shown to the
    // operator.
    QTest::addColumn<QString>("problem");

    const QString chars = QStringLiteral("Название канала может содержать только буквы, цифры, «_» и «-»");
    QTest::newRow("plain") << "alarms" << "";
    QTest::newRow("non-ascii-digits-underscore-dash") << "мой_канал-2" << "";
    // The limit is inclusive: 64 characters pass, and 65 in the row "too-long" are refused.
    QTest::newRow("longest") << QString(64, QLatin1Char('a')) << "";
    QTest::newRow("empty") << "" << "Введите название канала";
    QTest::newRow("too-long") << QString(65, QLatin1Char('a')) << "Название канала длиннее 64 знаков";
    QTest::newRow("comma-and-star") << "my chan,evil*" << chars;
    QTest::newRow("dot-would-be-cut") << "a.b" << chars;
    QTest::newRow("star") << "geo*" << chars;
    QTest::newRow("hash") << "#alarms" << chars;
    // Blanks are refused and not trimmed, so the operator has to correct the name.
    QTest::newRow("leading-blank") << " alarms" << chars;
    QTest::newRow("tab") << "al\tarms" << chars;
    QTest::newRow("common-channel") << "ovlex" << "Канал #ovlex уже есть в списке";
    QTest::newRow("listed") << "geozones" << "Канал #geozones уже есть в списке";
    // Names are compared with case, so "Geozones" is a different channel from the listed
    // "geozones". The row "case-sensitive-match" further down holds the table to the same rule.
    QTest::newRow("listed-other-case") << "Geozones" << "";
}

void TstSettingsRules::typedChannelNameChecked()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QCOMPARE(NoticeChannels::checkName(name, {QStringLiteral("ovlex"), QStringLiteral("geozones")}), problem);
}

void TstSettingsRules::channelRows_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("rows");

    const QStringList defaults{"ovlex.*", "geozones.*", "offline.*"};
    // Server rows keep the server's order, not the stored one. Geozones and offline are stored and
    // so ticked, alarms is not, and the common channel ovlex is left out of the result.
    QTest::newRow("defaults-server-offers")
        << defaults << QStringList{"ovlex", "geozones", "alarms", "offline"}
        << QStringList{"geozones:S+", "alarms:S-", "offline:S+"};
    QTest::newRow("defaults-no-server") << defaults << QStringList{} << QStringList{"geozones:T", "offline:T"};
    // The common pattern is dropped from the stored names whether the server
    // offers the common channel or not: it never comes back as a second row.
    QTest::newRow("server-lacks-common") << defaults << QStringList{"geozones"}
                                         << QStringList{"geozones:S+", "offline:T"};
    QTest::newRow("repeated-common-and-names")
        << QStringList{"ovlex.*", "ovlex.*", "x.*", "x.*", "ovlex.*"} << QStringList{"ovlex"} << QStringList{"x:T"};
    // Offered channels come first, then stored names the server did not offer. Here geozones is
    // offered but not stored, so it is clear, and "gone" follows it.
    QTest::newRow("stored-not-offered-stays-ticked")
        << QStringList{"ovlex.*", "gone.*"} << QStringList{"ovlex", "geozones"}
        << QStringList{"geozones:S-", "gone:T"};
    // The offered "geozones" finds no match and stays clear, while the stored "Geozones" gets a
    // row of its own.
    QTest::newRow("case-sensitive-match") << QStringList{"Geozones.*"} << QStringList{"geozones"}
                                          << QStringList{"geozones:S-", "Geozones:T"};
    QTest::newRow("server-repeats-a-channel")
        << QStringList{"a.*"} << QStringList{"a", "a"} << QStringList{"a:S+"};
    // A stored entry without a dot counts as a name in full.
    QTest::newRow("stored-without-dot") << QStringList{"plain"} << QStringList{} << QStringList{"plain:T"};
}

void TstSettingsRules::channelRows()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, rows);
    // None of the expected lists contains ovlex, even where both the settings and the server name
    // it.
    QCOMPARE(describe(NoticeChannels::rows(stored, server(offered))), rows);
}

void TstSettingsRules::channelReply_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<QStringList>("names");

    PBNoticeChannelList list;
    list.add_channels()->set_name("ovlex");
    // This channel has a description but no name. The parser must skip it and still go on to the
    // one after it.
    list.add_channels()->set_description("no name");
    list.add_channels()->set_name("geozones");
    QTest::newRow("list-without-nameless") << QByteArray::fromStdString(list.SerializeAsString()) << true
                                           << QStringList{"ovlex", "geozones"};
    // A payload that cannot be read as a channel list gives no channels at all.
    QTest::newRow("garbage") << QByteArray("\xff\xff\xff\x07", 4) << true << QStringList{};
    QTest::newRow("no-payload") << QByteArray() << false << QStringList{};
}

void TstSettingsRules::channelReply()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, hasData);
    QFETCH(QStringList, names);
    PBPacket reply;
    reply.set_type(PTNoticeChannelList);
    // Leaving out set_data() keeps the field unset, which is not the same as setting it to empty
    // bytes.
    if (hasData)
        reply.set_data(payload.toStdString());
    QStringList got;
    for (const ServerChannel &channel : NoticeChannels::parseReply(reply))
        got.append(channel.name);
    QCOMPARE(got, names);
}

// A description counts only if it is readable JSON with a script, and its companion files follow
// its fate: a.lrxml and b.xlsx are unpacked with their descriptions, noscript.lrxml is not.
void TstSettingsRules::packagesAcceptDescriptionsWithScript()
{
    const QString target = m_dir.filePath(QStringLiteral("templates-accept"));
    const QString package = zipOf({
        {QStringLiteral("a.conf"), conf(QStringLiteral("Отчет А"))},
        {QStringLiteral("a.lrxml"), "<layout/>"},
        {QStringLiteral("noscript.conf"), conf(QStringLiteral("Без скрипта"), false)},
        {QStringLiteral("noscript.lrxml"), "<layout/>"},
        {QStringLiteral("broken.conf"), "{not json"},
        {QStringLiteral("b.conf"), conf(QStringLiteral("Отчет Б"))},
        {QStringLiteral("b.xlsx"), "sheet"},
        {QStringLiteral("other.txt"), "never unpacked"},
    });
    QVERIFY(!package.isEmpty());
    const TemplatePackages::Added added = TemplatePackages::addPackage(package, target);
    // The names come from the "name" value inside the descriptions, not from the file names.
    QCOMPARE(added.names, (QStringList{"Отчет А", "Отчет Б"}));
    QStringList present = QDir(target).entryList(QDir::Files, QDir::Name);
    // Listing the whole folder also proves that nothing extra was written, such as broken.conf or
    // other.txt.
    QCOMPARE(present, (QStringList{"a.conf", "a.lrxml", "b.conf", "b.xlsx"}));

    // A package without any description adds nothing.
    const QString empty = zipOf({{QStringLiteral("readme.txt"), "x"}});
    // No names and no refusal together mean a readable package with nothing to add. A file that
    // cannot be read gives a refusal text, so callers can tell the two apart.
    QCOMPARE(TemplatePackages::addPackage(empty, target).names, QStringList());
    QCOMPARE(TemplatePackages::addPackage(empty, target).refusal, QString());
    const TemplatePackages::Added missing = TemplatePackages::addPackage(m_dir.filePath(QStringLiteral("missing.qvpkg")), target);
    QCOMPARE(missing.names, QStringList());
    QCOMPARE(missing.refusal, QStringLiteral("файл не читается как пакет шаблонов"));
}

void TstSettingsRules::packagesKeepToTheirFolder_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<QString>("landsAt"); // empty: the package is refused
    QTest::addColumn<QString>("refusal");
    const QString outside = QStringLiteral("файл «%1» ведет за пределы папки шаблонов");
    QTest::newRow("subfolder") << "forms/a.conf" << 0u << "forms/a.conf" << "";
    // A backslash counts as a folder separator, so the file lands in forms and does not get a
    // backslash in its name.
    QTest::newRow("backslash-subfolder") << "forms\\b.conf" << 0u << "forms/b.conf" << "";
    QTest::newRow("parent") << "../evil.conf" << 0u << "" << outside.arg("../evil.conf");
    // The path goes one folder down and two up, which ends one level above the target. Looking
    // only for a leading ".." would miss it.
    QTest::newRow("nested-parent") << "forms/../../evil.conf" << 0u << "" << outside.arg("forms/../../evil.conf");
    QTest::newRow("absolute") << "/tmp/evil.conf" << 0u << "" << outside.arg("/tmp/evil.conf");
    // 0120777 is an octal Unix file mode whose type bits mark a symbolic link. The name itself is
    // harmless, so only the mode can cause this refusal.
    QTest::newRow("link") << "link.conf" << 0120777u << "" << QStringLiteral("файл «link.conf» - символическая ссылка");
}

void TstSettingsRules::packagesKeepToTheirFolder()
{
    QFETCH(QString, entry);
    QFETCH(quint32, mode);
    QFETCH(QString, landsAt);
    QFETCH(QString, refusal);
    // Each row unpacks into a folder named after its tag, so files from one row cannot satisfy the
    // checks of another.
    const QString target = m_dir.filePath(QStringLiteral("templates-%1").arg(QTest::currentDataTag()));
    // ok.conf is a valid second entry. It shows that one bad entry refuses the whole package: its
    // name must be missing from the result as well.
    const QString package = zipOf({{entry, conf(QStringLiteral("Т")), mode}, {QStringLiteral("ok.conf"), conf("ok")}});
    QVERIFY(!package.isEmpty());
    const TemplatePackages::Added added = TemplatePackages::addPackage(package, target);
    // The operator is told which entry refused the whole package.
    QCOMPARE(added.refusal, refusal);
    if (landsAt.isEmpty()) {
        QCOMPARE(added.names, QStringList());
        // The target lies directly in m_dir, so "../evil.conf" and "forms/../../evil.conf" would
        // both land here if they were followed.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("evil.conf"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/evil.conf")));
    } else {
        QCOMPARE(added.names, (QStringList{"Т", "ok"}));
        QVERIFY(QFileInfo(target + QLatin1Char('/') + landsAt).isFile());
    }
}

void TstSettingsRules::announcementQuotesEachName()
{
    // Each name is quoted and ends its own line, and an empty name still yields a pair of quotes.
    QCOMPARE(TemplatePackages::announcement({"A", "Б", ""}), QStringLiteral("'A'\n'Б'\n''\n"));
}

void TstSettingsRules::announcementSaysAddedAndRefused_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("text");
    const QString refusedHead = QStringLiteral("Пакеты отклонены целиком, шаблоны из них не добавлены:\n");
    QTest::newRow("nothing") << QStringList() << QStringList() << QString();
    QTest::newRow("added-only") << QStringList{"А"} << QStringList() << QStringLiteral("Добавлены шаблоны:\n'А'\n");
    QTest::newRow("refused-only") << QStringList() << QStringList{"«x.qvpkg»: пакет поврежден"}
                                  << refusedHead + QStringLiteral("«x.qvpkg»: пакет поврежден");
    // A blank line parts the two sections. Names each end with a line break, while refusals are
    // only joined by one, so the text ends without it.
    QTest::newRow("both") << QStringList{"А", "Б"} << QStringList{"«x.qvpkg»: пакет поврежден", "«y.qvpkg»: пакет слишком велик"}
                          << QStringLiteral("Добавлены шаблоны:\n'А'\n'Б'\n\n") + refusedHead
                                 + QStringLiteral("«x.qvpkg»: пакет поврежден\n«y.qvpkg»: пакет слишком велик");
}

void TstSettingsRules::announcementSaysAddedAndRefused()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, refused);
    QFETCH(QString, text);
    QCOMPARE(TemplatePackages::announcement(TemplatePackages::Outcome{names, refused}), text);
}

void TstSettingsRules::deleteTakesTheStemOnly()
{
    const QString folder = m_dir.filePath(QStringLiteral("delete"));
    // The stem of a.b.conf is "a.b", everything before the last dot. A.B.xlsx shares it when case
    // is ignored; a.conf, a.b.c.conf and a.bc.conf have other stems and must stay.
    for (const char *name : {"a.b.conf", "a.b.lrxml", "A.B.xlsx", "a.conf", "a.b.c.conf", "a.bc.conf"})
        QVERIFY(touch(folder + QLatin1Char('/') + QLatin1String(name)));
    QStringList deleted = TemplatePackages::deleteTemplate(folder + QStringLiteral("/a.b.conf"));
    for (QString &path : deleted)
        path = QFileInfo(path).fileName();
    // Sorting makes the comparison independent of the order of deletion; capitals sort before
    // small letters.
    deleted.sort();
    QCOMPARE(deleted, (QStringList{"A.B.xlsx", "a.b.conf", "a.b.lrxml"}));
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"a.b.c.conf", "a.bc.conf", "a.conf"}));
}

void TstSettingsRules::readablePasswordsAreSealed()
{
    const QString file = m_dir.filePath(QStringLiteral("options.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Proxy/Password"), QStringLiteral("проксиПароль"));
        settings.setValue(QStringLiteral("pass"), QStringLiteral("accountSecret"));
        settings.setValue(QStringLiteral("Proxy/User"), QStringLiteral("user"));
    }
    QSettings settings(file, QSettings::IniFormat);
    // The result counts the values sealed in this call: the two passwords, but not the user name.
    // The second call finds nothing readable left, so sealing can be repeated without sealing
    // twice.
    QCOMPARE(SettingsTools::sealReadablePasswords(settings), 2);
    QCOMPARE(SettingsTools::sealReadablePasswords(settings), 0);
    // The file is read raw below, so the sealed values must be written out first.
    settings.sync();
    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    QVERIFY2(!text.contains("accountSecret"), text.constData());
    QVERIFY(!QString::fromUtf8(text).contains(QStringLiteral("проксиПароль")));
    // Sealing must be reversible: readPassword() gives back the original text under the same key.
    QCOMPARE(ProtectedStorage::readPassword(settings, QStringLiteral("Proxy/Password")), QStringLiteral("проксиПароль"));
    QCOMPARE(ProtectedStorage::readPassword(settings, QStringLiteral("pass")), QStringLiteral("accountSecret"));
}

void TstSettingsRules::logToolsUseTodaysDebugLog()
{
    const QString path = SettingsTools::todaysDebugLog(QStringLiteral("/data"));
    // The day comes before the month and both have two digits, so the file name keeps the same
    // length all year.
    QCOMPARE(path, QStringLiteral("/data/debug_%1.log").arg(QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"))));
}

QTEST_MAIN(TstSettingsRules)
#include "tst_settingsrules.moc"
