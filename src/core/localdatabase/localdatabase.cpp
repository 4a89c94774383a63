#include "localdatabase/localdatabase.h"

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

#include <utility>

#include "general/sqlfunctions.h"
#include "general/sharednames.h"
#include "general/sqlquery.h"
#include "general/threadconnection.h"
#include "general/useraccount.h"
#include "localdatabase/checkcopy.h"
#include "localdatabase/freshcopy.h"
#include "localdatabase/operatorrows.h"
#include "localdatabase/patchchain.h"
#include "localdatabase/preparationconnections.h"
#include "localdatabase/readonlylook.h"
#include "localdatabase/replacedfiles.h"
#include "localdatabase/untoldreplacement.h"

using OperatorRows::Holdings;
using ReplacedFiles::Fault;

namespace {

namespace Connections = PreparationConnections;

const QString ReferenceMissingText =
    QStringLiteral("Шаблон БД не найден. Переустановка программы поможет решить эту проблему.");
const QString ConnectionFailedText =
    QStringLiteral("Ошибка подключения локальной БД, обратитесь к администратору.");

// More running copies than this on one account is not a real situation.
constexpr int MaxFallbackNames = 100;

// The preparation connections and files are shared by every job.
QBasicMutex s_prepareMutex;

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

bool schemasEqual(QSqlDatabase *ref, QSqlDatabase *old)
{
    static const QRegularExpression blanks(QStringLiteral("[\\t\\n\\s]"));
    const QString catalogue = QStringLiteral("select type, name, sql from sqlite_master order by name");
    SqlQuery refRows(ref, Connections::Reference);
    SqlQuery oldRows(old, Connections::Old);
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

// The reference comes with the installation. One that cannot be read as a
// database (the driver opens any file without complaint), fails its own
// check, or has no version or no tables is a damaged installation: nothing
// may be compared with it, patched from it or copied from it.
bool referenceIsSound(const QString &refPath)
{
    bool sound = false;
    {
        QSqlDatabase ref = Connections::add(Connections::Reference, refPath, true);
        if (!ref.open()) {
            qWarning() << "Failed to open reference db" << refPath;
        } else {
            SqlQuery integrity(&ref, Connections::Reference);
            const bool intact = integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next()
                                && integrity.value(0).toString() == QLatin1String("ok") && !integrity.next();
            integrity.finish();
            const int version = intact ? Connections::userVersion(&ref, Connections::Reference) : -1;
            SqlQuery tables(&ref, Connections::Reference);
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
    QSqlDatabase::removeDatabase(Connections::Reference);
    return sound;
}

bool integrityOk(QSqlDatabase *db)
{
    SqlQuery integrity(db, Connections::Old);
    return integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next()
           && integrity.value(0).toString() == QLatin1String("ok");
}

struct Verdict
{
    Fault fault = Fault::None;
    // Of a file with a fault: whether it is worth keeping.
    Holdings holdings = Holdings::Unknown;
    // The identity of the copy the file is (FreshCopy), read with what it
    // holds; empty when it holds none or was not read.
    QString identity;
};

// What the file open on db holds, for a verdict with a fault, and for every
// one when always.
void readHoldings(Verdict *verdict, QSqlDatabase *db, bool always)
{
    if (verdict->fault == Fault::None && !always)
        return;
    verdict->holdings = OperatorRows::of(db, Connections::Old);
    verdict->identity = FreshCopy::identityOf(db, Connections::Old);
}

// A file that reads neither without writing nor as a copy recovered by
// opening it is damaged; true with that verdict. False when the copy reads:
// the file recovers the same way once it is opened to be written.
bool damagedAsACopy(const QString &path, bool holdingsAlways, Verdict *verdict)
{
    const CheckCopy copy(path);
    if (copy.path().isEmpty()) {
        qWarning() << "[Init database] Integrity check:" << false << "(the file does not read, nor can a copy be "
                                                                  "checked)";
        verdict->fault = Fault::Damaged;
        return true;
    }
    bool damaged = false;
    {
        QSqlDatabase db = Connections::add(Connections::Old, copy.path());
        damaged = !db.open() || !integrityOk(&db) || Connections::userVersion(&db, Connections::Old) < 0;
        if (damaged) {
            qWarning() << "[Init database] Integrity check:" << false;
            verdict->fault = Fault::Damaged;
            readHoldings(verdict, &db, holdingsAlways);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(Connections::Old);
    return damaged;
}

// Looks at the file without writing it, so that one replaced is kept as it
// was, with its log. True with the verdict for a file that needs no
// writing to tell (damaged, newer, the reference's version); false for one
// behind the reference, or one that reads only once opened to be written.
bool verifiedWithoutWriting(const QString &path, QSqlDatabase *ref, int refVersion, bool holdingsAlways,
                            Verdict *verdict)
{
    {
        ReadOnlyLook look(Connections::Old, path);
        QSqlDatabase *old = look.database();
        const int version = look.isOpen() && integrityOk(old) ? Connections::userVersion(old, Connections::Old) : -1;
        if (version >= 0 && version < refVersion)
            return false;
        if (version > refVersion) {
            qWarning() << "[Init database] DB versions is not equal, old - reference:" << version << refVersion;
            verdict->fault = Fault::NewerVersion;
        } else if (version == refVersion && !schemasEqual(ref, old)) {
            qWarning() << "[Init database] Compare local DB to referenced DB failed";
            verdict->fault = Fault::SchemaDiffers;
        }
        if (version >= 0) {
            readHoldings(verdict, old, holdingsAlways);
            return true;
        }
    }
    // A journal to roll back does not let a read-only connection read.
    return damagedAsACopy(path, holdingsAlways, verdict);
}

// A file behind the reference is patched; one that reads only once opened
// to be written (its journal rolled back) is checked so too.
void verifyToWrite(const QString &path, QSqlDatabase *ref, int refVersion, bool holdingsAlways, Verdict *verdict)
{
    {
        QSqlDatabase old = Connections::add(Connections::Old, path);
        old.open();
        int oldVersion = Connections::userVersion(&old, Connections::Old);
        if (oldVersion < 0) {
            qWarning() << "[Init database] Integrity check:" << false;
            verdict->fault = Fault::Damaged;
        } else if (oldVersion < refVersion && !PatchChain::apply(ref, &old, &oldVersion, refVersion)) {
            verdict->fault = Fault::PatchFailed;
        }
        if (verdict->fault == Fault::None && oldVersion != refVersion) {
            qWarning() << "[Init database] DB versions is not equal, old - reference:" << oldVersion << refVersion;
            verdict->fault = oldVersion > refVersion ? Fault::NewerVersion : Fault::OlderVersion;
        }
        if (verdict->fault == Fault::None && !schemasEqual(ref, &old)) {
            qWarning() << "[Init database] Compare local DB to referenced DB failed";
            verdict->fault = Fault::SchemaDiffers;
        }
        readHoldings(verdict, &old, holdingsAlways);
        old.close();
    }
    QSqlDatabase::removeDatabase(Connections::Old);
}

// What makes the existing local file unusable, Fault::None when it is
// ready (patched where it was behind). What the file holds is read for one
// with a fault, and for every one when holdingsAlways.
Verdict verify(const QString &path, const QString &refPath, bool holdingsAlways)
{
    Verdict verdict;
    {
        QSqlDatabase ref = Connections::add(Connections::Reference, refPath, true);
        const int refVersion = ref.open() ? Connections::userVersion(&ref, Connections::Reference) : -1;
        if (refVersion < 0) {
            qWarning() << "Failed to open reference db" << refPath;
            verdict.fault = Fault::ReferenceUnreadable;
        } else if (!verifiedWithoutWriting(path, &ref, refVersion, holdingsAlways, &verdict)) {
            verifyToWrite(path, &ref, refVersion, holdingsAlways, &verdict);
        }
        ref.close();
    }
    QSqlDatabase::removeDatabase(Connections::Reference);
    return verdict;
}

// WAL stays in the file, so that the window thread's reads never wait for
// the writers of the other connections; the other two settings serve the
// re-indexing and the compaction that follow them on this connection. Rows
// that earlier versions left of removed objects are not looked for here: the
// object list's first reply after every login is the whole account, and its
// write takes them.
// A fresh copy gets its identity (identity not empty; identityStored says
// whether it was written).
bool tune(const QString &path, const LocalDatabase::Finish &finish, const QString &identity, bool *identityStored)
{
    bool opened = false;
    {
        QSqlDatabase db = Connections::add(Connections::Prepare, path);
        opened = db.open();
        if (!opened) {
            qWarning() << "[Init Database] Connection status:" << false;
        } else {
            SqlQuery query(&db);
            for (const char *statement : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                          "PRAGMA temp_store = MEMORY", "REINDEX", "VACUUM"})
                query.exec(QLatin1String(statement));
            *identityStored = !identity.isEmpty() && FreshCopy::writeIdentity(Connections::Prepare, identity);
            if (finish && !finish(Connections::Prepare))
                qWarning() << "[Init database] The prepared file's own rows were not written";
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(Connections::Prepare);
    return opened;
}

// Makes path a fresh copy of the reference, tuned (finish run), holding an
// identity and marked for it (FreshCopy), in that order under a name of its
// own, and only then renames it into place: a start ended on the way leaves
// either no copy in place or a marked one, never a copy that would count as
// the operator's. Nothing may stand at path. False, with a log line, when
// the copy cannot be made or put in place.
bool makeFreshCopy(const QString &path, const QString &refPath, const LocalDatabase::Finish &finish)
{
    const QString pending = FreshCopy::pendingPath(path);
    if (!FreshCopy::removePending(path) || !QFile::copy(refPath, pending)) {
        qWarning() << "[Init database] Error copy ref DB";
        return false;
    }
    ReplacedFiles::reachStep(LocalDatabase::ReplaceStep::FreshCopyMade);
    const QString identity = FreshCopy::newIdentity();
    bool identityStored = false;
    if (!tune(pending, finish, identity, &identityStored)) {
        FreshCopy::removePending(path);
        return false;
    }
    ReplacedFiles::reachStep(LocalDatabase::ReplaceStep::FreshCopyTuned);
    // A mark already there spoke for the file replaced; a copy whose identity
    // was not stored has none, and counts as unknown.
    if (!(identityStored && FreshCopy::mark(path, identity)))
        FreshCopy::unmark(path);
    ReplacedFiles::reachStep(LocalDatabase::ReplaceStep::FreshCopyMarked);
    // The tuning connection folded its log in as it closed; a log left
    // beside the copy still goes with it, ahead of the file.
    bool placed = ReplacedFiles::removeJournalFiles(path);
    for (const QString &suffix : ReplacedFiles::journalSuffixes()) {
        if (placed && suffix != QLatin1String("-shm") && QFile::exists(pending + suffix))
            placed = QFile::rename(pending + suffix, path + suffix);
    }
    if (!placed || !QFile::rename(pending, path)) {
        qWarning() << "[Init database] Cannot put the fresh copy in place:" << pending;
        FreshCopy::unmark(path);
        FreshCopy::removePending(path);
        return false;
    }
    return true;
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
    if (!m_toldWhilePreparing.isEmpty())
        UntoldReplacement::markTold(std::exchange(m_toldWhilePreparing, QString()));
}

void LocalDatabase::onPrepared()
{
    const PreparedDatabase result = m_watcher.result();
    m_preparing = false;
    // A job that ran while its replacement was told may have found it still
    // recorded: it is not told twice.
    const QString told = std::exchange(m_toldWhilePreparing, QString());
    if (!told.isEmpty())
        UntoldReplacement::markTold(told);
    if (!result.replaced.reason.isEmpty() && (told.isEmpty() || result.replaced.keptPath != told))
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
    ReplacedDatabase replaced = std::exchange(m_replaced, ReplacedDatabase());
    if (!replaced.keptPath.isEmpty()) {
        // The running job owns the files until it ends.
        if (m_preparing)
            m_toldWhilePreparing = replaced.keptPath;
        else
            UntoldReplacement::markTold(replaced.keptPath);
    }
    return replaced;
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
    // What an earlier start replaced and did not tell; that start may have
    // ended before its fresh copy was made, or between moving the file and
    // its log (moved after it here).
    ReplacedDatabase untold;
    if (!UntoldReplacement::recover(path, &untold))
        return failure(ConnectionFailedText);
    // A fresh copy that a start ended before putting in place holds nothing.
    if (!FreshCopy::removePending(path))
        return failure(ConnectionFailedText);
    ReplacedDatabase replaced;
    // Read before any connection opens the file: whether a mark stands
    // beside it, and for which copy it was made; and whether the file
    // prepared is a fresh copy made here.
    const bool marked = FreshCopy::isMarked(path);
    const QString markedIdentity = FreshCopy::markedIdentity(path);
    bool madeFresh = false;

    if (!QFile::exists(path)) {
        qDebug().noquote() << "[Init database] Cloning referenced file '" + refPath + "' to '" + path + "'";
        madeFresh = true;
    } else if (const Verdict verdict = verify(path, refPath, marked); verdict.fault == Fault::ReferenceUnreadable) {
        // The reference went bad after its check: still the installation's fault.
        qCritical().noquote() << "[Init database] Referenced file '" + refPath + "' cannot be read";
        return failure(ReferenceMissingText);
    } else if (verdict.fault == Fault::None) {
        // Rows no connection of this program wrote (a kept file put back in
        // its place, another program's writes) are not watched for: a file
        // that can tell is checked at every start while it bears the mark.
        if (marked && (markedIdentity.isEmpty() || verdict.identity != markedIdentity)) {
            // Another file in the copy's place, or a mark of an earlier release.
            qWarning() << "[Init database] The mark of a fresh copy beside the DB was not made for it; the mark goes:"
                       << path;
            FreshCopy::unmark(path);
        } else if (marked && verdict.holdings != Holdings::Nothing) {
            qWarning() << "[Init database] A DB marked as a fresh copy holds what may be the operator's own rows; "
                          "the mark goes:"
                       << path;
            FreshCopy::unmark(path);
        }
    } else {
        qWarning() << "[Init database] Error(s) found, restoring db...";
        replaced.reason = ReplacedFiles::faultName(verdict.fault);
        Holdings holdings = verdict.holdings;
        if (holdings == Holdings::Unknown && marked && verdict.fault == Fault::Damaged) {
            // Made here from the reference, and nothing of the operator's
            // was written to it since: what it holds is known after all. A
            // file that reads but is not as this release made it (another
            // version or schema) is not taken for the copy the mark speaks
            // of, nor is one that does not hold the copy's identity.
            const bool markSpeaks = !markedIdentity.isEmpty()
                                    && (verdict.identity == markedIdentity
                                        || FreshCopy::bytesHold(path, markedIdentity));
            if (markSpeaks) {
                qWarning() << "[Init database] The replaced DB cannot be read, but it is a fresh copy that nothing "
                              "of the operator's own was written to:"
                           << path;
                holdings = Holdings::Nothing;
            } else {
                qWarning() << "[Init database] The replaced DB cannot be read, and the mark of a fresh copy beside "
                              "it was not made for it:"
                           << path;
            }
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
            replaced.keptPath = ReplacedFiles::keep(path, verdict.fault, holdings);
            if (replaced.keptPath.isEmpty()) {
                qWarning() << "[Init database] Error removing old DB";
                return failure(ConnectionFailedText);
            }
            replaced.holdsOperatorRows = holdings == Holdings::OperatorRows;
        }
        madeFresh = true;
        if ((QFile::exists(path) && !QFile::remove(path)) || !ReplacedFiles::removeJournalFiles(path)) {
            qWarning() << "[Init database] Error removing old DB";
            return failure(ConnectionFailedText);
        }
    }

    // A file that does not open for tuning will not open for the window
    // either: the operator is told why the program ends (the box, then exit
    // code 1) instead of seeing it vanish without a word.
    if (madeFresh) {
        // Logs left without their database would be replayed into the copy.
        if (!ReplacedFiles::removeJournalFiles(path) || !makeFreshCopy(path, refPath, finish))
            return failure(ConnectionFailedText);
    } else {
        bool identityStored = false;
        if (!tune(path, finish, QString(), &identityStored))
            return failure(ConnectionFailedText);
    }
    PreparedDatabase result;
    result.path = path;
    result.lock = lock;
    result.replaced = replaced;
    if (replaced.keptPath.isEmpty() && !untold.keptPath.isEmpty()) {
        // Told as the start that kept it would have told it.
        qWarning() << "[Init database] An earlier preparation replaced the DB, and the operator has not been told "
                      "yet:"
                   << path;
        qWarning() << "[Init database] The replaced DB is kept as" << untold.keptPath;
        result.replaced = untold;
    }
    return result;
}

void LocalDatabase::setPatchStepHook(PatchStepHook hook)
{
    QMutexLocker locker(&s_prepareMutex);
    PatchChain::setStepHook(std::move(hook));
}

void LocalDatabase::setReplaceStepHook(ReplaceStepHook hook)
{
    QMutexLocker locker(&s_prepareMutex);
    ReplacedFiles::setStepHook(std::move(hook));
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
        QSqlDatabase db = Connections::add(connectionName, path);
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
