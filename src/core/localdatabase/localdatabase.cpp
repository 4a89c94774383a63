#include "localdatabase/localdatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

#include "general/sqlfunctions.h"
#include "general/sharednames.h"
#include "general/sqlquery.h"
#include "general/threadconnection.h"
#include "general/useraccount.h"
#include "localdatabase/freshcopy.h"

namespace {

const QString ReferenceMissingText =
    QStringLiteral("Шаблон БД не найден. Переустановка программы поможет решить эту проблему.");
const QString ConnectionFailedText =
    QStringLiteral("Ошибка подключения локальной БД, обратитесь к администратору.");

const QString PrepareConnection = QStringLiteral("DB_PREPARE");
const QString ReferenceConnection = QStringLiteral("DB_PREPARE_REF");
const QString OldConnection = QStringLiteral("DB_PREPARE_OLD");

// More running copies than this on one account is not a real situation.
constexpr int MaxFallbackNames = 100;

// The preparation connections and files are shared by every job.
QBasicMutex s_prepareMutex;

LocalDatabase::PatchStepHook &patchStepHook()
{
    static LocalDatabase::PatchStepHook hook;
    return hook;
}

// What makes the existing local file unusable; its name goes into the name
// the replaced file is kept under.
enum class Fault { None, Damaged, ReferenceUnreadable, PatchFailed, OlderVersion, NewerVersion, SchemaDiffers };

const QList<QPair<Fault, QString>> &faultNames()
{
    static const QList<QPair<Fault, QString>> names{
        {Fault::Damaged, QStringLiteral("damaged")},
        {Fault::ReferenceUnreadable, QStringLiteral("reference-unreadable")},
        {Fault::PatchFailed, QStringLiteral("patch-failed")},
        {Fault::OlderVersion, QStringLiteral("older-version")},
        {Fault::NewerVersion, QStringLiteral("newer-version")},
        {Fault::SchemaDiffers, QStringLiteral("schema-differs")},
    };
    return names;
}

QString faultName(Fault fault)
{
    for (const auto &name : faultNames())
        if (name.first == fault)
            return name.second;
    return QStringLiteral("unknown");
}

PreparedDatabase failure(const QString &message)
{
    PreparedDatabase result;
    result.message = message;
    return result;
}

// Takes the first of the local path and its fallback names that no other
// running copy of the program holds; SQLite's own journal files are left
// alone, since SQLite recovers them when the file is opened.
bool lockFreeName(const QString &localPath, QString *path, std::shared_ptr<QLockFile> *lock)
{
    for (int i = -1; i < MaxFallbackNames; ++i) {
        const QString candidate = i < 0 ? localPath : LocalDatabase::fallbackPath(localPath, i);
        auto candidateLock = std::make_shared<QLockFile>(candidate + QStringLiteral(".lock"));
        // Only a dead owner makes a lock stale, however old the file is.
        candidateLock->setStaleLockTime(0);
        if (candidateLock->tryLock(0)) {
            *path = candidate;
            *lock = candidateLock;
            return true;
        }
        if (candidateLock->error() != QLockFile::LockFailedError) {
            qWarning() << "[Init database] Cannot create the lock file of" << candidate;
            return false;
        }
        qWarning() << "[Init database] Database is used by another running copy:" << candidate;
    }
    qWarning() << "[Init database] No free database name left for" << localPath;
    return false;
}

// SQLite's files beside a database: the write-ahead log and the rollback
// journal hold its data or what undoes a write cut short, and go wherever
// the database goes; the shared-memory index is rebuilt from the log.
const QStringList &journalSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-journal"), QStringLiteral("-shm")};
    return suffixes;
}

// Journal files without their database, or of a database being discarded,
// would be replayed into the fresh copy of the reference and corrupt it.
bool removeJournalFiles(const QString &path)
{
    bool ok = true;
    for (const QString &suffix : journalSuffixes()) {
        const QString journal = path + suffix;
        if (QFile::exists(journal)) {
            qWarning() << "[Init database] Removing a journal file of a discarded database:" << journal;
            ok = QFile::remove(journal) && ok;
        }
    }
    return ok;
}

QSqlDatabase addConnection(const QString &name, const QString &path, bool readOnly = false)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (readOnly)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    return db;
}

