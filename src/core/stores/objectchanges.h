#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <QtGlobal>

// What the cache writer stored for an object from a push or a one-shot reply
// of states, sensors or tags, in the values a full reload of the object's row
// reads back from the cache. The writer fills it in the transaction that
// stores the push and hands it to the GUI thread, which writes it into the
// object's row (ObjectRow::applyChanges); no JSON is made on the writer.

// An object's state columns as the cache holds them after the write.
struct ObjectStateValues
{
    // tm_event; 0 when the cache has none.
    qint64 eventTime = 0;
    // NaN when the cache has none.
    double lon = qQNaN();
    double lat = qQNaN();
    double speed = qQNaN();
    int course = 0;
    // The text of every state column after tm_event, in the order of
    // ObjectRows::stateKeys(); the empty text for NULL.
    QVector<QString> columns;
};

// One row of the object's sensor list as stored.
struct ObjectSensorValue
{
    QString name;
    QString units;
    QString message;
    // NaN when the cache holds NULL (no value, or one that is not a number).
    double value = qQNaN();
    int type = 0;
    int idIcon = 0;
    int color = 0;
    int idEvent = 0;
    bool hasColor = false;
    bool hasEvent = false;
    bool hasMessage = false;
    bool hidden = false;
};

struct ObjectTagValue
{
    int id = 0;
    int type = 0;
    int color = 0;
    QString name;
};

struct ObjectChange
{
    enum Part { StatePart = 1, SensorsPart = 2, TagsPart = 4 };

    int idDev = 0;
    int parts = 0;
    ObjectStateValues state;
    // The whole stored list, in the order a reload reads it.
    QVector<ObjectSensorValue> sensors;
    // The tags a reload lists: ordered by time, those before a reset dropped.
    QVector<ObjectTagValue> tags;

    // The parts of a later change of the same object replace these.
    void takeNewer(const ObjectChange &later);
};

// The changes of one written task, or of a group of pushes written together.
class ObjectChangeBatch
{
public:
    // The object's entry, made when the object is first met.
    ObjectChange &entry(int idDev);
    const QVector<ObjectChange> &changes() const { return m_changes; }
    bool isEmpty() const { return m_changes.isEmpty() && rereadParts == 0; }
    // Takes the entries of a later batch, replacing the parts they carry.
    void append(const ObjectChangeBatch &later);
    // Forgets the parts that a newer batch, applied on its own, carries.
    void dropPartsOf(const ObjectChangeBatch &newer);
    // A batch of count entries from the entry at from on, in order.
    ObjectChangeBatch slice(int from, int count) const;
    void clear();
    // Frees a batch: a big one (a round of every object is a million small
    // blocks) on a worker thread, so the caller's thread does not stand still.
    static void dispose(ObjectChangeBatch &&batch);

    // A reply to a one-shot request: its rows change at once.
    bool oneShot = false;
    // Parts written from the first reply of a subscription, which carry no
    // entries: the tree builder reads them back from the cache.
    int rereadParts = 0;

private:
    QVector<ObjectChange> m_changes;
    QHash<int, int> m_index;
};

Q_DECLARE_METATYPE(ObjectChangeBatch)
