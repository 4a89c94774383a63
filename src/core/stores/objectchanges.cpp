/*
 * Collects what the cache writer stored per object, so that several batches can be merged into one
 * entry per object before the rows are changed. m_index maps an object id to its place in
 * m_changes, and entry() keeps the two in step. The bits in parts say which of an entry's values
 * count.
 */
#include "stores/objectchanges.h"

#include "general/disposeonpool.h"

namespace {
// Entries from which on a batch is freed on a worker thread.
constexpr int BackgroundDisposeEntries = 2000;
}

void ObjectChange::takeNewer(const ObjectChange &later)
{
    if (later.parts & StatePart)
        state = later.state;
    if (later.parts & SensorsPart)
        sensors = later.sensors;
    if (later.parts & TagsPart)
        tags = later.tags;
    parts |= later.parts;
}

ObjectChange &ObjectChangeBatch::entry(int idDev)
{
    const auto found = m_index.constFind(idDev);
    if (found != m_index.cend())
        return m_changes[*found];
    // The size before the append is the place the new entry gets. The returned reference holds
    // only until the next call, since a later append may move the entries.
    m_index.insert(idDev, m_changes.size());
    m_changes.append(ObjectChange());
    m_changes.last().idDev = idDev;
    return m_changes.last();
}

void ObjectChangeBatch::append(const ObjectChangeBatch &later)
{
    // What the later entries replace is moved aside and freed with dispose():
    // a round of every object replaces a million small blocks.
    ObjectChangeBatch replaced;
    replaced.m_changes.reserve(later.m_changes.size());
    for (const ObjectChange &change : later.changes()) {
        ObjectChange &current = entry(change.idDev);
        if (current.parts & change.parts) {
            ObjectChange old;
            if (change.parts & ObjectChange::StatePart)
                std::swap(old.state.columns, current.state.columns);
            if (change.parts & ObjectChange::SensorsPart)
                std::swap(old.sensors, current.sensors);
            if (change.parts & ObjectChange::TagsPart)
                std::swap(old.tags, current.tags);
            replaced.m_changes.append(std::move(old));
        }
        current.takeNewer(change);
    }
    oneShot = oneShot || later.oneShot;
    rereadParts |= later.rereadParts;
    dispose(std::move(replaced));
}

void ObjectChangeBatch::dropPartsOf(const ObjectChangeBatch &newer)
{
    for (const ObjectChange &change : newer.changes()) {
        const auto found = m_index.constFind(change.idDev);
        // Only the bits are cleared: the values stay in memory, and the entry remains even with no
        // parts left.
        if (found != m_index.cend())
            m_changes[*found].parts &= ~change.parts;
    }
}

ObjectChangeBatch ObjectChangeBatch::slice(int from, int count) const
{
    ObjectChangeBatch part;
    // The slice gets no index and keeps the default flags, so it serves for reading through
    // changes() and not for further entry() or append() calls.
    part.m_changes = m_changes.mid(from, count);
    return part;
}

void ObjectChangeBatch::clear()
{
    m_changes.clear();
    m_index.clear();
    oneShot = false;
    rereadParts = 0;
}

void ObjectChangeBatch::dispose(ObjectChangeBatch &&batch)
{
    if (batch.m_changes.size() < BackgroundDisposeEntries) {
        batch.clear();
        return;
    }
    disposeOnPool(std::move(batch));
    batch.clear();
}
