/*
 * Turns numbers, dates and counts into the text the operator sees. The unit helpers go through
 * rounded(), which trims what number() produced, so the handling of non-finite values and negative
 * zero sits in number() alone. Dates name the Russian locale explicitly and do not depend on
 * install() having run.
 */
#include "general/displayformat.h"


#include <algorithm>
#include <cmath>

QLocale DisplayFormat::locale()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

QLocale DisplayFormat::numberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    return c;
}

QString DisplayFormat::number(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    decimals = qBound(0, decimals, 15);
    // At one decimal, -0.04 comes out as "-0.0"; the check below finds only zeros and the point
    // after the sign and drops it, leaving "0.0".
    QString text = QString::number(value, 'f', decimals);
    // A negative value that rounds to zero is zero.
    if (text.startsWith(QLatin1Char('-'))
        && std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); }))
        text.remove(0, 1);
    return text;
}

QString DisplayFormat::rounded(double value, int decimals)
{
    QString text = number(value, decimals);
    // Zeros are cut only after a point, otherwise "100" would shrink to "1". "33.0" loses its zero
    // and then the bare point.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString DisplayFormat::km(double km, int decimals)
{
    return rounded(km, decimals) + QStringLiteral(" км");
}

QString DisplayFormat::litres(double litres, int decimals)
{
    return rounded(litres, decimals) + QStringLiteral(" л");
}

QString DisplayFormat::volts(double volts, int decimals)
{
    return rounded(volts, decimals) + QStringLiteral(" в");
}

QString DisplayFormat::speed(double kmh, int decimals)
{
    return rounded(kmh, decimals) + QStringLiteral(" км/ч");
}

QString DisplayFormat::temperature(double degrees, int decimals)
{
    return rounded(degrees, decimals) + QStringLiteral("°");
}

void DisplayFormat::install()
{
    QLocale::setDefault(locale());
}

QString DisplayFormat::dateTime(const QDateTime &time, const QString &format)
{
    return locale().toString(time, format);
}

QString DisplayFormat::date(const QDate &date, const QString &format)
{
    return locale().toString(date, format);
}

QString DisplayFormat::plural(qint64 number, const QString &one, const QString &few, const QString &many)
{
    const qint64 n = qAbs(number);
    const qint64 lastTwo = n % 100;
    const qint64 last = n % 10;
    // The teens are tested before the last digit, which would mislead for them: 112 ends in 2 but
    // takes many, while 22 takes few and 21 takes one.
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

QString DisplayFormat::objects(qint64 number)
{
    return QStringLiteral("%1 %2").arg(number).arg(
        plural(number, QStringLiteral("объект"), QStringLiteral("объекта"), QStringLiteral("объектов")));
}
