/*
 * Adds report templates from zip packages and lists or deletes those already in a folder. A
 * package is first listed and refused as a whole if the listing says so; then each description is
 * unpacked and checked alone, and the companions of the accepted ones follow in a single second
 * extraction. The asynchronous form runs these steps for package after package in one worker job
 * and gathers an Outcome, which announcement() turns into the operator's text.
 */
#include "settings/templatepackages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtConcurrent>
#include <QtDebug>

#include <algorithm>

#include "general/safeunzip.h"
#include "reports/reportslib.h"

namespace TemplatePackages {
namespace {

const QString ConfSuffix = QStringLiteral(".conf");

SafeUnzip::Options optionsFor(const QStringList &entries)
{
    SafeUnzip::Options options;
    options.fileNameCodec = "IBM866";
    // The list is captured by value because the options outlive this call. Names are compared
    // whole, folders and letter case included.
    options.accept = [entries](const QString &name) { return entries.contains(name); };
    return options;
}

// The accepted description's name, or false with the reason logged; the
// unpacked file is removed when it is not a valid description.
bool checkDescription(const QString &path, QString *name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Report template conf file read error";
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Closed before the removals below, since Windows does not delete a file that is still open.
    file.close();
    if (error.error != QJsonParseError::NoError) {
        qDebug().noquote() << "Report tempalate conf json parsing error:" << error.errorString();
        QFile::remove(path);
        return false;
    }
    const QJsonObject object = document.object();
    // A document whose top level is an array gives an empty object and is refused here too. Only
    // the presence of the keys is tested, not the type of their values.
    if (!object.contains(QLatin1String("name")) || !object.contains(QLatin1String("script"))) {
        qDebug() << "Report tempalate conf json error: name or script is undefined";
        QFile::remove(path);
        return false;
    }
    *name = object.value(QLatin1String("name")).toString();
    return true;
}

// Why a package was refused, for the operator.
QString refusalText(const SafeUnzip::Listing &listing)
{
    switch (listing.refusal) {
    case SafeUnzip::Refusal::UnsafeName:
        return QStringLiteral("файл «%1» ведет за пределы папки шаблонов").arg(listing.entry);
    case SafeUnzip::Refusal::Link:
        return QStringLiteral("файл «%1» - символическая ссылка").arg(listing.entry);
    case SafeUnzip::Refusal::TooLarge:
        return QStringLiteral("пакет слишком велик");
    case SafeUnzip::Refusal::Damaged:
        return QStringLiteral("пакет поврежден");
    // None does not reach this function from addPackage(), which asks for a text only after a
    // refusal.
    case SafeUnzip::Refusal::Unreadable:
    case SafeUnzip::Refusal::None:
        break;
    }
    return QStringLiteral("файл не читается как пакет шаблонов");
}

}

Added addPackage(const QString &packagePath, const QString &templatesFolder)
{
    Added added;
    qDebug().noquote() << "Trying open zipfile:" << packagePath;
    const SafeUnzip::Listing listing = SafeUnzip::list(packagePath, optionsFor({}));
    const QStringList &entries = listing.names;
    // The decision falls before the first extract() call, so a refused package puts nothing into
    // the templates folder.
    if (listing.refusal != SafeUnzip::Refusal::None) {
        qWarning().noquote() << "[Settings] Template package refused:" << packagePath << listing.error;
        added.refusal = refusalText(listing);
        return added;
    }

    QStringList companions;
    for (const QString &entry : entries) {
        qDebug().noquote() << entry;
        if (!entry.endsWith(ConfSuffix))
            continue;
        const SafeUnzip::Result conf = SafeUnzip::extract(packagePath, templatesFolder, optionsFor({entry}));
        if (!conf.ok || conf.files.isEmpty()) {
            qDebug().noquote() << "Error extract conf file" << conf.error;
            continue;
        }
        QString name;
        if (!checkDescription(conf.files.first(), &name))
            continue;
        added.names.append(name);
        added.files.append(conf.files.first());
        // The stem keeps the folder: for "docs/act.conf" it is "docs/act", and the companions
        // looked for are "docs/act.lrxml" and "docs/act.xlsx" in the same folder of the archive.
        const QString stem = entry.left(entry.size() - ConfSuffix.size());
        for (const QString &suffix : {QStringLiteral(".lrxml"), QStringLiteral(".xlsx")})
            if (entries.contains(stem + suffix))
                companions.append(stem + suffix);
    }
    if (!companions.isEmpty()) {
        const SafeUnzip::Result result = SafeUnzip::extract(packagePath, templatesFolder, optionsFor(companions));
        // Missing companions do not undo the accepted descriptions: the names stay, and whatever
        // was unpacked is added to the files.
        if (result.files.isEmpty())
            qDebug().noquote() << "Report template conf file read error" << result.error;
        added.files.append(result.files);
    }
    return added;
}

QFuture<Outcome> addPackagesAsync(const QStringList &packagePaths, const QString &templatesFolder)
{
    // Both arguments are captured by value, as the caller's own may be gone before the worker
    // runs. One job for all packages keeps the names in package order and avoids two extractions
    // writing to the folder at once.
    return QtConcurrent::run([packagePaths, templatesFolder] {
        Outcome outcome;
        for (const QString &package : packagePaths) {
            const Added added = addPackage(package, templatesFolder);
            outcome.names += added.names;
            // A rejected description leaves no trace in the outcome; only a refused package does.
            // The two-argument arg() fills both places in one pass, so a "%2" within a file name
            // is not taken for a marker.
            if (!added.refusal.isEmpty())
                outcome.refused.append(QStringLiteral("«%1»: %2").arg(QFileInfo(package).fileName(), added.refusal));
        }
        return outcome;
    });
}

QString announcement(const QStringList &names)
{
    QString text;
    for (const QString &name : names)
        text += QLatin1Char('\'') + name + QStringLiteral("'\n");
    return text;
}

QString announcement(const Outcome &outcome)
{
    QStringList parts;
    if (!outcome.names.isEmpty())
        parts.append(QStringLiteral("Добавлены шаблоны:\n%1").arg(announcement(outcome.names)));
    if (!outcome.refused.isEmpty())
        parts.append(QStringLiteral("Пакеты отклонены целиком, шаблоны из них не добавлены:\n%1")
                         .arg(outcome.refused.join(QLatin1Char('\n'))));
    // The list of names already ends with a newline, so this join leaves an empty line between the
    // two parts.
    return parts.join(QLatin1Char('\n'));
}

QList<QJsonObject> listTemplates(const QString &standardFolder, const QString &localFolder)
{
    QList<QJsonObject> templates;
    ReportsLib::readTemplatesDir(standardFolder, templates);
    ReportsLib::readTemplatesDir(localFolder, templates);
    // Stable, so templates that compare equal keep the reading order, standard folder before
    // local.
    std::stable_sort(templates.begin(), templates.end(), templateNameLessThan);
    return templates;
}

QStringList deleteTemplate(const QString &descriptionPath)
{
    QStringList deleted;
    const QFileInfo description(descriptionPath);
    const QString stem = description.completeBaseName();
    // A name such as ".conf" has an empty stem, which would match every other file whose only dot
    // comes first and delete it as well.
    if (stem.isEmpty())
        return deleted;
    const QFileInfoList files = description.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (file.completeBaseName().compare(stem, Qt::CaseInsensitive) != 0)
            continue;
        qDebug().noquote() << "Report template file deleted:" << file.absoluteFilePath();
        // A file that cannot be removed is left out of the result, and the loop goes on with the
        // others.
        if (QFile::remove(file.absoluteFilePath()))
            deleted.append(file.absoluteFilePath());
    }
    return deleted;
}

} // namespace TemplatePackages
