#include "devicecmd/smsmacros.h"

#include <QFileInfo>
#include <QSettings>

namespace {

// An empty value reads as a list of one empty text; blank entries name no
// command and are left out, so "macros=" is no list at all.
QStringList texts(const QVariant &value)
{
    QStringList out;
    for (const QString &text : value.toStringList()) {
        if (!text.trimmed().isEmpty())
            out.append(text);
    }
    return out;
}

} // namespace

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
                           texts(file.value(QStringLiteral("macros")))});
    }
    file.endArray();
    const int commands = file.beginReadArray(QStringLiteral("GPRSMacros"));
    for (int i = 0; i < commands; ++i) {
        file.setArrayIndex(i);
        const QStringList payloads = texts(file.value(QStringLiteral("macros")));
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