int userVersion(QSqlDatabase *db, const QString &tag)
{
    SqlQuery query(db, tag);
    if (!query.exec(QStringLiteral("PRAGMA user_version;")) || !query.next())
        return -1;
    return query.value(QStringLiteral("user_version")).toInt();
}

bool reachedStep(const LocalDatabase::PatchStep &step)
{
    const LocalDatabase::PatchStepHook &hook = patchStepHook();
    return !hook || hook(step);
}

// Runs one patch and the version it raises the file to as one transaction:
// whenever the process stops, the file holds either the old version with
// all its rows or the new one, and the next start patches it again. So a
// patch holds only statements that run inside a transaction: no VACUUM, no
// change of the journal mode or of foreign keys (no table of the cache
// declares one, and the connection leaves their enforcement off).
bool applyPatch(QSqlDatabase *old, int from, int dest, const QString &script)
{
    QStringList statements;
    for (const QString &statement : script.split(QLatin1Char(';'))) {
        if (!statement.trimmed().isEmpty())
            statements << statement;
    }
    LocalDatabase::PatchStep step;
    step.destVersion = dest;
    step.statements = statements.size() + 1;
    SqlQuery patch(old, OldConnection);
    bool ok = patch.transaction();
    for (int i = 0; ok && i < statements.size(); ++i) {
        step.statement = i + 1;
        ok = patch.exec(statements.at(i)) && reachedStep(step);
    }
    if (ok) {
        step.statement = step.statements;
        // Formatted, not bound: PRAGMA takes no parameters; dest is an integer.
        ok = patch.exec(QStringLiteral("PRAGMA user_version = %1;").arg(dest)) && reachedStep(step);
    }
    if (!ok) {
        patch.rollback();
        qWarning() << "[Init database] DB patch failed at statement" << step.statement << "of"
                   << step.statements << "- the file stays at version" << from;
        return false;
    }
    if (!patch.commit()) {
        qWarning() << "[Init database] DB patch not committed, the file stays at version" << from;
        return false;
    }
    step.committed = true;
    reachedStep(step);
    return true;
}

// Raises the local file's version along the reference's patch chain. Returns
// false when a patch fails or does not raise the version.
bool applyPatches(QSqlDatabase *ref, QSqlDatabase *old, int *oldVersion, int refVersion)
{
    qWarning() << "[Init database] Old DB version:" << *oldVersion;
    qWarning() << "[Init database] Ref DB version:" << refVersion;
    while (*oldVersion < refVersion) {
        SqlQuery select(ref, ReferenceConnection);
        select.prepare(QStringLiteral(
            "select id, dest_version, script from db_patches where src_version = ?"));
        select.addBindValue(*oldVersion);
        if (!select.exec() || !select.next())
            return true;
        const int dest = select.value(QStringLiteral("dest_version")).toInt();
        const QString script = select.value(QStringLiteral("script")).toString();
        select.finish();
        qWarning() << "[Init database] Applying DB patch, version:" << dest;
        if (dest <= *oldVersion) {
            qWarning() << "[Init database] DB patch does not raise the version:" << *oldVersion << dest;
            return false;
        }
        if (!applyPatch(old, *oldVersion, dest, script))
            return false;
        *oldVersion = dest;
        qWarning() << "[Init database] DB patched successfully!";
    }
    return true;
}

bool schemasEqual(QSqlDatabase *ref, QSqlDatabase *old)
{
    static const QRegularExpression blanks(QStringLiteral("[\\t\\n\\s]"));
    const QString catalogue = QStringLiteral("select type, name, sql from sqlite_master order by name");
    SqlQuery refRows(ref, ReferenceConnection);
    SqlQuery oldRows(old, OldConnection);
    if (!refRows.exec(catalogue) || !oldRows.exec(catalogue))
        return false;
    for (;;) {
        const bool refHasRow = refRows.next();
        if (refHasRow != oldRows.next())
            return false;
        if (!refHasRow)
            return true;
        if (refRows.value(0).toString() != oldRows.value(0).toString()
            || refRows.value(1).toString() != oldRows.value(1).toString()
            || refRows.value(2).toString().remove(blanks) != oldRows.value(2).toString().remove(blanks))
            return false;
    }
}

