/*
 * Builds a result database file from plain descriptions of reports. write() opens a private SQLite
 * connection in memory and hands it to fill(), which creates and loads a table for each described
 * Table, adds one info row per report, then attaches the target file and copies the tables over.
 * Cell values arrive as text; the field's type picks both the declared column type and the type a
 * value is bound with.
 */
#include "resultdbfixture.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace ResultDbFixture {
namespace {

// Doubles embedded quotes, so a field called a"b becomes "a""b" and stays one SQL identifier.
QString quoted(const QString &name)
{
    QString text = name;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString columnType(int type)
{
    switch (type) {
    case String: return QStringLiteral("TEXT");
    case Int32: case UInt32: case UnixTime: case Interval: return QStringLiteral("INTEGER");
    case Double: return QStringLiteral("DOUBLE PRECISION");
    case Bool: return QStringLiteral("BOOL");
    case Int64: case UInt64: return QStringLiteral("BIGINT");
    default: return QStringLiteral("VARCHAR");
    }
}

// Text that does not parse as the wanted number is bound as 0, not NULL. Bool takes the default
// branch and is bound as text.
QVariant boundValue(int type, const QString &text)
{
    switch (type) {
    case Int32: case UnixTime: case Interval: return text.toInt();
    case UInt32: return text.toUInt();
    case Double: return text.toDouble();
    case Int64: return text.toLongLong();
    case UInt64: return text.toULongLong();
    default: return text;
    }
}

// Writes *error only on failure, putting the statement in front of the driver's message.
bool run(QSqlQuery &query, const QString &statement, QString *error)
{
    if (query.exec(statement))
        return true;
    *error = statement + QStringLiteral(": ") + query.lastError().text();
    return false;
}

bool fill(QSqlDatabase &db, const QString &path, uint timeStart, uint timeEnd, const QList<Report> &reports,
          QString *error)
{
    QSqlQuery query(db);
    int number = 0;
    QStringList names;
    for (const Report &report : reports) {
        for (const Table &table : report.tables) {
            // The number runs on across reports: two tables in the first report and one in the
            // second give tbl_0, tbl_1 and tbl_2, with tbl_count 2 and 1.
            const QString name = QStringLiteral("tbl_%1").arg(number++);
            names.append(name);
            QStringList columns, marks, plain;
            for (const Field &field : table.fields) {
                columns.append(quoted(field.name) + QLatin1Char(' ') + columnType(field.type));
                plain.append(quoted(field.name));
                marks.append(QStringLiteral("?"));
            }
            if (!run(query, QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns.join(QLatin1Char(','))), error))
                return false;
            db.transaction();
            query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(name, plain.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            for (const QStringList &row : table.rows) {
                // A row shorter than the field list yields empty strings here, so the count of
                // bound values still matches the marks.
                for (int c = 0; c < table.fields.size(); ++c)
                    query.addBindValue(boundValue(table.fields.at(c).type, row.value(c)));
                if (!query.exec()) {
                    *error = query.lastError().text();
                    return false;
                }
            }
            db.commit();
        }
        // Runs once per report with its result ignored: from the second report on, info already
        // exists, the statement fails and the earlier rows stay.
        query.exec(QStringLiteral("CREATE TABLE info ([name] TEXT, [filename] TEXT, [time_start] INTEGER, "
                                  "[time_end] INTEGER, [tm_start] TIMESTAMP, [tm_end] TIMESTAMP, "
                                  "[timeZoneOffset] INTEGER, [tbl_count] INTEGER, [post_func] INTEGER)"));
        query.prepare(QStringLiteral("INSERT INTO info (name, filename, time_start, time_end, tm_start, tm_end, "
                                     "timeZoneOffset, tbl_count, post_func) VALUES(?,?,?,?,?,?,?,?,?)"));
        query.addBindValue(report.name);
        query.addBindValue(QVariant(QVariant::String));
        query.addBindValue(timeStart);
        query.addBindValue(timeEnd);
        query.addBindValue(QDateTime::fromSecsSinceEpoch(timeStart));
        query.addBindValue(QDateTime::fromSecsSinceEpoch(timeEnd));
        // Seconds east of UTC at the moment of writing, not at timeStart.
        query.addBindValue(QDateTime::currentDateTime().offsetFromUtc());
        query.addBindValue(report.tables.size());
        query.addBindValue(0);
        if (!query.exec()) {
            *error = query.lastError().text();
            return false;
        }
    }
    query.prepare(QStringLiteral("ATTACH DATABASE ? AS fileDB"));
    query.addBindValue(path);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    // SQLite carries over only a column's affinity in such a copy: DOUBLE PRECISION arrives as
    // REAL, BIGINT as INT.
    for (const QString &name : qAsConst(names)) {
        if (!run(query, QStringLiteral("CREATE TABLE fileDB.%1 AS SELECT * FROM %1").arg(name), error))
            return false;
    }
    // Without reports info was never created, so there is nothing to copy.
    if (!reports.isEmpty() && !run(query, QStringLiteral("CREATE TABLE fileDB.info AS SELECT * FROM info"), error))
        return false;
    return run(query, QStringLiteral("DETACH fileDB"), error);
}

} // namespace

bool write(const QString &path, uint timeStart, uint timeEnd, const QList<Report> &reports, QString *error)
{
    // Connection names are shared by the whole process; a fresh one keeps this from replacing
    // another connection.
    const QString connection = QStringLiteral("fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open())
            ok = fill(db, path, timeStart, timeEnd, reports, error);
        else
            *error = db.lastError().text();
        db.close();
    }
    // The query in fill() and the db handle are both gone by now, as Qt requires before a
    // connection is removed.
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace ResultDbFixture
