/*
 * Takes queued report jobs from the model one after another and turns each server answer into a
 * saved result file. Control runs from runReportJob through the subscription callback to onReport,
 * then through the address pass when the job asks for geocoding. A run that is not reset ends in
 * onReportComplited, which saves or fails the job and schedules the next one. An empty m_errorText
 * at that point leads to saving, any other text to failure. m_serial ties callbacks to their run,
 * and m_db holds the result only from onReport until completion.
 */
#include "reports/reportjobrunner.h"

#include <QFile>
#include <QSqlError>
#include <QStringList>
#include <QtDebug>

#include <cmath>

#include "general/sharednames.h"
#include "geocoder/geocoder.h"
#include "packet.pb.h"
#include "reports.pb.h"
#include "reports/reportjob.h"
#include "reports/reportsjobsmodel.h"
#include "stores/reportresult.h"
#include "websocketclient/websocketclient.h"

namespace {

const QString Tag = QStringLiteral("[ReportsTab]");
const QString NoData = QStringLiteral("Нет данных для создания отчета.");
const QString SaveFailed = QStringLiteral("Ошибка создания отчета.");
const QString Cancelled = QStringLiteral("Отменено");
const QString NoReply = QStringLiteral("Сервер не ответил на запрос отчета, повторите запрос.");

// part / whole as a percentage rounded half away from zero; 0 for no whole.
// A run in progress shows at most 99: only its completion makes a job
// finished (100), so the journal never offers a result that is not saved yet.
int percentOf(int part, int whole)
{
    if (whole == 0)
        return 0;
    // 1 of 3 gives 33.3 and shows 33; 999 of 1000 gives 99.9, rounds to 100 and is cut to 99.
    return qMin(99, int(std::lround(float(part) / float(whole) * 100.0f)));
}

} // namespace

