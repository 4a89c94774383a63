// bench_sqlquery [ROWS]
// Writes ROWS rows (id, name, value) in one transaction through SqlQuery and
// through a raw sqlite3 prepared-statement loop, three rounds each on fresh
// files in WAL mode, and prints the best rows per second of both.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

#include "general/sqlquery.h"

namespace {

// WAL mode is stored in the database file, while synchronous belongs to the connection and has to
// be set again on each new one.
const char *const Schema = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                           "create table t (id integer primary key, name text, value real)";

// The file and its table are prepared over a raw connection that is closed before Qt opens the
// same path, so setup stays outside the measured time.
double throughSqlQuery(const QString &path, int rows)
{
    sqlite3 *setup = nullptr;
    sqlite3_open(path.toUtf8().constData(), &setup);
    sqlite3_exec(setup, Schema, nullptr, nullptr, nullptr);
    sqlite3_close(setup);

    double rate = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        SqlQuery(&db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        QElapsedTimer timer;
        timer.start();
        SqlQuery query(&db, QStringLiteral("bench"));
        query.transaction();
        query.prepare(QStringLiteral("insert into t (id, name, value) values (?, ?, ?)"));
        const QString name = QStringLiteral("object");
        for (int i = 0; i < rows; ++i) {
            // Values are bound by position, so the order must match id, name, value in the
            // statement, which is prepared just once for the whole loop.
            query.addBindValue(i);
            query.addBindValue(name);
            query.addBindValue(i * 0.5);
            if (!query.exec())
                break;
        }
        if (!query.commit())
            std::fprintf(stderr, "SqlQuery commit failed\n");
        // Nanoseconds become seconds here: 200,000 rows in 0.5 s give 400,000 rows/s. The commit
        // is inside the measured time, as it is in the raw loop.
        rate = rows / (timer.nsecsElapsed() / 1e9);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return rate;
}

double throughRawLoop(const QString &path, int rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
    QElapsedTimer timer;
    timer.start();
    // Takes the write lock at once rather than at the first insert. Without an open transaction
    // every insert would commit by itself.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "insert into t (id, name, value) values (?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        sqlite3_bind_int(insert, 1, i);
        // The text is UTF-16, as in a QString, and -1 means it runs to its terminator.
        // SQLITE_STATIC spares a copy, which is allowed because the literal outlives the
        // statement.
        sqlite3_bind_text16(insert, 2, u"object", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, i * 0.5);
        if (sqlite3_step(insert) != SQLITE_DONE)
            break;
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close a connection that still has an unfinalized statement.
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "raw commit failed\n");
    const double rate = rows / (timer.nsecsElapsed() / 1e9);
    sqlite3_close(db);
    return rate;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    QTemporaryDir dir;
    double bestWrapper = 0, bestRaw = 0;
    // Each round needs new files, since the table is created anew and the ids start at 0 again.
    // Keeping the best of three lessens the effect of other load on the machine.
    for (int round = 0; round < 3; ++round) {
        const QString suffix = QString::number(round);
        bestWrapper = qMax(bestWrapper, throughSqlQuery(dir.filePath("wrapper" + suffix + ".db"), rows));
        bestRaw = qMax(bestRaw, throughRawLoop(dir.filePath("raw" + suffix + ".db"), rows));
    }
    std::printf("rows per round:          %d\n", rows);
    std::printf("SqlQuery, one transaction: %.0f rows/s\n", bestWrapper);
    std::printf("raw sqlite3 loop:          %.0f rows/s\n", bestRaw);
    // Below 1 the wrapper is slower: 300,000 against 400,000 rows/s prints 0.75.
    std::printf("SqlQuery / raw:            %.2f\n", bestWrapper / bestRaw);
    return 0;
}
