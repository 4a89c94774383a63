#pragma once

#include <QJsonObject>
#include <QString>

#include <string>

class PBStatEvent;

// How the events list writes the events of a trip or parking: a name and a
// colour per event code, with the numbers some codes carry in their data
// ("sensor|litres" for fuel, "max|limit" for the end of speeding).
namespace EventTexts {

enum Code {
    IgnitionOn = 9,
    IgnitionOff = 18,
    GeozoneIn = 500,
    GeozoneOut = 501,
    SpeedingStart = 504,
    SpeedingEnd = 505,
    Park = 903,
    Move = 904,
    FillStart = 905,
    Fill = 906,
    DrainStart = 907,
    Drain = 908
};

// Parking and movement marks are not listed: the rows themselves show them.
bool isListed(int idEvent);

QString name(const PBStatEvent &event);
QString color(const PBStatEvent &event);

// {"time", "idEvent", "name", "eventColor"} of one listed event.
QJsonObject json(const PBStatEvent &event);

// The second "|"-separated part of data read as a number (0 when it is none
// or not finite); *present tells whether data has a second part at all.
double secondNumber(const std::string &data, bool *present);

// Nearest integer, halves towards the greater one (12.5 -> 13, -7.5 -> -7).
long long roundHalfUp(double value);

}