ReportJobRunner::ReportJobRunner(ReportsJobsModel *model, WebSocketClient *client, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_client(client)
{
    m_abortTimer.setSingleShot(true);
    m_abortTimer.setInterval(AbortTimeoutMs);
    connect(&m_abortTimer, &QTimer::timeout, this, &ReportJobRunner::onAbortTimeout);
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(ReplyTimeoutMs);
    connect(&m_replyTimer, &QTimer::timeout, this, &ReportJobRunner::onReplyTimeout);
}

ReportJobRunner::~ReportJobRunner()
{
    closeDatabase();
}

void ReportJobRunner::runReportJob()
{
    ReportJob *job = m_model->nextJob();
    if (!job) {
        emit allDone();
        return;
    }
    if (m_running)
        return;
    m_running = true;
    m_aborted = false;
    m_errorText.clear();
    m_currentJobId = job->id;
    m_currentUid = 0;
    // The callback below keeps this copy. Completion and reset both raise m_serial, so a packet
    // that arrives after either no longer matches and is dropped.
    const quint64 serial = ++m_serial;
    const int id = job->id;
    const bool geocoding = job->geocoding;

    int uid = 0;
    if (m_client) {
        // The callback can run before subscribe returns, when neither uid nor m_currentUid is set
        // yet. It therefore recognises its run by the serial and not by the uid.
        uid = m_client->subscribe(PTGetDeviceReportList, job->request, this,
                                  [this, serial, geocoding](const PBPacket &packet) {
                                      if (serial != m_serial || !m_running)
                                          return;
                                      // Each packet gives the server the full wait again.
                                      if (m_replyTimer.isActive())
                                          m_replyTimer.start();
                                      if (packet.has_errorcode()) {
                                          m_errorText = QString::fromStdString(packet.errorstring());
                                          onReportComplited();
                                          return;
                                      }
                                      PBDeviceReportList list;
                                      if (!list.ParseFromString(packet.data())) {
                                          qWarning().noquote() << Tag << "onReport parse error";
                                          onReportComplited();
                                          return;
                                      }
                                      // A packet that carries progress ends the wait only when
                                      // current has reached total and reports are present. With 3
                                      // of 10 the job shows 30 and waits on; with 10 of 10 and
                                      // reports it shows 99 and goes on to onReport. A packet with
                                      // neither progress nor reports also goes on, and onReport
                                      // fails it for lack of data.
                                      if (list.has_progress()) {
                                          emit progressChanged(
                                              percentOf(list.progress().current(), list.progress().total()),
                                              m_currentJobId);
                                          if (list.progress().current() < list.progress().total()
                                              || list.reports_size() == 0)
                                              return;
                                      }
                                      // The server's part is over, so the address pass is not
                                      // limited by the reply time-out.
                                      m_replyTimer.stop();
                                      onReport(list, geocoding);
                                  });
    } else {
        m_errorText = QStringLiteral("Connection error: no connection");
        onReportComplited();
    }
    // A refused subscription has completed this job already, inside subscribe.
    if (serial != m_serial || !m_running)
        return;
    // The job is looked up again by id, because callbacks and slots may have run inside subscribe
    // and the earlier pointer may no longer hold.
    job = m_model->jobById(id);
    if (job)
        job->uid = uid;
    m_currentUid = uid;
    m_replyTimer.start();
    emit progressChanged(1, id);
}

void ReportJobRunner::onReport(PBDeviceReportList &list, bool geocoding)
{
    if (list.reports_size() == 0) {
        m_errorText = NoData;
        onReportComplited();
        return;
    }
    // Each result gets a fresh in-memory database, so rows of an earlier run cannot mix with this
    // one.
    openDatabase();
    const ReportJob *job = m_model->jobById(m_currentJobId);
    if (job) {
        // A zero start time means the server sent no period; both ends are then taken from the
        // job's request. The report names below are filled in the same way, only where empty, and
        // both must happen before the list is copied into the database.
        if (list.timestart() == 0) {
            list.set_timestart(job->request.timestart());
            list.set_timeend(job->request.timeend());
        }
        for (PBDeviceReport &report : *list.mutable_reports()) {
            if (report.name().empty())
                report.set_name(job->request.name());
        }
    }
    if (!ReportsLib::copyResultToDatabase(list, &m_db)) {
        m_errorText = NoData;
        onReportComplited();
        return;
    }
    // The generator names the group in the heading: the server knows only
    // the objects.
    const bool group = job && !job->groupName.isEmpty();
    // A failure here is only logged: the report rows are already stored, and the run goes on
    // without its target.
    if (job
        && !ReportsLib::writeTarget(&m_db, {group, group ? job->groupName : job->targetName,
                                            job->request.iddevlist_size()}))
        qWarning().noquote() << Tag << "the report's target was not stored";
    if (geocoding)
        geocodeResult();
    else
        onReportComplited();
}

// The single end of a run, successful or not. It invalidates late callbacks first, then saves or
// drops the result, and sends signals only after the run's state is cleared.
void ReportJobRunner::onReportComplited()
{
    const int id = m_currentJobId;
    ReportJob *job = m_model->jobById(id);
    m_currentJobId = 0;
    m_abortTimer.stop();
    m_replyTimer.stop();
    ++m_serial;
    m_geocodeQueue.clear();
    // The uid is still 0 when the run ended inside subscribe or without a client; there is nothing
    // to unsubscribe then.
    if (m_currentUid != 0 && m_client)
        m_client->unsubscribe(this, m_currentUid);
    m_currentUid = 0;

    // Saving has to come before closeDatabase, because an in-memory SQLite database vanishes with
    // its connection. A failed save sets m_errorText, which turns the run into a failure further
    // down.
    if (m_errorText.isEmpty()) {
        QString path = ReportsLib::tempDatabasePath();
        if (!ReportsLib::saveToFile(&m_db, path)) {
            path.clear();
            m_errorText = SaveFailed;
        }
        // The job may have been removed from the model while it ran. Nobody would then own the
        // saved file, so it is deleted at once.
        if (job)
            job->resultFile = path;
        else if (!path.isEmpty())
            QFile::remove(path);
    }
    closeDatabase();

    // The flags are cleared before the signals go out, so a slot that asks isRunning() sees the
    // run as over. The local copy keeps the abort mark for jobFailed.
    const bool aborted = m_aborted;
    m_aborted = false;
    m_running = false;
    if (!m_errorText.isEmpty()) {
        qDebug().noquote() << Tag << "report job" << id << "failed:" << m_errorText;
        if (job) {
            emit progressChanged(ReportJob::Failed, id);
            emit jobFailed(id, m_errorText, aborted);
        }
    } else if (job) {
        emit progressChanged(ReportJob::Finished, id);
        emit jobFinished(id);
    }
    // The next job starts from the event loop, so that a connection refusing
    // every subscription fails the queue one job per turn, not recursively.
    QTimer::singleShot(0, this, &ReportJobRunner::runReportJob);
}

void ReportJobRunner::onReportAbort()
{
    if (!m_client || !m_running)
        return;
    // This mark only labels a failure. A cancelled address pass whose pending answers arrive
    // before an error or the time-out still saves its result and ends as finished.
    m_aborted = true;
    // Lookups not yet asked are dropped; the pass ends with the answers of
    // those already asked.
    while (m_geocodeQueue.size() > m_lookupsSent)
        m_geocodeQueue.removeLast();
    // The uid stays set until completion, so a cancel during the address pass also sends the
    // request and starts the time-out.
    if (m_currentUid != 0) {
        m_client->request(PTGetDeviceReportList, PBGetDeviceReportList());
        m_abortTimer.start();
    }
}

void ReportJobRunner::onAbortTimeout()
{
    if (!m_running)
        return;
    qWarning().noquote() << Tag << "the server did not close the aborted report; ending it here";
    // A reason that is already set is kept; the general text is only the fallback.
    if (m_errorText.isEmpty())
        m_errorText = Cancelled;
    onReportComplited();
}

void ReportJobRunner::onReplyTimeout()
{
    if (!m_running)
        return;
    qWarning().noquote() << Tag << "the server sent nothing for report job" << m_currentJobId << "in"
                         << m_replyTimer.interval() << "ms; ending it here";
    m_errorText = NoReply;
    onReportComplited();
}

void ReportJobRunner::reset()
{
    // Nothing is emitted and no next job is scheduled here, so the queue stands still until
    // runReportJob is called again.
    m_abortTimer.stop();
    m_replyTimer.stop();
    ++m_serial;
    if (m_currentUid != 0 && m_client)
        m_client->unsubscribe(this, m_currentUid);
    m_currentUid = 0;
    m_currentJobId = 0;
    m_geocodeQueue.clear();
    m_running = false;
    m_aborted = false;
    closeDatabase();
}

bool ReportJobRunner::openDatabase()
{
    closeDatabase();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::ReportsDatabase);
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    if (!m_db.open()) {
        qWarning().noquote() << Tag << "Report database error" << m_db.lastError().text();
        return false;
    }
    return true;
}

