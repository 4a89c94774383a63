#pragma once

#include <QSqlDatabase>
#include <QVariantList>

#include <vector>

#include "stores/objectchanges.h"

class PBDevState;
class PBDevStateSensors;
class PBDevStatesTags;

// The cache writer's statements for the live values of objects: states,
// sensor lists and tags. Each write is one transaction on the writer's own
// connection; one whose statement fails is rolled back whole and reports
// stored false. With decode set, a write also gives the objects' values as a
// reload of their rows reads them back (ObjectChangeBatch), taken from the
// messages and the rows the statements return, so that no reload is needed.
// Used on the writer thread only.
class ObjectStatesWriter
{
public:
    enum StateParts { PartGps = 1, PartMisc = 2, PartIo = 4 };

    struct Write
    {
        bool stored = false;
        // The objects written, in message order.
        QVariantList ids;
        ObjectChangeBatch changes;
    };

    struct TagsWrite : Write
    {
        // The number of the last tag stored; the one handed in when nothing
        // was stored.
        quint64 lastNumber = 0;
    };

    // db is the writer thread's connection; it is not owned and is looked at
    // only when a write runs.
    explicit ObjectStatesWriter(QSqlDatabase *db);

    // The parts (StateParts) a state carries.
    static int partsOf(const PBDevState &state);

    // Writes the states in order, making a placeholder object for one not
    // listed yet.
    Write writeStates(const std::vector<const PBDevState *> &states, bool decode);
    // Each object's list replaces its stored one whole.
    Write writeSensors(const std::vector<const PBDevStateSensors *> &entries, bool decode);
    // Each object's tags replace its stored ones; the rows are numbered on
    // from lastNumber.
    TagsWrite writeTags(const PBDevStatesTags &message, quint64 lastNumber, bool decode);

private:
    QSqlDatabase *m_db;
};
