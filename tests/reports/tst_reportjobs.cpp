/*
 * Drives the reports tab from start to finish with Qt Test, mostly against a demo server: a
 * template and target are chosen, doWork() turns them into jobs, the runner works through those,
 * and the tests read back statuses, message boxes, SQLite result files and the commands recorded
 * for the report generator. Each test, and each data row, gets its own ReportsFixture from init(),
 * so queue, settings and boxes start anew. Some tests script the server's answers with their own
 * handler, others put jobs straight into the model. Statuses are percentages, with -1 for a failed
 * or cancelled job and 101 while the generator starts.
 */
#include <QLabel>
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QComboBox>
#include <QDateTimeEdit>

#include "addresshandlers.h"
#include "general/utils.h"
#include "geocode.pb.h"
#include "reports/dutytableview.h"
#include "stores/reportresult.h"
#include "reports/reportsjobswidget.h"
#include "demosession.h"
#include "reportsfixture.h"
#include "quiet.h"

namespace {

// Rows of table of a result file, each as its values joined by "|".
QStringList resultRows(const QString &path, const QString &select)
{
    // A file that can't be opened gives an empty list, just like a query without rows, so callers
    // that take first() count on at least one row. NULL values come out as empty strings.
    QStringList rows;
    {
        // The connection and the query live in this inner block so that both are destroyed before
        // removeDatabase() below. Qt warns about a connection still in use if a copy of it
        // outlives its removal.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("checkDB"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(select);
            while (query.next()) {
                QStringList values;
                for (int i = 0; i < query.record().count(); ++i)
                    values.append(query.value(i).toString());
                rows.append(values.join(QLatin1Char('|')));
            }
        }
        db.close();
    }
    // Frees the connection name, so the next call can register "checkDB" again for another file.
    QSqlDatabase::removeDatabase(QStringLiteral("checkDB"));
    return rows;
}

// Finds a format by the text shown in the menu and returns null when none matches. Callers trigger
// the result without a check, so the text must match the menu's exactly.
QAction *formatAction(ReportsTab &tab, const QString &text)
{
    for (QAction *action : tab.form()->formatsMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// Report jobs end to end: made from the form and the devices list, run one
// after another against the demo server, written into result files, cancelled,
// handed to the report generator.
class TstReportJobs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this pair around each test function, and around each row of a data-driven one.
    void init();
    void cleanup();

    void groupOfThreeRunsOneJobPerObject();
    void groupTemplateMakesOneJob();
    void jobKeepsItsFormat();
    void requestFromTheForm_data();
    void requestFromTheForm();
    void shiftsWithoutShiftsRefused();
    void progressPercentages();
    void fullQueueRefusesTheJob();
    void connectionDownFailsEachJobOnce();
    void cancelMovesTheQueueOn_data();
    void cancelMovesTheQueueOn();
    void geocodingFillsOnlyEmptyCells();
    void resetEndsTheRunAndClearsTheJobs();
    void emptyResultFailsTheJob();
    void generatorCommandLine_data();
    void generatorCommandLine();
    void firstExportAsksForTheFolder();
    void openingChecksTheFiles();
    void formNamesTheTarget();
    void oneDayHasTheSameFiguresInBothReports_data();
    void oneDayHasTheSameFiguresInBothReports();

private:
    // A finished job with a result file and template present, made in the
    // form's current format.
    ReportJob *finishedJob();

    // Made in init() and dropped in cleanup(). The _data functions run before init(), so they
    // can't use it.
    std::unique_ptr<ReportsFixture> f;
    // Path of a template with "group": false: it takes exactly one object, so a group is split
    // into one job per object.
    QString m_trips;
    // Path of a template with "group": true and a duty list: one job covers all the chosen
    // objects.
    QString m_mileage;
};

// Builds the state the tests start from. The templates are written before the tab is made; a test
// that adds one later has to call loadTemplates() itself, as the geocoding test does.
void TstReportJobs::init()
{
    f = std::make_unique<ReportsFixture>();
    // A failed login leaves init() here, and Qt Test then skips the test function, so no test runs
    // without a tab.
    QVERIFY(f->login());
    m_trips = f->writeTemplate(QStringLiteral("trips"), QStringLiteral("Поездки"), QStringLiteral("std_trips_parkings"),
                               QStringLiteral("\"group\": false"));
    m_mileage = f->writeTemplate(QStringLiteral("mileage"), QStringLiteral("Пробег"), QStringLiteral("std_daily_mileage"),
                                 QStringLiteral("\"group\": true, \"dutyList\": true, \"options\": {\"units\": \"km\"}"));
    f->makeTab(f->fakeProgramFolder());
    f->tab->initReportsJobsWidget();
}

void TstReportJobs::cleanup()
{
    f.reset();
}

// Sends a template for single objects to a group of three. Covers the question asked first, the
// order of the runs, the single end-of-run signal, and the replacement of the jobs when the
// request is repeated.
void TstReportJobs::groupOfThreeRunsOneJobPerObject()
{
    f->tab->form()->selectTemplate(m_trips);
    f->select(-1);
    ReportJobRunner *runner = f->tab->queue()->jobRunner();
    QSignalSpy done(runner, &ReportJobRunner::allDone);
    // Kept as (id, value), the reverse of the signal's arguments. The order check below then looks
    // for {2, 1} after {1, 100} and {3, 1} after {2, 100}.
    QList<QPair<int, int>> progress;
    connect(runner, &ReportJobRunner::progressChanged, this,
            [&progress](int value, int id) { progress.append({id, value}); });

    f->tab->doWork();
    QCOMPARE(f->boxTexts(),
             QStringList({QStringLiteral("Выбранный отчет не является групповым. Сформировать отчет по каждому из 3 объектов?")}));
    // Nothing is queued while the question is open; the three jobs appear with the answer.
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 0);
    f->answer(QMessageBox::Yes);
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 3);
    // The first of the new jobs becomes the current one, not the last added.
    QCOMPARE(f->tab->queue()->jobsModel()->currentItem()->tag().toInt(), 1);
    QCOMPARE(f->tab->queue()->jobsModel()->jobById(2)->targetName, f->server->account().object(2)->name);
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({100, 100, 100}), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 1000);
    // Gives a second allDone the chance to arrive; the count is compared again afterwards, since
    // the wait above would be content with the first signal.
    Quiet::wait(Quiet::events);
    QCOMPARE(done.count(), 1);
    // One hint for the whole run, not one per job.
    QCOMPARE(f->hints->hints().size(), 1);
    // One after another: each job starts once the one before it has ended.
    for (int id = 2; id <= 3; ++id)
        QVERIFY(progress.indexOf({id, 1}) > progress.indexOf({id - 1, 100}));
    for (const ReportJob *job : f->tab->queue()->jobsModel()->jobs())
        QCOMPARE(QFile::exists(job->resultFile), true);
    // One job per object opens nothing by itself and shows no box.
    QCOMPARE(f->started.size(), 0);
    QCOMPARE(f->boxes().size(), 0);

    // The same request again replaces the earlier jobs without asking.
    const QString firstFile = f->tab->queue()->jobsModel()->jobById(1)->resultFile;
    // Repeating the request drops jobs 1 to 3 together with their files. Ids are not reused: the
    // new jobs are 4, 5 and 6.
    f->tab->doWork();
    f->answer(QMessageBox::Yes);
    QCOMPARE(f->boxes().size(), 0);
    QList<int> ids;
    for (const ReportJob *job : f->tab->queue()->jobsModel()->jobs())
        ids.append(job->id);
    QCOMPARE(ids, QList<int>({4, 5, 6}));
    QCOMPARE(QFile::exists(firstFile), false);
    // The replacing jobs have to run to their end as well, not just be listed.
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({100, 100, 100}), 20000);
}

