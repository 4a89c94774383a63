#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

#include "qmltreemodel/standardtreemodel.h"
#include "qmltreemodel/standardtreeproxymodel.h"

// The account's geozone groups and geozones as a tree for widget views, with
// optional check boxes. The rows come from readers the owner hands in (the
// geozone store reading the cache) or from the row lists the geozones client
// keeps; the model itself runs no SQL.
//
// Under the invisible root lies one item "Все геозоны" (id 0); under it the
// groups depth first (siblings by name), each holding its geozones after its
// subgroups; geozones without a known group lie directly under "Все геозоны"
// after the groups. Roles: IdRole the geozone id, minus the group id for a
// group, 0 for "Все геозоны"; KindRole "geo" or "group" (also the root item).
class SimpleGeozonesTreeModel : public StandardTreeProxyModel
{
    Q_OBJECT
public:
    static constexpr int IdRole = Qt::UserRole;
    static constexpr int KindRole = Qt::UserRole + 1;
    static const QString KindGeozone;
    static const QString KindGroup;

    // Group rows {"id", "name", "level"} depth first; geozone rows {"id",
    // "name", "idGroup"}, in the order they are shown.
    using RowsReader = std::function<QList<QJsonObject>()>;

    explicit SimpleGeozonesTreeModel(QObject *parent = nullptr);
    ~SimpleGeozonesTreeModel() override;

    // Reads through these from now on, at every load.
    void setReaders(RowsReader groups, RowsReader geozones);
    // Reads from these lists from now on (rows as the geozones client builds
    // them). The lists must outlive their use here.
    void setGroupsSource(const QList<QJsonObject> *rows);
    void setGeozonesSource(const QList<QJsonObject> *rows);

    // Takes effect for the items built afterwards.
    void setCheckable(bool checkable);
    bool isCheckable() const { return m_checkable; }

    // Rebuilds the tree with "Все геозоны" and the groups; nothing while
    // there is no groups reader.
    void loadGroups();
    // Adds the geozones under their groups.
    void loadGeozones();

    // The checked items in tree order: with geozonesOnly the checked geozone
    // ids; otherwise geozone ids, negated group ids and 0 for the root, a
    // checked group standing for the items directly under it.
    QList<int> checkedIds(bool geozonesOnly) const;
    // Unchecks everything, then checks the shown geozones and, with the ids
    // left over that are 0 or below, the groups with those ids. Nothing in a
    // model without check boxes.
    void setCheckedIds(QList<int> ids);

    StandardTreeModel *treeSource() { return &m_source; }

private:
    StandardTreeItem *makeItem(const QString &name, int id, const QString &kind);

    StandardTreeModel m_source;
    bool m_checkable = false;
    RowsReader m_groups;
    RowsReader m_geozones;
};
