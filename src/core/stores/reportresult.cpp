/*
 * Turns the server's report message into an SQLite database, lets empty addresses be filled in,
 * and copies the outcome into a result file. copyResultToDatabase comes first: it creates the
 * numbered tables and "info", which the later steps look up again by name. emptyAddressCells lists
 * the cells without an address and writeAddress fills one of them, writeTarget adds the heading's
 * row, and saveToFile attaches the file and copies the tables into it. The steps share nothing but
 * the connection handed in and the table names. The remaining functions make the paths of
 * temporary files and the report's file name.
 */
#include "stores/reportresult.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStringList>
#include <QtDebug>

#include <google/protobuf/unknown_field_set.h>

#include "general/displayformat.h"
#include "general/sqlquery.h"
#include "general/utils.h"
#include "reports.pb.h"

namespace ReportsLib {
namespace {

const QString Tag = QStringLiteral("[ReportsDB]");
const QString InfoCreate = QStringLiteral(
    "CREATE TABLE info ([name] TEXT, [filename] TEXT, [time_start] INTEGER, [time_end] INTEGER, "
    "[tm_start] TIMESTAMP, [tm_end] TIMESTAMP, [timeZoneOffset] INTEGER, [tbl_count] INTEGER, [post_func] INTEGER)");
const QString InfoInsert = QStringLiteral(
    "INSERT INTO info (name, filename, time_start, time_end, tm_start, tm_end, timeZoneOffset, tbl_count, "
    "post_func) VALUES(?,?,?,?,?,?,?,?,?)");
// Shared by emptyAddressCells and saveToFile so that both work on the same set. "info" and
// "target" do not match the pattern; saveToFile adds them by name.
const QString ResultTables =
    QStringLiteral("SELECT name FROM sqlite_master WHERE type ='table' AND name LIKE 'tbl_%'");

// The length is passed along, so a zero byte inside the text does not cut it short.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Runs statements inside one transaction of a private connection; the first
// failure rolls everything back.
class PrivateTransaction
{
public:
    explicit PrivateTransaction(QSqlDatabase *db)
        : m_db(db)
    {
        // m_open says whether a transaction is still waiting to be ended; without one, commit and
        // the destructor do nothing.
        m_open = m_db->transaction();
        if (!m_open)
            qWarning().noquote() << Tag << "cannot begin:" << m_db->lastError().text();
    }
    ~PrivateTransaction()
    {
        // An early return in the functions below relies on this: leaving the scope without a
        // commit undoes what was written.
        if (m_open)
            m_db->rollback();
    }
    bool isOpen() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        // Cleared before the attempt, so the destructor does not roll back a second time. SQLite
        // can leave the transaction open after a failed commit, which is why the failure path
        // below rolls back itself.
        m_open = false;
        if (m_db->commit())
            return true;
        qWarning().noquote() << Tag << "commit failed:" << m_db->lastError().text();
        m_db->rollback();
        return false;
    }

private:
    QSqlDatabase *m_db;
    bool m_open = false;
};

// Creates "tbl_<number>" and fills it through one prepared insert. The lists of columns, types and
// marks keep the order of the fields, so index i means the same column in all of them. It opens no
// transaction of its own: after false the caller must roll back, as the table and some rows may
// already be there.
bool writeTable(QSqlDatabase *db, const PBReportTable &table, int number)
{
    const QString name = quoteIdentifier(QStringLiteral("tbl_%1").arg(number));
    QStringList columns;
    QStringList definitions;
    QList<int> types;
    for (const PBReportTableField &field : table.fields()) {
        const int type = fieldTypeCode(field);
        types.append(type);
        columns.append(quoteIdentifier(fromUtf8(field.name())));
        definitions.append(columns.last() + QLatin1Char(' ') + columnType(type));
    }
    SqlQuery create(db, Tag);
    // All texts go in through a single arg call, which replaces the places in one pass, so a
    // column name that contains "%2" stays as it is.
    if (!create.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, definitions.join(QStringLiteral(", ")))))
        return false;

    SqlQuery insert(db, Tag);
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    // Names cannot be bound, so they are quoted into the text, while the cell values are bound.
    // Two fields a and b in table 0 give INSERT INTO "tbl_0" ("a", "b") VALUES (?, ?).
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(name, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))))) {
        qWarning().noquote() << Tag << "prepare failed:" << insert.lastError().text();
        return false;
    }
    for (const PBReportTableRow &row : table.rows()) {
        // Runs over the fields, not over the row's values, so surplus values of a long row are
        // ignored.
        for (int i = 0; i < types.size(); ++i) {
            // A value the server left out of a short row is stored as NULL.
            insert.bindValue(i, i < row.values_size() ? cellValue(types.at(i), fromUtf8(row.values(i)))
                                                      : QVariant(QVariant::String));
        }
        if (!insert.exec())
            return false;
    }
    return true;
}

} // namespace