// What a file about to be replaced holds that only this machine has (the
// README's "The local cache" lists it): the saved lists, the favourites and
// what the operator did with notices. Unknown where the file cannot tell:
// unreadable, or tables and columns this version does not know.
enum class Holdings { Unknown, Nothing, OperatorRows };

Holdings operatorHoldings(QSqlDatabase *db, const QString &tag)
{
    SqlQuery tables(db, tag);
    if (!tables.exec(QStringLiteral("select name from sqlite_master where type = 'table'")))
        return Holdings::Unknown;
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    tables.finish();
    if (!names.contains(QLatin1String("dev_lists")) || !names.contains(QLatin1String("device")))
        return Holdings::Unknown;

    // Read past the indexes: a damaged index must not hide the rows.
    QStringList checks{QStringLiteral("select count(*) from dev_lists not indexed"),
                       QStringLiteral("select count(*) from device not indexed where f_favorite <> 0")};
    if (names.contains(QLatin1String("notices"))) {
        SqlQuery columns(db, tag);
        if (!columns.exec(QStringLiteral("select name from pragma_table_info('notices')")))
            return Holdings::Unknown;
        // Each version's marks of the operator's work on notices (closed,
        // acknowledged by id, acknowledged by version) and the notices of an
        // earlier life of the server.
        const QStringList marks{QStringLiteral("f_closed"), QStringLiteral("f_acked"),
                                QStringLiteral("acked_id_update"), QStringLiteral("f_stale")};
        QStringList conditions;
        while (columns.next()) {
            const QString column = columns.value(0).toString();
            if (marks.contains(column))
                conditions << (column == QLatin1String("acked_id_update") ? column + QStringLiteral(" is not null")
                                                                          : column + QStringLiteral(" <> 0"));
        }
        if (!conditions.isEmpty())
            checks << QStringLiteral("select count(*) from notices not indexed where ")
                          + conditions.join(QStringLiteral(" or "));
    }
    for (const QString &check : checks) {
        SqlQuery count(db, tag);
        if (!count.exec(check) || !count.next())
            return Holdings::Unknown;
        if (count.value(0).toLongLong() > 0)
            return Holdings::OperatorRows;
    }
    return Holdings::Nothing;
}

// What a kept file holds, read without writing it (a connection that may
// write would move its log into it).
Holdings keptFileHoldings(const QString &path)
{
    // A read-only connection to a file in WAL mode makes an empty log and its
    // index beside it where there were none; they go again afterwards.
    QStringList made;
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(path + suffix))
            made << path + suffix;
    }
    Holdings holdings = Holdings::Unknown;
    {
        QSqlDatabase kept = addConnection(OldConnection, path, true);
        if (kept.open())
            holdings = operatorHoldings(&kept, OldConnection);
        kept.close();
    }
    QSqlDatabase::removeDatabase(OldConnection);
    for (const QString &file : made)
        QFile::remove(file);
    return holdings;
}

// The reference comes with the installation. One that cannot be read as a
// database (the driver opens any file without complaint), fails its own
// check, or has no version or no tables is a damaged installation: nothing
// may be compared with it, patched from it or copied from it.
bool referenceIsSound(const QString &refPath)
{
    bool sound = false;
    {
        QSqlDatabase ref = addConnection(ReferenceConnection, refPath, true);
        if (!ref.open()) {
            qWarning() << "Failed to open reference db" << refPath;
        } else {
            SqlQuery integrity(&ref, ReferenceConnection);
            const bool intact = integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next()
                                && integrity.value(0).toString() == QLatin1String("ok") && !integrity.next();
            integrity.finish();
            const int version = intact ? userVersion(&ref, ReferenceConnection) : -1;
            SqlQuery tables(&ref, ReferenceConnection);
            const bool hasTables = version > 0
                                   && tables.exec(QStringLiteral(
                                       "select count(*) from sqlite_master where type = 'table'"))
                                   && tables.next() && tables.value(0).toInt() > 0;
            tables.finish();
            sound = intact && version > 0 && hasTables;
            if (!sound)
                qCritical().noquote() << "[Init database] The reference DB is damaged (integrity:"
                                      << (intact ? "ok" : "failed") << "version:" << version
                                      << "tables:" << (hasTables ? "yes" : "none") << ")";
        }
        ref.close();
    }
    QSqlDatabase::removeDatabase(ReferenceConnection);
    return sound;
}

