#pragma once

#include <QString>
#include <QVector>

#include "configs.pb.h"

// What the shared pickers (the plain object tree, the icon picker) show of
// the account: its groups, objects and icons. The application hands them an
// implementation that reads its cache, so the widgets hold no SQL and tests
// can give them rows of their own. Read on the thread of the widget.
class DevicesCatalogue
{
public:
    struct Group
    {
        int id = 0;
        QString name;
        // 0 for a top-level group.
        int idParent = 0;
        // 0 for a top-level group, one more for each group above.
        int level = 0;
        int idOrg = 0;
        int idUser = 0;
    };

    struct Object
    {
        int idDev = 0;
        int idDevGroup = 0;
        QString name;
        int idIcon = 0;
    };

    virtual ~DevicesCatalogue() = default;

    // The groups walked depth first from the top-level ones: the children of
    // a group right after it, siblings by name.
    virtual QVector<Group> groupTree() const = 0;
    // Every named or unnamed object, by group id and then by name.
    virtual QVector<Object> objectsByGroup() const = 0;
    // The icons whose source holds set ("devices", "sensors"), by name and id.
    virtual PBDevIcons icons(const QString &set) const = 0;
};
