// bench_deviceslistdbmanager [OBJECTS] [STATES]
// Writes a full object list of OBJECTS objects (default 20000) and then pushes
// of STATES live states (default 10000, gps, misc and io parts each) through
// DevicesListDbManager, and the same rows through a raw sqlite3 loop (one
// transaction, one prepared statement), three rounds each on fresh copies of
// the reference database. Prints the best rate of each.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "benchobjects.h"
#include "deviceslist/deviceslistdbmanager.h"
#include "deviceslist/deviceslisttasks.h"
#include "general/sharednames.h"

namespace {

// Repeats guard against a round slowed by other load on the machine: main keeps the highest rate
// seen, not the mean.
const int Rounds = 3;

// Only debug messages fall below the threshold, so the printed table is not mixed with them and a
// warning from Qt or the manager still reaches stderr.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type >= QtWarningMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// QFile::copy does not overwrite, so kind and round together make the name unique, for instance
// writer-0.db2 and raw-0.db2. Each run therefore starts from the reference rows and never meets
// those of an earlier run.
QString freshCopy(const QTemporaryDir &dir, int round, const char *kind)
{
    const QString path = dir.filePath(QStringLiteral("%1-%2.db2").arg(kind).arg(round));
    QFile::copy(QStringLiteral(APP_REFDB_FILE), path);
    return path;
}

// Runs the event loop until the manager reports the task; the report's
// updated flag, false when it never came.
bool runTask(DevicesListDbManager &manager, int type, google::protobuf::Message *payload)
{
    // The loop is also the context object of the connection. A report emitted on another thread is
    // queued to this one, so updated is written here only, and the connection ends with the loop.
    // The connection is made before the task is added, so an early report is not lost. The lambda
    // ignores the task type: the first report of any task ends the wait, so tasks have to be run
    // one at a time.
    QEventLoop loop;
    bool updated = false;
    QObject::connect(&manager, &DevicesListDbManager::taskComplited, &loop, [&](int, bool result) {
        updated = result;
        loop.quit();
    });
    // Gives up after 120 s with updated still false. With the loop as its receiver, the timer
    // cannot fire into a loop that has already gone.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // Ownership of the payload passes to the manager here; the caller must not delete or read it
    // afterwards.
    manager.addTask(type, std::unique_ptr<google::protobuf::Message>(payload), true);
    loop.exec();
    return updated;
}

// Rows per second. The zero defaults let main fold the rounds in with std::max.
struct Rates
{
    double objects = 0;
    double states = 0;
};

// The inner block ends the life of the manager and of the QSqlDatabase handle before
// removeDatabase runs, since Qt warns about a connection that is still in use. The name has to be
// freed because the next round registers it again.
Rates throughWriter(const QString &path, int objects, int states)
{
    Rates rates;
    {
        QSqlDatabase main = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
        main.setDatabaseName(path);
        main.open();
        DevicesListDbManager manager;
        manager.setAccout(7);

        // Messages are parsed before they are queued, so building them is not timed.
        PBDeviceList *list = objectList(objects, 7, 3);
        // The clock covers queueing, the write and the way back through the event loop: 20000
        // objects in 0.5 s give 40000 objects/s. After a failure the rate is still computed, so it
        // means nothing when the line below has been printed.
        QElapsedTimer timer;
        timer.start();
        if (!runTask(manager, DevicesListTasks::DeviceList, list))
            std::fprintf(stderr, "object list not written\n");
        rates.objects = objects / (timer.nsecsElapsed() / 1e9);

        PBDevStates *push = statesPush(states, objects, 1);
        timer.restart();
        if (!runTask(manager, DevicesListTasks::States, push))
            std::fprintf(stderr, "states not written\n");
        rates.states = states / (timer.nsecsElapsed() / 1e9);
        manager.abort();
        manager.wait();
        main.close();
    }
    QSqlDatabase::removeDatabase(SharedNames::MainDatabase);
    return rates;
}

// SQLITE_TRANSIENT makes SQLite copy the text at once, so the string may change or die before the
// step. That copy is part of the raw loop's time.
void bindText(sqlite3_stmt *statement, int index, const std::string &text)
{
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// The baseline calls SQLite directly on the calling thread, with no queue or signals, and builds
// its messages with the same arguments as throughWriter.
Rates throughRawLoop(const QString &path, int objects, int states)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // In WAL mode synchronous NORMAL does not sync the log at every commit. A negative cache_size
    // counts KiB, so this is 16 MiB.
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY; "
                 "PRAGMA cache_size = -16384;",
                 nullptr, nullptr, nullptr);
    Rates rates;

    std::unique_ptr<PBDeviceList> list(objectList(objects, 7, 3));
    QElapsedTimer timer;
    timer.start();
    // One transaction spans all rows; without it every insert would commit by itself. Preparing
    // the statement and the commit both fall inside the timed span.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into device (id_update_base,id_org,id_user,name,id_dev_group,id_icon,serial,"
                       "sim1,sim2,id_dev_type,id_profile,tm_install,f_repair,f_downtime,id_profile_parking,"
                       "f_block,id_media,perms,id_dev) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    // Parameter numbers follow the column list above, with id_dev last as 19. A changed column
    // means renumbering here.
    for (const PBDevice &device : list->device()) {
        sqlite3_bind_int(insert, 1, device.idupdate());
        sqlite3_bind_int(insert, 2, device.idorg());
        sqlite3_bind_int(insert, 3, device.iduser());
        bindText(insert, 4, device.name());
        sqlite3_bind_int(insert, 5, device.iddevgroup());
        sqlite3_bind_int(insert, 6, device.idicon());
        bindText(insert, 7, device.serial());
        bindText(insert, 8, device.sim1());
        bindText(insert, 9, device.sim2());
        sqlite3_bind_int(insert, 10, device.iddevtype());
        sqlite3_bind_int(insert, 11, 0);
        sqlite3_bind_int(insert, 12, 0);
        sqlite3_bind_int(insert, 13, device.isrepair());
        sqlite3_bind_int(insert, 14, device.isdowntime());
        sqlite3_bind_int(insert, 15, device.idprofileparking());
        sqlite3_bind_int(insert, 16, device.isblocked());
        sqlite3_bind_null(insert, 17);
        sqlite3_bind_int(insert, 18, device.perms());
        sqlite3_bind_int(insert, 19, device.iddev());
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(db));
        // A reset keeps the old bindings, so each pass has to bind all parameters or a row would
        // inherit values from the one before.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    rates.objects = objects / (timer.nsecsElapsed() / 1e9);

