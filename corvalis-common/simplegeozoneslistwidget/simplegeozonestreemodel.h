#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class QSqlDatabase;

#include "qmltreemodel/standardtreemodel.h"
#include "qmltreemodel/standardtreeproxymodel.h"

// The account's geozone groups and geozones as a tree for widget views, with
// optional check boxes. The rows come either from the cache tables through a
// named SQL connection or from the row lists the geozones client keeps.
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

    explicit SimpleGeozonesTreeModel(const QString &connectionName = QString(), QObject *parent = nullptr);
    ~SimpleGeozonesTreeModel() override;

    // Reads from this connection from now on; forgets the row lists.
    void setDatabase(const QString &connectionName);
    QString connectionName() const { return m_connectionName; }
    // Reads from these lists from now on (rows as the geozones client builds
    // them); forgets the connection. The lists must outlive their use here.
    void setGroupsSource(const QList<QJsonObject> *rows);
    void setGeozonesSource(const QList<QJsonObject> *rows);

    // Takes effect for the items built afterwards.
    void setCheckable(bool checkable);
    bool isCheckable() const { return m_checkable; }

    // Rebuilds the tree with "Все геозоны" and the groups; nothing while
    // there is neither a connection nor a groups source.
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
    QString m_connectionName;
    bool m_checkable = false;
    const QList<QJsonObject> *m_groupsSource = nullptr;
    const QList<QJsonObject> *m_geozonesSource = nullptr;
};

struct GeozoneGroupRow
{
    int id = 0;
    QString name;
    int idParent = 0; // 0 for a top-level group
    int level = 0;    // 0 for a top-level group
};

// The groups of geozones_groups walked depth first from the top-level groups
// (NULL id_parent): the subgroups of a group right after it, siblings by name.
// A group id stored more than once counts once (its first row); no group is
// visited twice and the walk stops below a depth of 64, so the work never
// exceeds the number of rows whatever the server sent. Groups that hang from
// no top-level group are left out.
QList<GeozoneGroupRow> readGeozoneGroupsTree(QSqlDatabase &db);
