/*
 * Serves notices to item views newest first while storing them oldest first, so a new batch is
 * appended instead of shifting what is held. Row and storage position mirror each other: row =
 * size - 1 - position. Two hashes map uid and localId to positions, not rows, so an append leaves
 * the existing entries valid. Each change to the rows must update both hashes before the model
 * signals its end, since views may look rows up right then.
 */
#include "notices/noticesmodel.h"

#include <QSet>

NoticesModel::NoticesModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int NoticesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant NoticesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const NoticeRecord &notice = at(index.row());
    switch (role) {
    case UidRole:
        return notice.uid;
    case NoticeIdRole:
        return notice.id;
    case Qt::DisplayRole:
    case TitleRole:
        return notice.title;
    case MessageRole:
        return notice.message;
    case ChannelRole:
        return notice.channel;
    case TypeRole:
        return notice.type;
    case TimeRole:
        return double(notice.time);
    case SenderNameRole:
        return notice.senderName;
    case IdEventRole:
        return notice.idEvent;
    case HasSenderRole:
        return !notice.senderData.isEmpty();
    case HasPositionRole:
        return notice.hasPosition;
    case ImportantRole:
        return notice.important;
    case IsNewRole:
        return notice.isNew;
    default:
        return QVariant();
    }
}

// Replaces the base class's names instead of extending them, so QML reaches the title as "title";
// Qt::DisplayRole still answers by number.
QHash<int, QByteArray> NoticesModel::roleNames() const
{
    return {{UidRole, "uid"},
            {NoticeIdRole, "noticeId"},
            {TitleRole, "title"},
            {MessageRole, "message"},
            {ChannelRole, "channel"},
            {TypeRole, "type"},
            {TimeRole, "time"},
            {SenderNameRole, "senderName"},
            {IdEventRole, "idEvent"},
            {HasSenderRole, "hasSender"},
            {HasPositionRole, "hasPosition"},
            {ImportantRole, "important"},
            {IsNewRole, "isNew"}};
}

int NoticesModel::rowOfUid(int uid) const
{
    // Position 0 is a valid entry (the oldest notice), so a missing uid has to give -1.
    const int position = m_positionOfUid.value(uid, -1);
    return position < 0 ? -1 : m_rows.size() - 1 - position;
}

int NoticesModel::rowOfLocalId(int localId) const
{
    const int position = m_positionOfLocalId.value(localId, -1);
    return position < 0 ? -1 : m_rows.size() - 1 - position;
}

// The server id has no hash, so this scans from the newest end and returns the topmost row if
// several share the id.
int NoticesModel::rowOfId(int id) const
{
    for (int position = m_rows.size() - 1; position >= 0; --position) {
        if (m_rows.at(position).id == id)
            return m_rows.size() - 1 - position;
    }
    return -1;
}

void NoticesModel::addNotices(const NoticeRecords &notices)
{
    if (notices.isEmpty())
        return;
    // A notice delivered twice in one batch shows its last version.
    QHash<int, int> lastOfId;
    for (int i = 0; i < notices.size(); ++i)
        lastOfId.insert(notices.at(i).localId, i);
    // Drops the held version of each notice, so an update moves to the top and its former uid
    // stops resolving.
    for (const NoticeRecord &notice : notices) {
        const int row = rowOfLocalId(notice.localId);
        if (row >= 0)
            removeRow(row);
    }
    const int added = lastOfId.size();
    // Taken after the removals, which shrink the list. With 5 rows held and a batch of 3 that
    // updates one, first is 4 and the new rows are 0 to 2.
    const int first = m_rows.size();
    beginInsertRows(QModelIndex(), 0, added - 1);
    for (int i = 0; i < notices.size(); ++i) {
        if (lastOfId.value(notices.at(i).localId) == i)
            m_rows.append(notices.at(i));
    }
    reindexFrom(first);
    endInsertRows();
}

bool NoticesModel::removeUid(int uid)
{
    const int row = rowOfUid(uid);
    if (row < 0)
        return false;
    removeRow(row);
    return true;
}

void NoticesModel::removeRow(int row)
{
    const int position = m_rows.size() - 1 - row;
    beginRemoveRows(QModelIndex(), row, row);
    const NoticeRecord &notice = m_rows.at(position);
    // The hash entries go first, because the reference into m_rows is no longer valid after the
    // removal.
    m_positionOfUid.remove(notice.uid);
    m_positionOfLocalId.remove(notice.localId);
    m_rows.remove(position);
    // Later notices moved down by one: removing row 1 of 5 takes position 3, and the notice at 4
    // is now at 3.
    reindexFrom(position);
    endRemoveRows();
}

void NoticesModel::reindexFrom(int position)
{
    for (int i = position; i < m_rows.size(); ++i) {
        m_positionOfUid.insert(m_rows.at(i).uid, i);
        m_positionOfLocalId.insert(m_rows.at(i).localId, i);
    }
}

void NoticesModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    m_positionOfUid.clear();
    m_positionOfLocalId.clear();
    endResetModel();
}

bool NoticesModel::markAllRead()
{
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        NoticeRecord &notice = m_rows[m_rows.size() - 1 - row];
        if (!notice.isNew)
            continue;
        notice.isNew = false;
        if (first < 0)
            first = row;
        last = row;
    }
    // One signal spans the topmost to the lowest changed row, including rows between them that
    // were already read.
    if (first < 0)
        return false;
    // No role named: a filter proxy re-filters the rows (the new-only filter).
    emit dataChanged(index(first), index(last));
    return true;
}

void NoticesModel::refresh()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(m_rows.size() - 1));
}