    std::unique_ptr<PBDevStates> push(statesPush(states, objects, 1));
    timer.restart();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v2(db,
                       "update device set tm_gps=?,lon=?,lat=?,speed=?,sat=?,curs=?,alt=?,odometer=?,tm_move=?,"
                       "is_moving=?,tm_event=?,tm_misc=?,battery=?,power=?,gsm=?,temp=?,status=?,d_inputs=?,"
                       "d_outputs=?,a_inputs=?,a_inputs_raw=?,motometer=?,id_update=? where id_dev=?",
                       -1, &update, nullptr);
    // The updates find their rows by id_dev, so they rely on the list inserted above.
    for (const PBDevState &state : push->states()) {
        const PBDevStateGPS &gps = state.gps();
        const PBDevStateMisc &misc = state.misc();
        const PBDevStateIO &io = state.io();
        sqlite3_bind_int64(update, 1, gps.time());
        sqlite3_bind_double(update, 2, gps.lon());
        sqlite3_bind_double(update, 3, gps.lat());
        sqlite3_bind_double(update, 4, gps.speed());
        sqlite3_bind_int(update, 5, gps.sat());
        sqlite3_bind_int(update, 6, gps.curs());
        sqlite3_bind_int(update, 7, gps.alt());
        sqlite3_bind_double(update, 8, gps.odometercr());
        sqlite3_bind_int64(update, 9, gps.timemoving());
        sqlite3_bind_text(update, 10, gps.ismoving() ? "true" : "false", -1, SQLITE_STATIC);
        sqlite3_bind_int64(update, 11, misc.time());
        sqlite3_bind_int64(update, 12, misc.time());
        sqlite3_bind_double(update, 13, misc.battery());
        sqlite3_bind_double(update, 14, misc.power());
        sqlite3_bind_int(update, 15, misc.gsm());
        sqlite3_bind_int(update, 16, misc.temp());
        sqlite3_bind_int(update, 17, misc.status());
        sqlite3_bind_int(update, 18, io.dinputs());
        sqlite3_bind_int(update, 19, io.doutputs());
        // Two inputs are read without a check of the count, so each generated state must carry at
        // least two. Whole values 12 and 5 are stored as 12,5.
        const std::string inputs = std::to_string(io.ainput(0).value()) + "," + std::to_string(io.ainput(1).value());
        bindText(update, 20, inputs);
        sqlite3_bind_text(update, 21, "", 0, SQLITE_STATIC);
        sqlite3_bind_int64(update, 22, io.motometercr());
        sqlite3_bind_int64(update, 23, gps.idupdate());
        sqlite3_bind_int(update, 24, state.iddev());
        // SQLITE_DONE is also returned when no row has this id_dev, so such a state is counted in
        // the rate without a message.
        if (sqlite3_step(update) != SQLITE_DONE)
            std::fprintf(stderr, "raw update failed: %s\n", sqlite3_errmsg(db));
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    rates.states = states / (timer.nsecsElapsed() / 1e9);
    // Both statements are finalized by now; sqlite3_close would otherwise refuse with SQLITE_BUSY.
    sqlite3_close(db);
    return rates;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    // atoi gives 0 for text that is no number, and the lower bound turns that, like a negative
    // count, into 1.
    const int objects = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int states = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;
    QTemporaryDir dir;

    Rates writer;
    Rates raw;
    // Writer and raw loop take turns, so a slow spell of the machine tends to touch both. The
    // maxima are taken field by field, so the best object rate and the best state rate may stem
    // from different rounds.
    for (int round = 0; round < Rounds; ++round) {
        const Rates w = throughWriter(freshCopy(dir, round, "writer"), objects, states);
        const Rates r = throughRawLoop(freshCopy(dir, round, "raw"), objects, states);
        writer.objects = std::max(writer.objects, w.objects);
        writer.states = std::max(writer.states, w.states);
        raw.objects = std::max(raw.objects, r.objects);
        raw.states = std::max(raw.states, r.states);
    }
    std::printf("full object list, %d objects, one task (best of %d):\n", objects, Rounds);
    std::printf("  DevicesListDbManager  %10.0f objects/s\n", writer.objects);
    // The percentage is the writer's share of the raw rate: 60000 against 80000 objects/s prints
    // 75%.
    std::printf("  raw sqlite3 loop      %10.0f objects/s  (writer at %.0f%%)\n", raw.objects,
                100.0 * writer.objects / raw.objects);
    std::printf("states push, %d states with gps, misc and io, one task (best of %d):\n", states, Rounds);
    std::printf("  DevicesListDbManager  %10.0f states/s\n", writer.states);
    std::printf("  raw sqlite3 loop      %10.0f states/s  (writer at %.0f%%)\n", raw.states,
                100.0 * writer.states / raw.states);
    return 0;
}
