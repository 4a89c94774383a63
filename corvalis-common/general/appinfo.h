#pragma once

#include <QString>

namespace AppInfo {
// The application's identity as the server and the settings know it.
QString name();
QString version();
// The folder of the program and of everything delivered with it (reference
// database, sounds, logo, help pages, update files, the updater). Never the
// working folder: the program may be started from anywhere.
QString programFolder();
// programFolder() + "/" + relativePath.
QString programFile(const QString &relativePath);
// Tests run the program's code from their own executables: they name the
// folder that stands for the program's.
void setProgramFolder(const QString &folder);
}
