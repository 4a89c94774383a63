#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

class Geocoder;
class PBDeviceReportList;
class PBPacket;
class ReportsJobsModel;
class WebSocketClient;

// Runs the queued report jobs one at a time: subscribes each job's request
// (PTGetDeviceReportList) on the server connection, follows its progress,
// writes the final result into the in-memory result database "reportsDB",
// fills empty address cells through the geocoder when the job asks for it,
// saves the result file and starts the next job.
//
// Every run has a serial number: replies, address answers and time-outs of a
// run that has ended (completed, aborted, reset) are dropped. The next job is
// started from the event loop, never from inside the completion of the
// previous one. GUI thread only.
class ReportJobRunner : public QObject
{
    Q_OBJECT
public:
    // The server is given this long to close an aborted run.
    static constexpr int AbortTimeoutMs = 10000;
    // A run whose server sends nothing for this long ends as failed, so that
    // the queue moves on.
    static constexpr int ReplyTimeoutMs = 60000;
    // Address lookups of one pass that wait for their answer at once.
    static constexpr int MaxLookupsInFlight = 20;

    ReportJobRunner(ReportsJobsModel *model, WebSocketClient *client, QObject *parent = nullptr);
    ~ReportJobRunner() override;

    void setGeocoder(Geocoder *geocoder) { m_geocoder = geocoder; }
    // Test-only: a shorter wait for the server's closing packet after an abort.
    void setAbortTimeout(int msec) { m_abortTimer.setInterval(msec); }
    // Test-only: a shorter wait for the server's next packet of a run.
    void setReplyTimeout(int msec) { m_replyTimer.setInterval(msec); }

    bool isRunning() const { return m_running; }
    int currentJobId() const { return m_currentJobId; }
    int currentUid() const { return m_currentUid; }
    QString errorText() const { return m_errorText; }

    // The address pass's queue of the current run (for tests and the log).
    int geocodeQueueSize() const { return m_geocodeQueue.size(); }

public slots:
    // Starts the next queued job unless one runs; with none left, allDone().
    void runReportJob();
    // Asks the server to stop the running job; the run ends with the server's
    // closing packet, or locally once the abort time-out passes.
    void onReportAbort();
    // Ends the running run without a word to the server (the page's reset).
    void reset();

signals:
    // A job's new status; the second argument is the job id.
    void progressChanged(int progress, int uid);
    // No queued job is left.
    void allDone();
    void jobFinished(int id);
    // aborted: the run ended because the operator cancelled it.
    void jobFailed(int id, const QString &errorText, bool aborted);

private:
    void onReply(quint64 serial, const PBPacket &packet);
    void onReport(PBDeviceReportList &list, bool geocoding);
    void onReportComplited();
    bool openDatabase();
    void closeDatabase();
    void geocodeResult();
    void sendLookups();
    void onAddress(quint64 serial, const QJsonObject &entry, const QString &address);
    void onAbortTimeout();
    void onReplyTimeout();

    ReportsJobsModel *m_model;
    WebSocketClient *m_client = nullptr;
    Geocoder *m_geocoder = nullptr;
    QSqlDatabase m_db;

    bool m_running = false;
    bool m_aborted = false;
    quint64 m_serial = 0;
    int m_currentUid = 0;
    int m_currentJobId = 0;
    QString m_errorText;
    QTimer m_abortTimer;
    QTimer m_replyTimer;

    QList<QJsonObject> m_geocodeQueue;
    int m_geocodedCount = 0;
    int m_lookupsSent = 0;
    int m_lookupsInFlight = 0;
    bool m_sendingLookups = false;
};
