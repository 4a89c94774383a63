/*
 * Turns report replies built in code into SQLite databases and files and checks what comes out.
 * The database cases fill a PBDeviceReportList, pass it to copyResultToDatabase with a fresh
 * in-memory database and read the tables back with plain SQL. Some go on to saveToFile and look at
 * the file in a temporary folder. The remaining cases cover the numbering of temporary files and
 * the readable name made from report, target and period. The in-memory databases share one
 * connection name, so one must be gone before the next is made.
 */
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "general/displayformat.h"
#include "general/sqlquery.h"
#include "reports.pb.h"
#include "stores/reportresult.h"

namespace {

// Adding a connection under a name already in use replaces the earlier one, so two MemoryDb
// objects must not be alive at the same time.
const QString Connection = QStringLiteral("reportsDB");

// Keeps an in-memory database for the length of a scope. SQLite drops such a database when its
// connection closes, so each test row starts without tables.
struct MemoryDb
{
    MemoryDb()
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.open();
    }
    ~MemoryDb()
    {
        db.close();
        // removeDatabase expects that no QSqlDatabase object still refers to the connection.
        // Assigning an empty one gives up the member's reference first. Queries on db must be gone
        // by then too, which holds when they are declared after the MemoryDb in the same scope.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(Connection);
    }
    QStringList tables() const
    {
        QStringList names = db.tables();
        // Sorted so that comparisons do not depend on the order in which the driver lists the
        // tables.
        names.sort();
        return names;
    }
    QSqlDatabase db;
};

// Appends a table whose columns all get the same type; a case that needs mixed types changes
// single fields afterwards. The lengths of rows and fields are not compared, which lets cases send
// short rows or rows without columns. The returned pointer belongs to report and must not be
// deleted.
PBReportTable *addTable(PBDeviceReport *report, const QStringList &fields, const QList<QStringList> &rows,
                        ReportFieldType type = RFTString)
{
    PBReportTable *table = report->add_tables();
    for (const QString &name : fields) {
        PBReportTableField *field = table->add_fields();
        field->set_name(name.toStdString());
        field->set_type(type);
    }
    for (const QStringList &values : rows) {
        PBReportTableRow *row = table->add_rows();
        for (const QString &value : values)
            row->add_values(value.toStdString());
    }
    return table;
}

// The declared type of column of table (PRAGMA table_info).
QString declaredType(QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(ReportsLib::quoteIdentifier(table)));
    while (query.next()) {
        if (query.value(1).toString() == column)
            return query.value(2).toString();
    }
    return QString();
}

} // namespace

