#pragma once

#include <QString>

#include "general/sharednames.h"

class PBDevice;
class PBDeviceInfoRows;

// The object editor's readers of the account cache: one object's record, its
// information rows and its icon. Each reader returns a fresh message; a
// failed statement or a closed connection gives the empty one (SqlQuery logs
// the failure). Runs on the thread that owns the named connection.
class EditorStore
{
public:
    explicit EditorStore(QString connectionName = SharedNames::MainDatabase);

    // Every listed field is set, also from NULL columns; no row gives a
    // message without any field, idDev included.
    PBDevice device(int idDev) const;
    // The update mark of the object's record in the cache, 0 without one.
    int deviceUpdate(int idDev) const;
    // idDev is always set; rows of fields without a definition never come.
    // Field type -1 means every type.
    PBDeviceInfoRows infoRows(int idDev, int fieldType) const;
    // The file of an object icon (icon set "devices"); empty when unknown.
    QString deviceIconSource(int idIcon) const;

    const QString &connectionName() const { return m_connectionName; }

private:
    QString m_connectionName;
};
