#pragma once

#include <QHash>
#include <QString>

#include <optional>

#include "general/devicescatalogue.h"
#include "general/sharednames.h"

// What the object tree and the shared pickers read from the account cache
// besides the object rows: the group tree, the plain object list, the icon
// catalogue, the type names and the newest state version. A failed statement
// or a closed connection gives the empty result (SqlQuery logs the failure).
// Runs on the thread that owns the named connection.
class ObjectTreeReader : public DevicesCatalogue
{
public:
    // Deeper groups are not walked; this also ends the walk on a cycle of
    // group ids stored twice.
    static constexpr int MaxGroupDepth = 64;

    explicit ObjectTreeReader(QString connectionName = SharedNames::MainDatabase);

    QVector<Group> groupTree() const override;
    QVector<Object> objectsByGroup() const override;
    PBDevIcons icons(const QString &set) const override;

    // The sources of the sensor icons by icon id.
    QHash<int, QString> sensorIconSources() const;
    // The object type names by type id.
    QHash<int, QString> devTypeNames() const;
    // The newest state version of any object, listed in the tree or not;
    // none when no object has a state.
    std::optional<qint64> newestStateVersion() const;

private:
    QHash<int, QString> readTable(const QString &statement) const;

    QString m_connectionName;
};
