#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QVector>

// The account the demo server keeps in memory: users, object groups, objects
// with their information rows, live states, sensors and tags, and the
// reference lists of the monitoring configuration. Plain data; the packet
// handlers turn it into wire messages.

struct DemoUser
{
    QString login;
    QString password;
    QString database; // empty: any database is accepted
    int idUser = 0;
    int idGroup = 0;
    int idOrg = 0;
    bool isAdmin = false;
};

struct DemoGroup
{
    int id = 0;
    QString name;
    int idParent = 0; // 0: top level
    int idOrg = 0;
    int idUser = 0;
    qint64 idUpdate = 0;
};

struct DemoInfoRow
{
    int id = 0;
    int idField = 0;
    QString value;
};

struct DemoSensor
{
    int id = 0;
    QString name;
    int type = 0;
    QString units;
    bool hasValue = true;
    double value = 0;
    int color = -1; // -1: none
    int idIcon = 0;
    QString message;
};

struct DemoTag
{
    int id = 0;
    int time = 0;
    int type = 0;
    QString name;
    int color = 0;
};

struct DemoState
{
    quint32 gpsTime = 0;
    double lon = 0;
    double lat = 0;
    float speed = 0;
    int sat = 0;
    int curs = 0;
    int alt = 0;
    double odometer = 0; // km
    bool moving = false;
    quint32 timeMoving = 0;
    qint64 gpsUpdate = 0;

    quint32 miscTime = 0;
    float battery = 0;
    float power = 0;
    int gsm = 0;
    int temp = 0;
    int status = 0;
    qint64 miscUpdate = 0;

    int dInputs = 0;
    int dOutputs = 0;
    QVector<float> aInputs;
    quint32 motometer = 0; // seconds
    qint64 ioUpdate = 0;
};

struct DemoObject
{
    int idDev = 0;
    QString name;
    int idUser = 0;
    int idOrg = 0;
    int idDevType = 0;
    int idProfileParking = 0;
    QString serial;
    QString sim1;
    QString sim2;
    bool isBlocked = false;
    bool isRepair = false;
    bool isDowntime = false;
    int perms = 0;
    int idDevGroup = 0;
    int idIcon = 0;
    int idMedia = 0; // 0: none
    qint64 idUpdate = 0;
    bool removed = false; // kept so that a change request after deletion learns of it

    QVector<DemoInfoRow> info;
    qint64 infoUpdate = 0;
    DemoState state;
    QVector<DemoSensor> sensors;
    qint64 sensorsUpdate = 0;
    QVector<DemoTag> tags;
    qint64 tagsUpdate = 0;

    // Simulation: a closed route walked at routeSpeed km/h; offline objects stay silent.
    QVector<QPointF> route; // x = lon, y = lat
    double routePos = 0;    // distance along the route, km
    double routeSpeed = 0;
    bool offline = false;
    quint32 courseSeed = 1; // shapes the object's course (DemoCourse); the simulation's seed
};

struct DemoDevType
{
    int id = 0;
    QString name;
};

struct DemoParking
{
    int id = 0;
    QString name;
    float maxSpeed = 0;
    float maxRadius = 0;
    int minSatellites = 0;
    quint32 moveInterval = 0;
    quint32 parkInterval = 0;
    float minDistance = 0;
};

struct DemoInfoField
{
    int id = 0;
    QString name;
    int type = 0;
};

struct DemoIcon
{
    int id = 0;
    QString set; // "devices" or "sensors"
    QString name;
    QString source; // path under the HTTP root, beginning with "/"
    QString groupName;
    QString hashMD5;
};

struct DemoGprsCommand
{
    int id = 0;
    QString name;
    QString tag;
    QString data;
    int mode = 0;
};

struct DemoGprsDevType
{
    int id = 0;
    int idCommand = 0;
    int idDevType = 0;
};

class DemoAccount
{
public:
    // Replaces the whole account with the fixture; on failure the account is
    // left empty and the reason is put into *error.
    bool loadFile(const QString &path, QString *error = nullptr);
    bool loadJson(const QJsonObject &fixture, QString *error = nullptr);

    // A fixture of objectCount objects in nested groups around one city, the
    // same for the same seed.
    static QJsonObject generate(int objectCount, quint32 seed);

    // The user whose lower-case hex MD5 of login + password equals digest.
    const DemoUser *userByDigest(const QByteArray &digest) const;

    // The shared change counter: every change takes the next value.
    qint64 nextUpdate() { return ++m_counter; }
    qint64 counter() const { return m_counter; }

    DemoObject *object(int idDev);
    int nextObjectId() const;
    int nextGroupId() const;
    int nextInfoRowId();

    QPointF center() const { return m_center; }

    QVector<DemoUser> users;
    QMap<int, DemoGroup> groups;
    QMap<int, DemoObject> objects;
    QVector<DemoDevType> devTypes;
    QVector<DemoParking> parkings;
    QVector<DemoInfoField> infoFields;
    QVector<DemoIcon> icons;
    QVector<DemoGprsCommand> gprsCommands;
    QVector<DemoGprsDevType> gprsDevTypes;

private:
    void clear();
    void makeRoute(DemoObject &object, quint32 seed) const;

    qint64 m_counter = 0;
    int m_lastInfoRowId = 0;
    QPointF m_center;
};
