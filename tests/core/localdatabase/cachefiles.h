#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include "localdatabase/localdatabase.h"

// Cache files as the preparation meets them, made and looked at by the
// tests of the local database: the reference the build made, an operator's
// cache of the previous release, damage done to a file, and what a folder
// holds.

// A row of a reference's db_patches.
struct Patch
{
    int src;
    int dest;
    QString script;
};

// A raw SQLite connection, independent of Qt's connection registry.
class Raw
{
public:
    explicit Raw(const QString &path) { sqlite3_open(path.toUtf8().constData(), &m_db); }
    ~Raw() { sqlite3_close(m_db); }
    bool exec(const QByteArray &sql)
    {
        return sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    QString text(const QByteArray &sql)
    {
        sqlite3_stmt *statement = nullptr;
        QString result;
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return result;
    }
    bool addPatch(const Patch &patch)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, "insert into db_patches (src_version, dest_version, script) values (?, ?, ?)",
                           -1, &statement, nullptr);
        const QByteArray script = patch.script.toUtf8();
        sqlite3_bind_int(statement, 1, patch.src);
        sqlite3_bind_int(statement, 2, patch.dest);
        sqlite3_bind_text(statement, 3, script.constData(), script.size(), SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return ok;
    }

    QStringList texts(const QByteArray &sql)
    {
        sqlite3_stmt *statement = nullptr;
        QStringList result;
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                result << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3 *m_db = nullptr;
};

inline QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

inline const QString BuiltReference = QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref");
inline const QString FixtureFolder = QStringLiteral(APP_TEST_SOURCE_DIR "/tests/core/localdatabase/fixtures/");

inline QByteArray fixture(const QString &name)
{
    QFile file(FixtureFolder + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A cache of the previous release (version 7) holding an operator's rows, in
// the journal mode given ("wal" as that release's preparation left it).
inline bool makePreviousReleaseCache(const QString &path, const QByteArray &journalMode)
{
    const QByteArray schema = fixture(QStringLiteral("cache-v7-schema.sql"));
    const QByteArray rows = fixture(QStringLiteral("cache-v7-rows.sql"));
    Raw db(path);
    return !schema.isEmpty() && !rows.isEmpty()
           && db.exec("PRAGMA journal_mode = " + journalMode + "; BEGIN;" + schema + rows + "COMMIT;")
           && db.text("PRAGMA user_version") == QLatin1String("7");
}

inline QStringList replacedFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.replaced-*")}, QDir::Files, QDir::Name);
}

// The warnings logged while it lives (and passed on to the test's own log).
class WarningLog
{
public:
    WarningLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList warnings() const { return m_warnings; }
    // The quoted path of the first warning starting with prefix.
    QString pathAfter(const QString &prefix) const
    {
        for (const QString &warning : m_warnings) {
            if (warning.startsWith(prefix + QLatin1String(" \"")) && warning.endsWith(QLatin1Char('"')))
                return warning.mid(prefix.size() + 2).chopped(1);
        }
        return QString();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg)
            s_current->m_warnings << text;
        if (s_current->m_previous)
            s_current->m_previous(type, context, text);
    }

    static inline WarningLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};

inline const QString KeptLine = QStringLiteral("[Init database] The replaced DB is kept as");

// Overwrites the root page of an index (as db, open on the file, finds it),
// so the integrity check fails while the table's rows can still be read.
inline bool damageIndexPage(Raw &db, const QString &path, const QByteArray &index = "t_a")
{
    const int page = db.text("select rootpage from sqlite_master where name = '" + index + "'").toInt();
    const int pageSize = db.text("PRAGMA page_size").toInt();
    QFile file(path);
    if (page < 2 || pageSize <= 0 || !file.open(QIODevice::ReadWrite) || !file.seek(qint64(page - 1) * pageSize))
        return false;
    return file.write(QByteArray(pageSize, '\xff')) == pageSize;
}

// Overwrites the file's first bytes, its header: SQLite no longer takes it
// for a database.
inline bool damageHeader(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.write(QByteArray(96, '\x5a')) == 96;
}

// The operator's cache of this release: the previous release's, upgraded
// by a start.
inline bool makeOperatorsCache(const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && makePreviousReleaseCache(path, "wal")
           && LocalDatabase::prepareDatabase(path, BuiltReference).path == path;
}

// What the operator had, as the program reads it (see previousReleaseCacheKeepsEveryRow).
inline QStringList operatorsOwn(const QString &path)
{
    Raw db(path);
    return db.texts("select name from dev_lists order by z")
           + db.texts("select 'favourite ' || id_dev from device where f_favorite = 1 order by id_dev")
           + db.texts("select 'closed ' || id from notices where f_closed = 1 order by local_id")
           + db.texts("select 'acknowledged ' || id from notices where acked_id_update = id_update order by local_id");
}

// Every file of a folder and a digest of its bytes.
inline QMap<QString, QByteArray> folderState(const QString &folder)
{
    QMap<QString, QByteArray> state;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        state.insert(name, fileHash(QDir(folder).filePath(name)));
    return state;
}

// Prepares the cache at path from the reference the build made, the
// warnings logged meanwhile put into warnings.
inline PreparedDatabase prepareLogged(const QString &path, QStringList *warnings)
{
    WarningLog log;
    PreparedDatabase result = LocalDatabase::prepareDatabase(path, BuiltReference);
    *warnings = log.warnings();
    return result;
}
