// bench_localdatabase [OBJECTS] [NOTICES] [RUNS]
// The first start of this release on a large cache of the previous one: a
// cache of version 7 (the previous release's schema, in WAL mode as its
// preparation left it) holding OBJECTS objects (default 20000) with four
// sensors, a tag and two information rows each, and NOTICES notices (default
// 100000), prepared against the built reference (its patch chain from
// version 7) RUNS times (default 3), each on a fresh copy. Prints per run the
// whole preparation, the patch transactions (from the first patch's start to
// the last one's commit) with each of their statements, and the rest (schema
// comparison and tuning), then the median; wall times, with the machine's
// load average beside them.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "localdatabase/localdatabase.h"

namespace {

QElapsedTimer s_clock;
qint64 s_patchStart = -1;
qint64 s_patchEnd = -1;

// Only warnings reach the terminal; the patches' own log lines mark the start
// of the first and the end of the last (the chain from version 7 has several).
void messages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (text.startsWith(QLatin1String("[Init database] Applying DB patch")) && s_patchStart < 0)
        s_patchStart = s_clock.nsecsElapsed();
    else if (text.startsWith(QLatin1String("[Init database] DB patched successfully")))
        s_patchEnd = s_clock.nsecsElapsed();
    else if (type >= QtWarningMsg && !text.startsWith(QLatin1String("[Init database]")))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

void printLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "error");
    sqlite3_free(error);
    return false;
}

// Fills the previous release's schema with an account's rows, through SQL
// so that every row has different values.
bool makeCache(const QString &path, int objects, int notices)
{
    QFile schemaFile(QStringLiteral(APP_CACHE_V7_SCHEMA));
    if (!schemaFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", APP_CACHE_V7_SCHEMA);
        return false;
    }
    const QByteArray schema = schemaFile.readAll();
    QByteArray rows(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < @OBJECTS@) "
        "insert into device (id_dev, id_update_base, id_org, id_user, name, id_dev_group, id_icon, serial, sim1,"
        " id_dev_type, id_profile, tm_install, f_repair, f_downtime, id_profile_parking, f_block, perms,"
        " id_update_info, tm_gps, lon, lat, speed, sat, curs, alt, odometer, tm_move, is_moving, tm_event, tm_misc,"
        " battery, power, gsm, temp, status, d_inputs, d_outputs, a_inputs, a_inputs_raw, motometer, id_update,"
        " id_update_sensors, f_favorite)"
        " select i, i, 5, 12, printf('КАМАЗ 65115 А%03dВС116 №%d', i % 1000, i), 10 + i % 200, i % 40,"
        " printf('86%013d', i), printf('+7900%07d', i), 7, 2, 1683000000 + i, 0, 0, 1, 0, 255, i,"
        " 1715670000 + i, 49.0 + i / 100000.0, 55.7 + i / 100000.0, i % 90, 11, i % 360, 118, i * 10.5,"
        " 1715669000 + i, i % 2, 1715669500, 1715669900, 12.6, 27.9, 4, -3, 1, 5, 0, '[12.6,0.5]',"
        " '[3150,120]', i * 3, i, i, i % 7 = 0 from n;"
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < @OBJECTS@ * 4 - 1) "
        "insert into sensor_events (id_dev, id_sensor, name, type, f_hidden, value, id_event, color, message,"
        " order_num, id_icon, units)"
        " select 1 + i / 4, i % 4, printf('Датчик %d', i % 4), 2, 0, i * 0.25, i % 5, 16711680,"
        " 'Уровень топлива в норме', i % 4, 12, 'л' from n;"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < @OBJECTS@) "
        "insert into tags_events (id_dev, id_tag, tm, type, name, color, id_update)"
        " select i, i % 50, 1715600000 + i, 1, printf('Рейс №%d', i), 65280, i from n;"
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < @OBJECTS@ * 2 - 1) "
        "insert into object_info (id, id_dev, id_field, value)"
        " select i, 1 + i / 2, 1 + i % 2, printf('Иванов И. И. %d', i) from n;"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < @NOTICES@) "
        "insert into notices (id, id_user, channel, channel_tag, tm, type, title, message, sender_data,"
        " receiver_data, ttl, tm_removed, id_update, uid, f_closed, f_acked, seq, f_stale, acked_id_update,"
        " acked_tm)"
        " select i, 0, case i % 3 when 0 then 'ovlex.alarm' when 1 then 'geozones.in' else 'offline.link' end,"
        " i % 4, 1710000000 + i * 60, 1 + i % 3, 'Тревога',"
        " printf('КАМАЗ 65115 А%03dВС116: нажата тревожная кнопка у базы №%d', i % 1000, i % 17),"
        " case i % 3 when 0 then '{\"important\":true}' else '{}' end, NULL, 86400 * 30, NULL, i, NULL,"
        " i % 5 <> 0, 0, i, 0, case i % 3 when 0 then i end, case i % 3 when 0 then 1710000000 + i * 60 end"
        " from n;"
        "insert into dev_lists (id, name, state, z) values"
        " (1, 'Камазы парка', cast('{\"Clause\":{\"name\":\"КАМАЗ\"}}' as blob), 1);");
    rows.replace("@OBJECTS@", QByteArray::number(objects)).replace("@NOTICES@", QByteArray::number(notices));

    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK
              && exec(db, "PRAGMA journal_mode = WAL; BEGIN;") && exec(db, schema.constData())
              && exec(db, rows.constData()) && exec(db, "COMMIT;");
    sqlite3_close(db);
    return ok;
}

