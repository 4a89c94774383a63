#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// State shared by the components of one program run. The main window owns it
// and hands out a plain pointer; holders read and write the fields directly.
class CommonData : public QObject
{
    Q_OBJECT
public:
    CommonData();

    bool debug = false;
    bool guardMode = false;
    bool demoMode = false;
    int idDev = 0;
    int idDevGroup = 0;
    int idDevType = 0;
    qint64 traffic = 0;
    int customTimeZone = -1;
    int timeOffset = 0;
    QMap<int, QString> timeZones;
    QMap<QString, QString> urls;

    // Value stored under key in urls, or an empty text; never inserts the key.
    QString url(const QString &key) const;

    // The current object of the object list changed to this one. Each signal
    // fires only when its field really changed, after the field holds the new value.
    void setCurrentObject(int dev, int devGroup, int devType);
    // The object list has no current object any more.
    void clearCurrentObject();

    // Chooses a zone (seconds east of UTC, -1 for the computer's local time)
    // and computes timeOffset against the given local UTC offset.
    void setCustomTimeZone(int zone, int localOffset);
    static int timeOffsetFor(int zone, int localOffset);

signals:
    void idDevChanged();
    void idDevTypeChanged();
};