QString quoteIdentifier(const QString &name)
{
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too: a"b becomes "a""b".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

int fieldTypeCode(const PBReportTableField &field)
{
    if (field.has_type())
        return field.type();
    // A number the schema does not list is kept among the unknown fields.
    const google::protobuf::UnknownFieldSet &unknown = field.GetReflection()->GetUnknownFields(field);
    // The first matching entry wins. The wire type is checked because varint() may be read only
    // from a varint entry. A negative number arrives sign-extended to 64 bits, so the casts turn
    // 18446744073709551615 back into -1.
    for (int i = 0; i < unknown.field_count(); ++i) {
        const google::protobuf::UnknownField &entry = unknown.field(i);
        if (entry.number() == PBReportTableField::kTypeFieldNumber
            && entry.type() == google::protobuf::UnknownField::TYPE_VARINT)
            return int(qint64(entry.varint()));
    }
    // A field that carries no type number at all is treated as text.
    return RFTString;
}

QString columnType(int fieldType)
{
    switch (fieldType) {
    case RFTString:
        return QStringLiteral("TEXT");
    case RFTInt32:
    case RFTUInt32:
    case RFTUnixTime:
    case RFTInterval:
        return QStringLiteral("INTEGER");
    case RFTDouble:
        return QStringLiteral("DOUBLE PRECISION");
    case RFTBool:
        // SQLite gives BOOL numeric affinity: cellValue passes the text on, and "1" is stored as
        // the number 1 while "true" stays text.
        return QStringLiteral("BOOL");
    case RFTBytea:
        return QStringLiteral("VARCHAR");
    case RFTInt64:
    case RFTUInt64:
        return QStringLiteral("BIGINT");
    default:
        qDebug().noquote() << Tag << "Unknown type" << fieldType;
        return QStringLiteral("VARCHAR");
    }
}

QVariant cellValue(int fieldType, const QString &text)
{
    // Each width has its own conversion because a number outside the range fails to parse and
    // becomes 0: "3000000000" is kept as RFTUInt32 but gives 0 as RFTInt32. Empty text in a
    // numeric column is likewise 0, not NULL. Text, booleans, byte strings and unknown types pass
    // through unchanged.
    switch (fieldType) {
    case RFTInt32:
    case RFTUnixTime:
    case RFTInterval:
        return text.toInt();
    case RFTUInt32:
        return text.toUInt();
    case RFTDouble:
        return text.toDouble();
    case RFTInt64:
        return text.toLongLong();
    case RFTUInt64:
        return text.toULongLong();
    default:
        return text;
    }
}

bool copyResultToDatabase(const PBDeviceReportList &list, QSqlDatabase *db)
{
    if (!db || !db->isOpen())
        return false;
    {
        // Set before the transaction begins, because SQLite does not change the journal mode
        // inside one. The results are not checked, since the copy can go on without these
        // settings. The block ends the query before the transaction starts.
        SqlQuery pragma(db, Tag);
        pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
        pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
        pragma.exec(QStringLiteral("PRAGMA temp_store = MEMORY;"));
    }
    PrivateTransaction transaction(db);
    if (!transaction.isOpen())
        return false;
    // Declared after the transaction and therefore destroyed before it, so the statement is
    // finished when a rollback runs.
    SqlQuery info(db, Tag);
    // Fails when "info" exists already, so a database takes one result.
    if (!info.exec(InfoCreate))
        return false;
    // Tables are numbered across the reports, so a later report never writes
    // into an earlier one's tables; "info" tells each report's table count.
    int number = 0;
    for (const PBDeviceReport &report : list.reports()) {
        for (const PBReportTable &table : report.tables()) {
            // One empty table refuses the whole result, including reports already written, as the
            // transaction is rolled back.
            if (table.fields_size() == 0 || table.rows_size() == 0) {
                qWarning().noquote() << Tag << "table without fields or rows:" << fromUtf8(table.name());
                return false;
            }
            // With two tables in the first report and one in the second, "tbl_0" and "tbl_1"
            // belong to the first row of "info" and "tbl_2" to the second. The rows go in report
            // order, so adding up tbl_count finds where a report's tables begin.
            if (!writeTable(db, table, number++))
                return false;
        }
        if (!info.prepare(InfoInsert))
            return false;
        // The values are bound by position and must keep the column order of InfoInsert. The file
        // name stays NULL and post_func is 0.
        info.addBindValue(fromUtf8(report.name()));
        info.addBindValue(QVariant(QVariant::String));
        info.addBindValue(qint64(list.timestart()));
        info.addBindValue(qint64(list.timeend()));
        // The same period again as date and time in the system's local zone, beside the plain
        // seconds above.
        info.addBindValue(QDateTime::fromSecsSinceEpoch(list.timestart()));
        info.addBindValue(QDateTime::fromSecsSinceEpoch(list.timeend()));
        info.addBindValue(localUtcOffset());
        info.addBindValue(report.tables_size());
        info.addBindValue(0);
        if (!info.exec())
            return false;
    }
    // The one way out that keeps the data; every earlier return leaves the rollback to the
    // destructor.
    return transaction.commit();
}

QList<AddressCell> emptyAddressCells(QSqlDatabase *db)
{
    QList<AddressCell> cells;
    QStringList tables;
    {
        // The names are collected first, in a block of their own, so this query is finished before
        // the tables themselves are read.
        SqlQuery list(db, Tag);
        list.exec(ResultTables);
        while (list.next())
            tables.append(list.value(0).toString());
    }
    for (const QString &table : qAsConst(tables)) {
        const QStringList parts = table.split(QLatin1Char('_'));
        if (parts.size() < 2)
            continue;
        // "tbl_3" splits into "tbl" and "3"; the number is kept because writeAddress builds the
        // table name from it again.
        const int idTable = parts.at(1).toInt();
        SqlQuery rows(db, Tag);
        // The rowid is asked for first, so it is column 0 and the table's own fields start at 1.
        // It is what writeAddress later uses to find the row.
        if (!rows.exec(QStringLiteral("select rowid, * from %1").arg(quoteIdentifier(table))))
            continue;
        const QSqlRecord record = rows.record();
        QList<int> pairs;
        // Stops two columns before the end, so that i + 1 and i + 2 exist. With rowid, lon_a,
        // lat_a, address, speed the count is 5: index 1 matches and is noted, i moves on to 4,
        // past the address column, and the loop ends.
        for (int i = 0; i < record.count() - 2;) {
            if (record.fieldName(i).startsWith(QLatin1String("lon_"))
                && record.fieldName(i + 1).startsWith(QLatin1String("lat_"))) {
                pairs.append(i);
                i += 3;
            } else {
                ++i;
            }
        }
        if (pairs.isEmpty())
            continue;
        while (rows.next()) {
            for (int p : qAsConst(pairs)) {
                // The position goes to the geocoder as stored: cut to single
                // precision it would move by up to half a metre, and another
                // view asking for the same place could get another address.
                const double lon = rows.value(p).toDouble();
                const double lat = rows.value(p + 1).toDouble();
                // NULL reads as 0 and as empty text, so a missing coordinate is skipped like a
                // zero one, and a NULL address counts as empty.
                if (lon == 0 || lat == 0 || !rows.value(p + 2).toString().isEmpty())
                    continue;
                cells.append({idTable, rows.value(0).toLongLong(), lon, lat, record.fieldName(p + 2)});
            }
        }
    }
    return cells;
}

bool writeAddress(QSqlDatabase *db, const AddressCell &cell, const QString &address)
{
    // Takes the table number, rowid and column name as emptyAddressCells gave them. True means
    // that the statement ran, not that a row was found.
    SqlQuery update(db, Tag);
    update.prepare(QStringLiteral("update %1 set %2 = ? where rowid = ?")
                       .arg(quoteIdentifier(QStringLiteral("tbl_%1").arg(cell.idTable)),
                            quoteIdentifier(cell.fieldName)));
    update.addBindValue(address);
    update.addBindValue(cell.idRecord);
    return update.exec();
}

bool writeTarget(QSqlDatabase *db, const ReportTarget &target)
{
    if (!db || !db->isOpen())
        return false;
    SqlQuery query(db, Tag);
    // Has no "if not exists", so a second call on the same database returns false. Call it before
    // saveToFile, which copies the table when it finds it.
    if (!query.exec(QStringLiteral("CREATE TABLE target ([kind] TEXT, [name] TEXT, [objects] INTEGER)"))
        || !query.prepare(QStringLiteral("INSERT INTO target (kind, name, objects) VALUES(?,?,?)")))
        return false;
    query.addBindValue(target.group ? QStringLiteral("group") : QStringLiteral("object"));
    query.addBindValue(target.name);
    query.addBindValue(target.objects);
    return query.exec();
}

bool saveToFile(QSqlDatabase *db, const QString &path)
{
    if (!db || !db->isOpen() || path.isEmpty())
        return false;
    QStringList tables;
    {
        SqlQuery list(db, Tag);
        if (!list.exec(ResultTables))
            return false;
        while (list.next())
            tables.append(list.value(0).toString());
    }
    if (tables.isEmpty())
        return false;
    // Required, unlike "target" below: without "info" the copy fails.
    tables.append(QStringLiteral("info"));
    {
        SqlQuery target(db, Tag);
        if (target.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'target'"))
            && target.next())
            tables.append(QStringLiteral("target"));
    }
    {
        SqlQuery attach(db, Tag);
        attach.prepare(QStringLiteral("ATTACH DATABASE ? AS fileDB"));
        // The path is bound, so quotes in it need no escaping. SQLite creates the file when it is
        // missing.
        attach.addBindValue(path);
        if (!attach.exec())
            return false;
    }
    bool copied = false;
    {
        // The transaction and the copying query end with this block, because SQLite does not
        // detach a database that is still in use.
        PrivateTransaction transaction(db);
        SqlQuery copy(db, Tag);
        copied = transaction.isOpen();
        for (const QString &table : qAsConst(tables)) {
            const QString name = quoteIdentifier(table);
            // The path must be a new one: if the file already holds a table of this name the
            // statement fails, and the file is removed below. Rows and column names are copied,
            // but the declared types are reduced to their affinity, such as INT for BIGINT.
            if (!copied || !copy.exec(QStringLiteral("CREATE TABLE fileDB.%1 AS SELECT * FROM main.%1").arg(name))) {
                copied = false;
                break;
            }
        }
        copied = copied && transaction.commit();
    }
    SqlQuery detach(db, Tag);
    // Runs after success and failure alike: it frees the name fileDB for the next save and closes
    // the file, which Windows requires before it can be removed.
    detach.exec(QStringLiteral("DETACH DATABASE fileDB"));
    if (!copied) {
        QFile::remove(path);
        return false;
    }
    return true;
}

QString tempFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/tmp");
    QDir().mkpath(folder);
    return folder;
}