// A group template keeps the three objects in one request, so there is one job with three device
// ids, named after the group.
void TstReportJobs::groupTemplateMakesOneJob()
{
    f->tab->form()->selectTemplate(m_mileage);
    // Preview needs no export folder, so the automatic opening after the run isn't held up by a
    // dialog.
    formatAction(*f->tab, QStringLiteral("Просмотр"))->trigger();
    f->select(-1);
    f->tab->doWork();
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 1);
    const ReportJob *job = f->tab->queue()->jobsModel()->jobs().first();
    QCOMPARE(job->targetName, QStringLiteral("Группа: 'Автопарк'"));
    QCOMPARE(job->request.iddevlist_size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({100}), 10000);
    // The last job finished: the report opens at once in the chosen format.
    QTRY_COMPARE(f->started.size(), 1);
    // Items 0 to 6 of a command are the program, -tz and its value, -db and its file, -f and its
    // template. The format switch and its value are therefore items 7 and 8.
    QCOMPARE(f->started.first().mid(7, 2), QStringList({QStringLiteral("-e"), QStringLiteral("lm")}));
    // Result tables are numbered from 0, so tbl_1 is the report's second table.
    QCOMPARE(resultRows(job->resultFile, QStringLiteral("select count(*) from tbl_1")).first().toInt() > 0, true);

    // A single object of a group template is named by itself; the same
    // request asks before it is made again.
    f->select(2);
    f->tab->doWork();
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().last()->targetName, f->server->account().object(2)->name);
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({100, 100}), 10000);
    // This third call matches job 2. Answering No leaves the two jobs as they are and makes job 2
    // the current item.
    f->tab->doWork();
    QCOMPARE(f->boxTexts().last(), QStringLiteral("Отчет был уже сформирован ранее. Создать заново?"));
    f->answer(QMessageBox::No);
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 2);
    QCOMPARE(f->tab->queue()->jobsModel()->currentItem()->tag().toInt(), 2);
}

// Checks that the format belongs to the job: it is taken from the form when the job is made,
// counts when requests are compared, and is used for every later opening.
void TstReportJobs::jobKeepsItsFormat()
{
    const QString folder = f->dir.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(folder));
    // With a default folder set, exports to PDF and Excel don't ask for one. Automatic opening is
    // off so that f->started counts just the three openJob() signals below.
    f->settings->setValue(QStringLiteral("Reports/UseDefaultPath"), true);
    f->settings->setValue(QStringLiteral("Reports/DefaultPath"), folder);
    f->settings->setValue(QStringLiteral("Reports/AutoOpen"), false);
    // Makes the tab take up the values just written to the settings.
    f->tab->loadSettings();
    f->tab->form()->selectTemplate(m_mileage);
    f->select(-1);
    // Picks the -e switch and its value, items 7 and 8 of the command.
    const auto formatOf = [](const QStringList &command) { return command.mid(7, 2); };

    formatAction(*f->tab, QStringLiteral("PDF"))->trigger();
    f->tab->doWork();
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({100}), 10000);
    // The same request in another format is another report: no question.
    formatAction(*f->tab, QStringLiteral("Excel"))->trigger();
    f->tab->doWork();
    QCOMPARE(f->boxes().size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({100, 100}), 10000);
    ReportsJobsModel *jobs = f->tab->queue()->jobsModel();
    QCOMPARE(jobs->jobById(1)->format, QStringLiteral("pdf"));
    QCOMPARE(jobs->jobById(2)->format, QStringLiteral("xls"));

    // "Открыть" in the journal writes each job in its own format, whatever
    // the form shows now.
    f->tab->output()->setOpeningDelay(50);
    emit f->tab->jobsWidget()->openJob(1);
    emit f->tab->jobsWidget()->openJob(2);
    formatAction(*f->tab, QStringLiteral("Просмотр"))->trigger();
    emit f->tab->jobsWidget()->openJob(1);
    // Jobs 1, 2 and 1 again. The third opening comes after the form was switched to preview and
    // must still ask for pdf.
    QCOMPARE(f->started.size(), 3);
    QCOMPARE(formatOf(f->started.at(0)), QStringList({QStringLiteral("-e"), QStringLiteral("pdf")}));
    QCOMPARE(formatOf(f->started.at(1)), QStringList({QStringLiteral("-e"), QStringLiteral("xls")}));
    QCOMPARE(formatOf(f->started.at(2)), QStringList({QStringLiteral("-e"), QStringLiteral("pdf")}));
    // The journal shows the menu's text for a format, while the job stores the short code passed
    // to the generator: "PDF" for pdf, "Excel" for xls.
    QCOMPARE(jobs->itemByTag(1)->data(QStringLiteral("format")).toString(), QStringLiteral("PDF"));
    QCOMPARE(jobs->itemByTag(2)->data(QStringLiteral("format")).toString(), QStringLiteral("Excel"));

    // The same request in the same format asks; "Нет" points at that job.
    formatAction(*f->tab, QStringLiteral("Excel"))->trigger();
    f->tab->doWork();
    QCOMPARE(f->boxTexts(), QStringList({QStringLiteral("Отчет был уже сформирован ранее. Создать заново?")}));
    f->answer(QMessageBox::No);
    // No third job was added; the selection moves to job 2, the one in Excel format.
    QCOMPARE(jobs->jobs().size(), 2);
    QCOMPARE(jobs->currentItem()->tag().toInt(), 2);
}

