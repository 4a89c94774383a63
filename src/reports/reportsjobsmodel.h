#pragma once

#include <QList>

#include "qmltreemodel/qmltreemodel.h"

struct ReportJob;

// Every report job made since the program started, in the order made, one
// row each (tag = job id) for the report journal. Numbers the jobs, keeps the
// unfinished ones (status 0..99) as the queue and limits it to 64. Owns the
// jobs from the moment appendJob accepts them. GUI thread only.
class ReportsJobsModel : public QmlTreeModel
{
    Q_OBJECT
    Q_PROPERTY(int jobsQueueSize READ jobsQueueSize NOTIFY jobsQueueSizeChanged)
public:
    static constexpr int MaxQueue = 64;

    ReportsJobsModel();
    ~ReportsJobsModel() override;

    // The new job's id, or 0 when the queue is full (the job stays the caller's).
    int appendJob(ReportJob *job);
    ReportJob *jobById(int id) const;
    ReportJob *jobByUid(int uid) const;
    // The earliest job with status exactly 0.
    ReportJob *nextJob() const;
    const QList<ReportJob *> &jobs() const { return m_jobs; }
    int jobsQueueSize() const { return m_queue.size(); }

    // The job takes format ("lm", "pdf", "xls") and its row names it.
    void setJobFormat(int id, const QString &format);

    Q_INVOKABLE bool removeJob(int id);
    Q_INVOKABLE void clearJobs();

signals:
    void jobRemoved(int id);
    void jobsQueueSizeChanged();

public slots:
    // The job's new status; uid carries the job id.
    void onProgressChanged(int progress, int uid);

private:
    QList<ReportJob *> m_jobs;
    QList<ReportJob *> m_queue;
    int m_nextId = 1;
};
