#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

#include "stores/noticerecord.h"

// The notices the list shows, newest first: each batch goes on top, its last
// notice highest, as the notices thread delivers them in order of arrival. A
// row is the typed notice; the QML rows read its fields through roles, so
// nothing turns a notice into JSON to show it. A notice delivered again (the
// same row of the cache, changed on the server or delivered anew) replaces
// its row; notices of several server lives under one server id are rows of
// their own.
class NoticesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        UidRole = Qt::UserRole + 1,
        NoticeIdRole,
        TitleRole,
        MessageRole,
        ChannelRole,
        TypeRole,
        TimeRole,
        SenderNameRole,
        IdEventRole,
        HasSenderRole,
        HasPositionRole,
        ImportantRole,
        IsNewRole,
    };

    explicit NoticesModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const NoticeRecord &at(int row) const { return m_rows.at(m_rows.size() - 1 - row); }
    // -1 when no row shows it.
    int rowOfUid(int uid) const;
    int rowOfLocalId(int localId) const;
    // The newest row with this server id.
    int rowOfId(int id) const;

    // Puts a batch (ascending uids) on top with one insertion; rows showing
    // the same notices go first.
    void addNotices(const NoticeRecords &notices);
    bool removeUid(int uid);
    void clear();
    // Takes every "Новое" mark off; false when there was none.
    bool markAllRead();
    // Announces every row changed, so the view reads them again.
    void refresh();

private:
    void removeRow(int row);
    // Indexes the stored notices from position on.
    void reindexFrom(int position);

    // Oldest first, so that a batch on top is an append: row r of the model
    // is m_rows[size - 1 - r].
    QVector<NoticeRecord> m_rows;
    // Display uid and the cache's row to the position in m_rows.
    QHash<int, int> m_positionOfUid;
    QHash<int, int> m_positionOfLocalId;
};
