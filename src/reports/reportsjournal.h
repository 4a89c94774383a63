#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

class CommonData;
class ReportQueueController;
class ReportsJobsWidget;

// The report journal of the reports page: makes the journal widget over the
// queue's jobs on first use and answers its clicks. A job's remove button
// goes to the queue (the running job is aborted instead), "Открыть" asks for
// the job's report, and the page's commands ("settings", "create",
// "cleanQueue", "cleanAll") go where they belong. GUI thread only.
class ReportsJournal : public QObject
{
    Q_OBJECT
public:
    ReportsJournal(ReportQueueController *queue, CommonData *commonData, QObject *parent = nullptr);
    // The journal's page reads the jobs model: it is unloaded here, before
    // the queue that owns the model goes.
    ~ReportsJournal() override;

    // The journal widget, made on the first call; its owner places it.
    ReportsJobsWidget *widget();
    // The widget when made, else null.
    ReportsJobsWidget *existingWidget() const;

public slots:
    void onDoAction(const QVariant &payload);

signals:
    // "Открыть" of a job.
    void openRequested(int id);
    // "settings": the reports page wants to be shown.
    void pageRequested();

private:
    ReportQueueController *m_queue;
    CommonData *m_commonData;
    QPointer<ReportsJobsWidget> m_widget;
};