// The result database: the server's tables as typed SQLite tables, "info",
// the result file and the names of files.
class TstReportResult : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a wire type number, the SQL type the column must be declared with, the text
    // sent and the value expected back. Type 2 for example gets 4000000000, more than a signed
    // 32-bit integer holds, and must return it unchanged from an INTEGER column.
    void columnTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("0-string") << 0 << "TEXT" << "Камаз" << QVariant(QStringLiteral("Камаз"));
        QTest::newRow("1-int32") << 1 << "INTEGER" << "-12" << QVariant(-12);
        QTest::newRow("2-uint32") << 2 << "INTEGER" << "4000000000" << QVariant(4000000000LL);
        QTest::newRow("3-double") << 3 << "DOUBLE PRECISION" << "12.5" << QVariant(12.5);
        // The word stays as sent: SQLite gives a BOOL column numeric affinity, and text that is
        // not a number is kept as text.
        QTest::newRow("4-bool") << 4 << "BOOL" << "true" << QVariant(QStringLiteral("true"));
        QTest::newRow("5-unixtime") << 5 << "INTEGER" << "1700000000" << QVariant(1700000000);
        QTest::newRow("6-interval") << 6 << "INTEGER" << "3600" << QVariant(3600);
        QTest::newRow("7-bytea") << 7 << "VARCHAR" << "ab" << QVariant(QStringLiteral("ab"));
        QTest::newRow("8-int64") << 8 << "BIGINT" << "-9000000000" << QVariant(-9000000000LL);
        QTest::newRow("9-uint64") << 9 << "BIGINT" << "9000000000" << QVariant(9000000000LL);
        // The number 12 falls back to VARCHAR, so the text of the cell survives.
        QTest::newRow("12-unknown") << 12 << "VARCHAR" << "x" << QVariant(QStringLiteral("x"));
        // Text that is not a number as a whole becomes 0. Its leading digits are not used: "12abc"
        // gives 0, not 12.
        QTest::newRow("int-garbage-is-0") << 1 << "INTEGER" << "12abc" << QVariant(0);
        QTest::newRow("double-garbage-is-0") << 3 << "DOUBLE PRECISION" << "" << QVariant(0.0);
    }
    void columnTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QVariant, stored);
        // The field as the server sends it: a type number this client may not
        // know travels in the wire bytes all the same.
        PBReportTableField known;
        known.set_name("v");
        std::string bytes = known.SerializeAsString();
        // The tag byte of protobuf field 2 as a varint: 2 << 3 | 0 = 0x10. The type number follows
        // as a single byte, which is a complete varint as long as it is below 128; the largest
        // here is 12.
        bytes += char(0x10);
        bytes += char(type);
        PBDeviceReportList list;
        PBReportTable *table = list.add_reports()->add_tables();
        QVERIFY(table->add_fields()->ParseFromString(bytes));
        table->add_rows()->add_values(text.toStdString());
        // Checked before the copy, so that a wrong reading of the wire number is told apart from a
        // wrong choice of column type.
        QCOMPARE(ReportsLib::fieldTypeCode(table->fields(0)), type);

        MemoryDb memory;
        QCOMPARE(ReportsLib::copyResultToDatabase(list, &memory.db), true);
        QCOMPARE(declaredType(memory.db, QStringLiteral("tbl_0"), QStringLiteral("v")), column);
        QSqlQuery query(memory.db);
        QVERIFY(query.exec(QStringLiteral("select v from tbl_0")) && query.next());
        // Compared as text because the driver may return another integer width than the expected
        // QVariant holds: -12 reads the same from an int and from a 64-bit value.
        QCOMPARE(query.value(0).toString(), stored.toString());
    }

    void infoRowPerReport()
    {
        PBDeviceReportList list;
        // The period is set on the list and not on the reports; the info row must carry it all the
        // same. The two times are 86400 seconds apart, one day.
        list.set_timestart(1700000000);
        list.set_timeend(1700086400);
        // Each report brings a table of one row and a table of two. Four tables result, and tbl_3
        // is the second table of the second report.
        for (const char *name : {"Первый", "Второй"}) {
            PBDeviceReport *report = list.add_reports();
            report->set_name(name);
            addTable(report, {QStringLiteral("a")}, {{QStringLiteral("1")}});
            addTable(report, {QStringLiteral("b")}, {{QStringLiteral("2")}, {QStringLiteral("3")}});
        }
        MemoryDb memory;
        QCOMPARE(ReportsLib::copyResultToDatabase(list, &memory.db), true);
        // Numbered across the reports: the second report has tables 2 and 3.
        QCOMPARE(memory.tables(), QStringList({QStringLiteral("info"), QStringLiteral("tbl_0"), QStringLiteral("tbl_1"),
                                               QStringLiteral("tbl_2"), QStringLiteral("tbl_3")}));
        QSqlQuery query(memory.db);
        // Ordering by rowid gives the rows in the order they were inserted, which must be the
        // order of the reply.
        QVERIFY(query.exec(QStringLiteral("select b from tbl_3 order by rowid")));
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        QCOMPARE(values, QStringList({QStringLiteral("2"), QStringLiteral("3")}));
        QVERIFY(query.exec(QStringLiteral("select name, filename, time_start, time_end, tbl_count, post_func, tm_start "
                                          "from info order by rowid")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Первый"));
        // The copy leaves the file name NULL, not an empty string.
        QCOMPARE(query.value(1).isNull(), true);
        QCOMPARE(query.value(2).toLongLong(), 1700000000LL);
        QCOMPARE(query.value(3).toLongLong(), 1700086400LL);
        // Counted per report: 2 here, although the database holds four result tables.
        QCOMPARE(query.value(4).toInt(), 2);
        QCOMPARE(query.value(5).toInt(), 0);
        // The same moment as time_start, in a form that converts to a date and time. QDateTime
        // compares moments, so the local time of the expected value does no harm.
        QCOMPARE(query.value(6).toDateTime(), QDateTime::fromSecsSinceEpoch(1700000000));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Второй"));
    }

    void oddNamesAndShortRows()
    {
        PBDeviceReportList list;
        PBDeviceReport *report = list.add_reports();
        // Three fields but only two values. The names hold a space and a double quote, so they
        // work in SQL only as quoted identifiers.
        addTable(report, {QStringLiteral("имя с пробелом"), QStringLiteral("a\"b"), QStringLiteral("c")},
                 {{QStringLiteral("x"), QStringLiteral("y")}});
        MemoryDb memory;
        QCOMPARE(ReportsLib::copyResultToDatabase(list, &memory.db), true);
        QSqlQuery query(memory.db);
        // Inside a quoted identifier a double quote is written twice, so the column a"b is asked
        // for as "a""b".
        QVERIFY(query.exec(QStringLiteral("select \"имя с пробелом\", \"a\"\"b\", c from tbl_0")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("x"));
        QCOMPARE(query.value(1).toString(), QStringLiteral("y"));
        // A cell the server did not send must be NULL, which keeps it apart from an empty text.
        QCOMPARE(query.value(2).isNull(), true);
    }

    // Address cells carry the stored position as it is, not cut to single
    // precision: the geocoder gets what the events list would send for it.
    void addressCellsKeepThePosition()
    {
        PBDeviceReportList list;
        PBDeviceReport *report = list.add_reports();
        // Three rows, of which one must be returned: the first has a position and no address, the
        // second has a longitude of 0, and the third already has its address.
        PBReportTable *table = addTable(report, {QStringLiteral("lon_a"), QStringLiteral("lat_a"), QStringLiteral("addr_a")},
                                        {{QStringLiteral("49.123456789012"), QStringLiteral("55.79876543219"), QString()},
                                         {QStringLiteral("0"), QStringLiteral("55.5"), QString()},
                                         {QStringLiteral("49.2"), QStringLiteral("55.6"), QStringLiteral("ул. Баумана, 1")}});
        // addTable made all three columns strings. The coordinates are retyped before the copy,
        // because the copy declares the columns by the types found in the fields.
        table->mutable_fields(0)->set_type(RFTDouble);
        table->mutable_fields(1)->set_type(RFTDouble);
        MemoryDb memory;
        QCOMPARE(ReportsLib::copyResultToDatabase(list, &memory.db), true);
        const QList<ReportsLib::AddressCell> cells = ReportsLib::emptyAddressCells(&memory.db);
        QCOMPARE(cells.size(), 1);
        // QCOMPARE lets doubles differ by about one part in 10^12. Single precision keeps some
        // seven digits, so a value cut on the way would not pass.
        QCOMPARE(cells.first().lon, 49.123456789012);
        QCOMPARE(cells.first().lat, 55.79876543219);
        QCOMPARE(cells.first().fieldName, QStringLiteral("addr_a"));
    }

    // Nothing is kept of a copy that fails: the job then ends without a file.
    void failedCopyWritesNothing_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("empty-second-table") << 0;
        QTest::newRow("table-without-fields") << 1;
        QTest::newRow("duplicate-column") << 2;
        QTest::newRow("closed-database") << 3;
    }
    // The first table is good in each row. A failure found at the second table must therefore also
    // leave no trace of the first, which the empty list of tables shows.
    void failedCopyWritesNothing()
    {
        QFETCH(int, failure);
        PBDeviceReportList list;
        PBDeviceReport *report = list.add_reports();
        addTable(report, {QStringLiteral("a")}, {{QStringLiteral("1")}, {QStringLiteral("2")}, {QStringLiteral("3")}});
        // The second table has no rows for 0, a value but no column for 1, and two columns of the
        // same name for 2. Row 3 sends the good table alone and fails through the closed
        // connection.
        if (failure == 0)
            addTable(report, {QStringLiteral("b")}, {});
        else if (failure == 1)
            addTable(report, {}, {{QStringLiteral("1")}});
        else if (failure == 2)
            addTable(report, {QStringLiteral("a"), QStringLiteral("a")}, {{QStringLiteral("1"), QStringLiteral("2")}});
        MemoryDb memory;
        if (failure == 3)
            memory.db.close();
        QCOMPARE(ReportsLib::copyResultToDatabase(list, &memory.db), false);
        // A closed connection has no tables to list and nothing to save, so the return value is
        // its whole check.
        if (failure != 3) {
            QCOMPARE(memory.tables(), QStringList());
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("rpt0.db"));
            // Saving a database without tables must report failure and create no file, so that an
            // empty file cannot pass for a result.
            QCOMPARE(ReportsLib::saveToFile(&memory.db, path), false);
            QCOMPARE(QFile::exists(path), false);
        }
    }

    // The in-memory result is private: writing it never waits for the lock
    // of the shared account database.
    void copyLeavesTheSharedLockAlone()
    {
        // Declared outside the inner block, so that the folder outlives the connection to the
        // database file in it.
        QTemporaryDir dir;
        {
            QSqlDatabase shared = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sharedDB"));
            shared.setDatabaseName(dir.filePath(QStringLiteral("shared.db")));
            QVERIFY(shared.open());
            SqlQuery writer(&shared);
            // The transaction stays open until both the copy and the save are done. Ending it
            // earlier would leave no lock for them to run into.
            QCOMPARE(writer.transaction(), true);

            PBDeviceReportList list;
            addTable(list.add_reports(), {QStringLiteral("a")}, {{QStringLiteral("1")}});
            MemoryDb memory;
            QCOMPARE(ReportsLib::copyResultToDatabase(list, &memory.db), true);
            const QString path = dir.filePath(QStringLiteral("rpt0.db"));
            QCOMPARE(ReportsLib::saveToFile(&memory.db, path), true);
            writer.rollback();
            shared.close();
        }
        // Only after the block: shared and writer refer to the connection and must be destroyed
        // before it is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("sharedDB"));
    }

    void savedFileHasEveryTable()
    {
        PBDeviceReportList list;
        list.set_timestart(1700000000);
        PBDeviceReport *report = list.add_reports();
        addTable(report, {QStringLiteral("a")}, {{QStringLiteral("1")}}, RFTInt32);
        addTable(report, {QStringLiteral("b")}, {{QStringLiteral("x")}});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rpt0.db"));
        {
            // The in-memory database ends with this block. What is read below can only come from
            // the file.
            MemoryDb memory;
            QCOMPARE(ReportsLib::copyResultToDatabase(list, &memory.db), true);
            QCOMPARE(ReportsLib::saveToFile(&memory.db, path), true);
            // The result stays usable for a second save.
            QCOMPARE(ReportsLib::saveToFile(&memory.db, dir.filePath(QStringLiteral("rpt1.db"))), true);
        }
        {
            // The block ends before removeDatabase, so that neither file nor query still uses the
            // connection then.
            QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fileDB"));
            file.setDatabaseName(path);
            QVERIFY(file.open());
            QStringList tables = file.tables();
            tables.sort();
            QCOMPARE(tables, QStringList({QStringLiteral("info"), QStringLiteral("tbl_0"), QStringLiteral("tbl_1")}));
            QSqlQuery query(file);
            QVERIFY(query.exec(QStringLiteral("select a from tbl_0")) && query.next());
            QCOMPARE(query.value(0).toInt(), 1);
            file.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fileDB"));
    }

    void freeFileNames()
    {
        // Clears what an earlier run left: an rpt0.db still lying there would move the first
        // expected name to rpt1.db.
        ReportsLib::removeTempFiles();
        const QString folder = ReportsLib::tempFolder();
        QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/tmp"));
        QCOMPARE(ReportsLib::tempDatabasePath(), folder + QStringLiteral("/rpt0.db"));
        // QFile creates no folders, so these opens also need the folder to exist after the calls
        // above.
        for (const char *name : {"rpt0.db", "rpt1.db", "other.db"}) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The lowest free number is taken. With 0 and 1 in use the name is rpt2.db; once rpt0.db
        // is removed, 0 is given out again although 1 is still there.
        QCOMPARE(ReportsLib::tempDatabasePath(), folder + QStringLiteral("/rpt2.db"));
        QFile::remove(folder + QStringLiteral("/rpt0.db"));
        QCOMPARE(ReportsLib::tempDatabasePath(), folder + QStringLiteral("/rpt0.db"));
        ReportsLib::removeTempFiles();
        // Removal goes by the name of the file, so other.db stays in the same folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("other.db")}));
    }

    // A period is a start on the wall clock and a length in seconds. Together they decide the form
    // of the name: one date for a whole day, two times and one date within a day, or two times
    // with two dates.
    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        const QDateTime day(QDate(2026, 3, 5), QTime(0, 0), Qt::UTC);
        // Most expected texts get their dates from the formatter the program uses; the rows with
        // dates written out pin the text itself.
        const QString date = DisplayFormat::dateTime(day, QStringLiteral("dd MMM yyyy"));
        const QString next = DisplayFormat::dateTime(day.addDays(1), QStringLiteral("dd MMM yyyy"));
        QTest::newRow("whole-day-86400") << "Поездки" << "Камаз" << day << 86400
                                         << QStringLiteral("Поездки (Камаз) за ") + date;
        // 86340 seconds are 23 hours 59 minutes. A period from 00:00 to 23:59 counts as a whole
        // day just like one of 86400 seconds.
        QTest::newRow("whole-day-86340") << "Поездки" << "Камаз" << day << 86340
                                         << QStringLiteral("Поездки (Камаз) за ") + date;
        // One minute less, ending at 23:58, is no longer a whole day, so both times are written.
        QTest::newRow("same-day-86280") << "Поездки" << "Камаз" << day << 86280
                                        << QStringLiteral("Поездки (Камаз) с 00-00 по 23-58 ") + date;
        // The length of a whole day, but starting at 08:00: the length alone does not choose the
        // short form.
        QTest::newRow("two-days") << "Поездки" << "Камаз" << day.addSecs(8 * 3600) << 86400
                                  << QStringLiteral("Поездки (Камаз) с 08-00 ") + date + QStringLiteral(" по 08-00 ")
                                         + next;
        // A period closing at midnight names its last day as the end field
        // shows it, 23:59.
        QTest::newRow("week-to-midnight")
            << "Суточный пробег" << "Камаз" << QDateTime(QDate(2026, 12, 7), QTime(0, 0), Qt::UTC) << 7 * 86400
            << QStringLiteral("Суточный пробег (Камаз) с 00-00 07 дек. 2026 по 23-59 13 дек. 2026");
        // 10:00 plus 14 hours is midnight of the next day. It is shown as 23-59 of the starting
        // day, so one date is enough.
        QTest::newRow("evening-to-midnight") << "Поездки" << "Камаз" << day.addSecs(10 * 3600) << 14 * 3600
                                             << QStringLiteral("Поездки (Камаз) с 10-00 по 23-59 ") + date;
        // The month as the journal writes it, whatever the system's language.
        QTest::newRow("russian-month") << "Поездки" << "Камаз" << day << 86400
                                       << QStringLiteral("Поездки (Камаз) за 05 мар. 2026");
        // Colon and slash become dashes and double quotes become single ones, in the target as
        // well as in the name.
        QTest::newRow("colon-slash-quote") << "A:B/C" << "Группа - \"Север\"" << day << 86400
                                           << QStringLiteral("A-B-C (Группа - 'Север') за ") + date;
        // The leading space is dropped and each of the seven other characters except x becomes a
        // dash: one before the x and five after it.
        QTest::newRow("markup-and-pipes") << " <x>|?*\\" << "t" << day << 86400
                                          << QStringLiteral("-x----- (t) за ") + date;
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        QFETCH(QDateTime, start);
        QFETCH(int, length);
        QFETCH(QString, expected);
        // The zone shifts the wall clock: the period is given in UTC seconds.
        const int zone = 10800;
        // With a zone of 10800 seconds, a day that starts at 00:00 on 5 March is passed as 21:00
        // UTC on 4 March. The function must add the zone back before it picks dates and times.
        const uint from = uint(start.toSecsSinceEpoch() - zone);
        QCOMPARE(ReportsLib::resultFileName(name, target, from, from + uint(length), zone), expected);
    }
};

// An application object without a GUI is enough, since no case here shows a window.
QTEST_GUILESS_MAIN(TstReportResult)
#include "tst_reportresult.moc"
