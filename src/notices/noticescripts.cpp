/*
 * Reads the object id out of JSON nested as text in a notice, and wraps a notice or an address
 * into a script call.
 */
#include "notices/noticescripts.h"

#include <QJsonDocument>

#include "webscriptsmanager/scriptliteral.h"

int NoticeScripts::objectId(const QJsonObject &notice)
{
    const QJsonValue receiver = notice.value(QStringLiteral("receiverData"));
    if (receiver.isUndefined())
        return -1;
    const QJsonObject data = QJsonDocument::fromJson(receiver.toString().toUtf8()).object();
    const QJsonValue idDev = data.value(QStringLiteral("idDev"));
    if (idDev.isUndefined())
        return -1;
    // {"idDev": 42} gives 42 and {"idDev": "42"} gives 0; text that does not parse yields an empty
    // object and has already returned -1.
    return idDev.isDouble() ? idDev.toInt() : 0;
}

QString NoticeScripts::popupScript(const QJsonObject &notice)
{
    return QStringLiteral("openNoticePopup(%1);").arg(ScriptLiteral::json(notice));
}

QString NoticeScripts::addressScript(const QString &address)
{
    return QStringLiteral("appendAddressToNoticePopup(%1);").arg(ScriptLiteral::string(address));
}
