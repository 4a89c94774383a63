#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>

#include "cachefiles.h"
#include "localdatabase/localdatabase.h"

// Files that the preparation tests of the local database make and read:
// references and local files of earlier versions, the rows of every table,
// and the critical boxes a preparation shows.


inline const QString ReferenceMissingText =
    QStringLiteral("Шаблон БД не найден. Переустановка программы поможет решить эту проблему.");
inline const QString ConnectionFailedText =
    QStringLiteral("Ошибка подключения локальной БД, обратитесь к администратору.");

inline const QByteArray PatchesTable =
    "create table db_patches (id integer primary key autoincrement, src_version integer not null, "
    "dest_version integer not null, script text not null);";

inline bool makeReference(const QString &path, int version, const QByteArray &schema,
                   const QList<Patch> &patches = {})
{
    Raw db(path);
    if (!db.exec("PRAGMA user_version = " + QByteArray::number(version) + ";" + PatchesTable + schema))
        return false;
    for (const Patch &patch : patches)
        if (!db.addPatch(patch))
            return false;
    return true;
}

// A local file made by an earlier version: the patches table of its time
// (without rows, as the clone of that version's reference had none).
inline bool makeLocal(const QString &path, int version, const QByteArray &schema)
{
    return Raw(path).exec("PRAGMA user_version = " + QByteArray::number(version) + ";" + PatchesTable + schema);
}

inline QString catalogue(const QString &path)
{
    return Raw(path).text("select group_concat(type || ':' || name, ',') from "
                          "(select type, name from sqlite_master order by name)");
}

// Every row of every table, as "column=value" texts (values as SQL literals,
// so their types count), in rowid order; keyed by table name.
using TableRows = QMap<QString, QStringList>;

inline QString rowText(QMap<QString, QString> row)
{
    QStringList cells;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        cells << it.key() + QLatin1Char('=') + it.value();
    return cells.join(QStringLiteral(", "));
}

inline QList<QMap<QString, QString>> rowsOf(Raw &db, const QString &table)
{
    const QStringList columns = db.texts("select name from pragma_table_info('" + table.toUtf8() + "')");
    QStringList quoted;
    for (const QString &column : columns)
        quoted << QStringLiteral("quote(\"%1\")").arg(column);
    const QStringList rows = db.texts("select " + quoted.join(QStringLiteral(" || char(31) || ")).toUtf8()
                                      + " from \"" + table.toUtf8() + "\" order by rowid");
    QList<QMap<QString, QString>> result;
    for (const QString &row : rows) {
        const QStringList values = row.split(QChar(31));
        QMap<QString, QString> cells;
        for (int i = 0; i < columns.size(); ++i)
            cells.insert(columns.at(i), values.value(i));
        result << cells;
    }
    return result;
}

inline TableRows tableRows(const QString &path)
{
    Raw db(path);
    TableRows tables;
    for (const QString &table : db.texts("select name from sqlite_master where type = 'table' order by name")) {
        QStringList rows;
        for (const auto &row : rowsOf(db, table))
            rows << rowText(row);
        tables.insert(table, rows);
    }
    return tables;
}

// The version of the reference this build makes.
inline const QString CurrentVersion = QStringLiteral("10");

// What a cache of version 7 holds after the patches up to version (8 or
// later): every table as it was, but notices, whose rows take their id as
// local_id too and lose f_acked (carried over into acked_id_update and
// acked_tm by version 7), and from version 9 on have no front marked;
// notices_by_row's numbering, renamed with it, starts after the last of
// them; from version 10 on an empty cache_identity is there too.
inline TableRows upgradedFromVersion7(const QString &path, int version)
{
    Raw db(path);
    TableRows tables = tableRows(path);
    QStringList notices;
    QString lastId = QStringLiteral("NULL");
    for (QMap<QString, QString> row : rowsOf(db, QStringLiteral("notices"))) {
        row.remove(QStringLiteral("f_acked"));
        row.insert(QStringLiteral("local_id"), row.value(QStringLiteral("id")));
        if (version >= 9)
            row.insert(QStringLiteral("f_front"), QStringLiteral("0"));
        lastId = row.value(QStringLiteral("id"));
        notices << rowText(row);
    }
    tables.insert(QStringLiteral("notices"), notices);
    tables[QStringLiteral("sqlite_sequence")] << rowText({{"name", "'notices'"}, {"seq", lastId}});
    // A file patched holds no identity: it is no copy of the reference.
    if (version >= 10)
        tables.insert(QStringLiteral("cache_identity"), {});
    return tables;
}

// Tables compared one by one, so that a difference names its table and row.
inline void compareTables(const TableRows &actual, const TableRows &expected)
{
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QStringList rows = actual.value(it.key());
        if (rows != it.value())
            qWarning().noquote() << "table" << it.key();
        QCOMPARE(rows, it.value());
    }
}

// Ends the test function at the first table that differs.
#define COMPARE_TABLES(actual, expected) \
    do { \
        compareTables(actual, expected); \
        if (QTest::currentTestFailed()) \
            return; \
    } while (false)

// A file of version 1 whose table t holds 300 rows 'kept' and 300 others,
// with the index t_a on them, as big as to need pages of its own.
inline bool makeIndexedLocal(const QString &path)
{
    return makeLocal(path, 1, "create table t (a text); create index t_a on t (a);")
           && Raw(path).exec("insert into t select 'kept' from (with recursive n(i) as (select 1 union all "
                             "select i + 1 from n where i < 300) select i from n);"
                             "insert into t select printf('%0200d', rowid) from t;");
}

// A copy of the reference made by the build, damaged as a broken
// installation leaves it: "header" (its first bytes overwritten), "emptied"
// (0 bytes) or "half" (cut to half its size).
inline bool makeDamagedReference(const QString &path, const QString &damage)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !QFile::copy(BuiltReference, path))
        return false;
    QFile file(path);
    if (!file.setPermissions(file.permissions() | QFileDevice::WriteOwner))
        return false;
    if (damage == QLatin1String("header"))
        return damageHeader(path);
    if (damage == QLatin1String("emptied"))
        return file.resize(0);
    if (damage == QLatin1String("half"))
        return file.resize(file.size() / 2);
    return false;
}

// The critical boxes the preparation shows, as the tests see them: the texts
// shown, and the operator's closing of the last one, left for the test to do.
struct CriticalBoxes
{
    explicit CriticalBoxes(LocalDatabase &database)
    {
        database.setCriticalMessage([this](const QString &text, const std::function<void()> &dismissed) {
            shown << text;
            dismiss = dismissed;
        });
    }

    QStringList shown;
    std::function<void()> dismiss;
};
