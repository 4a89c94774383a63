/*
 * Turns the form's state and the selected row's objects into jobs in the model, then starts the
 * runner. doWork() gathers the objects and either makes one job for them all or hands them to
 * createJobs(); newJob() fills each job and findSameJob() looks for an equal one before it is
 * appended. Accepted work ends in finishWork(), which announces it, selects a row and starts the
 * run. A question ends the current call and its handler carries on, so whatever the handler needs
 * is captured by value. The runner's and the model's signals come back to the handlers at the end,
 * which decide on opening, error boxes and aborting.
 */
#include "reports/reportqueuecontroller.h"

#include <QJsonObject>
#include <QtDebug>

#include <memory>

#include "deviceslist/deviceslist.h"
#include "qmltreemodel/qmltreemodel.h"
#include "reports.pb.h"
#include "reports/reportjob.h"
#include "reports/reportjobrunner.h"
#include "reports/reportparametersform.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsmessages.h"
#include "widgets/hintlayout.h"

namespace {

const QString ErrorTitle = QStringLiteral("Ошибка");
const QString QueueFull = QStringLiteral("Очередь отчетов переполнена, дождитесь завершения обработки.");
const QString AlreadyMade = QStringLiteral("Отчет был уже сформирован ранее. Создать заново?");

} // namespace

// The model is made before the runner, which receives it, and has no parent, so the destructor
// deletes it. Progress goes from the runner through this object's own signal to the model. The
// model's slot is connected first, so a listener that connects directly later is called after it.
ReportQueueController::ReportQueueController(ReportParametersForm *form, WebSocketClient *client,
                                             HintLayout *hintLayout, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_hintLayout(hintLayout)
    , m_model(new ReportsJobsModel)
    , m_runner(new ReportJobRunner(m_model, client, this))
{
    connect(m_runner, &ReportJobRunner::progressChanged, this, &ReportQueueController::progressChanged);
    connect(this, &ReportQueueController::progressChanged, m_model, &ReportsJobsModel::onProgressChanged);
    connect(m_runner, &ReportJobRunner::allDone, this, [this] {
        if (m_hintLayout)
            m_hintLayout->addHint(QStringLiteral("Обработка отчета(ов) завершена"), 0, 5000, 200);
        emit allDone();
    });
    connect(m_runner, &ReportJobRunner::jobFinished, this, &ReportQueueController::onJobFinished);
    connect(m_runner, &ReportJobRunner::jobFailed, this, &ReportQueueController::onJobFailed);
    connect(m_model, &ReportsJobsModel::jobRemoved, this, &ReportQueueController::onJobRemoved);
}

// As a child of this object the runner would otherwise be deleted by the base destructor, after
// the model is gone.
ReportQueueController::~ReportQueueController()
{
    // The runner reads the model while it stops.
    delete m_runner;
    delete m_model;
}

void ReportQueueController::setDevicesList(QSharedPointer<DevicesList> devicesList)
{
    m_devicesList = devicesList;
}

void ReportQueueController::setGeocoder(Geocoder *geocoder)
{
    m_runner->setGeocoder(geocoder);
}

void ReportQueueController::setDialogParent(QWidget *parent)
{
    m_dialogParent = parent;
}

// The QPointer turns null when the widget is destroyed, so boxes then open over the form's page.
QWidget *ReportQueueController::dialogParent() const
{
    return m_dialogParent ? m_dialogParent.data() : m_form->page();
}

void ReportQueueController::setAutoOpen(bool autoOpen)
{
    m_autoOpen = autoOpen;
}

bool ReportQueueController::autoOpen() const
{
    return m_autoOpen;
}

ReportsJobsModel *ReportQueueController::jobsModel() const
{
    return m_model;
}

ReportJobRunner *ReportQueueController::jobRunner() const
{
    return m_runner;
}

void ReportQueueController::runReportJob()
{
    m_runner->runReportJob();
}

void ReportQueueController::onReportAbort()
{
    m_runner->onReportAbort();
}

// The run is aborted first, while its job is still in the model.
void ReportQueueController::reset()
{
    m_runner->onReportAbort();
    m_runner->reset();
    m_model->clearJobs();
}

void ReportQueueController::doWork()
{
    // A batch answer holds only for its own create. The flag outlives this call, because
    // onJobFinished() and onJobFailed() read it while the jobs run.
    m_oneJobPerObject = false;
    QWidget *parent = dialogParent();
    const QJsonObject t = m_form->currentTemplate();
    if (t.isEmpty()) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Шаблон отчета не выбран"));
        return;
    }
    if (!m_devicesList)
        return;
    QmlTreeModelItem *current = m_devicesList->model()->currentItem();
    if (!current || !current->tag().isValid()) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle,
                              QStringLiteral("Выберите объект или группу в списке объектов."));
        return;
    }
    QList<QPair<int, QString>> objects;
    for (QmlTreeModelItem *item : QmlTreeModel::subtreeItems(current)) {
        // Only a positive number counts as an object id; a tag that is not a number converts to 0
        // and is skipped.
        if (item->tag().toInt() > 0)
            objects.append({item->tag().toInt(), item->name()});
    }
    if (objects.isEmpty()) {
        ReportsMessages::open(parent, QMessageBox::Warning, ErrorTitle, QStringLiteral("Группа пуста."));
        return;
    }
    // Read before anything is appended and carried through the question handlers, since the size
    // would later include the new jobs.
    const bool queueWasEmpty = m_model->jobsQueueSize() == 0;

    if (t.value(QStringLiteral("group")).toBool()) {
        QList<int> ids;
        for (const auto &object : qAsConst(objects))
            ids.append(object.first);
        // Empty for a row without children. A row "North" with children gives the target "Группа:
        // 'North'"; without children it is just "North".
        const QString group = current->hasChildren() ? current->name() : QString();
        const auto job =
            newJob(ids, group.isEmpty() ? current->name() : QStringLiteral("Группа: '") + group + QLatin1Char('\''),
                   group);
        if (!job)
            return;
        // Everything is captured by value because this may run from the question's handler, after
        // doWork() has returned. The unique_ptr is released only once the model has given an id;
        // if the queue is full, the job is freed with the last shared copy.
        const auto append = [this, job, queueWasEmpty] {
            const int id = m_model->appendJob(job->get());
            if (id == 0) {
                ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, QueueFull);
                return;
            }
            job->release();
            finishWork(id, queueWasEmpty);
        };
        // The search must come before the append, or the new job would be found as its own
        // duplicate.
        const int same = findSameJob((*job)->request, (*job)->format);
        if (same == 0) {
            append();
            return;
        }
        ReportsMessages::open(parent, QMessageBox::Question, QStringLiteral("Отчет"), AlreadyMade,
                              QMessageBox::Yes | QMessageBox::No,
                              [this, same, append](QMessageBox::StandardButton button) {
                                  if (button != QMessageBox::Yes) {
                                      m_model->setCurrentItemByTag(same);
                                      return;
                                  }
                                  // The old job goes first, so the model does not hold both. If it
                                  // is the running one, onJobRemoved() aborts its run.
                                  m_model->removeJob(same);
                                  append();
                              });
        return;
    }

    if (objects.size() > 1) {
        ReportsMessages::ask(parent, QStringLiteral("Предупреждение"),
                             QStringLiteral("Выбранный отчет не является групповым. Сформировать отчет по каждому "
                                            "из %1 объектов?")
                                 .arg(objects.size()),
                             [this, objects, queueWasEmpty] {
                                 // One consent covers the batch: duplicates are replaced without a
                                 // question for each object, and finished or failed jobs open no
                                 // report or error box.
                                 m_oneJobPerObject = true;
                                 createJobs(objects, 0, 0, queueWasEmpty);
                             });
        return;
    }
    createJobs(objects, 0, 0, queueWasEmpty);
}

