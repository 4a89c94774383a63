/*
 * Filters the notices by reading their records straight from the source model rather than through
 * item roles. Each change of the source or of the filters ends in rowsSettled, sent after the
 * proxy has updated its own rows. Rows are named to the outside by uid, since a row number shifts
 * with every filter change.
 */
#include "notices/noticesfiltermodel.h"

#include "notices/noticesmodel.h"

NoticesFilterModel::NoticesFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void NoticesFilterModel::setNoticesModel(NoticesModel *model)
{
    // Without this the former model would keep raising rowsSettled here, and setting the same
    // model twice would raise it twice per change.
    if (m_notices)
        disconnect(m_notices, nullptr, this, nullptr);
    // Set before setSourceModel(), whose reset can make views ask for rows at once:
    // filterAcceptsRow() rejects every row while this is null.
    m_notices = model;
    setSourceModel(model);
    if (!model)
        return;
    // Connected after the proxy's own handlers, so these run once the proxy
    // has announced what the change did to its rows, and every view has
    // received it (the QML list's own handlers run before its view has).
    const auto settled = [this] { emit rowsSettled(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, settled);
    connect(model, &QAbstractItemModel::rowsRemoved, this, settled);
    connect(model, &QAbstractItemModel::rowsMoved, this, settled);
    connect(model, &QAbstractItemModel::modelReset, this, settled);
    connect(model, &QAbstractItemModel::layoutChanged, this, settled);
    // A changed row may pass the filters, or no longer.
    connect(model, &QAbstractItemModel::dataChanged, this, settled);
}

void NoticesFilterModel::setFilters(bool newOnly, const QList<int> &types, const QStringList &words)
{
    if (newOnly == m_newOnly && types == m_types && words == m_words)
        return;
    m_newOnly = newOnly;
    m_types = types;
    m_words = words;
    invalidateFilter();
    emit rowsSettled();
}

bool NoticesFilterModel::isFiltering() const
{
    return m_newOnly || !m_types.isEmpty() || !m_words.isEmpty();
}

const NoticeRecord *NoticesFilterModel::noticeAt(int row) const
{
    if (!m_notices || row < 0 || row >= rowCount())
        return nullptr;
    const QModelIndex source = mapToSource(index(row, 0));
    // Points at the source model's own record, so use it before the model changes.
    return source.isValid() ? &m_notices->at(source.row()) : nullptr;
}

int NoticesFilterModel::rowOfUid(int uid) const
{
    if (!m_notices)
        return -1;
    const int row = m_notices->rowOfUid(uid);
    // A notice the filters hide maps to an invalid index, whose row() is -1 as well.
    return row < 0 ? -1 : mapFromSource(m_notices->index(row)).row();
}

void NoticesFilterModel::onRowClicked(int row, int modifiers, const QVariant &code)
{
    Q_UNUSED(modifiers)
    if (const NoticeRecord *notice = noticeAt(row))
        emit rowClicked(notice->uid, code);
}

void NoticesFilterModel::refresh()
{
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0));
}

bool NoticesFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_notices || sourceParent.isValid())
        return false;
    const NoticeRecord &notice = m_notices->at(sourceRow);
    // With new-only set and types {2}, an old important notice of type 1 passes both checks but
    // must still match the words.
    if (m_newOnly && !notice.important && !notice.isNew)
        return false;
    if (!m_types.isEmpty() && !notice.important && !m_types.contains(notice.type))
        return false;
    // Every word must occur, and contains() minds the case, so the words must be in the same
    // letter case as searchText.
    for (const QString &word : m_words) {
        if (!notice.searchText.contains(word))
            return false;
    }
    return true;
}