// Times are seconds after midnight: shiftTimes as the user enters them, sentTimes as the request
// carries them in UTC.
void TstReportJobs::requestFromTheForm_data()
{
    // Data value of the partition box: 0 takes each day as one shift, 1 uses the listed shifts, 2
    // sends no shifts.
    QTest::addColumn<int>("partition");
    QTest::addColumn<QList<int>>("shiftTimes");
    QTest::addColumn<QList<int>>("sentTimes");
    QTest::addColumn<QList<int>>("sentDurations");
    // The user's zone is 4 h east of UTC: local midnight is 20:00 UTC.
    QTest::newRow("days-as-one-shift") << 0 << QList<int>() << QList<int>({72000}) << QList<int>({86400});
    // With a 4 h shift of zone, 08:00 becomes 04:00, while 02:00 becomes -2 h and wraps to 22:00
    // (79200 s). Durations don't change.
    QTest::newRow("shifts-wrap-past-midnight") << 1 << QList<int>({8 * 3600, 2 * 3600})
                                               << QList<int>({4 * 3600, 22 * 3600})
                                               << QList<int>({12 * 3600, 4 * 3600});
    // A shift stands in the list here, yet none may be sent.
    QTest::newRow("no-partition") << 2 << QList<int>({8 * 3600}) << QList<int>() << QList<int>();
}

// Compares the request built by prepareRequest() with the form's fields. The request is neither
// queued nor sent.
void TstReportJobs::requestFromTheForm()
{
    QFETCH(int, partition);
    QFETCH(QList<int>, shiftTimes);
    QFETCH(QList<int>, sentTimes);
    QFETCH(QList<int>, sentDurations);
    // The user's zone is this offset plus the machine's own, so the sum is 14400 s wherever the
    // test runs. On a machine at UTC+3 the offset becomes 3600.
    f->common.timeOffset = 14400 - localUtcOffset();
    f->tab->form()->selectTemplate(m_mileage);
    // The third value is the duration: 12 h for the shift at 08:00, 4 h for any other, matching
    // sentDurations in the data rows.
    QList<Duty> duties;
    for (int time : shiftTimes)
        duties.append({0, time, time == 8 * 3600 ? 12 * 3600 : 4 * 3600});
    f->tab->form()->dutyView()->setDutyList(duties);
    QComboBox *combo = f->tab->page()->findChild<QComboBox *>(QStringLiteral("cmBoxDataPartition"));
    // Selects the entry by its data value, so the order of the box's entries doesn't matter.
    combo->setCurrentIndex(combo->findData(partition));

    PBGetDeviceReportList request;
    QCOMPARE(f->tab->form()->prepareRequest(request, {1, 2}), true);
    QCOMPARE(request.timezone(), 14400);
    QCOMPARE(request.subscribeprogress(), true);
    QCOMPARE(QString::fromStdString(request.name()), QStringLiteral("Пробег"));
    QCOMPARE(QString::fromStdString(request.script()), QStringLiteral("std_daily_mileage"));
    // The field is read in the machine's zone and moved by the offset to mean the same clock time
    // for the user. With the machine at UTC+3 and an offset of 3600, local midnight is 21:00 UTC
    // and the request carries 20:00, which is midnight at UTC+4.
    QCOMPARE(qint64(request.timestart()), f->tab->form()->periodStart().toSecsSinceEpoch() - f->common.timeOffset);
    // The end field at 23:59 stands for the end of its day.
    QCOMPARE(f->tab->form()->periodEnd().time(), QTime(23, 59, 59));
    // The request ends at 00:00 of the next day, one second after the 23:59:59 that periodEnd()
    // gives.
    QCOMPARE(qint64(request.timeend()),
             QDateTime(f->tab->form()->periodEnd().date().addDays(1), QTime(0, 0)).toSecsSinceEpoch()
                 - f->common.timeOffset);
    QCOMPARE(request.iddevlist_size(), 2);
    QCOMPARE(request.has_apiversion() || request.has_templateconf() || request.has_outformat(), false);
    QList<int> times;
    QList<int> durations;
    for (const PBDuty &duty : request.dutylist()) {
        // The shift's own id, 0 in the list above, stays out of the request.
        QCOMPARE(duty.has_id(), false);
        times.append(int(duty.time()));
        durations.append(int(duty.duration()));
    }
    QCOMPARE(times, sentTimes);
    QCOMPARE(durations, sentDurations);
    // The template's "options" object travels as JSON text.
    const QJsonObject options = QJsonDocument::fromJson(QByteArray::fromStdString(request.optionsjson())).object();
    QCOMPARE(options.value(QStringLiteral("units")).toString(), QStringLiteral("km"));
}

