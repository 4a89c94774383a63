/*
 * Turns one event into its display name, colour and JSON object, choosing by the event code.
 * json() calls both name() and color(), and color() calls name() for codes it has no case for, so
 * new wording there can change a colour. Fuel amounts are read through secondNumber(), while the
 * speeding limits are put into the text as they stand.
 */
#include "events/eventtexts.h"

#include <QStringList>

#include <cmath>

#include "stat.pb.h"

namespace EventTexts {

namespace {

QStringList partsOf(const std::string &data)
{
    // Empty parts are kept: "5|" gives two parts, and empty data gives one.
    return QString::fromStdString(data).split(QLatin1Char('|'));
}

}

bool isListed(int idEvent)
{
    return idEvent != Park && idEvent != Move;
}

double secondNumber(const std::string &data, bool *present)
{
    const QStringList parts = partsOf(data);
    *present = parts.size() >= 2;
    if (!*present)
        return 0;
    bool ok = false;
    const double value = parts.at(1).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

long long roundHalfUp(double value)
{
    // floor() goes down where a bare cast would cut towards zero: -7.6 becomes floor(-7.1) = -8,
    // not -7.
    return static_cast<long long>(std::floor(value + 0.5));
}

QString name(const PBStatEvent &event)
{
    switch (event.idevent()) {
    case IgnitionOn:
        return QStringLiteral("Включено зажигание");
    case IgnitionOff:
        return QStringLiteral("Выключено зажигание");
    case GeozoneIn:
        return QStringLiteral("Вход в геозону");
    case GeozoneOut:
        return QStringLiteral("Выход из геозоны");
    case SpeedingStart:
        return QStringLiteral("Начало превышения скорости");
    case SpeedingEnd: {
        const QStringList parts = partsOf(event.data());
        if (parts.size() < 2)
            return QStringLiteral("Конец первышения скорости");
        // The two-argument arg() fills both markers in one pass, so text in the first part that
        // looks like a marker is left alone.
        return QStringLiteral("Максимум %1км/ч, ограничение %2км/ч").arg(parts.at(0), parts.at(1));
    }
    case FillStart:
        return QStringLiteral("Начало заправки");
    case Fill: {
        bool present = false;
        const double litres = secondNumber(event.data(), &present);
        return present ? QStringLiteral("Заправка %1л").arg(roundHalfUp(litres)) : QStringLiteral("Заправка");
    }
    case DrainStart:
        return QStringLiteral("Начало слива");
    case Drain: {
        bool present = false;
        const double litres = secondNumber(event.data(), &present);
        // The sign is dropped after rounding, so -7.5 shows as 7 while 7.5 shows as 8.
        return present ? QStringLiteral("Слив %1л").arg(std::llabs(roundHalfUp(litres))) : QStringLiteral("Слив");
    }
    default:
        return event.has_name() ? QString::fromStdString(event.name())
                                : QStringLiteral("Код события: %1").arg(event.idevent());
    }
}

QString color(const PBStatEvent &event)
{
    switch (event.idevent()) {
    case IgnitionOn:
        return QStringLiteral("#ff6f00");
    case IgnitionOff:
        return QStringLiteral("#757575");
    case GeozoneIn:
    case GeozoneOut:
        return QStringLiteral("#7cb342");
    case SpeedingStart:
        return QStringLiteral("#ff9800");
    case SpeedingEnd:
    case DrainStart:
    case Drain:
        return QStringLiteral("#f44336");
    case FillStart:
    case Fill:
        return QStringLiteral("#4caf50");
    default:
        // Codes without a case are judged by their text; the search is case-sensitive, so the word
        // counts in capitals only.
        return name(event).contains(QStringLiteral("ТРЕВОГА")) ? QStringLiteral("#f44336") : QStringLiteral("#000");
    }
}

QJsonObject json(const PBStatEvent &event)
{
    return QJsonObject{{QStringLiteral("time"), double(event.time())},
                       {QStringLiteral("idEvent"), event.idevent()},
                       {QStringLiteral("name"), name(event)},
                       {QStringLiteral("eventColor"), color(event)}};
}

}
