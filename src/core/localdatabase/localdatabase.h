#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include "general/sharednames.h"

class QLockFile;
struct UserAccount;

// An existing local file that the preparation found unusable and replaced by
// a fresh copy of the reference.
struct ReplacedDatabase
{
    // Why: "damaged", "patch-failed", "schema-differs", "newer-version" or
    // "older-version"; empty when nothing was replaced.
    QString reason;
    // Where the file is kept beside the new one; empty when it held nothing
    // of the operator's own and was deleted.
    QString keptPath;
    // Whether the kept file was read and holds the operator's own rows;
    // false for one that could not tell (it may hold some).
    bool holdsOperatorRows = false;
};

// What the preparation of an account's local database hands back.
struct PreparedDatabase
{
    // The prepared file: the local file or a fallback name; empty on failure.
    QString path;
    // On failure, the text to show the operator.
    QString message;
    // Marks the file as used by this running copy of the program; released
    // when the last copy of the result goes away (LocalDatabase unlocks it
    // itself before the next preparation).
    std::shared_ptr<QLockFile> lock;
    // What became of the file that was there before, if it was replaced.
    ReplacedDatabase replaced;
};

// Prepares the account's local SQLite cache from the reference database on
// the global thread pool, one job at a time, and opens it on the GUI thread.
// The owner calls openDatabase() after every successful login and reacts to
// databaseOpened() (start the components) or databaseFailed() (end the
// program, after the operator has seen the reason).
class LocalDatabase : public QObject
{
    Q_OBJECT

public:
    // Shows a critical message and calls dismissed once the operator closed it.
    using CriticalMessage =
        std::function<void(const QString &text, const std::function<void()> &dismissed)>;

    explicit LocalDatabase(QObject *parent = nullptr);
    ~LocalDatabase() override;

    // Writes that belong to the prepared file before anyone uses it; runs
    // on the preparation's thread with the name of its connection to the
    // file. False is logged; the preparation still succeeds.
    using Finish = std::function<bool(const QString &connectionName)>;

    // GUI thread. Closes connectionName and prepares localPath from refPath on
    // the thread pool (finish, when given, runs there last); the result arrives
    // as one of the two signals. A call while a job runs replaces any request
    // still waiting: only the newest request is opened. Returns false only for
    // empty arguments.
    bool openDatabase(const QString &localPath, const QString &refPath,
                      const QString &connectionName = SharedNames::MainDatabase, Finish finish = Finish());
    bool isPreparing() const { return m_preparing; }
    // At shutdown: waits for a running job to end and drops its result and any
    // waiting request, so no connection is in use on the pool and none opens later.
    void abandon();
    // The file behind the connection opened last; empty while none is open.
    QString openedPath() const { return m_openedPath; }
    // The latest file that a preparation replaced since the last call, also
    // of a job whose result a newer request overtook, or that an earlier
    // start replaced and did not tell (see prepareDatabase); handed over
    // once (its reason is empty when there is none). Handing over a kept
    // file counts as telling it: its record goes.
    ReplacedDatabase takeReplaced();

    // Replaces how critical messages reach the operator (tests observe them).
    void setCriticalMessage(CriticalMessage show);
    // What caches made after the call use unless told otherwise. The core has
    // no widgets: the program installs its critical box at start, and without
    // one the message is only logged and counts as dismissed.
    static void setDefaultCriticalMessage(CriticalMessage show);

    // Runs on a pool thread; touches only its own connections and the files.
    // A reference that is missing or does not read as a sound database fails
    // the preparation before the local file is touched. Each patch runs with
    // the version it raises the file to as one transaction; a file that needs
    // no patch is looked at without being written. A file that must be
    // replaced by the reference (damaged, a failed patch, another schema or
    // version) is kept beside it as
    // <file>.replaced-<yyyyMMdd-HHmmss>[-<n>]-<why>, with its log as it was,
    // and named in a warning, unless it holds nothing of the operator's own
    // (no saved list, favourite, notice the operator closed or acknowledged),
    // when it is deleted. A file that cannot be read holds nothing of the
    // operator's when it is the fresh copy made here that a mark beside it
    // names and nothing of theirs was written to (FreshCopy). A fresh copy
    // is put in place only once it is marked; one that a start ended before
    // that is deleted.
    // A kept file stays recorded as untold beside the local file from before
    // it is moved until the owner takes it (UntoldReplacement): a preparation
    // that replaces nothing hands back the replacement an earlier start made
    // and did not tell (killed, say, before its fresh copy was made, also a
    // start of a release that kept no record), and logs the kept file's name
    // as that start would have.
    static PreparedDatabase prepareDatabase(const QString &localPath, const QString &refPath,
                                            const Finish &finish = Finish());
    // Closes and removes a connection; an unknown name is only logged.
    static void closeDatabase(const QString &connectionName);
    // At shutdown: closes SharedNames::MainDatabase the logged way, then removes every
    // connection name that still exists but those of workers still running.
    static void closeAllConnections();
    // Opens connectionName on path on the calling thread; false, with nothing
    // registered, when the file cannot be opened.
    static bool openConnection(const QString &connectionName, const QString &path);

