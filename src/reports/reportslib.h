#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The report template catalogue's file rules: where templates lie, how their
// description files (".conf", JSON) are read and ordered, where the report
// generator is found, and the exact-stem rule that links a downloaded
// template to the local files it replaces.
namespace ReportsLib {

// Appends the valid descriptions of every "*.conf" file below dir
// (subfolders included), in the order the file system lists them: "name"
// made unique against the descriptions already in templates (a namesake gets
// the suffix " (1)"), "fileName" set to the file's path. Files that cannot be
// opened, are not JSON or have no "name" are skipped with a warning.
void readTemplatesDir(const QString &dir, QList<QJsonObject> &templates);

// The report generator delivered beside the program: "reporter" in
// programFolder ("reporter.exe" on Windows).
QString reporterProgram(const QString &programFolder);
// True when that program exists and can be started.
bool reporterExists(const QString &programFolder);
// The standard templates shipped in the program's "templates" folder.
QString standardTemplatesFolder(const QString &programFolder);

// Folders of the user's data folder (AppDataLocation): local templates,
// unpacked server templates, packages while they are downloaded.
QString localTemplatesFolder();
QString contentFolder();
QString downloadsFolder();

// Where the export folder dialogs start: the user's documents folder, made
// when it does not exist yet, or the home folder when it cannot be made.
// A dialog offered a missing folder cannot choose anything.
QString exportStartFolder();

// Where a description read from below root lies in a way that survives a
// move of the program or of the data folder: root's own folder name and the
// path below it ("templates/sub/rep.conf"); empty when fileName is not below
// root.
QString movableTemplatePath(const QString &root, const QString &fileName);
// The template that a stored "fileName" names among fileNames, whose
// movable paths are movablePaths (same order): the one of that path; else,
// for a path written before its folder moved, one whose movable path ends
// the stored path, the one sharing the most trailing folders with it first
// and the later of equals (the shipped templates, listed last, lie in the
// program's folder, which is what moves between releases). -1 when none
// does.
int storedTemplateIndex(const QString &stored, const QStringList &fileNames, const QStringList &movablePaths);

// The stem of a description file name ("rep.conf" gives "rep"); empty when
// the name does not end in ".conf" or the stem is empty or holds one of
// "*", "?", "[", "]" (a stem is only ever compared as an exact name).
QString templateStem(const QString &fileName);
// The files below folder, subfolders included, whose name is the stem, a dot
// and anything ("rep.conf", "rep.js", "rep.x.y"); compared literally.
QStringList filesOfStem(const QString &folder, const QString &stem);

} // namespace ReportsLib

// True when the first description's "name" is less than the second's (code
// unit order, case-sensitive, no locale).
bool templateNameLessThan(const QJsonObject &a, const QJsonObject &b);
