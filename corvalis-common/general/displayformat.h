#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

// How the program writes dates, months, durations and counts for the
// operator: in Russian whatever the machine's locale. main() installs the
// Russian locale as the default once at start, so widgets and QML's
// Qt.locale() follow it too; QDateTime::toString(format) would still take the
// system's month names, so every shown date goes through dateTime() (QML:
// lib.js formatTime).
class DisplayFormat
{
public:
    static QLocale locale();
    // Makes locale() the process's default locale.
    static void install();

    static QString dateTime(const QDateTime &time, const QString &format);
    static QString date(const QDate &date, const QString &format);

    // Days, hours and minutes that are not zero ("2 дн 3 ч", "1 ч 52 мин",
    // "2 ч"); the seconds only when nothing else was written ("40 с").
    // Negative lengths read as 0.
    static QString duration(qint64 seconds);

    // The noun form that goes with the number: one ("1 объект", "21 объект"),
    // few ("2 объекта") or many ("5 объектов", "11 объектов").
    static QString plural(qint64 number, const QString &one, const QString &few, const QString &many);
    // The number with its noun: "1 объект", "3 объекта", "12 объектов".
    static QString objects(qint64 number);
};