struct Verdict
{
    Fault fault = Fault::None;
    // Of a file with a fault: whether it is worth keeping.
    Holdings holdings = Holdings::Unknown;
};

// What makes the existing local file unusable, Fault::None when it is
// ready (patched where it was behind). What the file holds is read for one
// with a fault, and for every one when holdingsAlways.
Verdict verify(const QString &path, const QString &refPath, bool holdingsAlways)
{
    Fault fault = Fault::None;
    Holdings holdings = Holdings::Unknown;
    {
        QSqlDatabase ref = addConnection(ReferenceConnection, refPath, true);
        QSqlDatabase old = addConnection(OldConnection, path);
        if (!ref.open()) {
            qWarning() << "Failed to open reference db" << refPath;
            fault = Fault::ReferenceUnreadable;
        }
        old.open();

        SqlQuery integrity(&old, OldConnection);
        if (!integrity.exec(QStringLiteral("PRAGMA integrity_check")) || !integrity.next()
            || integrity.value(0).toString() != QLatin1String("ok")) {
            qWarning() << "[Init database] Integrity check:" << false;
            if (fault == Fault::None)
                fault = Fault::Damaged;
        }
        integrity.finish();

        const int refVersion = fault != Fault::None ? -1 : userVersion(&ref, ReferenceConnection);
        int oldVersion = fault != Fault::None ? -1 : userVersion(&old, OldConnection);
        if (fault == Fault::None && refVersion < 0)
            fault = Fault::ReferenceUnreadable;
        if (fault == Fault::None && oldVersion < 0)
            fault = Fault::Damaged;
        if (fault == Fault::None && oldVersion < refVersion && !applyPatches(&ref, &old, &oldVersion, refVersion))
            fault = Fault::PatchFailed;
        if (fault == Fault::None && oldVersion != refVersion) {
            qWarning() << "[Init database] DB versions is not equal, old - reference:" << oldVersion
                       << refVersion;
            fault = oldVersion > refVersion ? Fault::NewerVersion : Fault::OlderVersion;
        }
        if (fault == Fault::None && !schemasEqual(&ref, &old)) {
            qWarning() << "[Init database] Compare local DB to referenced DB failed";
            fault = Fault::SchemaDiffers;
        }
        if ((fault != Fault::None || holdingsAlways) && fault != Fault::ReferenceUnreadable)
            holdings = operatorHoldings(&old, OldConnection);
        ref.close();
        old.close();
    }
    QSqlDatabase::removeDatabase(ReferenceConnection);
    QSqlDatabase::removeDatabase(OldConnection);
    return Verdict{fault, holdings};
}

// A replaced file kept beside the local file, as its name tells: the local
// file's name + ".replaced-" + when (local time) + "-" + a count when that
// second already has one + "-" + why.
struct KeptFile
{
    QString path;
    QString stamp;
    int count = 1;
};

QList<KeptFile> keptFiles(const QString &path)
{
    const QFileInfo info(path);
    QStringList names;
    for (const auto &name : faultNames())
        names << QRegularExpression::escape(name.second);
    const QRegularExpression pattern(QStringLiteral("^%1\\.replaced-(\\d{8}-\\d{6})(?:-(\\d+))?-(?:%2)$")
                                         .arg(QRegularExpression::escape(info.fileName()), names.join(QLatin1Char('|'))));
    QList<KeptFile> kept;
    for (const QString &name : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        KeptFile file;
        file.path = info.dir().filePath(name);
        file.stamp = match.captured(1);
        file.count = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        kept << file;
    }
    // Newest first.
    std::sort(kept.begin(), kept.end(), [](const KeptFile &a, const KeptFile &b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.count > b.count;
    });
    return kept;
}

