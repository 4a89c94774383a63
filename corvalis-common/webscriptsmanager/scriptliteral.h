#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

// The one way text from outside (server, operator, files) enters a page
// script: as a JavaScript literal built from JSON encoding, so quotes,
// backslashes, line breaks, NUL and the separators U+2028/U+2029 can never
// end the literal or the statement early.
namespace ScriptLiteral {

// A complete double-quoted string literal, quotes included.
QString string(const QString &text);
// The same literal appended to out, for scripts assembled piece by piece.
// It is also a valid JSON string.
void appendString(QString &out, QStringView text);
// Compact JSON usable as an object or array literal in a script.
QString json(const QJsonObject &object);
QString json(const QJsonArray &array);

}
