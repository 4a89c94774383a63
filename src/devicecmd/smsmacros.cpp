#include "devicecmd/smsmacros.h"

#include <QFileInfo>
#include <QSettings>

SmsMacros SmsMacros::read(const QString &path)
{
    SmsMacros macros;
    if (!QFileInfo(path).isFile())
        return macros;
    QSettings file(path, QSettings::IniFormat);
    file.setIniCodec("UTF-8");
    const int groups = file.beginReadArray(QStringLiteral("SMSMacros"));
    for (int i = 0; i < groups; ++i) {
        file.setArrayIndex(i);
        macros.sms.append({file.value(QStringLiteral("name"), QStringLiteral("noname")).toString(),
                           file.value(QStringLiteral("macros")).toStringList()});
    }
    file.endArray();
    const int commands = file.beginReadArray(QStringLiteral("GPRSMacros"));
    for (int i = 0; i < commands; ++i) {
        file.setArrayIndex(i);
        const QStringList payloads = file.value(QStringLiteral("macros")).toStringList();
        if (!payloads.isEmpty())
            macros.gprs.insert(file.value(QStringLiteral("id"), 0).toInt(), payloads);
    }
    file.endArray();
    return macros;
}

QList<GprsCommand> gprsCommandsOfType(const QString &connection, int idDevType)
{
    return TypeListStore(connection).gprsCommandsOfType(idDevType);
}