QString keptFileName(const QString &path, Fault fault, const QList<KeptFile> &kept)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    int count = 1;
    for (const KeptFile &file : kept) {
        if (file.stamp == stamp)
            count = qMax(count, file.count + 1);
    }
    for (;; ++count) {
        const QString name = path + QStringLiteral(".replaced-") + stamp
                             + (count > 1 ? QStringLiteral("-%1").arg(count) : QString()) + QLatin1Char('-')
                             + faultName(fault);
        bool free = !QFileInfo::exists(name);
        for (const QString &suffix : journalSuffixes())
            free = free && !QFileInfo::exists(name + suffix);
        if (free)
            return name;
    }
}

// Moves a file to a free name; where it cannot be renamed it is copied, and
// the original is left for the caller to delete.
bool moveAside(const QString &from, const QString &to)
{
    if (QFile::rename(from, to))
        return true;
    qWarning() << "[Init database] Cannot rename" << from << "- copying it to" << to;
    return QFile::copy(from, to);
}

// Deletes the kept files beyond KeptReplacedFiles (kept lists them newest
// first, the one just kept at the front), oldest first. The newest that holds
// the operator's own rows stays in place of the last of the others, so that no
// run of starts meeting bad files pushes it out.
void pruneKeptFiles(const QList<KeptFile> &kept, Holdings newestHoldings)
{
    const int limit = LocalDatabase::KeptReplacedFiles;
    if (kept.size() <= limit)
        return;
    int protectedIndex = -1;
    for (int i = 0; i < kept.size() && protectedIndex < 0; ++i) {
        const Holdings holdings = i == 0 ? newestHoldings : keptFileHoldings(kept.at(i).path);
        if (holdings == Holdings::OperatorRows)
            protectedIndex = i;
    }
    const int others = protectedIndex >= limit ? limit - 1 : limit;
    for (int i = others; i < kept.size(); ++i) {
        if (i == protectedIndex)
            continue;
        qWarning() << "[Init database] Deleting an older replaced DB:" << kept.at(i).path;
        QFile::remove(kept.at(i).path);
        removeJournalFiles(kept.at(i).path);
    }
    if (protectedIndex >= limit)
        qWarning() << "[Init database] Keeping the newest replaced DB with the operator's own rows:"
                   << kept.at(protectedIndex).path;
}

// Keeps the file about to be replaced, with its log or journal, under a name
// that says when and why, and deletes the oldest kept files beyond
// KeptReplacedFiles. Returns the kept name, empty when it could not be kept
// (what was moved is moved back).
QString keepReplaced(const QString &path, Fault fault, Holdings holdings)
{
    if (!QFileInfo(path).isFile()) {
        qWarning() << "[Init database] Cannot keep the replaced DB, it is not a file:" << path;
        return QString();
    }
    QList<KeptFile> kept = keptFiles(path);
    const QString keptPath = keptFileName(path, fault, kept);
    QStringList moved;
    bool ok = moveAside(path, keptPath);
    if (ok)
        moved << QString();
    for (const QString &suffix : journalSuffixes()) {
        // The index is rebuilt from the log when the kept file is opened.
        if (!ok || suffix == QLatin1String("-shm") || !QFile::exists(path + suffix))
            continue;
        ok = moveAside(path + suffix, keptPath + suffix);
        if (ok)
            moved << suffix;
    }
    if (!ok) {
        for (const QString &suffix : moved) {
            if (QFile::exists(path + suffix))
                QFile::remove(keptPath + suffix);
            else
                QFile::rename(keptPath + suffix, path + suffix);
        }
        qWarning() << "[Init database] Cannot keep the replaced DB:" << path;
        return QString();
    }
    qWarning() << "[Init database] The replaced DB is kept as" << keptPath;

    KeptFile newest;
    newest.path = keptPath;
    kept.prepend(newest);
    pruneKeptFiles(kept, holdings);
    return keptPath;
}

