#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Report template packages (".qvpkg" zip archives) added from the settings
// dialog, and templates deleted there. A package holds per template a
// description "<stem>.conf" and, optionally, "<stem>.lrxml" and
// "<stem>.xlsx"; entry names may hold folders. Archives are unpacked with the
// safe unzip rules: a name that leaves the folder refuses the whole package.
namespace TemplatePackages {

struct Added
{
    // The "name" of every accepted description, in archive order.
    QStringList names;
    // The files left in the templates folder.
    QStringList files;
    // Why the whole package was refused, in words for the operator; empty
    // when it was not.
    QString refusal;
};

// What adding several packages came to.
struct Outcome
{
    // The accepted names of all packages, in order.
    QStringList names;
    // One line per package refused as a whole: its file name and why.
    QStringList refused;
};

// Unpacks the accepted descriptions of one package into templatesFolder
// (made when missing), each with its companion files. A description is
// accepted when it is a JSON object with the keys "name" and "script"; a
// rejected one is removed again. Every failure is only logged.
Added addPackage(const QString &packagePath, const QString &templatesFolder);

// addPackage() for each package in turn on a worker thread, so the window
// keeps answering while large packages unpack.
QFuture<Outcome> addPackagesAsync(const QStringList &packagePaths, const QString &templatesFolder);

// "'name'\n" for each name: the text of the box that announces them.
QString announcement(const QStringList &names);
// The text of the box after adding: the names added and the packages
// refused; empty when there is nothing to say (nothing added, nothing refused).
QString announcement(const Outcome &outcome);

// The descriptions of both folders in one list, sorted by name.
QList<QJsonObject> listTemplates(const QString &standardFolder, const QString &localFolder);

// Deletes the description file and every file beside it whose name without
// its last extension equals the description's (letter case ignored): for
// "a.b.conf", "a.b.lrxml" and "A.B.xlsx" go, "a.conf" and "a.b.c.conf" stay.
// Returns the files deleted.
QStringList deleteTemplate(const QString &descriptionPath);

} // namespace TemplatePackages
