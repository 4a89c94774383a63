/*
 * Points WebKit's persistent storage at a folder under the cache location. The stored path doubles
 * as the mark that set-up has run, so later calls return at once.
 */
#include "webscriptsmanager/webstorage.h"

#include <QDir>
#include <QStandardPaths>
#include <QWebSettings>
#include <QtDebug>

namespace {
QString g_folder;
}

namespace WebStorage {

void setUp()
{
    if (!g_folder.isEmpty())
        return;
    // Qt builds this path from the organisation and application names, so those must be set before
    // the first call.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/webkit");
    if (!QDir().mkpath(folder))
        qWarning().noquote() << "[WebStorage] Cannot create" << folder;
    g_folder = folder;
    QWebSettings::enablePersistentStorage(folder);
    // enablePersistentStorage opens the icon database there too; no page needs it.
    QWebSettings::setIconDatabasePath(QString());
}

QString folder()
{
    return g_folder;
}

}