void ReportJobRunner::closeDatabase()
{
    if (!m_db.isValid())
        return;
    // Qt wants no QSqlDatabase object left on a connection when it is removed. The member is
    // therefore replaced by an empty one first, which also makes isValid() false and a second call
    // harmless.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(SharedNames::ReportsDatabase);
}

void ReportJobRunner::geocodeResult()
{
    if (!m_geocoder) {
        onReportComplited();
        return;
    }
    // The counters restart for each pass. Progress is counted from them, so the shown percentage
    // starts over after the server's part.
    m_geocodeQueue.clear();
    m_geocodedCount = 0;
    m_lookupsSent = 0;
    m_lookupsInFlight = 0;

    for (const ReportsLib::AddressCell &cell : ReportsLib::emptyAddressCells(&m_db)) {
        m_geocodeQueue.append(QJsonObject{{QStringLiteral("idTable"), cell.idTable},
                                          {QStringLiteral("idRecord"), cell.idRecord},
                                          {QStringLiteral("lon"), cell.lon},
                                          {QStringLiteral("lat"), cell.lat},
                                          {QStringLiteral("fieldName"), cell.fieldName}});
    }
    if (m_geocodeQueue.isEmpty()) {
        onReportComplited();
        return;
    }
    sendLookups();
}

void ReportJobRunner::sendLookups()
{
    // Answers may come at once, inside reverse(); they are counted there and
    // this loop goes on sending, without recursion.
    if (m_sendingLookups)
        return;
    m_sendingLookups = true;
    const quint64 serial = m_serial;
    // Up to MaxLookupsInFlight lookups are open at once. With 45 cells the first 20 are sent, and
    // each later answer makes room for one more. The serial check ends the loop when an answer
    // given inside reverse() completes the run and clears the queue.
    while (serial == m_serial && m_lookupsInFlight < MaxLookupsInFlight && m_lookupsSent < m_geocodeQueue.size()) {
        // The entry is copied, because the queue may be cleared while the lookup is still pending.
        const QJsonObject entry = m_geocodeQueue.at(m_lookupsSent++);
        ++m_lookupsInFlight;
        m_geocoder->reverse(entry.value(QStringLiteral("lon")).toDouble(), entry.value(QStringLiteral("lat")).toDouble(),
                            [this, serial, entry](const QString &address) { onAddress(serial, entry, address); });
    }
    m_sendingLookups = false;
}

void ReportJobRunner::onAddress(quint64 serial, const QJsonObject &entry, const QString &address)
{
    if (serial != m_serial || !m_running)
        return;
    --m_lookupsInFlight;
    ++m_geocodedCount;
    // An empty address leaves the cell as it was but still counts as answered, otherwise the pass
    // would never reach its end.
    if (!address.isEmpty()) {
        ReportsLib::AddressCell cell;
        cell.idTable = entry.value(QStringLiteral("idTable")).toInt();
        cell.idRecord = entry.value(QStringLiteral("idRecord")).toVariant().toLongLong();
        cell.fieldName = entry.value(QStringLiteral("fieldName")).toString();
        ReportsLib::writeAddress(&m_db, cell, address);
    }
    if (!m_geocodeQueue.isEmpty())
        emit progressChanged(percentOf(m_geocodedCount, m_geocodeQueue.size()), m_currentJobId);
    // The queue keeps its sent entries, so its size is the pass's total. If a cancel cuts 45
    // entries to the 25 already sent, the pass ends at the 25th answer.
    if (m_geocodedCount >= m_geocodeQueue.size()) {
        onReportComplited();
        return;
    }
    sendLookups();
}