// Two requests the form refuses with a message: partition by shifts with an empty list, and two
// objects for a template that takes one.
void TstReportJobs::shiftsWithoutShiftsRefused()
{
    f->tab->form()->selectTemplate(m_mileage);
    f->tab->form()->dutyView()->setDutyList({});
    QComboBox *combo = f->tab->page()->findChild<QComboBox *>(QStringLiteral("cmBoxDataPartition"));
    combo->setCurrentIndex(combo->findData(1));
    f->select(1);
    f->tab->doWork();
    QCOMPARE(f->boxTexts(),
             QStringList({QStringLiteral("Добавьте хотя бы одну смену, либо выберите другой способ разбиения.")}));
    // The refusal comes before a job is made, so the queue stays empty.
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 0);

    // A template that is not a group template needs exactly one object.
    f->tab->form()->selectTemplate(m_trips);
    PBGetDeviceReportList request;
    QCOMPARE(f->tab->form()->prepareRequest(request, {1, 2}), false);
    QCOMPARE(f->boxTexts().last(), QStringLiteral("Для создания данного отчета должен быть выбран один объект."));
}

// Checks how the server's current/total pairs become percentages, and that 100 is reached by the
// result and not by progress alone.
void TstReportJobs::progressPercentages()
{
    // The server's side scripted: progress 3/7, 1/8, 0/0, 5/5 without a
    // report (the job waits on, short of finished), then the result.
    f->server->registerHandler(PTGetDeviceReportList, [](DemoSession &session, const PBPacket &request) {
        // Expected as 43 (42.86 rounded), 13 (12.5 rounded up), 0 (a total of zero must not be
        // divided by) and 99 (5 of 5, held below 100 while no report has come).
        const QList<QPair<int, int>> steps = {{3, 7}, {1, 8}, {0, 0}, {5, 5}};
        for (const auto &step : steps) {
            PBDeviceReportList list;
            list.mutable_progress()->set_current(step.first);
            list.mutable_progress()->set_total(step.second);
            session.reply(request, PTDeviceReportList, &list);
        }
        // The last packet carries a report and no progress; this is what completes the job.
        PBDeviceReportList list;
        PBReportTable *table = list.add_reports()->add_tables();
        table->add_fields()->set_name("a");
        table->add_rows()->add_values("1");
        session.reply(request, PTDeviceReportList, &list);
    });
    QList<int> progress;
    connect(f->tab.get(), &ReportsTab::progressChanged, this, [&progress](int value, int) { progress.append(value); });
    // The run's own progress only: the finished job is not opened.
    f->tab->queue()->setAutoOpen(false);
    f->tab->form()->selectTemplate(m_trips);
    f->select(1);
    f->tab->doWork();
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({100}), 30000);
    // The leading 1 marks the job's start, before any packet. The values may fall, as from 43 to
    // 13: each is reported as computed.
    QCOMPARE(progress, QList<int>({1, 43, 13, 0, 99, 100}));
    // The report had no name: it takes the request's.
    QCOMPARE(resultRows(f->tab->queue()->jobsModel()->jobById(1)->resultFile, QStringLiteral("select name from info")),
             QStringList({QStringLiteral("Поездки")}));
}

// Fills the queue to its limit of 64 and checks that the next request is refused with a message
// and a log line.
void TstReportJobs::fullQueueRefusesTheJob()
{
    // A new tab without a client replaces the one from init(), so its jobs widget has to be set up
    // again too.
    f->makeTab(f->fakeProgramFolder(), nullptr);
    f->tab->initReportsJobsWidget();
    for (int i = 0; i < 64; ++i) {
        // Appending a job doesn't start it, so the fillers stay in the queue and keep it full.
        auto *job = new ReportJob;
        job->request.set_name("filler");
        QVERIFY(f->tab->queue()->jobsModel()->appendJob(job) > 0);
    }
    f->tab->form()->selectTemplate(m_trips);
    f->select(1);
    // Has to be registered before doWork(): Qt Test drops the expected message, and fails the test
    // if it never comes.
    QTest::ignoreMessage(QtDebugMsg, "[WARNING] Reports job queue is full");
    f->tab->doWork();
    QCOMPARE(f->boxTexts().first(), QStringLiteral("Очередь отчетов переполнена, дождитесь завершения обработки."));
    // The 65th job is not kept.
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 64);
}

// Runs three jobs over a connection that refuses them. Each must fail once and the run must still
// end with one allDone and one hint, without boxes.
void TstReportJobs::connectionDownFailsEachJobOnce()
{
    // A client that never connected refuses every subscription at once.
    auto offline = std::make_unique<MyWebSocketClient>(QStringLiteral("ws://127.0.0.1:1/ws"), QStringLiteral("x"),
                                                       QStringLiteral("x"), QStringLiteral("s0"));
    f->makeTab(f->fakeProgramFolder(), offline.get());
    f->tab->initReportsJobsWidget();
    f->settings->setValue(QStringLiteral("Reports/AutoOpen"), false);
    f->tab->loadSettings();
    QSignalSpy done(f->tab->queue()->jobRunner(), &ReportJobRunner::allDone);
    for (int i = 0; i < 3; ++i) {
        // These jobs go straight into the model, past the form and its questions; runReportJob()
        // then starts the run by hand.
        auto *job = new ReportJob;
        job->request.set_name(QStringLiteral("Поездки %1").arg(i).toStdString());
        f->tab->queue()->jobsModel()->appendJob(job);
    }
    f->tab->queue()->runReportJob();
    // The first job fails inside the call, the others each on its own turn.
    QCOMPARE(f->statuses(), QList<int>({-1, 0, 0}));
    QTRY_COMPARE(f->statuses(), QList<int>({-1, -1, -1}));
    QTRY_COMPARE(done.count(), 1);
    // Lets a repeated end-of-run signal arrive before the count is compared again.
    Quiet::wait(Quiet::events);
    QCOMPARE(done.count(), 1);
    QCOMPARE(f->hints->hints().size(), 1);
    QCOMPARE(f->boxes().size(), 0);
    for (const ReportJob *job : f->tab->queue()->jobsModel()->jobs())
        QCOMPARE(job->resultFile, QString());
    // The tab goes before the connection it was given.
    f->tab.reset();
}

