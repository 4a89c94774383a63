#pragma once

#include <QSqlDatabase>
#include <QVector>

class PBDevGroups;
class PBDeviceList;
class PBDevicesInfoList;
class PBMonitoringConfig;
class PBTable;
class WriteBatch;

// The cache writer's statements for the lists of the object tree: groups,
// the object list, information rows, the monitoring configuration and the
// command tables. Each write takes the parsed message and is one transaction
// on the writer's own connection; a write whose statement fails is rolled
// back whole and reports stored false. Used on the writer thread only.
class ObjectCacheWriter
{
public:
    // Kinds of the changes of an incremental object list or of information
    // rows, as the tree builder reads them.
    enum ChangeKind {
        Deleted = 1,
        Added = 2,
        Base = 3,
        Info = 4,
    };

    struct ObjectChangeRecord
    {
        int idDev = 0;
        ChangeKind kind = Base;
    };

    struct ObjectListWrite
    {
        bool stored = false;
        // One record per object of the message, in message order.
        QVector<ObjectChangeRecord> records;
        // Rows of device after the write; -1 when it could not be counted.
        qint64 count = -1;
        // An object was added, filled in, removed or given a newer change
        // version than the cache held: false when the list only repeated it.
        bool changed = false;
    };

    struct InfoRowsWrite
    {
        bool stored = false;
        // The objects whose rows were written, in message order.
        QVector<int> ids;
    };

    struct ConfigWrite
    {
        bool stored = false;
        // The message carried a list that replaced a stored one.
        bool changed = false;
    };

    // db is the writer thread's connection; it is not owned and is looked at
    // only when a write runs.
    explicit ObjectCacheWriter(QSqlDatabase *db);

    // Tunes the writer's connection for long write tasks read by others.
    static void tuneConnection(QSqlDatabase *db);
    // Gives the newest stored tag number (0 for none), from which the writer
    // numbers the tags it stores. Read on the window's connection, which
    // writes nothing: the file's WAL mode comes from the preparation (and
    // from tuneConnection for a file made otherwise).
    static quint64 prepareFile(QSqlDatabase *db);
    // The same on the named connection of the calling thread.
    static quint64 prepareFile(const QString &connectionName);

    // Replaces the groups.
    bool writeGroups(const PBDevGroups &message);
    // Writes the objects of the list; a full list also removes the objects it
    // does not hold and every row of theirs. An object outside the groups of
    // idUser marks the groups stale.
    ObjectListWrite writeObjectList(const PBDeviceList &message, int idUser);
    // Replaces the information rows of the objects in the message, making a
    // placeholder object for one not listed yet.
    InfoRowsWrite writeInfoRows(const PBDevicesInfoList &message);
    // Replaces the object types, information fields and parking profiles the
    // message carries, each with its list stamp.
    ConfigWrite writeMonitoringConfig(const PBMonitoringConfig &message);
    bool writeGprsCommands(const PBTable &message);
    bool writeGprsDevTypes(const PBTable &message);
    // Sets the versions of every object's state, sensors and information
    // rows that are above 0 to 0, keeping the values: a server restarted
    // from scratch or restored from a copy numbers its changes below them,
    // so that a subscription resumed after them would miss its changes, and
    // the newest of them would make every later login take the server for
    // one that went back.
    bool forgetVersions();

private:
    bool writeDevTypes(WriteBatch &batch, const PBMonitoringConfig &message);
    bool writeObjectInfoFields(WriteBatch &batch, const PBMonitoringConfig &message);
    bool writeProfileParking(WriteBatch &batch, const PBMonitoringConfig &message);
    void stampList(WriteBatch &batch, int id);

    QSqlDatabase *m_db;
};
