#include "devicecmd/smsmacros.h"

#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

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
    QList<GprsCommand> commands;
    if (!QSqlDatabase::contains(connection))
        return commands;
    QSqlQuery query(QSqlDatabase::database(connection));
    query.prepare(QStringLiteral("select id, name, payload_mode from gprs_commands where id in "
                                 "(select id_gprs from gprs_devtypes where id_dev_type = ?) order by name"));
    query.addBindValue(idDevType);
    if (!query.exec()) {
        qWarning().noquote() << "[DeviceCmd] GPRS commands not read:" << query.lastError().text();
        return commands;
    }
    while (query.next())
        commands.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toInt()});
    return commands;
}