// In the first row the server ends the run when asked to stop. In the second it ignores the
// request, and the runner has to give up by its own timeout.
void TstReportJobs::cancelMovesTheQueueOn_data()
{
    QTest::addColumn<bool>("serverCloses");
    QTest::newRow("server-closes-the-run") << true;
    QTest::newRow("server-stays-silent") << false;
}

void TstReportJobs::cancelMovesTheQueueOn()
{
    QFETCH(bool, serverCloses);
    f->reports->setIgnoreAbort(!serverCloses);
    // A long run, so that the first job is still going when it is cancelled.
    f->reports->setProgressSteps(1000);
    f->reports->setStepInterval(20);
    // Shortened so that the row with the silent server gets past the cancelled job well within the
    // test's own limit.
    f->tab->queue()->jobRunner()->setAbortTimeout(300);
    QList<PBPacket> sent;
    // Recording starts before the first job is sent, so the count of stop requests below covers
    // the whole run.
    DemoClient::recordSent(f->client.get(), this, &sent);

    f->tab->form()->selectTemplate(m_trips);
    // The job that completes opens at once, in a format that asks nothing.
    formatAction(*f->tab, QStringLiteral("Просмотр"))->trigger();
    f->select(1);
    f->tab->doWork();
    f->select(2);
    f->tab->doWork();
    // Job 1 must be running on the server before it is cancelled; a job still waiting would not
    // exercise the stop request.
    QTRY_VERIFY(f->statuses().first() >= 1 && f->reports->runningCount() == 1);
    // Meant for job 2, which has to finish within the 10 s allowed below.
    f->reports->setProgressSteps(3);

    // The journal's remove button on the running job asks the server to stop.
    emit f->tab->jobsWidget()->removeJob(1);
    // The running job isn't taken out of the list; it stays and ends with status -1.
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 2);
    int aborts = 0;
    // A stop request has the same packet type as a report request but an empty body, which is how
    // the two are told apart here.
    for (const PBPacket &packet : qAsConst(sent))
        aborts += packet.type() == PTGetDeviceReportList && packet.data().empty() ? 1 : 0;
    QCOMPARE(aborts, 1);
    QTRY_COMPARE(f->reports->abortsReceived(), 1);
    // Job 2 gets its turn in both rows, whether or not the server answered the stop request.
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({-1, 100}), 10000);
    QCOMPARE(f->tab->queue()->jobsModel()->jobById(1)->resultFile, QString());
    // A cancelled run needs no error box.
    QCOMPARE(f->boxes().size(), 0);
    QCOMPARE(f->tab->queue()->jobRunner()->isRunning(), false);
}

// A scripted report with two position and address groups per row shows which address cells get
// looked up: those that are empty and have both coordinates non-zero.
void TstReportJobs::geocodingFillsOnlyEmptyCells()
{
    const DemoObject *object = f->server->account().object(1);
    // Passed through text with six decimals because the cells below are written that way; the
    // address expected has to come from the same rounded numbers.
    const double lon = QString::number(object->state.lon, 'f', 6).toDouble();
    const double lat = QString::number(object->state.lat, 'f', 6).toDouble();
    // Positions are looked up as the single-precision numbers they are read as.
    const QString address =
        QString::fromStdString(AddressHandlers::addressAt(*f->server, 1, double(float(lon)), double(float(lat))).label());
    QVERIFY(!address.isEmpty());
    f->server->registerHandler(PTGetDeviceReportList, [lon, lat](DemoSession &session, const PBPacket &request) {
        PBDeviceReportList list;
        PBReportTable *table = list.add_reports()->add_tables();
        for (const char *name : {"lon_a", "lat_a", "addr_a", "lon_b", "lat_b", "addr_b"}) {
            PBReportTableField *field = table->add_fields();
            // The cell types matter along with the names: coordinates are declared as doubles,
            // addresses as strings.
            field->set_name(name);
            field->set_type(QByteArray(name).startsWith("addr") ? RFTString : RFTDouble);
        }
        const QString x = QString::number(lon, 'f', 6);
        const QString y = QString::number(lat, 'f', 6);
        // Row 1 fills addr_a and leaves addr_b, whose longitude is 0. Row 2 keeps the given addr_a
        // and fills addr_b. Row 3 leaves addr_a, whose latitude is 0, and keeps "b".
        const QList<QStringList> rows = {{x, y, "", "0", y, ""}, {x, y, "задан", x, y, ""}, {x, "0", "", x, y, "b"}};
        for (const QStringList &values : rows) {
            PBReportTableRow *row = table->add_rows();
            for (const QString &value : values)
                row->add_values(value.toStdString());
        }
        session.reply(request, PTDeviceReportList, &list);
    });
    int lookups = 0;
    // Counted at the server, so lookups for cells that should be left alone would show up as well.
    connect(f->server.get(), &DemoServer::packetReceived, this, [&lookups](int type, int) {
        lookups += type == PTGetAddresses ? 1 : 0;
    });
    const QString geocoded = f->writeTemplate(QStringLiteral("geo"), QStringLiteral("Адреса"), QStringLiteral("std_fuel"),
                                              QStringLiteral("\"geocoding\": true"));
    // The tab was made before this template was written, so the list has to be read again before
    // it can be selected.
    f->tab->loadTemplates();
    f->tab->form()->selectTemplate(geocoded);
    f->select(1);
    f->tab->doWork();
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({100}), 30000);
    // One for row 1's addr_a and one for row 2's addr_b, although both cells stand for the same
    // position.
    QCOMPARE(lookups, 2);
    QCOMPARE(resultRows(f->tab->queue()->jobsModel()->jobById(1)->resultFile,
                        QStringLiteral("select addr_a, addr_b from tbl_0 order by rowid")),
             QStringList({address + QLatin1Char('|'), QStringLiteral("задан|") + address, QStringLiteral("|b")}));
}

