/*
 * Times two paths of a report result: from a protobuf list into an in-memory SQLite database and
 * on to a file, and through geocoding of its coordinate cells. copyAndSave builds the list before
 * its clock starts, then copies and saves on the main thread while a Writer thread commits to a
 * file of its own. The two threads share just the Writer's atomics, and the totals are printed
 * after that thread has ended. geocodePass creates server, client and job runner on the main
 * thread and turns its event loop until the job's status settles.
 */
#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/resource.h>

#include <atomic>
#include <memory>

#include "democlient.h"
#include "demoserver.h"
#include "demosession.h"
#include "general/sqlquery.h"
#include "geocoder/geocoder.h"
#include "reports.pb.h"
#include "reports/reportjob.h"
#include "reports/reportjobrunner.h"
#include "stores/reportresult.h"
#include "reports/reportsjobsmodel.h"

// The result database under load, run on demand:
//  - copyResultToDatabase + saveToFile for 10,000 / 100,000 / 500,000 rows of
//    20 mixed columns, with a writer of the shared account database (the
//    object list's cache writer) committing small transactions beside it:
//    rows per second, peak memory, and the writer's longest wait;
//  - the address pass of 1,000 cells against the demo server, at most 20
//    lookups in flight.
namespace {

// Peak resident memory of the process so far, in kB on Linux. It covers the whole life of the
// process and never falls, so a run's figure includes what earlier, smaller runs reached.
long peakKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

PBDeviceReportList makeResult(int rows)
{
    // The ten types are laid out twice over the 20 columns by c % 10, so strings land in columns
    // 0, 9, 10 and 19 and doubles in 3 and 13.
    const ReportFieldType types[] = {RFTString, RFTInt32, RFTUInt32, RFTDouble, RFTBool,
                                     RFTUnixTime, RFTInterval, RFTInt64, RFTUInt64, RFTString};
    PBDeviceReportList list;
    PBReportTable *table = list.add_reports()->add_tables();
    for (int c = 0; c < 20; ++c) {
        PBReportTableField *field = table->add_fields();
        field->set_name(QStringLiteral("поле %1").arg(c).toStdString());
        field->set_type(types[c % 10]);
    }
    for (int r = 0; r < rows; ++r) {
        PBReportTableRow *row = table->add_rows();
        for (int c = 0; c < 20; ++c) {
            if (types[c % 10] == RFTString)
                row->add_values(QStringLiteral("ул. Тукая, %1").arg(r).toStdString());
            else if (types[c % 10] == RFTDouble)
                row->add_values(std::to_string(r * 0.25));
            else
                row->add_values(std::to_string(1700000000 + r));
        }
    }
    return list;
}

// The cache writer stand-in: small write transactions through SqlQuery on its
// own file database, recording the longest wait for the lock.
class Writer : public QThread
{
public:
    explicit Writer(const QString &path)
        : m_path(path)
    {
    }
    void run() override
    {
        {
            // The connection is opened inside run() because Qt allows a connection to be used only
            // from the thread that created it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("LISTDB"));
            db.setDatabaseName(m_path);
            db.open();
            SqlQuery(&db).exec(QStringLiteral("create table if not exists states (id integer, t integer)"));
            while (!stop) {
                QElapsedTimer wait;
                wait.start();
                SqlQuery query(&db);
                query.transaction();
                // This thread alone writes the maximum, so a plain read and store is enough; the
                // atomic is there for the reader on the main thread.
                worstWaitMs = qMax<qint64>(worstWaitMs, wait.elapsed());
                query.prepare(QStringLiteral("insert into states values (?, ?)"));
                query.addBindValue(1);
                query.addBindValue(QDateTime::currentSecsSinceEpoch());
                query.exec();
                query.commit();
                ++commits;
                // The pause keeps the load small: at 5 ms a pass there can be at most about 200
                // commits a second.
                msleep(5);
            }
            db.close();
        }
        // The connection may be removed only when no QSqlDatabase or query still refers to it,
        // hence the inner block that ends before this line.
        QSqlDatabase::removeDatabase(QStringLiteral("LISTDB"));
    }
    std::atomic<bool> stop{false};
    std::atomic<qint64> worstWaitMs{0};
    std::atomic<int> commits{0};

private:
    QString m_path;
};

void copyAndSave(int rows)
{
    QTemporaryDir dir;
    const PBDeviceReportList list = makeResult(rows);
    Writer writer(dir.filePath(QStringLiteral("account.db")));
    writer.start();
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reportsDB"));
        // This database lives only as long as its connection, so the save has to come before
        // db.close().
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.open();
        ok = ReportsLib::copyResultToDatabase(list, &db);
        const qint64 copied = timer.elapsed();
        // A failed copy skips the save. The line is still printed, with FAILED at its end.
        ok = ok && ReportsLib::saveToFile(&db, dir.filePath(QStringLiteral("rpt0.db")));
        const qint64 total = timer.elapsed();
        db.close();
        writer.stop = true;
        // The thread must have finished before the Writer is destroyed and before the temporary
        // folder holding its file goes.
        writer.wait();
        // The save time is the total less the copy, and the rate covers both: 100,000 rows in
        // 2,000 ms print as 50,000 rows/s. The total is raised to at least 1 ms to avoid dividing
        // by zero.
        printf("%7d rows x 20: copy %6lld ms, save %5lld ms, %8.0f rows/s, peak %6ld MB, writer %d commits, "
               "longest wait %lld ms, file %lld KB%s\n",
               rows, copied, total - copied, rows * 1000.0 / qMax<qint64>(1, total), peakKb() / 1024,
               writer.commits.load(), writer.worstWaitMs.load(),
               QFileInfo(dir.filePath(QStringLiteral("rpt0.db"))).size() / 1024, ok ? "" : " FAILED");
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reportsDB"));
}

void geocodePass(int cells)
{
    DemoServer server;
    server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"));
    server.listen();
    const DemoObject *object = server.account().object(1);
    int inFlight = 0;
    int worst = 0;
    int asked = 0;
    server.registerHandler(PTGetDeviceReportList, [cells, object](DemoSession &session, const PBPacket &request) {
        PBDeviceReportList list;
        PBReportTable *table = list.add_reports()->add_tables();
        for (const char *name : {"lon_a", "lat_a", "addr_a"})
            table->add_fields()->set_name(name);
        table->mutable_fields(0)->set_type(RFTDouble);
        table->mutable_fields(1)->set_type(RFTDouble);
        for (int i = 0; i < cells; ++i) {
            PBReportTableRow *row = table->add_rows();
            // Each row moves the longitude by 0.00001, which survives the six decimals of
            // std::to_string, so neighbouring cells ask for different points.
            row->add_values(std::to_string(object->state.lon + i * 1e-5));
            row->add_values(std::to_string(object->state.lat));
            row->add_values("");
        }
        session.reply(request, PTDeviceReportList, &list);
    });
    std::unique_ptr<MyWebSocketClient> client;
    if (!DemoClient::login(client, server.url())) {
        printf("login failed\n");
        return;
    }
    // Lookups sent and not yet answered (every frame that comes back during
    // the pass is an answer).
    QObject::connect(client.get(), &WebSocketClient::socketSendBinaryMessage, client.get(), [&](const QByteArray &bytes) {
        PBPacket packet;
        if (packet.ParseFromArray(bytes.constData(), bytes.size()) && packet.type() == PTGetAddresses) {
            ++asked;
            worst = qMax(worst, ++inFlight);
        }
    });
    QObject::connect(client.get(), &WebSocketClient::bytesDownloaded, client.get(), [&](qlonglong) {
        // The report itself also arrives as a frame while no lookup is waiting. Without the floor
        // at zero it would take the count to -1, and the printed worst case would come out one too
        // low.
        inFlight = qMax(0, inFlight - 1);
    });
    Geocoder geocoder(client.get());
    ReportsJobsModel model;
    ReportJobRunner runner(&model, client.get());
    QObject::connect(&runner, &ReportJobRunner::progressChanged, &model, &ReportsJobsModel::onProgressChanged);
    runner.setGeocoder(&geocoder);
    auto *job = new ReportJob;
    job->request.set_name("bench");
    job->geocoding = true;
    model.appendJob(job);
    QElapsedTimer timer;
    timer.start();
    runner.runReportJob();
    QElapsedTimer limit;
    limit.start();
    // Polls every 10 ms while qWait runs the event loop that the sockets and the runner depend on.
    // After 120 seconds it gives up, and the printed status is then neither 100 nor -1.
    while (job->status != 100 && job->status != -1 && limit.elapsed() < 120000)
        QTest::qWait(10);
    printf("address pass (status %d): %d cells in %lld ms, %d lookups asked, at most %d waiting\n", job->status, cells,
           timer.elapsed(), asked, worst);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}"));
    // Without buffering, each result line appears as soon as its run ends, even when the output
    // goes to a pipe.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // With the argument "addresses" the long copy runs are skipped and just the address pass is
    // done.
    const bool onlyAddresses = app.arguments().contains(QStringLiteral("addresses"));
    if (!onlyAddresses) {
        for (int rows : {10000, 100000, 500000})
            copyAndSave(rows);
    }
    geocodePass(1000);
    return 0;
}
