/*
 * Exercises ReportsJobsModel: how it numbers jobs, counts the unfinished ones, shows them as JSON
 * rows and deletes their result files. Each test builds its own model, fills it with jobs from
 * makeJob(), then drives it through progress, format or removal calls. Results are read back from
 * the rows, the signals and the disk. A job has to be appended first, since the id that
 * appendJob() gives is the key for the later calls.
 */
#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "reports/reportjob.h"
#include "reports/reportsjobsmodel.h"

namespace {

// The tests leave the job to the model once appendJob() accepts it. The period lasts 1700086400 -
// 1700000000 = 86400 seconds and ends at 22:13:20 UTC, so no midnight rule alters the end that the
// row shows.
ReportJob *makeJob(const QString &name = QStringLiteral("Поездки"))
{
    auto *job = new ReportJob;
    job->request.set_name(name.toStdString());
    job->request.set_timestart(1700000000);
    job->request.set_timeend(1700086400);
    job->targetName = QStringLiteral("Камаз 1");
    return job;
}

} // namespace

// The jobs queue: numbering, the limit of unfinished jobs, the rows of the
// journal and the result files that go with the jobs.
class TstReportsJobsModel : public QObject
{
    Q_OBJECT

private slots:
    // Ids start at 1 and rows at 0, so the second job has id 2 and sits at item(1). The model
    // tester checks the insert signals against the row counts while the jobs arrive.
    void appendBuildsTheRow()
    {
        ReportsJobsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy queue(&model, &ReportsJobsModel::jobsQueueSizeChanged);
        QCOMPARE(model.appendJob(makeJob()), 1);
        QCOMPARE(model.appendJob(makeJob(QStringLiteral("Топливо"))), 2);
        QCOMPARE(queue.count(), 2);
        QCOMPARE(model.jobsQueueSize(), 2);
        QCOMPARE(model.rowCount(), 2);
        const QJsonObject row = model.item(1)->jsonObject();
        QCOMPARE(row.value(QStringLiteral("type")).toString(), QStringLiteral("job"));
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Топливо"));
        QCOMPARE(row.value(QStringLiteral("targetName")).toString(), QStringLiteral("Камаз 1"));
        QCOMPARE(row.value(QStringLiteral("timeStart")).toVariant().toLongLong(), 1700000000LL);
        QCOMPARE(row.value(QStringLiteral("timeEnd")).toVariant().toLongLong(), 1700086400LL);
        QCOMPARE(row.value(QStringLiteral("status")).toInt(), 0);
        QCOMPARE(model.item(1)->tag().toInt(), 2);
        QCOMPARE(model.jobById(2)->time.isValid(), true);
    }

    void rowEndsThePeriodAsSet_data()
    {
        QTest::addColumn<int>("zone");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QDateTime>("shown");
        // The base day is a Monday, so addDays(6) is the Sunday of that week and addDays(7) the
        // next Monday.
        const QDate monday(2026, 12, 7);
        const auto at = [](const QDate &date, int hour, int minute = 0) {
            return QDateTime(date, QTime(hour, minute), Qt::OffsetFromUTC, 10800);
        };
        // Times in the user's wall clock at UTC+3.
        QTest::newRow("week-closing-at-midnight")
            << 10800 << at(monday, 0) << at(monday.addDays(7), 0) << at(monday.addDays(6), 23, 59);
        QTest::newRow("evening-closing-at-midnight")
            << 10800 << at(monday, 18) << at(monday.addDays(1), 0) << at(monday, 23, 59);
        QTest::newRow("ending-at-noon") << 10800 << at(monday, 0) << at(monday, 12) << at(monday, 12);
        // 03:00 at UTC+3 is 00:00 UTC. The end stays at 03:00 because midnight is judged in the
        // job's own zone of 10800 seconds.
        QTest::newRow("utc-midnight-is-not-the-users")
            << 10800 << at(monday, 0) << at(monday, 3) << at(monday, 3);
        // Moving this end back to 23:59 would put it before the start, so an empty period keeps
        // its midnight.
        QTest::newRow("empty-at-midnight") << 10800 << at(monday, 0) << at(monday, 0) << at(monday, 0);
    }

