#pragma once

#include <QList>
#include <QString>
#include <QTreeView>

#include <memory>

class DevicesCatalogue;
class StandardTreeModel;

// The account's groups and objects as a plain widget tree, read from the
// catalogue its owner hands it. Owners pick objects and groups with it: a set of them
// with check boxes, or one object with single selection.
//
// Row ids: an object row carries its id_dev, a group row minus its
// id_dev_group, the row "Без группы" 0 (user role); the row kind "dev" or
// "group" is under user role + 1.
class SimpleDevicesListWidget : public QTreeView
{
    Q_OBJECT
public:
    static constexpr int IdRole = Qt::UserRole;
    static constexpr int KindRole = Qt::UserRole + 1;

    explicit SimpleDevicesListWidget(QWidget *parent = nullptr);
    ~SimpleDevicesListWidget() override;

    // What reload() reads; nothing is read while there is none.
    void setCatalogue(std::shared_ptr<const DevicesCatalogue> catalogue);

    // Check-box mode (true) or single selection (false); takes effect at the
    // next reload().
    void setCheckable(bool checkable);
    bool isCheckable() const { return m_checkable; }

    // Rebuilds every row from the tables; check states are lost.
    void reload();

    // Check-box mode: the checked rows in tree order, a fully checked group
    // standing for the rows directly under it; with devicesOnly only the
    // checked object ids. Single selection: the id of the current row.
    QList<int> selectedIds(bool devicesOnly) const;
    // Checks (or makes current, in single selection) the rows with these ids;
    // ids that no row has are ignored.
    void setSelectedIds(QList<int> ids);

    StandardTreeModel *treeModel() const { return m_model; }

public slots:
    void onPressed(const QModelIndex &index);

private:
    StandardTreeModel *m_model = nullptr;
    std::shared_ptr<const DevicesCatalogue> m_catalogue;
    bool m_checkable = false;
};