QString tempDatabasePath()
{
    const QString folder = tempFolder();
    // With rpt0.db and rpt2.db present this gives rpt1.db. The file is not created here, so a
    // second call before it exists returns the same path.
    for (int n = 0;; ++n) {
        const QString path = folder + QStringLiteral("/rpt%1.db").arg(n);
        if (!QFileInfo::exists(path))
            return path;
    }
}

QString previewFile(const QString &resultFile)
{
    if (resultFile.isEmpty())
        return QString();
    const QFileInfo result(resultFile);
    // Drops just the last suffix: "a.b.db" becomes "a.b.html".
    return result.path() + QLatin1Char('/') + result.completeBaseName() + QStringLiteral(".html");
}

void removeTempFiles()
{
    // Matches by name alone, so call it while no result file is in use. Subfolders are not
    // searched.
    QDir folder(tempFolder());
    const QStringList files =
        folder.entryList({QStringLiteral("rpt*.db"), QStringLiteral("rpt*.html")}, QDir::Files);
    for (const QString &file : files)
        folder.remove(file);
}

qint64 shownPeriodEnd(qint64 timeStart, qint64 timeEnd, int timeZone)
{
    constexpr qint64 Day = 86400;
    const qint64 wallClock = timeEnd + timeZone;
    // The remainder of a negative number is negative in C++; adding a day and taking it again
    // gives 0 to 86399, so -3600 becomes 82800.
    const qint64 timeOfDay = ((wallClock % Day) + Day) % Day;
    // An empty or reversed period is left alone, since taking a minute off would move its end
    // further before the start. With timeZone 10800, an end of 75600 is 86400 on the wall clock,
    // which is midnight, and 75540 is returned, shown as 23:59.
    if (timeEnd <= timeStart || timeOfDay != 0)
        return timeEnd;
    return timeEnd - 60;
}

