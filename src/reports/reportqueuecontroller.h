#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <memory>

class DevicesList;
class Geocoder;
class HintLayout;
class PBGetDeviceReportList;
class QWidget;
class ReportJobRunner;
class ReportParametersForm;
class ReportsJobsModel;
class WebSocketClient;
struct ReportJob;

// The report jobs of the reports page: turns the operator's create into jobs
// (one over a group, or one per object after asking, with the "already made"
// question for a job that exists), keeps them in the jobs model, runs them one
// at a time through the job runner and removes or cancels them for the
// journal. What a job asks for comes from the parameter form.
//
// GUI thread only. Message boxes never block: a question goes on in its
// answer's handler.
class ReportQueueController : public QObject
{
    Q_OBJECT
public:
    // Services; none is owned, any but form may be null.
    ReportQueueController(ReportParametersForm *form, WebSocketClient *client, HintLayout *hintLayout,
                          QObject *parent = nullptr);
    ~ReportQueueController() override;

    void setDevicesList(QSharedPointer<DevicesList> devicesList);
    void setGeocoder(Geocoder *geocoder);
    // Where the message boxes open.
    void setDialogParent(QWidget *parent);
    // "Reports/AutoOpen": a finished job is opened and a failed one told.
    void setAutoOpen(bool autoOpen);
    bool autoOpen() const;

    ReportsJobsModel *jobsModel() const;
    ReportJobRunner *jobRunner() const;

    // The id of the first job in format whose request is byte for byte the
    // same, or 0: the same request in another format is another report.
    int findSameJob(const PBGetDeviceReportList &request, const QString &format) const;

public slots:
    // Makes the jobs of the form's template for the object list's current row
    // and runs them.
    void doWork();
    void runReportJob();
    void onReportAbort();
    // The journal's remove button: the running job is aborted (and stays
    // until its run ends), any other job goes at once with its result file.
    void removeJob(int id);
    // Every queued and the running job; finished and failed ones stay.
    void cleanQueue();
    void clearJobs();
    // The page's reset: the run ends and every job goes.
    void reset();

signals:
    // A job's new status; the second argument is the job id.
    void progressChanged(int progress, int uid);
    // Jobs were queued; queueWasEmpty: nothing was waiting before.
    void jobsQueued(bool queueWasEmpty);
    // No queued job is left.
    void allDone();
    // A finished job to open by itself ("Reports/AutoOpen").
    void openRequested(int id);

private:
    // A job over objectIds from the form, in the form's format (groupName:
    // the group it is made for, empty for one object); null after the form
    // told why it cannot be made. Shared so that a question's answer can
    // still append it.
    std::shared_ptr<std::unique_ptr<ReportJob>> newJob(const QList<int> &objectIds, const QString &targetName,
                                                       const QString &groupName = QString()) const;
    void createJobs(const QList<QPair<int, QString>> &objects, int from, int selectId, bool queueWasEmpty);
    void finishWork(int selectId, bool queueWasEmpty);
    void onJobRemoved(int id);
    void onJobFinished(int id);
    void onJobFailed(int id, const QString &errorText, bool aborted);
    QWidget *dialogParent() const;

    ReportParametersForm *m_form;
    QSharedPointer<DevicesList> m_devicesList;
    HintLayout *m_hintLayout = nullptr;
    QPointer<QWidget> m_dialogParent;
    ReportsJobsModel *m_model;
    ReportJobRunner *m_runner;
    bool m_oneJobPerObject = false;
    bool m_autoOpen = true;
};