// Resets the tab in the middle of a run. The job list, the runner, the result database and the
// files must all be gone at once, and the server must still be told to stop.
void TstReportJobs::resetEndsTheRunAndClearsTheJobs()
{
    f->reports->setProgressSteps(1000);
    f->reports->setStepInterval(20);
    f->tab->start();
    f->tab->form()->selectTemplate(m_trips);
    f->select(1);
    f->tab->doWork();
    QTRY_COMPARE(f->reports->runningCount(), 1);
    // Taken before the reset, so the check at the end looks into the folder the run was using.
    const QString resultFolder = ReportsLib::tempFolder();
    f->tab->reset();
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 0);
    QCOMPARE(f->tab->queue()->jobRunner()->isRunning(), false);
    // The database connection of the run must be removed too, not merely closed.
    QCOMPARE(QSqlDatabase::contains(QStringLiteral("reportsDB")), false);
    QTRY_COMPARE(f->reports->abortsReceived(), 1);
    // Late packets of the ended run change nothing.
    Quiet::wait();
    QCOMPARE(f->tab->queue()->jobRunner()->isRunning(), false);
    // No half-written result file may stay behind.
    QCOMPARE(QDir(resultFolder).entryList(QDir::Files), QStringList());
}

void TstReportJobs::emptyResultFailsTheJob()
{
    // A report whose second table is empty: nothing is kept, the job fails.
    f->server->registerHandler(PTGetDeviceReportList, [](DemoSession &session, const PBPacket &request) {
        PBDeviceReportList list;
        PBDeviceReport *report = list.add_reports();
        PBReportTable *table = report->add_tables();
        table->add_fields()->set_name("a");
        for (int i = 0; i < 3; ++i)
            table->add_rows()->add_values("1");
        // This table has a field but no rows. The three good rows of the first table don't save
        // the report.
        report->add_tables()->add_fields()->set_name("b");
        session.reply(request, PTDeviceReportList, &list);
    });
    f->tab->form()->selectTemplate(m_trips);
    f->select(1);
    f->tab->doWork();
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>({-1}), 30000);
    // A failed job holds no file path, and the folder check below shows that the file itself is
    // gone too.
    QCOMPARE(f->tab->queue()->jobsModel()->jobById(1)->resultFile, QString());
    QTRY_COMPARE(f->boxTexts(), QStringList({QStringLiteral("Нет данных для создания отчета.")}));
    QCOMPARE(QDir(ReportsLib::tempFolder()).entryList(QDir::Files), QStringList());
}

// Builds a job by hand, without a server run. The form's format must be chosen before the call,
// since the job copies it here.
ReportJob *TstReportJobs::finishedJob()
{
    auto *job = new ReportJob;
    job->request.set_name("Поездки");
    job->request.set_timestart(1772668800); // 2026-03-05 00:00 UTC
    job->request.set_timeend(1772668800 + 86400);
    job->request.set_timezone(0);
    // The colon is part of the name shown; the generator's file name has " - " in its place, as
    // generatorCommandLine_data() expects.
    job->targetName = QStringLiteral("Группа: 'Север'");
    job->templateFile = m_trips;
    // In the form's format, as a job made now gets it.
    job->format = f->tab->form()->exportFormat(nullptr);
    job->offeredFormats = f->tab->form()->offeredFormats();
    job->resultFile = ReportsLib::tempDatabasePath();
    // The content is no real database: the tests that use this job never read it, they just need
    // the file to exist.
    ReportsFixture::writeFile(job->resultFile, "db");
    // The job is appended before its progress is reported, since the model looks it up by id.
    f->tab->queue()->jobsModel()->appendJob(job);
    f->tab->queue()->jobsModel()->onProgressChanged(100, job->id);
    return job;
}

// Each row gives the end of the command, after the seven items that are the same for all rows.
void TstReportJobs::generatorCommandLine_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QStringList>("tail");
    // The same name, period and zone as in finishedJob(); change one together with the other.
    const QString name = ReportsLib::resultFileName(QStringLiteral("Поездки"), QStringLiteral("Группа - 'Север'"),
                                                    1772668800, 1772668800 + 86400, 0);
    QTest::newRow("preview") << "Просмотр" << QStringList() << false << QStringList({"-e", "lm"});
    // A selected format that has since been disabled falls back to the preview, lm.
    QTest::newRow("excel-disabled-gives-preview") << "Excel" << QStringList({"Excel"}) << false
                                                  << QStringList({"-e", "lm"});
    // FOLDER stands in for the export folder, whose path isn't known until the fixture exists; the
    // test puts it in.
    QTest::newRow("pdf-into-default-folder") << "PDF" << QStringList() << false
                                             << QStringList({"-e", "pdf", "-path", "FOLDER", "-file", name});
    QTest::newRow("debug-last") << "Просмотр" << QStringList() << true << QStringList({"-e", "lm", "-debug"});
}

