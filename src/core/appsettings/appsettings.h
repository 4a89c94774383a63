#pragma once

#include <QString>

#include <memory>

class QSettings;

// The one owner of "options.ini", the program's settings file: where it
// lives, how it is opened (INI, UTF-8), and the object on it for the parts
// that are built without one. Every part reads and writes the file through
// an object from here; the main window hands its own to the components.
namespace AppSettings {

// "<dataFolder>/options.ini".
QString fileIn(const QString &dataFolder);
// The file in the per-user application data folder.
QString file();
// The file opened as the program reads and writes it.
std::unique_ptr<QSettings> open(const QString &file = AppSettings::file());
// The object on file() for the parts that were handed none: made on first
// use and deleted with the application object. A change of the data folder
// (tests) gives an object on the new file; earlier ones stay valid. GUI
// thread only.
QSettings *shared();

}
