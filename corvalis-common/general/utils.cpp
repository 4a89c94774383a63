/*
 * Small functions without shared state that format sizes and durations, compare versions, measure
 * distances and place popups.
 */
#include "general/utils.h"
#include "general/displayformat.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

QString formatBytes(quint64 bytes)
{
    static const char *const larger[] = {"КБ", "МБ", "ГБ", "ТБ"};
    double x = double(bytes);
    QString unit = QStringLiteral("байт");
    // 1536 is divided once and gives 1.5 "КБ". After the last unit the loop ends, so larger counts
    // stay in "ТБ" with a number above 1024.
    for (const char *next : larger) {
        if (x < 1024)
            break;
        unit = QString::fromUtf8(next);
        x *= 1.0 / 1024;
    }
    return DisplayFormat::number(x, 2) + QLatin1Char(' ') + unit;
}

QString durationText(int seconds, const QString &dayUnit, const QString &hourUnit, const QString &minuteUnit,
                     const QString &secondUnit)
{
    const int days = seconds / 86400;
    const int hours = seconds % 86400 / 3600;
    const int minutes = seconds % 86400 % 3600 / 60;
    const int rest = seconds % 86400 % 3600 % 60;
    QString text;
    const auto append = [&text](int number, const QString &unit) {
        text += QStringLiteral("%1%2 ").arg(number).arg(unit);
    };
    if (days != 0)
        append(days, dayUnit);
    if (hours != 0)
        append(hours, hourUnit);
    if (minutes != 0)
        append(minutes, minuteUnit);
    // Seconds are dropped once a larger unit is written: 3725 gives "1час 2мин", while 45 gives
    // "45сек".
    if (text.isEmpty())
        append(rest, secondUnit);
    // Each part ends in a blank and at least one part was written, so this removes just the last
    // blank.
    text.chop(1);
    return text;
}

int localUtcOffset()
{
    QDateTime local = QDateTime::currentDateTime();
    const QDateTime utc = local.toUTC();
    // Keeps the clock reading and only relabels it as UTC. At 15:00 in UTC+3, utc is 12:00 and the
    // relabelled time 15:00, a difference of 10800.
    local.setTimeSpec(Qt::UTC);
    return int(utc.secsTo(local));
}

bool isVersionLess(const QString &a, const QString &b)
{
    QStringList left = a.split(QLatin1Char('.'));
    QStringList right = b.split(QLatin1Char('.'));
    // Equal lengths let the loop index both lists: "1.2" against "1.2.0" is equal, so not less,
    // and "1.2" is less than "1.10" because 2 < 10.
    while (left.size() < right.size())
        left.append(QStringLiteral("0"));
    while (right.size() < left.size())
        right.append(QStringLiteral("0"));
    for (int i = 0; i < left.size(); ++i) {
        // A part that is not a number reads as 0 (toLongLong gives 0 then).
        const qlonglong l = left.at(i).toLongLong(nullptr, 10);
        const qlonglong r = right.at(i).toLongLong(nullptr, 10);
        if (l != r)
            return l < r;
    }
    return false;
}

double distanceMetres(const float &lon1, const float &lat1, const float &lon2, const float &lat2)
{
    const double k = 0.0174532925199433;
    const float dLon = lon2 - lon1;
    const float dLat = lat2 - lat1;
    const double a = std::sin(double(dLon) * k * 0.5);
    const double b = std::sin(double(dLat) * k * 0.5);
    // Haversine formula. The squared sine makes longitudes 359 degrees apart count as 1 degree
    // apart, so the date line needs no special case.
    double h = std::cos(lat1 * k) * std::cos(lat2 * k) * a * a + b * b;
    // Rounding can push h just past 1 for nearly opposite points, which would
    // make the square root below NaN.
    h = std::min(std::max(h, 0.0), 1.0);
    return 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h)) * 6386390.8;
}

QPoint alignedPopupPosition(int flags, const QPoint &anchorPos, const QSize &anchorSize,
                            const QSize &popupFrameSize, bool compensateFrames)
{
    const int frame = compensateFrames ? 7 : 0;
    const QPoint &p = anchorPos;
    const QSize &a = anchorSize;
    const QSize &f = popupFrameSize;

    // The first matching flag wins; without a horizontal flag x stays 0, not the anchor's x.
    // AlignRight with an anchor at 100, 50 wide, and a popup 80 wide gives 100 + 50 - 80 + 7 = 77
    // with frames, so the visible right edge is at 150.
    int x = 0;
    if (flags & Qt::AlignHCenter)
        x = p.x() + a.width() / 2 - (f.width() - 2 * frame) / 2;
    else if (flags & Qt::AlignLeft)
        x = p.x() - frame;
    else if (flags & Qt::AlignRight)
        x = p.x() + a.width() - f.width() + frame;

    int y = 0;
    // The height loses one frame where the width loses two: only the bottom border is counted,
    // which is why AlignTop shifts nothing.
    if (flags & Qt::AlignVCenter)
        y = p.y() + a.height() / 2 - (f.height() - frame) / 2;
    else if (flags & Qt::AlignTop)
        y = p.y();
    else if (flags & Qt::AlignBottom)
        y = p.y() + a.height() - f.height() + frame;
    return QPoint(x, y);
}

