// bench_searchclause [OBJECTS]
// Fills an account cache with OBJECTS objects (default 20000), each with two
// information rows, then measures building search conditions and running
// them on the cache as the search dialog does on the GUI thread: a name
// search through qupper(), a SIM search, an information row search, and the
// id list that "результат поиска" keeps for every object found.
#include "stores/searchclause.h"
#include "general/sqlfunctions.h"

#include "../support/benchloop.h"
#include "general/sharednames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Inserts objects 1 to `objects` in one transaction, so SQLite syncs to disk once instead of once
// per row. The first failing insert returns false before the commit. With `objects` at 0 the loop
// is skipped and an empty transaction is committed.
bool fill(QSqlDatabase &db, int objects)
{
    QSqlQuery query(db);
    db.transaction();
    for (int id = 1; id <= objects; ++id) {
        query.prepare(QStringLiteral("insert into device (id_dev, name, id_dev_group, serial, sim1, sim2, "
                                     "id_dev_type, id_icon, id_org) values (?, ?, ?, ?, ?, ?, ?, ?, 1)"));
        query.addBindValue(id);
        query.addBindValue(QStringLiteral("Газель %1").arg(id));
        query.addBindValue(id % 300);
        // Padding keeps the texts at a fixed length: object 12 gets serial 8600000012 and, in the
        // next value, SIM +79150000012.
        query.addBindValue(QStringLiteral("86%1").arg(id, 8, 10, QLatin1Char('0')));
        query.addBindValue(QStringLiteral("+7915%1").arg(id, 7, 10, QLatin1Char('0')));
        // A null QString is bound as SQL NULL, so the second SIM slot stays empty.
        query.addBindValue(QString());
        query.addBindValue(id % 12);
        query.addBindValue(id % 40);
        if (!query.exec())
            return false;
        for (int field : {24, 1}) {
            query.prepare(QStringLiteral("insert into object_info (id_dev, id_field, value) values (?, ?, ?)"));
            query.addBindValue(id);
            query.addBindValue(field);
            query.addBindValue(QStringLiteral("А%1ВС").arg(id));
            if (!query.exec())
                return false;
        }
    }
    return db.commit();
}

// Puts the condition after a fixed select on device, whose alias d the condition text can use, and
// binds its values as strings in list order. Returns the number of rows, or -1 if the query fails.
// Ids are appended to `ids` without clearing it first.
int run(QSqlDatabase &db, const SearchClause::Condition &condition, QJsonArray *ids = nullptr)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select id_dev from device d where ") + condition.sql);
    for (const QString &value : condition.values)
        query.addBindValue(value);
    if (!query.exec())
        return -1;
    int rows = 0;
    while (query.next()) {
        ++rows;
        if (ids)
            ids->append(query.value(0).toInt());
    }
    return rows;
}

// Averages the build over 200 rounds but runs the query once, with the last condition built. The
// query time covers preparing, binding, stepping through the rows and, when `ids` is given,
// filling that array.
void measure(QSqlDatabase &db, const char *label, const QJsonObject &clause, QJsonArray *ids = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const int rounds = 200;
    SearchClause::Condition condition;
    for (int i = 0; i < rounds; ++i)
        condition = SearchClause::toSql(clause);
    const double buildUs = timer.nsecsElapsed() / 1000.0 / rounds;
    timer.restart();
    const int rows = run(db, condition, ids);
    const double queryMs = timer.nsecsElapsed() / 1e6;
    std::printf("%-28s build %8.1f us  query %8.1f ms  rows %6d  condition %7d chars\n", label,
                buildUs, queryMs, rows, int(condition.sql.size()));
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const int objects = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mon.db2"));
    // fill() only inserts, so the tables have to come from this copied database.
    if (!QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path))
        return 1;
    {
        // The enclosing block destroys this handle before removeDatabase(), which needs the
        // connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
        db.setDatabaseName(path);
        // SQLite functions are registered on an open connection, so install() has to follow
        // open().
        if (!db.open() || !SqlFunctions::install(db) || !fill(db, objects))
            return 1;
        std::printf("%d objects, %d information rows\n", objects, objects * 2);

        // SQLite's built-in upper() folds only ASCII letters, so a lower-case Cyrillic fragment
        // needs the installed function.
        measure(db, "name (qupper)", QJsonObject{{"devName", "зель 1"}});
        // Ids 1 to 9999 have this text in sim1, because their seven-digit padding starts with 000.
        measure(db, "sim in either slot", QJsonObject{{"sim", "7915000"}});
        // Both fields of an object hold the same text, so object 1299, with А1299ВС, contains both
        // fragments.
        measure(db, "two information rows",
                QJsonObject{{"infoRows", QJsonArray{QJsonObject{{"idField", 24}, {"value", "А12"}},
                                                    QJsonObject{{"idField", 1}, {"value", "99ВС"}}}}});
        measure(db, "types and icons", QJsonObject{{"devTypes", QJsonArray{1, 2, 3}}, {"idIcons", QJsonArray{5}}});
        QJsonArray found;
        // Every serial starts with 86. The next call and the JSON size below reuse `found`, so
        // this search has to run first.
        measure(db, "every object (result list)", QJsonObject{{"serial", "86"}}, &found);
        measure(db, "result list as id clause", QJsonObject{{"idDevs", found}});
        std::printf("stored result list: %d bytes of JSON\n",
                    int(QJsonDocument(QJsonObject{{"Clause", QJsonObject{{"idDevs", found}}}})
                            .toJson(QJsonDocument::Compact).size()));
    }
    QSqlDatabase::removeDatabase(SharedNames::MainDatabase);
    return 0;
}
