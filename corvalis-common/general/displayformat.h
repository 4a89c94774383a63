#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

// How the program writes dates, months, counts and numbers for the
// operator: in Russian whatever the machine's locale. main() installs the
// Russian locale as the default once at start, so widgets and QML's
// Qt.locale() follow it too; QDateTime::toString(format) would still take the
// system's month names, so every shown date goes through dateTime() (QML:
// lib.js formatTime).
//
// Numbers the program writes itself carry the point: the byte counts, the
// chart labels and the texts of events are written with it whatever the
// locale, so every other number it writes from data (here, in lib.js and on
// the pages it shows) uses it too, without group separators. "-0" is written
// as "0"; a value that is not a finite number as "-". A number the operator
// types is shown and read in the locale instead (DecimalSpinBox), as the
// widgets typed into write it.
class DisplayFormat
{
public:
    static QLocale locale();
    // The locale for widgets that write numbers themselves (chart axes):
    // the point as decimal sign, no group separators.
    static QLocale numberLocale();
    // Makes locale() the process's default locale.
    static void install();

    static QString dateTime(const QDateTime &time, const QString &format);
    static QString date(const QDate &date, const QString &format);

    // Exactly `decimals` decimals: number(2.25, 1) is "2.3", number(3, 2) "3.00".
    static QString number(double value, int decimals);
    // At most `decimals` decimals, trailing zeros left out: "32.8", "33", "0.25".
    static QString rounded(double value, int decimals);
    // A value with its unit, rounded as the object list shows it.
    static QString km(double km, int decimals = 1);               // "32.8 км"
    static QString litres(double litres, int decimals = 0);       // "29 л"
    static QString volts(double volts, int decimals = 1);         // "12.6 в"
    static QString speed(double kmh, int decimals = 0);           // "43 км/ч"
    static QString temperature(double degrees, int decimals = 0); // "7°"

    // The noun form that goes with the number: one ("1 объект", "21 объект"),
    // few ("2 объекта") or many ("5 объектов", "11 объектов").
    static QString plural(qint64 number, const QString &one, const QString &few, const QString &many);
    // The number with its noun: "1 объект", "3 объекта", "12 объектов".
    static QString objects(qint64 number);
};
