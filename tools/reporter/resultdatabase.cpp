/*
 * Reads a finished job's SQLite file into ResultReport objects held wholly in memory.
 * ResultDatabase::load first checks the file itself, then opens it read-only and lets loadReports
 * list the tables, read the optional target and walk the rows of "info". The rows of "info" share
 * one running table number, so their order decides which tables belong to which report. The first
 * error ends the load and empties the caller's list; a bad target or surplus tables give only a
 * warning.
 */
#include "resultdatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtDebug>

namespace {

// The array's size counts the closing zero byte, which is part of the 16-byte SQLite file header,
// so sizeof is the right length for both the read and the comparison.
const char SqliteMagic[] = "SQLite format 3";
constexpr int MaxTablesPerReport = 10000;

// Table names cannot be bound as query parameters, so they are put into the SQL text as quoted
// identifiers with inner quotes doubled: a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Runs before SQLite sees the path so that the common mistakes get a message of their own. SQLite
// would accept an empty file as a database without tables.
bool checkFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("result database not found: %1").arg(path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("result database is not a file: %1").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the result database %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray head = file.read(sizeof(SqliteMagic));
    if (head.isEmpty()) {
        *error = QStringLiteral("result database is empty: %1").arg(path);
        return false;
    }
    if (head != QByteArray(SqliteMagic, sizeof(SqliteMagic))) {
        *error = QStringLiteral("not an SQLite database: %1").arg(path);
        return false;
    }
    return true;
}

bool loadTable(QSqlDatabase &db, const QString &name, ResultTable *table, QString *error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(name)))) {
        *error = QStringLiteral("cannot read the columns of %1: %2").arg(name, query.lastError().text());
        return false;
    }
    // In a table_info row, value 1 is the column name and value 2 the declared type. Types are
    // stored in upper case, which isNumericColumn relies on.
    while (query.next()) {
        table->columns.append(query.value(1).toString());
        table->declaredTypes.append(query.value(2).toString().toUpper());
    }
    if (table->columns.isEmpty()) {
        *error = QStringLiteral("table %1 has no columns").arg(name);
        return false;
    }
    if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quoted(name)))) {
        *error = QStringLiteral("cannot read the rows of %1: %2").arg(name, query.lastError().text());
        return false;
    }
    const int count = query.record().count();
    while (query.next()) {
        QVector<QVariant> row(count);
        for (int c = 0; c < count; ++c)
            row[c] = query.value(c);
        table->rows.append(row);
    }
    // next() returns false both at the end and on a read error; without this check a damaged table
    // would pass as a shorter one.
    if (query.lastError().isValid()) {
        *error = QStringLiteral("cannot read the rows of %1: %2").arg(name, query.lastError().text());
        return false;
    }
    return true;
}

// The first row of "target"; false when it cannot be read or says nothing
// usable (then the heading falls back to the report's own object field).
bool readTarget(QSqlDatabase &db, ResultTarget *target)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT kind, name, objects FROM target ORDER BY rowid LIMIT 1")) || !query.next())
        return false;
    // The kind is checked before target is touched, so an unusable row leaves the defaults, whose
    // empty name means the result does not say.
    const QString kind = query.value(0).toString();
    if (kind != QLatin1String("group") && kind != QLatin1String("object"))
        return false;
    target->group = kind == QLatin1String("group");
    // Line breaks and runs of spaces in the name become single spaces; a negative or unreadable
    // object count becomes 0.
    target->name = query.value(1).toString().simplified();
    target->objects = qMax(0, query.value(2).toInt());
    return true;
}