// WAL stays in the file, so that the window thread's reads never wait for
// the writers of the other connections; the other two settings serve the
// re-indexing and the compaction that follow them on this connection. Rows
// that earlier versions left of removed objects are not looked for here: the
// object list's first reply after every login is the whole account, and its
// write takes them.
bool tune(const QString &path, const LocalDatabase::Finish &finish)
{
    bool opened = false;
    {
        QSqlDatabase db = addConnection(PrepareConnection, path);
        opened = db.open();
        if (!opened) {
            qWarning() << "[Init Database] Connection status:" << false;
        } else {
            SqlQuery query(&db);
            for (const char *statement : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                          "PRAGMA temp_store = MEMORY", "REINDEX", "VACUUM"})
                query.exec(QLatin1String(statement));
            if (finish && !finish(PrepareConnection))
                qWarning() << "[Init database] The prepared file's own rows were not written";
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(PrepareConnection);
    return opened;
}

LocalDatabase::CriticalMessage &installedCriticalMessage()
{
    static LocalDatabase::CriticalMessage show;
    return show;
}

void logCriticalMessage(const QString &text, const std::function<void()> &dismissed)
{
    qCritical().noquote() << "[Init database]" << text;
    QTimer::singleShot(0, [dismissed] { dismissed(); });
}

LocalDatabase::CriticalMessage defaultCriticalMessage()
{
    const LocalDatabase::CriticalMessage &show = installedCriticalMessage();
    return show ? show : LocalDatabase::CriticalMessage(&logCriticalMessage);
}

} // namespace

LocalDatabase::LocalDatabase(QObject *parent)
    : QObject(parent)
    , m_showCritical(defaultCriticalMessage())
{
    connect(&m_watcher, &QFutureWatcher<PreparedDatabase>::finished, this, &LocalDatabase::onPrepared);
}

LocalDatabase::~LocalDatabase() = default;

bool LocalDatabase::openDatabase(const QString &localPath, const QString &refPath,
                                 const QString &connectionName, Finish finish)
{
    if (localPath.isEmpty() || refPath.isEmpty() || connectionName.isEmpty()) {
        qWarning() << "[Init database] Nothing to open: empty path or connection name";
        return false;
    }
    qDebug() << "[Init database] File:" << localPath << refPath;
    closeDatabase(connectionName);
    const Request request{localPath, refPath, connectionName, std::move(finish)};
    if (m_preparing)
        m_pending = request;
    else
        start(request);
    return true;
}

void LocalDatabase::start(const Request &request)
{
    // This copy's own lock would otherwise send it to a fallback name. The
    // finished future still holds a copy of the lock, so unlock it outright.
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    m_openedPath.clear();
    m_running = request;
    m_preparing = true;
    m_watcher.setFuture(
        QtConcurrent::run(&LocalDatabase::prepareDatabase, request.localPath, request.refPath, request.finish));
}

void LocalDatabase::abandon()
{
    m_pending.reset();
    disconnect(&m_watcher, nullptr, this, nullptr);
    m_watcher.waitForFinished();
    if (m_preparing) {
        const PreparedDatabase result = m_watcher.result();
        if (result.lock)
            result.lock->unlock();
        m_preparing = false;
    }
}

void LocalDatabase::onPrepared()
{
    const PreparedDatabase result = m_watcher.result();
    m_preparing = false;
    if (!result.replaced.reason.isEmpty())
        m_replaced = result.replaced;
    if (m_pending) {
        if (result.lock)
            result.lock->unlock();
        const Request next = *m_pending;
        m_pending.reset();
        start(next);
        return;
    }
    qDebug() << "Prepare db result" << result.path;
    if (result.path.isEmpty()) {
        fail(result.message.isEmpty() ? ConnectionFailedText : result.message);
        return;
    }
    if (!openConnection(m_running.connectionName, result.path)) {
        fail(ConnectionFailedText);
        return;
    }
    m_lock = result.lock;
    m_openedPath = result.path;
    emit databaseOpened(m_running.connectionName);
}

ReplacedDatabase LocalDatabase::takeReplaced()
{
    return std::exchange(m_replaced, ReplacedDatabase());
}

void LocalDatabase::fail(const QString &text)
{
    QPointer<LocalDatabase> self(this);
    m_showCritical(text, [self] {
        if (self)
            emit self->databaseFailed();
    });
}

void LocalDatabase::setCriticalMessage(CriticalMessage show)
{
    m_showCritical = show ? std::move(show) : defaultCriticalMessage();
}

void LocalDatabase::setDefaultCriticalMessage(CriticalMessage show)
{
    installedCriticalMessage() = std::move(show);
}

