#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QString>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include "general/updatefeed.h"

// Keys, program folders, stand-in programs and archives of the updater tests.
namespace UpdateFixture {

inline QByteArray readKey(const char *file, int bytes)
{
    QFile key(QStringLiteral(UPDATER_TEST_KEY_DIR "/") + QLatin1String(file));
    return key.open(QIODevice::ReadOnly) ? UpdateFeed::keyFromHex(key.readAll(), bytes) : QByteArray();
}

// The test key pair (tools/updater/testkeys): what the demo server signs with
// and the test build of the updater trusts.
inline QByteArray testSeed() { return readKey("test.key", UpdateFeed::kSeedBytes); }
inline QByteArray testPublicKey() { return readKey("test.pub", UpdateFeed::kPublicKeyBytes); }

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program folder as delivered: the source list naming feedUrl and the
// installed-package list with Quillmar at version.
inline bool makeProgramFolder(const QString &folder, const QString &feedUrl, const QString &version = QStringLiteral("2.4.0"))
{
    const QByteArray sources = "<UpdateSources><UpdateSource><Url>" + feedUrl.toHtmlEscaped().toUtf8()
                               + "</Url></UpdateSource></UpdateSources>";
    const QByteArray packages = "<?xml version=\"1.0\"?><Packages><Package><Name>Quillmar</Name><Version>"
                                + version.toUtf8() + "</Version><ReleaseDate>2025-12-01</ReleaseDate></Package></Packages>";
    return QDir().mkpath(folder) && writeFile(folder + QStringLiteral("/UpdateSources.xml"), sources)
           && writeFile(folder + QStringLiteral("/Packages.xml"), packages);
}

// A shell script that appends its working folder, $0 and arguments, one per
// line, to record (a stand-in for the client or the updater).
inline bool writeStandIn(const QString &path, const QString &record)
{
    const QByteArray script = "#!/bin/sh\n{ pwd; echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; } >> '"
                              + record.toUtf8() + "'\n";
    return writeFile(path, script)
           && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

struct ZipEntry
{
    QString name;
    QByteArray content;
    // Unix mode, 0 for none (e.g. 0120777 marks a link, 0100755 an executable).
    quint32 mode = 0;
};

inline bool makeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        if (entry.mode != 0)
            info.externalAttr = entry.mode << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info))
            return false;
        file.write(entry.content);
        file.close();
        if (file.getZipError() != 0)
            return false;
    }
    zip.close();
    return zip.getZipError() == 0;
}

} // namespace UpdateFixture
