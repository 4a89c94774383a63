#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVector>

#include "reports.pb.h"

class DemoServer;
class DemoSession;
class PBPacket;
class QTimer;
struct DemoObject;

// The report side of the demo server: PTGetDeviceReportList computes the
// report a template's script names ("std_daily_mileage",
// "std_trips_parkings", "std_fuel", "std_geozone_visits") from the same
// course of the objects that the events requests show, then sends progress
// packets on the request's uid and finally one packet with the report (or
// without any report when there is nothing to list). A request without any
// field aborts the running reports of that session: they end with an error
// packet "Отменено" on their uid.
class DemoReports : public QObject
{
    Q_OBJECT
public:
    explicit DemoReports(DemoServer &server);
    ~DemoReports() override;

    // The store installed on server; null before ReportHandlers::install.
    static DemoReports *of(DemoServer &server);

    // Progress packets sent before the result, and the pause between them.
    void setProgressSteps(int steps) { m_steps = qMax(1, steps); }
    void setStepInterval(int msec) { m_stepMs = qMax(0, msec); }
    // Faults on demand: an abort is taken but never answered.
    void setIgnoreAbort(bool ignore) { m_ignoreAbort = ignore; }

    int runningCount() const { return m_runs.size(); }
    int abortsReceived() const { return m_aborts; }
    // The last report request received (tests read what the client sent).
    PBGetDeviceReportList lastRequest() const { return m_lastRequest; }

    // What an object did in [from, to): kilometres, seconds moving and
    // parked, trips, parkings and, with a fuel sensor, the fuel used.
    struct Activity
    {
        double km = 0;
        qint64 moving = 0;
        qint64 parking = 0;
        int trips = 0;
        int parkings = 0;
        bool hasFuel = false;
        double fuel = 0;
    };
    static Activity activity(const DemoObject &object, qint64 from, qint64 to, quint32 now);

    // How every report cuts its period: a day is [00:00, next 00:00), a duty
    // shift [its start, its start + its length), and the period [from, to)
    // cuts the shifts it does not hold whole. One window is the part of one
    // shift of one day that lies in the period.
    struct Window
    {
        qint64 day = 0;   // the 00:00 of the day the shift begins on
        int shift = 0;    // the shift's index in the list given
        qint64 shiftStart = 0;
        qint64 shiftEnd = 0;
        qint64 start = 0; // the part in the period
        qint64 end = 0;
        // The period's start or end cut the shift short.
        bool partial() const { return start > shiftStart || end < shiftEnd; }
    };
    // The windows of shifts (each: start in seconds after a day's 00:00,
    // length in seconds) over [from, to), in the order of their starts. Days
    // begin at midnight and every whole day before or after it.
    static QVector<Window> windows(qint64 from, qint64 to, qint64 midnight,
                                   const QVector<QPair<qint64, qint64>> &shifts);
    // A computed figure as the reports carry it: unrounded (the shortest
    // text that reads back as the same number), in fixed notation. Whoever
    // shows it rounds it, once.
    static QString figure(double value);

    // The result of a request as of the moment now, or an error text (error may be null).
    PBDeviceReportList compute(const PBGetDeviceReportList &request, int idOrg, quint32 now, QString *error);

    void handle(DemoSession &session, const PBPacket &request);

private:
    struct Run
    {
        QPointer<DemoSession> session;
        int uid = 0;
        int step = 0;
        int steps = 1;
        QTimer *timer = nullptr;
        PBDeviceReportList result;
    };

    void step(Run *run);
    void finish(Run *run);
    void abort(DemoSession &session);

    DemoServer &m_server;
    QList<Run *> m_runs;
    int m_steps = 5;
    int m_stepMs = 100;
    bool m_ignoreAbort = false;
    int m_aborts = 0;
    PBGetDeviceReportList m_lastRequest;
};

namespace ReportHandlers {

void install(DemoServer &server);

}
