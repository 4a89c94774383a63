#pragma once

#include <QString>

#include <memory>

class QSettings;

// Names that many parts of the program must spell alike: the database
// connections and the settings file.
namespace SharedNames {

// The GUI thread's connection to the account's local cache database.
inline const QString MainDatabase = QStringLiteral("MAINDB");
// The object list's writer thread's clone of the cache database.
inline const QString ListDatabase = QStringLiteral("LISTDB");
// The notices thread's clone of the cache database.
inline const QString NoticesDatabase = QStringLiteral("NOTICESDB");
// The report jobs' result database.
inline const QString ReportsDatabase = QStringLiteral("reportsDB");

// The per-user application data folder.
QString dataFolder();
// dataFolder + "/options.ini": the one settings file of the program.
QString optionsFile(const QString &dataFolder);
QString optionsFile();
// The settings file opened as the program reads and writes it (INI, UTF-8).
std::unique_ptr<QSettings> openOptions(const QString &file = optionsFile());

}