// Queues the objects from index from onwards; selectId is the first job queued so far, 0 for none.
// A question leaves the loop and its handler calls this again with i + 1. For a single object
// answered with Yes, that call starts at index 1, skips the loop and goes straight to finishWork()
// with the new id.
void ReportQueueController::createJobs(const QList<QPair<int, QString>> &objects, int from, int selectId,
                                       bool queueWasEmpty)
{
    for (int i = from; i < objects.size(); ++i) {
        const auto job = newJob({objects.at(i).first}, objects.at(i).second);
        // The form has already told the reason; the remaining objects are still tried.
        if (!job)
            continue;
        // false: the queue is full and the loop ends.
        const auto append = [this, job, &selectId] {
            const int id = m_model->appendJob(job->get());
            if (id == 0) {
                ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, QueueFull);
                return false;
            }
            job->release();
            // Keeps the first id: of new jobs 7, 8 and 9, row 7 is selected at the end. A
            // reference is enough here, as this lambda is called only inside the loop.
            if (selectId == 0)
                selectId = id;
            return true;
        };
        const int same = findSameJob((*job)->request, (*job)->format);
        if (same != 0 && !m_oneJobPerObject) {
            ReportsMessages::open(
                dialogParent(), QMessageBox::Question, QStringLiteral("Отчет"), AlreadyMade,
                QMessageBox::Yes | QMessageBox::No,
                [this, job, same, objects, i, selectId, queueWasEmpty](QMessageBox::StandardButton button) {
                    if (button != QMessageBox::Yes) {
                        m_model->setCurrentItemByTag(same);
                        // With selectId 0 the existing job's row, selected just above, stays
                        // current.
                        finishWork(selectId, queueWasEmpty);
                        return;
                    }
                    m_model->removeJob(same);
                    const int id = m_model->appendJob(job->get());
                    if (id == 0) {
                        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, QueueFull);
                        finishWork(selectId, queueWasEmpty);
                        return;
                    }
                    job->release();
                    createJobs(objects, i + 1, selectId == 0 ? id : selectId, queueWasEmpty);
                });
            // The handler takes over from here; going on would finish the work before the answer.
            return;
        }
        if (same != 0)
            m_model->removeJob(same);
        // A full queue ends the loop but not the work: jobs appended before it are still announced
        // and run.
        if (!append())
            break;
    }
    finishWork(selectId, queueWasEmpty);
}

