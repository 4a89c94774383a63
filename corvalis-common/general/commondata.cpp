/*
 * Holds the state shared across one program run: the current object, the chosen time zone and the
 * table of zones to choose from. Setters compare before they store, so listeners hear only about
 * real changes.
 */
#include "general/commondata.h"

CommonData::CommonData()
{
    // Keys are seconds east of UTC. QMap iterates by ascending key, so local time (-1) comes
    // first, then the zones from west to east.
    timeZones = {
        {-1, QStringLiteral("Местное время")},
        {7200, QStringLiteral("Калининградское время (МСК -1ч)")},
        {10800, QStringLiteral("Московское время (МСК)")},
        {14400, QStringLiteral("Самарское время (МСК +1)")},
        {18000, QStringLiteral("Екатеринбургское время (МСК +2ч)")},
        {21600, QStringLiteral("Омское время (МСК +3ч)")},
        {25200, QStringLiteral("Красноярское время (МСК +4ч)")},
        {28800, QStringLiteral("Иркутское время (МСК +5ч)")},
        {32400, QStringLiteral("Якутское время (МСК +6ч)")},
        {36000, QStringLiteral("Владивостокское время (МСК +7ч)")},
        {39600, QStringLiteral("Магаданское время (МСК +8ч)")},
        {43200, QStringLiteral("Камчатское время (МСК +9ч)")},
    };
}

QString CommonData::url(const QString &key) const
{
    return urls.value(key);
}

void CommonData::setCurrentObject(int dev, int devGroup, int devType)
{
    if (dev != idDev) {
        idDev = dev;
        emit idDevChanged();
    }
    // The group has no signal; a negative one is stored as 0, the same value clearCurrentObject
    // leaves.
    idDevGroup = devGroup < 0 ? 0 : devGroup;
    if (devType != idDevType) {
        idDevType = devType;
        emit idDevTypeChanged();
    }
}

void CommonData::clearCurrentObject()
{
    if (idDev != 0) {
        idDev = 0;
        emit idDevChanged();
    }
    idDevGroup = 0;
    if (idDevType != 0) {
        idDevType = 0;
        emit idDevTypeChanged();
    }
}

void CommonData::setCustomTimeZone(int zone, int localOffset)
{
    customTimeZone = zone;
    timeOffset = timeOffsetFor(zone, localOffset);
}

int CommonData::timeOffsetFor(int zone, int localOffset)
{
    // Seconds to add to local time: zone 10800 on a computer at 18000 gives -7200.
    return zone == -1 ? 0 : zone - localOffset;
}