// Opens a finished job and compares the whole command, item by item, then follows the job's status
// while the generator starts.
void TstReportJobs::generatorCommandLine()
{
    QFETCH(QString, selected);
    QFETCH(QStringList, disabled);
    QFETCH(bool, debug);
    QFETCH(QStringList, tail);
    const QString folder = f->dir.filePath(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(folder));
    tail.replaceInStrings(QStringLiteral("FOLDER"), folder);
    f->settings->setValue(QStringLiteral("Reports/UseDefaultPath"), true);
    f->settings->setValue(QStringLiteral("Reports/DefaultPath"), folder);
    f->tab->loadSettings();
    f->tab->form()->selectTemplate(m_trips);
    // Triggered before any format is disabled, because QAction ignores trigger() on a disabled
    // action.
    formatAction(*f->tab, selected)->trigger();
    for (const QString &text : disabled)
        formatAction(*f->tab, text)->setEnabled(false);
    f->common.debug = debug;
    f->common.timeOffset = 3600;
    // Long enough for the status 101 to be seen below before the job goes back to 100.
    f->tab->output()->setOpeningDelay(200);

    ReportJob *job = finishedJob();
    f->tab->openReport(job);
    QCOMPARE(f->boxes().size(), 0);
    QCOMPARE(f->started.size(), 1);
    // The zone passed is the user's: the configured 3600 s plus the machine's own offset.
    const QStringList expected = QStringList{ReportsLib::reporterProgram(f->dir.filePath(QStringLiteral("program"))),
                                             QStringLiteral("-tz"), QString::number(3600 + localUtcOffset()),
                                             QStringLiteral("-db"), job->resultFile, QStringLiteral("-f"), m_trips}
        + tail;
    QCOMPARE(f->started.first(), expected);
    // "Запуск.." for a while, then finished again; it opens again meanwhile.
    QCOMPARE(job->status, 101);
    f->tab->openReport(job);
    // A job in status 101 still counts as finished for opening.
    QCOMPARE(f->started.size(), 2);
    QTRY_COMPARE(job->status, 100);
}

// Unlike the other export tests, this one sets no default folder, so the first PDF has to ask for
// one and the answer can be stored.
void TstReportJobs::firstExportAsksForTheFolder()
{
    const QString folder = f->dir.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(folder));
    f->tab->form()->selectTemplate(m_trips);
    formatAction(*f->tab, QStringLiteral("PDF"))->trigger();
    ReportJob *job = finishedJob();
    f->tab->openReport(job);
    QFileDialog *dialog = f->tabs->findChild<QFileDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Выберите папку для сохранения отчета"));
    // The dialog starts in a folder that exists, so it can be chosen at once.
    QCOMPARE(dialog->directory().exists(), true);
    // The generator has to wait until a folder is chosen.
    QCOMPARE(f->started.size(), 0);
    // Stands for the user's choice: the signal is sent by hand, then the dialog is closed.
    emit dialog->fileSelected(folder);
    dialog->close();
    QCOMPARE(f->boxTexts(), QStringList({QStringLiteral("Установить эту папку по умолчанию?")}));
    QCOMPARE(f->boxes().first()->checkBox()->text(), QStringLiteral("Больше не спрашивать"));
    // Yes stores the folder and switches its use on, which is why the second export goes through
    // without a dialog.
    f->answer(QMessageBox::Yes);
    QCOMPARE(f->settings->value(QStringLiteral("Reports/UseDefaultPath")).toBool(), true);
    QCOMPARE(f->settings->value(QStringLiteral("Reports/DefaultPath")).toString(), folder);
    QCOMPARE(f->started.size(), 1);
    // Items 7 and 8 are -e and pdf, so the folder switch and its value follow at 9 and 10.
    QCOMPARE(f->started.first().mid(9, 2), QStringList({QStringLiteral("-path"), folder}));
    // The next export asks nothing.
    f->tab->openReport(job);
    QCOMPARE(f->started.size(), 2);
    QCOMPARE(f->boxes().size(), 0);
}

// Three states in which a report can't be opened, each with its own message: still running at 40,
// finished but its file is gone, and failed.
void TstReportJobs::openingChecksTheFiles()
{
    ReportJob *job = finishedJob();
    f->tab->queue()->jobsModel()->onProgressChanged(40, job->id);
    f->tab->openReport(job);
    QCOMPARE(f->boxTexts().last(), QStringLiteral("Отчет еще не сформирован."));
    f->tab->queue()->jobsModel()->onProgressChanged(100, job->id);
    // The loss of the file is noticed on opening: the job turns from 100 to -1, so the next
    // attempt gets the message for a failed job.
    QFile::remove(job->resultFile);
    f->tab->openReport(job);
    QCOMPARE(f->boxTexts().last(), QStringLiteral("Нет данных."));
    QCOMPARE(job->status, -1);
    f->tab->openReport(job);
    QCOMPARE(f->boxTexts().last(), QStringLiteral("Нет данных для отчета."));
    QCOMPARE(f->started.size(), 0);
}

// Follows the label that names the report's target as the selection changes: nothing, a group, one
// object, and an object renamed while selected.
void TstReportJobs::formNamesTheTarget()
{
    QLabel *target = f->tab->page()->findChild<QLabel *>(QStringLiteral("lbReportTarget"));
    QVERIFY(target);
    f->tab->form()->selectTemplate(m_trips);
    // An invalid tag leaves no row selected.
    f->devices->model()->setCurrentItemByTag(QVariant());
    QCOMPARE(target->text(), QStringLiteral("Не выбран: выберите объект или группу в списке"));
    // Nothing chosen: the button says why nothing happens.
    f->tab->doWork();
    QCOMPARE(f->boxTexts(), QStringList({QStringLiteral("Выберите объект или группу в списке объектов.")}));
    f->answer(QMessageBox::Ok);
    QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 0);

    f->select(-1);
    // Quoted as the job's target is in the journal and the file names.
    QCOMPARE(target->text(), QStringLiteral("Группа: 'Автопарк'"));
    f->select(2);
    QCOMPARE(target->text(), f->server->account().object(2)->name);
    // Plain text keeps a name such as the one below from being drawn as markup; it must appear
    // with its tags.
    QCOMPARE(target->textFormat(), Qt::PlainText);
    // A renamed row is named anew.
    f->devices->model()->currentItem()->setName(QStringLiteral("<b>Новое</b> имя"));
    // Setting the name alone is followed by update(), which tells the model's listeners that the
    // row has changed.
    f->devices->model()->currentItem()->update();
    QTRY_COMPARE(target->text(), QStringLiteral("<b>Новое</b> имя"));
}

// The moc output is included because the Q_OBJECT class is declared in this source file. Member
// functions may still be defined after it, as the ones below are.
QTEST_MAIN(TstReportJobs)
#include "tst_reportjobs.moc"