// Also reached when nothing was appended: selectId is then 0 and the selection is left alone, but
// the signal is still sent and the runner still called. Listeners are told before the row changes
// and the run starts.
void ReportQueueController::finishWork(int selectId, bool queueWasEmpty)
{
    emit jobsQueued(queueWasEmpty);
    if (selectId != 0)
        m_model->setCurrentItemByTag(selectId);
    runReportJob();
}

// Copies what the job needs from the form and the template, so later changes in the form do not
// alter a queued job. The unique_ptr sits in a shared_ptr because answer handlers are copied,
// which a unique_ptr alone does not allow.
std::shared_ptr<std::unique_ptr<ReportJob>> ReportQueueController::newJob(const QList<int> &objectIds,
                                                                         const QString &targetName,
                                                                         const QString &groupName) const
{
    auto job = std::make_shared<std::unique_ptr<ReportJob>>(new ReportJob);
    if (!m_form->prepareRequest((*job)->request, objectIds))
        return nullptr;
    const QJsonObject t = m_form->currentTemplate();
    (*job)->targetName = targetName;
    (*job)->groupName = groupName;
    (*job)->templateFile = t.value(QStringLiteral("fileName")).toString();
    (*job)->geocoding = t.value(QStringLiteral("geocoding")).toBool();
    (*job)->format = m_form->exportFormat(nullptr);
    (*job)->offeredFormats = m_form->offeredFormats();
    return job;
}

// The status is not looked at, so a finished or failed job counts as the same report too.
// Comparing the format first saves serializing requests that cannot match.
int ReportQueueController::findSameJob(const PBGetDeviceReportList &request, const QString &format) const
{
    const std::string bytes = request.SerializeAsString();
    for (const ReportJob *job : m_model->jobs()) {
        if (job->format == format && job->request.SerializeAsString() == bytes)
            return job->id;
    }
    return 0;
}

void ReportQueueController::removeJob(int id)
{
    const ReportJob *job = m_model->jobById(id);
    if (!job)
        return;
    // Only a positive uid means a run; without that check, a job sharing the runner's non-positive
    // value would be taken for the running one.
    if (m_runner->currentUid() > 0 && job->uid == m_runner->currentUid()) {
        onReportAbort();
        return;
    }
    m_model->removeJob(id);
}

void ReportQueueController::cleanQueue()
{
    // The ids are collected first because removing a job changes the list being walked. Negative
    // statuses are left out along with Finished and above.
    QList<int> ids;
    for (const ReportJob *job : m_model->jobs()) {
        if (job->status >= 0 && job->status < ReportJob::Finished)
            ids.append(job->id);
    }
    for (int id : qAsConst(ids))
        m_model->removeJob(id);
}

void ReportQueueController::clearJobs()
{
    m_model->clearJobs();
}

// Covers removals that go straight to the model, such as cleanQueue() or the replacing of a
// duplicate: if the job was being run, its run is aborted too.
void ReportQueueController::onJobRemoved(int id)
{
    if (id == m_runner->currentJobId() && m_runner->currentUid() > 0)
        onReportAbort();
}

void ReportQueueController::onJobFinished(int id)
{
    if (!m_autoOpen || m_oneJobPerObject)
        return;
    const QList<ReportJob *> &jobs = m_model->jobs();
    // The last job in the list decides: if the first of two finishes while the second waits,
    // nothing opens; once the second finishes, its id is sent.
    if (!jobs.isEmpty() && jobs.last()->status >= ReportJob::Finished)
        emit openRequested(id);
}

void ReportQueueController::onJobFailed(int id, const QString &errorText, bool aborted)
{
    Q_UNUSED(id)
    // A run the operator cancelled needs no error box.
    if (m_autoOpen && !m_oneJobPerObject && !aborted)
        ReportsMessages::open(dialogParent(), QMessageBox::Warning, ErrorTitle, errorText);
}
