#pragma once

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <functional>

#include "general/sharednames.h"
#include "qmltreemodel/qmltreerow.h"

class QSqlQuery;

// The object tree builder's reads of the account cache: the object rows of a
// full reload and the state, sensor and tag passes, each handed out row by
// row (or list by list) as the tree keeps it. The statements and the readers
// of their rows are ObjectRows'. A failed statement or a closed connection
// reads nothing (SqlQuery logs the failure under the read's name). Runs on
// the thread that owns the named connection: the builder's own.
class ObjectRowsReader
{
public:
    // The objects a pass reads: those listed, or every one whose rows are
    // newer than a version.
    struct Selection
    {
        static Selection newerThan(qint64 version);
        static Selection objects(const QVariantList &ids);

        bool listed = false;
        QVector<int> ids;
        qint64 version = -1;
    };

    // One object of a full reload as it is read; valid only while the
    // callback that is given it runs.
    class Object
    {
    public:
        int idDev() const;
        QString name() const;
        // id_dev_group, or the root row's tag in a flat list.
        int group() const;
        int objectType() const;
        // The object's compact row (ObjectRows::fullObjectRow).
        QmlTreeRow row(const QString &name, int level, const QString *typeName, const QmlTreeValue *sensors,
                       const QmlTreeValue *tags, qint64 now, const QmlTreeRow *shown) const;

    private:
        friend class ObjectRowsReader;
        explicit Object(const QSqlQuery &query)
            : m_query(query)
        {
        }
        const QSqlQuery &m_query;
    };

    // visit returns false to stop the read.
    using ObjectVisitor = std::function<bool(const Object &object)>;
    using StateSink = std::function<void(int idDev, QmlTreeRow values)>;
    using ListSink = std::function<void(int idDev, const QmlTreeValue &list)>;

    explicit ObjectRowsReader(QString connectionName = SharedNames::MainDatabase);

    // Makes a connection just opened ready for the builder's reads: adds the
    // SQL functions that search clauses call.
    static bool prepareConnection(const QString &connectionName);

    // The named objects (rows holding only an id wait for the object list to
    // name them) that meet clause, a condition on device aliased d whose "?"
    // take values in order (none when empty), in the tree's order: by group
    // and name, or by name in a flat list (showGroups false). False when the
    // statement failed.
    bool readObjects(bool showGroups, const QString &clause, const QVariantList &values,
                     const ObjectVisitor &visit) const;
    // The state of each selected object, in the order of id_dev, as the
    // tree's partial row ("tm_event", the state columns, "f_offline" against
    // the time of reading). newest is raised to the version of every row read.
    void readStates(const Selection &which, qint64 &newest, const StateSink &sink) const;
    // The sensor list of each selected object that has sensors, entries in
    // their order; icons: the source paths of the sensor icons by id. Equal
    // entries share one value across the lists.
    void readSensorLists(const Selection &which, const QHash<int, QString> &icons, qint64 &newest,
                         const ListSink &sink) const;
    // The tag list of each selected object that has tag rows, oldest first; a
    // row that marks the object's earlier tags gone empties its list.
    void readTagLists(const Selection &which, qint32 &newest, const ListSink &sink) const;

private:
    QString m_connectionName;
};