void TstReportJobs::oneDayHasTheSameFiguresInBothReports_data()
{
    // The days of the daily mileage's period, counted from the day compared.
    QTest::addColumn<int>("firstDay");
    // Both offsets are relative to the compared day, which is two days ago: -2 to 0 covers the
    // days from four to two days ago, and 0 to 2 ends today.
    QTest::addColumn<int>("lastDay");
    QTest::newRow("the-periods-last-day") << -2 << 0;
    QTest::newRow("a-day-inside-the-period") << -1 << 1;
    QTest::newRow("the-periods-first-day-up-to-today") << 0 << 2;
}

// One day of the bus from the trips and parkings report and the same day's
// row of the daily mileage: the same end of day, the same figures, whether
// the day ends the daily report's period or not. Days run from 00:00 to the
// next 00:00, with no second lost at the period's end.
void TstReportJobs::oneDayHasTheSameFiguresInBothReports()
{
    QFETCH(int, firstDay);
    QFETCH(int, lastDay);
    const DemoObject *bus = f->server->account().object(25);
    QVERIFY(bus);
    // Makes sure that number 25 is still the object these figures are meant for.
    QCOMPARE(bus->name, QStringLiteral("ПАЗ В845ЕО16"));
    // The group starts with three objects, so the bus is added to the list before it can be
    // selected.
    f->devices->model()->appendItem(new QmlTreeModelItem(bus->idDev, bus->name), f->group);
    f->select(bus->idDev);
    f->tab->queue()->setAutoOpen(false);
    auto *start = f->tab->page()->findChild<QDateTimeEdit *>(QStringLiteral("deRepStart"));
    auto *end = f->tab->page()->findChild<QDateTimeEdit *>(QStringLiteral("deRepEnd"));
    // Two days back, so the day is over and the period can still run two days past it without
    // leaving today.
    const QDate day = QDate::currentDate().addDays(-2);
    // A report over whole days as the form's fields show them, 00:00 to 23:59.
    const auto run = [&](const QString &templateFile, const QDate &first, const QDate &last) -> const ReportJob * {
        f->tab->form()->selectTemplate(templateFile);
        start->setDateTime(QDateTime(first, QTime(0, 0)));
        end->setDateTime(QDateTime(last, QTime(23, 59, 59)));
        // A refused request, or one that stops at a question, adds no job; comparing the count
        // keeps an older job from being taken for the new one.
        const int made = f->tab->queue()->jobsModel()->jobs().size();
        f->tab->doWork();
        if (f->tab->queue()->jobsModel()->jobs().size() != made + 1)
            return nullptr;
        const ReportJob *job = f->tab->queue()->jobsModel()->jobs().last();
        if (!QTest::qWaitFor([job] { return job->status == ReportJob::Finished; }, 20000))
            return nullptr;
        return job;
    };
    const qint64 dayStart = QDateTime(day, QTime(0, 0)).toSecsSinceEpoch();
    const qint64 dayEnd = QDateTime(day.addDays(1), QTime(0, 0)).toSecsSinceEpoch();

    const ReportJob *trips = run(m_trips, day, day);
    QVERIFY(trips);
    // Equal to the plain local midnight as long as the configured time offset is zero, since the
    // request subtracts that offset.
    QCOMPARE(qint64(trips->request.timestart()), dayStart);
    QCOMPARE(qint64(trips->request.timeend()), dayEnd);
    const QStringList header =
        resultRows(trips->resultFile, QStringLiteral("select moving_time, parking_time, mileage from tbl_0"));
    // The first table holds a single summary row for the whole period.
    QCOMPARE(header.size(), 1);
    const QStringList figures = header.first().split(QLatin1Char('|'));
    // A past day of the bus is whole: it moved or stood every second of it.
    QCOMPARE(figures.at(0).toLongLong() + figures.at(1).toLongLong(), 86400);
    QVERIFY(figures.at(2).toDouble() > 0);
    // The earliest start and the latest end in the second table must fall exactly on the day's
    // bounds, with nothing cut off at 23:59.
    QCOMPARE(resultRows(trips->resultFile, QStringLiteral("select min(time_start), max(time_end) from tbl_1")),
             QStringList{QStringLiteral("%1|%2").arg(dayStart).arg(dayEnd)});

    QComboBox *partition = f->tab->page()->findChild<QComboBox *>(QStringLiteral("cmBoxDataPartition"));
    const QDate first = day.addDays(firstDay);
    const QDate last = day.addDays(lastDay);
    const ReportJob *mileage = [&] {
        f->tab->form()->selectTemplate(m_mileage);
        // Partition 0 takes each day as one shift, which gives the one row per day that the
        // comparison needs.
        partition->setCurrentIndex(partition->findData(0));
        return run(m_mileage, first, last);
    }();
    QVERIFY(mileage);
    const QStringList rows = resultRows(
        mileage->resultFile,
        QStringLiteral("select period_start, period_end, moving_time, parking_time, mileage from tbl_1 order by rowid"));
    // Both ends count: for -2 to 0 daysTo() gives 2, so three rows are expected.
    QCOMPARE(rows.size(), int(first.daysTo(last)) + 1);
    // Every row is a day from 00:00 to the next 00:00, the last one too.
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList row = rows.at(i).split(QLatin1Char('|'));
        QCOMPARE(row.at(0).toLongLong(), QDateTime(first.addDays(i), QTime(0, 0)).toSecsSinceEpoch());
        QCOMPARE(row.at(1).toLongLong(), QDateTime(first.addDays(i + 1), QTime(0, 0)).toSecsSinceEpoch());
    }
    // The compared day lies -firstDay rows into the period: row 2 for a start at -2, row 1 for -1,
    // row 0 for 0.
    const QStringList sameDay = rows.at(-firstDay).split(QLatin1Char('|'));
    // Without the two period columns, moving time, parking time and mileage remain, in the order
    // the first query read them. They are compared as text, so even a difference in rounding would
    // fail.
    QCOMPARE(sameDay.mid(2), figures);
}
