#pragma once

#include <QString>
#include <QtGlobal>

// The texts and numbers the compact rows' cells hold: equal short texts
// shared through one pool, the cache's text forms of numbers, and the bits a
// cell keeps a double or a text in.
namespace QmlTreeText {

// The pooled copy of a short text (the text itself when long or the pool is full).
QString internText(const QString &text);
QString intText(qint64 value);
// The text form the cache's real numbers are handed out in.
QString realText(double value);
quint64 doubleBits(double value);
double bitsDouble(quint64 bits);
// value when text is exactly its integer's text form.
bool parseIntText(const QString &text, qint64 *value);
// value when text is exactly its real number's text form.
bool parseRealText(const QString &text, double *value);
// A text's data with a reference of its own, as a cell keeps it.
quint64 holdText(const QString &text);
QString heldText(quint64 bits);

} // namespace QmlTreeText