PreparedDatabase LocalDatabase::prepareDatabase(const QString &localPath, const QString &refPath,
                                                const Finish &finish)
{
    QMutexLocker locker(&s_prepareMutex);
    qDebug() << "Prepare db" << localPath;
    // The connections opened from here on are the preparation's own.
    FreshCopy::watchEveryConnection();
    const FreshCopy::PreparationScope preparing;

    if (!QFile::exists(refPath)) {
        qCritical().noquote() << "[Init database] Referenced file '" + refPath + "' not found";
        return failure(ReferenceMissingText);
    }
    // Checked before the local file is touched: a damaged installation is
    // the program's fault, and the operator's cache waits for a sound one.
    if (!referenceIsSound(refPath)) {
        qCritical().noquote() << "[Init database] Referenced file '" + refPath
                                     + "' is damaged; the local DB is left as it is";
        return failure(ReferenceMissingText);
    }
    if (!QDir().mkpath(QFileInfo(localPath).absolutePath())) {
        qWarning() << "[Init database] Cannot create the folder of" << localPath;
        return failure(ConnectionFailedText);
    }
    QString path;
    std::shared_ptr<QLockFile> lock;
    if (!lockFreeName(localPath, &path, &lock))
        return failure(ConnectionFailedText);
    ReplacedDatabase replaced;
    // Read before any connection opens the file; and whether the file
    // prepared is a fresh copy made here.
    const bool fresh = FreshCopy::isMarked(path);
    bool madeFresh = false;

    if (!QFile::exists(path)) {
        qDebug().noquote() << "[Init database] Cloning referenced file '" + refPath + "' to '" + path + "'";
        madeFresh = true;
        if (!removeJournalFiles(path) || !QFile::copy(refPath, path)) {
            qWarning() << "[Init database] Error copy ref DB";
            return failure(ConnectionFailedText);
        }
    } else if (const Verdict verdict = verify(path, refPath, fresh); verdict.fault == Fault::ReferenceUnreadable) {
        // The reference went bad after its check: still the installation's fault.
        qCritical().noquote() << "[Init database] Referenced file '" + refPath + "' cannot be read";
        return failure(ReferenceMissingText);
    } else if (verdict.fault == Fault::None) {
        // Rows no connection of this program wrote (a kept file put back in
        // its place, another program's writes) are not watched for: a file
        // that can tell is checked at every start while it bears the mark.
        if (fresh && verdict.holdings != Holdings::Nothing) {
            qWarning() << "[Init database] A DB marked as a fresh copy holds what may be the operator's own rows; "
                          "the mark goes:"
                       << path;
            FreshCopy::unmark(path);
        }
    } else {
        qWarning() << "[Init database] Error(s) found, restoring db...";
        replaced.reason = faultName(verdict.fault);
        Holdings holdings = verdict.holdings;
        if (holdings == Holdings::Unknown && fresh && verdict.fault == Fault::Damaged) {
            // Made here from the reference, and nothing of the operator's
            // was written to it since: what it holds is known after all. A
            // file that reads but is not as this release made it (another
            // version or schema) is not taken for the copy the mark speaks of.
            qWarning() << "[Init database] The replaced DB cannot be read, but it is a fresh copy that nothing of "
                          "the operator's own was written to:"
                       << path;
            holdings = Holdings::Nothing;
        }
        if (holdings == Holdings::Nothing) {
            // Nothing lost with it; kept, it would only push out a file that
            // holds the operator's rows.
            qWarning() << "[Init database] The replaced DB holds nothing of the operator's own and is not kept:"
                       << path;
        } else {
            // What only this machine holds (saved lists, closed and
            // acknowledged notices, marks) must stay recoverable: the file is
            // kept beside the fresh copy, or, where it cannot be, left in place.
            replaced.keptPath = keepReplaced(path, verdict.fault, holdings);
            if (replaced.keptPath.isEmpty()) {
                qWarning() << "[Init database] Error removing old DB";
                return failure(ConnectionFailedText);
            }
            replaced.holdsOperatorRows = holdings == Holdings::OperatorRows;
        }
        madeFresh = true;
        if ((QFile::exists(path) && !QFile::remove(path)) || !removeJournalFiles(path)) {
            qWarning() << "[Init database] Error removing old DB";
            return failure(ConnectionFailedText);
        }
        if (!QFile::copy(refPath, path)) {
            qWarning() << "[Init database] Error copy ref DB";
            return failure(ConnectionFailedText);
        }
    }

    // A file that does not open for tuning will not open for the window
    // either: the operator is told why the program ends (the box, then exit
    // code 1) instead of seeing it vanish without a word.
    if (!tune(path, finish))
        return failure(ConnectionFailedText);
    // A mark already there from an earlier copy tells the truth of this one too.
    if (madeFresh)
        FreshCopy::mark(path);
    PreparedDatabase result;
    result.path = path;
    result.lock = lock;
    result.replaced = replaced;
    return result;
}