    // dataFolder + "/data/mon_<database>_<idUser>.db2"; the database name is
    // lower-cased and reduced to letters (of any script), digits, "_" and "-",
    // so the file stays in its folder.
    static QString localDatabasePath(const QString &dataFolder, const QString &database, int idUser);
    // The name earlier versions gave the file: only ASCII letters, digits and
    // "_" of the database name reached it.
    static QString legacyDatabasePath(const QString &dataFolder, const QString &database, int idUser);
    // The file to prepare for an account: localDatabasePath, unless only the
    // file of an earlier version exists, which then goes on being used.
    static QString accountDatabasePath(const QString &dataFolder, const QString &database, int idUser);
    // Writes the account's row of the table logins on connectionName (the
    // session hands it to the preparation as its finish): a known
    // id_user gets its id_org and id_group updated (login stays as first
    // written), an unknown one is inserted. False when a statement failed.
    static bool recordLogin(const QString &connectionName, const UserAccount &account);
    // The index-th name to use when another running copy holds localPath.
    static QString fallbackPath(const QString &localPath, int index);

    // How many replaced files of one local file are kept beside it; the
    // oldest are deleted when another is kept, but the newest holding the
    // operator's own rows stays.
    static constexpr int KeptReplacedFiles = 3;

    // Where a patch of the local file has got to: statement counts the
    // patch's statements from 1, the one raising the file's version last
    // (statement == statements); committed is set once, after the commit.
    struct PatchStep
    {
        int destVersion = 0;
        int statement = 0;
        int statements = 0;
        bool committed = false;
    };
    // Test-only: called on the preparation's thread at every step of a patch;
    // false before the commit fails the patch there, as a failing statement
    // would. An empty hook removes it. Set it while no preparation runs.
    using PatchStepHook = std::function<bool(const PatchStep &step)>;
    static void setPatchStepHook(PatchStepHook hook);

    // Where the replacement of an unusable file has got to: recorded as
    // untold, the file moved aside, kept with its log; then, as for a file
    // that was not there, the fresh copy of the reference made under its
    // own name (FreshCopy::pendingPath), tuned with its identity, marked,
    // all before it is renamed into place.
    enum class ReplaceStep { Recorded, FileMoved, Kept, FreshCopyMade, FreshCopyTuned, FreshCopyMarked };
    // Test-only: called on the preparation's thread at every step of a
    // replacement or of making a fresh copy (a test kills the process
    // there). An empty hook removes it. Set it while no preparation runs.
    using ReplaceStepHook = std::function<void(ReplaceStep step)>;
    static void setReplaceStepHook(ReplaceStepHook hook);

signals:
    void databaseOpened(const QString &connectionName);
    // The database cannot be used; the operator has dismissed the message.
    void databaseFailed();

private:
    struct Request
    {
        QString localPath;
        QString refPath;
        QString connectionName;
        Finish finish;
    };

    void start(const Request &request);
    void onPrepared();
    void fail(const QString &text);

    QFutureWatcher<PreparedDatabase> m_watcher;
    Request m_running;
    std::optional<Request> m_pending;
    std::shared_ptr<QLockFile> m_lock;
    QString m_openedPath;
    ReplacedDatabase m_replaced;
    // A kept file handed over while a job ran, whose record goes once it ends.
    QString m_toldWhilePreparing;
    bool m_preparing = false;
    CriticalMessage m_showCritical;
};