// Appends to reports without clearing it, and the check for "no report" looks at that same list,
// so it has to be empty on entry.
bool loadReports(QSqlDatabase &db, QList<ResultReport> *reports, QString *error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        *error = QStringLiteral("cannot read the result database: %1").arg(query.lastError().text());
        return false;
    }
    bool hasInfo = false;
    bool hasTarget = false;
    // Maps the number in tbl_N to the table's real name, so tables are found by number whatever
    // order sqlite_master lists them in.
    QMap<int, QString> numbered;
    // At most six digits are accepted, so the conversion to int cannot overflow.
    static const QRegularExpression tableName(QStringLiteral("^tbl_(\\d{1,6})$"));
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (name == QLatin1String("info"))
            hasInfo = true;
        if (name == QLatin1String("target"))
            hasTarget = true;
        const QRegularExpressionMatch match = tableName.match(name);
        if (match.hasMatch())
            numbered.insert(match.captured(1).toInt(), name);
    }
    if (!hasInfo) {
        *error = QStringLiteral("the result database has no table \"info\"");
        return false;
    }
    ResultTarget target;
    if (hasTarget && !readTarget(db, &target))
        qWarning().noquote() << "[Reporter] The table \"target\" is unreadable; the heading names no group";
    if (!query.exec(QStringLiteral("SELECT name, time_start, time_end, tbl_count FROM info ORDER BY rowid"))) {
        *error = QStringLiteral("cannot read the table \"info\": %1").arg(query.lastError().text());
        return false;
    }
    // The number of the first table not yet given to a report. With counts 2, 0 and 3 in "info",
    // the reports get tbl_0 and tbl_1, then nothing, then tbl_2 to tbl_4, and next ends at 5.
    int next = 0;
    while (query.next()) {
        ResultReport report;
        report.target = target;
        report.name = query.value(0).toString();
        report.timeStart = query.value(1).toLongLong();
        report.timeEnd = query.value(2).toLongLong();
        bool ok = false;
        const int count = query.value(3).toInt(&ok);
        // The limit stops a damaged count before it drives the loop below.
        if (!ok || count < 0 || count > MaxTablesPerReport) {
            *error = QStringLiteral("the report \"%1\" names an impossible table count \"%2\"")
                         .arg(report.name, query.value(3).toString());
            return false;
        }
        for (int n = next; n < next + count; ++n) {
            if (!numbered.contains(n)) {
                *error = QStringLiteral("the table tbl_%1 of the report \"%2\" is missing").arg(n).arg(report.name);
                return false;
            }
            ResultTable table;
            table.number = n;
            if (!loadTable(db, numbered.value(n), &table, error))
                return false;
            report.tables.append(table);
        }
        next += count;
        reports->append(report);
    }
    if (reports->isEmpty()) {
        *error = QStringLiteral("the table \"info\" names no report");
        return false;
    }
    // Each number below next was found above, so the difference is exactly the count of surplus
    // tables: 7 numbered tables with next at 5 leave 2.
    if (numbered.size() > next)
        qWarning().noquote() << "[Reporter] Tables not named by info are left out:" << numbered.size() - next;
    return true;
}

} // namespace

// Looks for parts of the declared type, so INTEGER, BIGINT and DOUBLE match. A column index out of
// range gives an empty type and therefore false.
bool ResultTable::isNumericColumn(int column) const
{
    const QString type = declaredTypes.value(column);
    // The client's save copies its typed tables with CREATE TABLE ... AS
    // SELECT, which leaves the affinity names INT, REAL and NUM behind.
    return type.contains(QLatin1String("INT")) || type.contains(QLatin1String("REAL"))
           || type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("FLOA"));
}

bool ResultDatabase::load(const QString &path, QList<ResultReport> *reports, QString *error)
{
    if (!checkFile(path, error))
        return false;
    const QString connection = QStringLiteral("reporter-result");
    bool ok = false;
    {
        // The handle lives in its own block because removeDatabase, called after it, needs every
        // QSqlDatabase and query on the connection to be gone. The read-only option has to be set
        // before open() to take effect.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = QStringLiteral("cannot open the result database %1: %2").arg(path, db.lastError().text());
        } else {
            ok = loadReports(db, reports, error);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    // A failure midway may leave the reports read so far; they are dropped so that the caller does
    // not see a partial result.
    if (!ok)
        reports->clear();
    return ok;
}