void LocalDatabase::setPatchStepHook(PatchStepHook hook)
{
    QMutexLocker locker(&s_prepareMutex);
    patchStepHook() = std::move(hook);
}

void LocalDatabase::closeDatabase(const QString &connectionName)
{
    qDebug() << "[Close database] Connection:" << connectionName;
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool LocalDatabase::openConnection(const QString &connectionName, const QString &path)
{
    {
        QSqlDatabase db = addConnection(connectionName, path);
        if (db.open()) {
            // The object search runs clauses that call qupper().
            SqlFunctions::install(db);
            return true;
        }
        qCritical() << "[Init database] Cannot open" << path << "as" << connectionName << ":"
                    << db.lastError().text();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return false;
}

QString LocalDatabase::localDatabasePath(const QString &dataFolder, const QString &database, int idUser)
{
    QString name = database.toLower();
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    return dataFolder + QStringLiteral("/data/mon_%1_%2.db2").arg(name).arg(idUser);
}

void LocalDatabase::closeAllConnections()
{
    closeDatabase(SharedNames::MainDatabase);
    for (const QString &name : QSqlDatabase::connectionNames()) {
        // A worker still writing at shutdown removes its own connection.
        if (!ThreadConnection::isWorkerConnection(name))
            QSqlDatabase::removeDatabase(name);
    }
}

QString LocalDatabase::legacyDatabasePath(const QString &dataFolder, const QString &database, int idUser)
{
    QString name = database.toLower();
    for (QChar &c : name) {
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                          || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        if (!kept)
            c = QLatin1Char('_');
    }
    return dataFolder + QStringLiteral("/data/mon_%1_%2.db2").arg(name).arg(idUser);
}

QString LocalDatabase::accountDatabasePath(const QString &dataFolder, const QString &database, int idUser)
{
    const QString path = localDatabasePath(dataFolder, database, idUser);
    const QString legacy = legacyDatabasePath(dataFolder, database, idUser);
    if (legacy != path && !QFileInfo::exists(path) && QFileInfo::exists(legacy)) {
        qInfo().noquote() << "[LocalDatabase] Using the cache file of an earlier version:" << legacy;
        return legacy;
    }
    return path;
}

bool LocalDatabase::recordLogin(const QString &connectionName, const UserAccount &account)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    SqlQuery query(&db, QStringLiteral("[LocalDatabase]"));
    query.prepare(QStringLiteral("select id_user, id_org from logins where id_user = ?"));
    query.addBindValue(account.idUser);
    const bool known = query.exec() && query.next();
    SqlQuery write(&db, QStringLiteral("[LocalDatabase]"));
    if (known) {
        write.prepare(QStringLiteral("update logins set id_org = ?, id_group = ? where id_user = ?"));
        write.addBindValue(account.idOrg);
        write.addBindValue(account.idGroup);
        write.addBindValue(account.idUser);
    } else {
        write.prepare(QStringLiteral("insert into logins (id_user, login, id_org, id_group) values (?, ?, ?, ?)"));
        write.addBindValue(account.idUser);
        write.addBindValue(account.login);
        write.addBindValue(account.idOrg);
        write.addBindValue(account.idGroup);
    }
    return write.exec();
}

QString LocalDatabase::fallbackPath(const QString &localPath, int index)
{
    const QFileInfo info(localPath);
    const QString suffix = info.suffix();
    return info.path() + QLatin1Char('/') + info.baseName() + QStringLiteral("_%1").arg(index)
           + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}
