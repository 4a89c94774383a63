#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "stores/typeliststore.h"

// The macro file "sms.ini" beside the program (read only): named groups of
// SMS texts, and ready payloads per GPRS command id. It is read from the
// program folder, not the working folder, so that the macros do not depend
// on where the program was started from.
struct SmsMacros
{
    struct Group
    {
        QString name;
        QStringList texts;
    };
    QList<Group> sms;
    // GPRS command id -> payloads; no empty lists; a later entry replaces an earlier one.
    QMap<int, QStringList> gprs;

    // A missing file gives no macros.
    static SmsMacros read(const QString &path);
};

// The GPRS commands of the object type in the order of their names; empty
// when the type has none or the cache cannot be read.
QList<GprsCommand> gprsCommandsOfType(const QString &connection, int idDevType);
