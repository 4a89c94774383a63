/*
 * Tests the SQL function qupper(), which SqlFunctions::install() adds to an SQLite connection for
 * case-insensitive search in Cyrillic names. init() and cleanup() run around each test and each
 * data row, so every case gets its own in-memory database with a few devices. Functions belong to
 * a connection, so a test that needs qupper() has to install it itself.
 */
#include "general/sqlfunctions.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestSqlFunctions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void searchIgnoresCase_data();
    void searchIgnoresCase();
    void upperOfValues_data();
    void upperOfValues();
    void missingWithoutInstall();
    void refusesClosedConnection();

private:
    QStringList namesLike(const QString &typed);

    QSqlDatabase m_db;
};

void TestSqlFunctions::init()
{
    // The fixed name "fn" can be reused because cleanup() removes the connection each time.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fn"));
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("create table device (id_dev integer, name text)")));
    const QStringList names{QStringLiteral("ГАЗель NEXT"), QStringLiteral("КАМАЗ 5490"),
                            QStringLiteral("Ёлка-1"), QStringLiteral("Volvo FH"),
                            QStringLiteral("трактор Беларус")};
    for (int i = 0; i < names.size(); ++i) {
        query.prepare(QStringLiteral("insert into device values (?, ?)"));
        query.addBindValue(i + 1);
        query.addBindValue(names.at(i));
        QVERIFY(query.exec());
    }
    // A device without a name: qupper(NULL) LIKE gives NULL, so the search must pass over it
    // without an error.
    QVERIFY(query.exec(QStringLiteral("insert into device values (9, NULL)")));
}

void TestSqlFunctions::cleanup()
{
    m_db.close();
    // The member must let go of the connection first; removeDatabase() warns that it is still in
    // use while a copy exists.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fn"));
}

QStringList TestSqlFunctions::namesLike(const QString &typed)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("select name from device where qupper(name) LIKE ? order by id_dev"));
    // Both sides are upper-cased, since SQLite's LIKE ignores case only for ASCII letters. Typing
    // "газ" gives the pattern "%ГАЗ%", which matches "ГАЗель NEXT" as "ГАЗЕЛЬ NEXT".
    query.addBindValue(QStringLiteral("%") + typed.toUpper() + QStringLiteral("%"));
    QStringList names;
    // A query that fails gives an empty list, the same as no match, so the rows that expect a name
    // are the ones that prove the query runs.
    if (query.exec()) {
        while (query.next())
            names.append(query.value(0).toString());
    }
    return names;
}

void TestSqlFunctions::searchIgnoresCase_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("lower-cyrillic-finds-upper") << QStringLiteral("газ")
                                                << QStringList{QStringLiteral("ГАЗель NEXT")};
    QTest::newRow("lower-cyrillic-whole-word") << QStringLiteral("камаз")
                                               << QStringList{QStringLiteral("КАМАЗ 5490")};
    QTest::newRow("yo-letter") << QStringLiteral("ёлка") << QStringList{QStringLiteral("Ёлка-1")};
    QTest::newRow("upper-typed-finds-lower-stored")
        << QStringLiteral("ТРАКТОР") << QStringList{QStringLiteral("трактор Беларус")};
    QTest::newRow("latin") << QStringLiteral("volvo") << QStringList{QStringLiteral("Volvo FH")};
    QTest::newRow("no-match") << QStringLiteral("зил") << QStringList();
}

void TestSqlFunctions::searchIgnoresCase()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    QVERIFY(SqlFunctions::install(m_db));
    QCOMPARE(namesLike(typed), found);
}

void TestSqlFunctions::upperOfValues_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("result");
    QTest::newRow("cyrillic") << QStringLiteral("qupper('съешь ещё')") << QVariant(QStringLiteral("СЪЕШЬ ЕЩЁ"));
    // The null test is done in SQL and yields 1, because a NULL result read as text would look
    // like an empty string.
    QTest::newRow("null-stays-null") << QStringLiteral("qupper(NULL) is null") << QVariant(1);
    // A number is converted to text and has no letters to change.
    QTest::newRow("number-as-text") << QStringLiteral("qupper(12.5)") << QVariant(QStringLiteral("12.5"));
    QTest::newRow("empty") << QStringLiteral("qupper('')") << QVariant(QString(""));
}

void TestSqlFunctions::upperOfValues()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, result);
    QVERIFY(SqlFunctions::install(m_db));
    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("select ") + expression));
    QVERIFY(query.next());
    // Compared as text because the driver may return another numeric type than the int in the row.
    QCOMPARE(query.value(0).toString(), result.toString());
}

void TestSqlFunctions::missingWithoutInstall()
{
    QSqlQuery query(m_db);
    // The connection is new for this test, so an install() from an earlier one has no effect here.
    QCOMPARE(query.exec(QStringLiteral("select qupper('a')")), false);
    // Plain upper() of SQLite leaves Cyrillic letters alone, which is why the
    // program brings its own function.
    QVERIFY(query.exec(QStringLiteral("select upper('газ')")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("газ"));
}

void TestSqlFunctions::refusesClosedConnection()
{
    m_db.close();
    // Each call covers one message and must come before it is printed; the test also fails if the
    // warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not an open SQLite connection"));
    QCOMPARE(SqlFunctions::install(m_db), false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not an open SQLite connection"));
    // A default-constructed database has no driver at all, and it must be refused just like the
    // closed one.
    QCOMPARE(SqlFunctions::install(QSqlDatabase()), false);
}

QTEST_GUILESS_MAIN(TestSqlFunctions)
#include "tst_sqlfunctions.moc"