    // The journal names the period as the operator set it: one that closes
    // at the user's midnight ends at 23:59 of its last day.
    void rowEndsThePeriodAsSet()
    {
        QFETCH(int, zone);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QDateTime, shown);
        ReportsJobsModel model;
        ReportJob *job = makeJob();
        // The request holds unsigned seconds since the epoch, which carry no zone. The zone is
        // therefore passed on its own below.
        job->request.set_timestart(uint(start.toSecsSinceEpoch()));
        job->request.set_timeend(uint(end.toSecsSinceEpoch()));
        job->request.set_timezone(zone);
        QCOMPARE(model.appendJob(job), 1);
        const QJsonObject row = model.item(0)->jsonObject();
        QCOMPARE(row.value(QStringLiteral("timeStart")).toVariant().toLongLong(), start.toSecsSinceEpoch());
        // For the week row the request closes on Monday at 00:00 and the journal gets Sunday
        // 23:59, which is 60 seconds less.
        QCOMPARE(row.value(QStringLiteral("timeEnd")).toVariant().toLongLong(), shown.toSecsSinceEpoch());
        // The job asks for the period as it closes.
        QCOMPARE(qint64(job->request.timeend()), end.toSecsSinceEpoch());
    }

    // A job made while no format was ticked takes one later: its row names it.
    void formatTakenLaterNamesTheRow()
    {
        ReportsJobsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ReportJob *job = makeJob();
        QCOMPARE(model.appendJob(job), 1);
        QCOMPARE(model.item(0)->jsonObject().value(QStringLiteral("format")).toString(), QString());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The job keeps the code "pdf" while its row shows "PDF". The dataChanged signal is what
        // tells a view to redraw the row.
        model.setJobFormat(1, QStringLiteral("pdf"));
        QCOMPARE(job->format, QStringLiteral("pdf"));
        QCOMPARE(model.item(0)->jsonObject().value(QStringLiteral("format")).toString(), QStringLiteral("PDF"));
        QVERIFY(changed.count() > 0);
        // No job has id 7, so the call must leave job 1 with its format.
        model.setJobFormat(7, QStringLiteral("xls"));
        QCOMPARE(job->format, QStringLiteral("pdf"));
    }

    // The limit counts unfinished jobs, not rows. 64 fit, the next one gets 0 instead of an id,
    // and a job that reaches 100 or -1 makes room for another.
    void sixtyFourUnfinishedJobsFit()
    {
        ReportsJobsModel model;
        for (int i = 0; i < 64; ++i)
            QCOMPARE(model.appendJob(makeJob()), i + 1);
        ReportJob *refused = makeJob();
        // The expected message has to be registered before the call that prints it; the test also
        // fails if the message does not come.
        QTest::ignoreMessage(QtDebugMsg, "[WARNING] Reports job queue is full");
        QCOMPARE(model.appendJob(refused), 0);
        QCOMPARE(refused->id, 0);
        model.onProgressChanged(100, 5);
        // A refused job stays alive with the caller and can be offered again. It gets 65, since
        // the refusal used up no number.
        QCOMPARE(model.appendJob(refused), 65);
        // Job 65 has filled the queue to 64 again. Status -1 takes job 6 out and leaves 63.
        model.onProgressChanged(-1, 6);
        QCOMPARE(model.appendJob(makeJob()), 66);
    }

    // clearJobs() reports the jobs one by one but keeps the counter: after ids 1 to 3 the next is
    // 4, so an id noted before the clearing cannot point at a new job.
    void idsKeepGrowing()
    {
        ReportsJobsModel model;
        for (int i = 0; i < 3; ++i)
            model.appendJob(makeJob());
        QSignalSpy removed(&model, &ReportsJobsModel::jobRemoved);
        model.clearJobs();
        QCOMPARE(removed.count(), 3);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.jobsQueueSize(), 0);
        QCOMPARE(model.appendJob(makeJob()), 4);
    }

    // The lambdas run during the emit, so the list records the signals as they come. When "queue
    // 1" is written, the model must already have dropped the job from its count.
    void removingAQueuedJobSignalsInOrder()
    {
        ReportsJobsModel model;
        model.appendJob(makeJob());
        model.appendJob(makeJob());
        QStringList order;
        connect(&model, &ReportsJobsModel::jobRemoved, this, [&order](int id) { order << QStringLiteral("removed %1").arg(id); });
        connect(&model, &ReportsJobsModel::jobsQueueSizeChanged, this, [&order, &model] {
            order << QStringLiteral("queue %1").arg(model.jobsQueueSize());
        });
        QCOMPARE(model.removeJob(1), true);
        QCOMPARE(order, QStringList({QStringLiteral("removed 1"), QStringLiteral("queue 1")}));
        QCOMPARE(model.removeJob(1), false);
        model.onProgressChanged(100, 2);
        order.clear();
        // Job 2 has reached 100 and left the queue, so removing it changes no queue size and sends
        // jobRemoved alone.
        QCOMPARE(model.removeJob(2), true);
        QCOMPARE(order, QStringList({QStringLiteral("removed 2")}));
    }

    // Status -1 takes the job out of the count and 40 brings it back: the count follows the latest
    // status, not the first finish.
    void progressMovesInAndOutOfTheQueue()
    {
        ReportsJobsModel model;
        model.appendJob(makeJob());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.onProgressChanged(-1, 1);
        QCOMPARE(model.jobsQueueSize(), 0);
        QCOMPARE(model.item(0)->jsonObject().value(QStringLiteral("status")).toInt(), -1);
        QCOMPARE(changed.count(), 1);
        model.onProgressChanged(40, 1);
        QCOMPARE(model.jobsQueueSize(), 1);
        QCOMPARE(model.jobById(1)->status, 40);
        // A job id without job changes nothing.
        model.onProgressChanged(100, 77);
        QCOMPARE(model.jobsQueueSize(), 1);
    }

    void nextJobIsTheEarliestQueued()
    {
        ReportsJobsModel model;
        for (int i = 0; i < 7; ++i)
            model.appendJob(makeJob());
        // Jobs 1 to 5 get these statuses in turn; 6 and 7 keep status 0, and the earlier of them
        // is next. Jobs 1 and 2 are passed over because they have started, although they are
        // unfinished.
        const QList<int> statuses = {1, 50, 100, 101, -1};
        for (int i = 0; i < statuses.size(); ++i)
            model.onProgressChanged(statuses.at(i), i + 1);
        QCOMPARE(model.nextJob()->id, 6);
        // The uid is a second key beside the id. Looking for one that no job holds gives a null
        // pointer.
        model.jobById(6)->uid = 33;
        QCOMPARE(model.jobByUid(33)->id, 6);
        QCOMPARE(model.jobByUid(34), static_cast<ReportJob *>(nullptr));
    }

    void resultFilesGoWithTheJobs()
    {
        // The folder outlives the model, so files missing after the inner block were deleted by
        // the model and not by QTemporaryDir.
        QTemporaryDir dir;
        QStringList files;
        {
            ReportsJobsModel model;
            for (int i = 0; i < 3; ++i) {
                ReportJob *job = makeJob();
                job->resultFile = dir.filePath(QStringLiteral("rpt%1.db").arg(i));
                QFile file(job->resultFile);
                QVERIFY(file.open(QIODevice::WriteOnly));
                files << job->resultFile;
                model.appendJob(job);
                model.onProgressChanged(100, job->id);
            }
            QCOMPARE(QFile::exists(files.at(1)), true);
            // Removing a job deletes its file at once and spares the others, which go when the
            // model is destroyed.
            model.removeJob(2);
            QCOMPARE(QFile::exists(files.at(1)), false);
            QCOMPARE(QFile::exists(files.at(0)), true);
        }
        QCOMPARE(QFile::exists(files.at(0)), false);
        QCOMPARE(QFile::exists(files.at(2)), false);
    }
};

// Nothing here needs a window, so the tests run on a QCoreApplication.
QTEST_GUILESS_MAIN(TstReportsJobsModel)
#include "tst_reportsjobsmodel.moc"