struct Run
{
    double whole = 0;
    double patch = 0;
    double rest = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(&messages);
    const int objects = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int notices = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("v7.db2"));
    QElapsedTimer making;
    making.start();
    if (!makeCache(original, objects, notices))
        return 1;
    std::printf("cache of version 7: %d objects, %d notices, %.1f MB (made in %lld ms)\n", objects, notices,
                QFileInfo(original).size() / 1048576.0, static_cast<long long>(making.elapsed()));
    printLoad("before");

    std::vector<qint64> steps;
    LocalDatabase::setPatchStepHook([&steps](const LocalDatabase::PatchStep &) {
        steps.push_back(s_clock.nsecsElapsed());
        return true;
    });

    std::vector<Run> results;
    for (int run = 0; run < runs; ++run) {
        const QString path = dir.filePath(QStringLiteral("run%1/mon_s0_12.db2").arg(run));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::copy(original, path);
        steps.clear();
        s_patchStart = s_patchEnd = -1;
        s_clock.start();
        const PreparedDatabase prepared = LocalDatabase::prepareDatabase(path, QStringLiteral(APP_REFDB_FILE));
        const qint64 end = s_clock.nsecsElapsed();
        if (prepared.path != path || s_patchStart < 0 || s_patchEnd < 0 || steps.empty()) {
            std::fprintf(stderr, "run %d: the cache was not patched\n", run + 1);
            return 1;
        }
        Run result;
        result.whole = end / 1e6;
        result.patch = (steps.back() - s_patchStart) / 1e6;
        result.rest = (end - s_patchEnd) / 1e6;
        results.push_back(result);
        std::printf("run %d: preparation %.0f ms, patch transactions %.0f ms (statements:", run + 1, result.whole,
                    result.patch);
        qint64 previous = s_patchStart;
        for (const qint64 step : steps) {
            std::printf(" %.0f", (step - previous) / 1e6);
            previous = step;
        }
        std::printf(" ms, the last the commit), comparison and tuning %.0f ms\n", result.rest);
    }
    std::vector<double> whole, patch, rest;
    for (const Run &run : results) {
        whole.push_back(run.whole);
        patch.push_back(run.patch);
        rest.push_back(run.rest);
    }
    std::printf("median: preparation %.0f ms, patch transactions %.0f ms, comparison and tuning %.0f ms\n",
                median(whole), median(patch), median(rest));
    printLoad("after");
    return 0;
}
