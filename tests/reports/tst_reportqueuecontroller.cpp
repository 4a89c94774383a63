#include <QtTest>

#include "demosession.h"
#include "packet.pb.h"
#include "reportsfixture.h"

// The queue of the reports page against the demo server: jobs that end
// without data, and a run the server leaves without an answer.
class TstReportQueueController : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f = std::make_unique<ReportsFixture>();
        QVERIFY(f->login());
    }
    void cleanup() { f.reset(); }

    void reportWithoutDataEnds_data();
    void reportWithoutDataEnds();
    void silentServerTimesOutAndTheNextJobRuns();

private:
    // A local template of script over one object at a time; made current.
    void useTemplate(const QString &script, const QString &extra = QString());
    // An object of the account without a fuel sensor, added to the object
    // list; 0 when there is none.
    int objectWithoutFuel();
    std::unique_ptr<ReportsFixture> f;
};

void TstReportQueueController::useTemplate(const QString &script, const QString &extra)
{
    const QString path = f->writeTemplate(QStringLiteral("t"), QStringLiteral("Отчет"), script,
                                          QStringLiteral("\"group\": false") + extra);
    f->makeTab(f->fakeProgramFolder());
    f->tab->initReportsJobsWidget();
    f->tab->form()->selectTemplate(path);
    QCOMPARE(f->tab->form()->templateFileName(), path);
}

int TstReportQueueController::objectWithoutFuel()
{
    for (const DemoObject &object : f->server->account().objects) {
        bool hasFuel = false;
        for (const DemoSensor &sensor : object.sensors)
            hasFuel = hasFuel || sensor.type == 1;
        if (hasFuel || object.removed || object.idOrg != 1)
            continue;
        f->devices->model()->appendItem(new QmlTreeModelItem(object.idDev, object.name), f->group);
        return object.idDev;
    }
    return 0;
}

void TstReportQueueController::reportWithoutDataEnds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("extra");
    QTest::newRow("fuel-without-sensor") << "std_fuel" << QString();
    QTest::newRow("no-geozone-visited") << "std_geozone_visits" << ", \"geozones\": true";
}

void TstReportQueueController::reportWithoutDataEnds()
{
    QFETCH(QString, script);
    QFETCH(QString, extra);
    useTemplate(script, extra);
    // No geozone is ticked in the filter: the visits report lists none of a
    // day with no zone in the account.
    const int id = script == QLatin1String("std_fuel") ? objectWithoutFuel() : 1;
    QVERIFY(id > 0);
    f->select(id);
    f->tab->doWork();
    ReportsJobsModel *jobs = f->tab->queue()->jobsModel();
    QCOMPARE(jobs->jobs().size(), 1);
    // The run ends as soon as the server's one result comes: a job without
    // data, told as such, and nothing is left in the queue.
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), QList<int>{ReportJob::Failed}, 5000);
    QCOMPARE(jobs->jobsQueueSize(), 0);
    QCOMPARE(f->tab->queue()->jobRunner()->isRunning(), false);
    QTRY_COMPARE_WITH_TIMEOUT(f->boxTexts(), QStringList{QStringLiteral("Нет данных для создания отчета.")}, 2000);
    QCOMPARE(jobs->jobs().first()->resultFile, QString());
}

void TstReportQueueController::silentServerTimesOutAndTheNextJobRuns()
{
    useTemplate(QStringLiteral("std_trips_parkings"));
    f->settings->setValue(QStringLiteral("Reports/AutoOpen"), false);
    f->tab->loadSettings();
    // The server takes the first object's request and never answers it.
    DemoReports *reports = f->reports;
    f->server->registerHandler(PTGetDeviceReportList, [reports](DemoSession &session, const PBPacket &request) {
        PBGetDeviceReportList asked;
        if (asked.ParseFromString(request.data()) && asked.iddevlist_size() == 1 && asked.iddevlist(0) == 1)
            return;
        reports->handle(session, request);
    });
    ReportJobRunner *runner = f->tab->queue()->jobRunner();
    runner->setReplyTimeout(300);
    QSignalSpy failed(runner, &ReportJobRunner::jobFailed);
    f->select(-1);
    f->tab->doWork();
    f->answer(QMessageBox::Yes);
    QCOMPARE(f->statuses().size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 3000);
    QCOMPARE(failed.first().at(0).toInt(), 1);
    QCOMPARE(failed.first().at(1).toString(), QStringLiteral("Сервер не ответил на запрос отчета, повторите запрос."));
    QCOMPARE(failed.first().at(2).toBool(), false);
    // The queue went on: the other two ran to their end.
    QTRY_COMPARE_WITH_TIMEOUT(f->statuses(), (QList<int>{ReportJob::Failed, ReportJob::Finished, ReportJob::Finished}),
                              5000);
    QCOMPARE(f->tab->queue()->jobsModel()->jobsQueueSize(), 0);
    QCOMPARE(f->tab->queue()->jobsModel()->jobById(1)->resultFile, QString());
}

QTEST_MAIN(TstReportQueueController)
#include "tst_reportqueuecontroller.moc"
