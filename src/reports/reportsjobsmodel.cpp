/*
 * Keeps report jobs in three places that have to agree: m_jobs, which owns them, m_queue, which
 * holds the unfinished ones, and tree items tagged with the job id, which carry the shown fields.
 * appendJob fills all three, onProgressChanged moves a job out of or back into the queue, and
 * removeJob clears it from each.
 */
#include "reports/reportsjobsmodel.h"

#include <QtDebug>

#include "reports/reportjob.h"
#include "stores/reportresult.h"

ReportsJobsModel::ReportsJobsModel() = default;

ReportsJobsModel::~ReportsJobsModel()
{
    // m_queue holds the same pointers as m_jobs, so it is only cleared.
    qDeleteAll(m_jobs);
    m_jobs.clear();
    m_queue.clear();
    qDebug().noquote() << Q_FUNC_INFO;
}

// The model owns the job only when its new id is returned; after 0, for a null job or a full
// queue, it stays with the caller. The limit counts unfinished jobs, so finished ones take no
// room.
int ReportsJobsModel::appendJob(ReportJob *job)
{
    if (!job)
        return 0;
    if (m_queue.size() > MaxQueue - 1) {
        qDebug().noquote() << "[WARNING] Reports job queue is full";
        return 0;
    }
    job->id = m_nextId++;
    job->time = QDateTime::currentDateTime();
    job->status = ReportJob::Queued;

    auto *item = new QmlTreeModelItem(job->id, QString::fromStdString(job->request.name()));
    item->setData(QStringLiteral("type"), QStringLiteral("job"));
    item->setData(QStringLiteral("time"), QDateTime::currentSecsSinceEpoch());
    item->setData(QStringLiteral("timeStart"), qint64(job->request.timestart()));
    // The period as the operator set it: a period that closes at midnight
    // ends at 23:59 of its last day.
    item->setData(QStringLiteral("timeEnd"), ReportsLib::shownPeriodEnd(job->request.timestart(),
                                                                        job->request.timeend(),
                                                                        job->request.timezone()));
    item->setData(QStringLiteral("status"), job->status);
    item->setData(QStringLiteral("targetName"), job->targetName);
    item->setData(QStringLiteral("format"), ReportJob::formatTitle(job->format));
    appendItem(item);

    m_jobs.append(job);
    m_queue.append(job);
    emit jobsQueueSizeChanged();
    return job->id;
}

ReportJob *ReportsJobsModel::jobById(int id) const
{
    for (ReportJob *job : m_jobs) {
        if (job->id == id)
            return job;
    }
    return nullptr;
}

ReportJob *ReportsJobsModel::jobByUid(int uid) const
{
    for (ReportJob *job : m_jobs) {
        if (job->uid == uid)
            return job;
    }
    return nullptr;
}

// Goes through m_jobs in the order of appending, so the oldest waiting job wins. The job is not
// marked: until its status changes, the next call returns it again.
ReportJob *ReportsJobsModel::nextJob() const
{
    for (ReportJob *job : m_jobs) {
        if (job->status == ReportJob::Queued)
            return job;
    }
    return nullptr;
}

void ReportsJobsModel::onProgressChanged(int progress, int uid)
{
    // The uid argument is matched against the model's own job id, not against ReportJob::uid.
    ReportJob *job = jobById(uid);
    if (!job)
        return;
    job->status = progress;
    QmlTreeModelItem *item = itemByTag(job->id);
    if (!item || item->tag() != QVariant(job->id))
        return;
    // Zero up to just below Finished counts as unfinished. A negative value or Finished takes the
    // job out of the queue; a later unfinished value puts it back, without the MaxQueue check.
    const bool unfinished = progress >= 0 && progress < ReportJob::Finished;
    if (!unfinished && m_queue.removeOne(job)) {
        emit jobsQueueSizeChanged();
    } else if (unfinished && !m_queue.contains(job)) {
        m_queue.append(job);
        emit jobsQueueSizeChanged();
    }
    item->setData(QStringLiteral("status"), progress);
    item->update();
}

void ReportsJobsModel::setJobFormat(int id, const QString &format)
{
    ReportJob *job = jobById(id);
    if (!job || job->format == format)
        return;
    job->format = format;
    QmlTreeModelItem *item = itemByTag(id);
    if (!item || item->tag() != QVariant(id))
        return;
    item->setData(QStringLiteral("format"), ReportJob::formatTitle(format));
    item->update();
}

bool ReportsJobsModel::removeJob(int id)
{
    QmlTreeModelItem *item = itemByTag(id);
    if (item && item->tag() == QVariant(id))
        removeItem(item, true);
    ReportJob *job = jobById(id);
    if (!job)
        return false;
    m_jobs.removeOne(job);
    const bool queued = m_queue.removeOne(job);
    delete job;
    // The job is already deleted here, so receivers get just the id and jobById no longer finds
    // it.
    emit jobRemoved(id);
    if (queued)
        emit jobsQueueSizeChanged();
    return true;
}

void ReportsJobsModel::clearJobs()
{
    // Loops over a copy because removeJob takes entries out of m_jobs.
    const QList<ReportJob *> jobs = m_jobs;
    for (ReportJob *job : jobs)
        removeJob(job->id);
}
