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

QChar hexDigit(uint value)
{
    return QLatin1Char(char(value < 10 ? '0' + value : 'a' + value - 10));
}

}

namespace ScriptLiteral {

QString string(const QString &text)
{
    QString literal;
    appendString(literal, text);
    return literal;
}

// Written out character by character rather than through a JSON document:
// the map's marker scripts are megabytes, and the document would copy them
// twice on the way. The text is the one the JSON writer gives.
void appendString(QString &out, QStringView text)
{
    out.reserve(out.size() + text.size() + 2);
    out += QLatin1Char('"');
    const QChar *chars = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const ushort c = chars[i].unicode();
        switch (c) {
        case '"':
            out += QLatin1String("\\\"");
            continue;
        case '\\':
            out += QLatin1String("\\\\");
            continue;
        case '\b':
            out += QLatin1String("\\b");
            continue;
        case '\f':
            out += QLatin1String("\\f");
            continue;
        case '\n':
            out += QLatin1String("\\n");
            continue;
        case '\r':
            out += QLatin1String("\\r");
            continue;
        case '\t':
            out += QLatin1String("\\t");
            continue;
        case 0x2028:
            out += QLatin1String("\\u2028");
            continue;
        case 0x2029:
            out += QLatin1String("\\u2029");
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            out += QLatin1String("\\u00");
            out += hexDigit(c >> 4);
            out += hexDigit(c & 0xF);
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(chars[i + 1].unicode())) {
            out += chars[i];
            out += chars[++i];
        } else if (QChar::isSurrogate(c)) {
            // A lone half of a pair is escaped, as the JSON writer does.
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexDigit((c >> shift) & 0xF);
        } else {
            out += chars[i];
        }
    }
    out += QLatin1Char('"');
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
