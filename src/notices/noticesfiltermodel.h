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
// clicks on a row's buttons through onRowClicked, finds a notice's row by
// rowOfUid and learns from rowsSettled when a change of the shown rows has
// reached every view.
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
    // The row showing the notice of this display uid, -1 for none.
    Q_INVOKABLE int rowOfUid(int uid) const;

public slots:
    // Called by the QML row: code 0 its close button, 1 its title.
    void onRowClicked(int row, int modifiers, const QVariant &code);
    // Announces every shown row changed, so the view reads them again.
    void refresh();

signals:
    void rowClicked(int uid, const QVariant &code);
    // A change of the rows (an insertion, a removal, a reset, a filter) has
    // been announced in full: every view connected to this model has been
    // told, so a view's items stand for the rows again once it lays out.
    void rowsSettled();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    NoticesModel *m_notices = nullptr;
    bool m_newOnly = false;
    QList<int> m_types;
    QStringList m_words;
};
