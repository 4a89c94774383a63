#pragma once

#include <QString>

// Names that many parts of the program must spell alike: the database
// connections and the data folder. The settings file belongs to AppSettings.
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

}
