#include "webscriptsmanager/scriptliteral.h"

#include <QJsonDocument>

namespace {

// JSON allows these two raw inside strings; JavaScript before ES2019 does not.
QString escapeSeparators(QString text)
{
    text.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    text.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return text;
}

}

namespace ScriptLiteral {

QString string(const QString &text)
{
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return escapeSeparators(array.mid(1, array.size() - 2));
}

QString json(const QJsonObject &object)
{
    return escapeSeparators(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QString json(const QJsonArray &array)
{
    return escapeSeparators(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

}
