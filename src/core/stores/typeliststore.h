#pragma once

#include <QList>
#include <QString>
#include <QVector>

#include "general/sharednames.h"

class PBDevIcon;
class PBDevTypes;
class PBInfoFields;

// One GPRS command of an object type, from the cache.
struct GprsCommand
{
    int id = 0;
    QString name;
    int payloadMode = 0;
};

// The account cache's type lists: object (terminal) types, information field
// definitions, the GPRS commands of a type and the icon sets. A failed statement or a closed
// connection gives the empty list (SqlQuery logs the failure). Runs on the
// thread that owns the named connection.
class TypeListStore
{
public:
    explicit TypeListStore(QString connectionName = SharedNames::MainDatabase);

    // In the order of their names.
    PBDevTypes devTypes() const;
    // In the order of their names; field type -1 means every type.
    PBInfoFields infoFields(int fieldType) const;
    // The GPRS commands of the object type in the order of their names.
    QList<GprsCommand> gprsCommandsOfType(int idDevType) const;

    // Replaces the stored catalogue of the icon set ("devices" or
    // "sensors") with icons, in one write transaction taken like every other
    // (the process-wide lock): all of them or, when a statement fails,
    // nothing changes.
    bool replaceIcons(const QString &set, const QVector<PBDevIcon> &icons) const;

private:
    bool removeIcons(const QString &set) const;
    bool addIcon(const PBDevIcon &icon) const;

    QString m_connectionName;
};