QString resultFileName(const QString &name, const QString &target, const uint &timeStart, const uint &timeEnd,
                       const int &timeZone)
{
    // Months are named as in the journal and every other view, whatever
    // the system's language.
    QString text = name + QStringLiteral(" (") + target + QStringLiteral(") ");
    // The offset is added to the seconds and the sum is read as UTC, so the date and time are the
    // user's wall clock and the system's zone plays no part.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(qint64(timeStart) + timeZone, Qt::UTC);
    const QDateTime end =
        QDateTime::fromSecsSinceEpoch(shownPeriodEnd(timeStart, timeEnd, timeZone) + timeZone, Qt::UTC);
    const qint64 length = start.secsTo(end);
    // A full day from midnight to midnight has its end moved back by shownPeriodEnd and is 86340
    // seconds long here; an end set to 23:59:59 gives 86399. Both are named by the date alone.
    if (start.time() == QTime(0, 0) && length >= 86340 && length <= 86400) {
        text += QStringLiteral("за ") + DisplayFormat::dateTime(start, QStringLiteral("dd MMM yyyy"));
    } else if (start.date() == end.date()) {
        // Within one date the date is written once, after the end time. Hours and minutes are
        // joined by a dash because a colon may not stand in a file name.
        text += QStringLiteral("с ") + DisplayFormat::dateTime(start, QStringLiteral("HH-mm")) + QStringLiteral(" по ")
            + DisplayFormat::dateTime(end, QStringLiteral("HH-mm dd MMM yyyy"));
    } else {
        text += QStringLiteral("с ") + DisplayFormat::dateTime(start, QStringLiteral("HH-mm dd MMM yyyy"))
            + QStringLiteral(" по ") + DisplayFormat::dateTime(end, QStringLiteral("HH-mm dd MMM yyyy"));
    }
    // Comes before the loop so that double quotes turn into apostrophes and not into dashes.
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    for (const QChar c : {QLatin1Char('<'), QLatin1Char('>'), QLatin1Char(':'), QLatin1Char('"'), QLatin1Char('/'),
                          QLatin1Char('\\'), QLatin1Char('|'), QLatin1Char('?'), QLatin1Char('*')})
        text.replace(c, QLatin1Char('-'));
    return text.trimmed();
}

} // namespace ReportsLib
