#pragma once

#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVariant>

class NoticesModel;
struct NoticeRecord;

// What the notices list shows of NoticesModel: the rows that pass the
// new-only filter, the level filter and the search words (important rows pass
// the first two always), read from the typed rows. The QML list reports
// clicks on a row's buttons through onRowClicked.
class NoticesFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit NoticesFilterModel(QObject *parent = nullptr);

    void setNoticesModel(NoticesModel *model);
    NoticesModel *noticesModel() const { return m_notices; }

    // Applies the three filters at once.
    void setFilters(bool newOnly, const QList<int> &types, const QStringList &words);
    // A filter or search is set: an empty view means nothing was found.
    bool isFiltering() const;

    // The notice shown in row, or null.
    const NoticeRecord *noticeAt(int row) const;

public slots:
    // Called by the QML row: code 0 its close button, 1 its title.
    void onRowClicked(int row, int modifiers, const QVariant &code);
    // Announces every shown row changed, so the view reads them again.
    void refresh();

signals:
    void rowClicked(int uid, const QVariant &code);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    NoticesModel *m_notices = nullptr;
    bool m_newOnly = false;
    QList<int> m_types;
    QStringList m_words;
};
