#pragma once

#include <QString>

class PBDevTypes;
class PBInfoFields;

// The object editor. For now it offers only its readers of the cache lists,
// which the advanced search uses too; the editor window joins them later.
class DialogDeviceEditor
{
public:
    // The object types of dev_types, by name.
    static void loadDevTypes(const QString &connectionName, PBDevTypes &types);
    // The information field definitions of one field type (-1: all), by name.
    static void loadInfoFields(const QString &connectionName, PBInfoFields &fields,
                               const int &fieldType);
};
