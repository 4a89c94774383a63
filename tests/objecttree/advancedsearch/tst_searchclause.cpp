/*
 * Checks how a JSON object of search criteria becomes an SQL condition with bound values, first as
 * text and then by running it. The text tests compare the exact condition and the order of its
 * values, and show that typed texts stay out of the SQL. Others cover the clause with its
 * condition rebuilt, as stored and as logged. The last test fills a small cache database, runs the
 * condition there and compares the ids found, so a condition that reads well must also select the
 * right rows.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <QTemporaryDir>

#include "stores/searchclause.h"
#include "cachedatabase.h"
#include "general/sqlfunctions.h"
#include "searchfixture.h"

class TestSearchClause : public QObject
{
    Q_OBJECT
private slots:
    void toSql_data();
    void toSql();
    void typedTextsOnlyInValues_data();
    void typedTextsOnlyInValues();
    void withConditionIgnoresStoredCondition();
    void storedAndLoggedForms();
    void conditionSelects_data();
    void conditionSelects();
};

void TestSearchClause::toSql_data()
{
    QTest::addColumn<QJsonObject>("clause");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("no-criterion") << json(R"({"showGroups": true})") << QString() << QStringList();
    QTest::newRow("groups-only") << json(R"({"idDevGroups": [3, 0]})")
                                 << "id_dev_group in (3,0)" << QStringList();
    QTest::newRow("objects-only") << json(R"({"idDevs": [12, 7]})") << "id_dev in (12,7)"
                                  << QStringList();
    // Groups and objects are alternatives, so they are joined with or. The brackets hold that or
    // together once further criteria follow with and, which binds tighter in SQL.
    QTest::newRow("groups-and-objects")
        << json(R"({"idDevGroups": [4], "idDevs": [9]})")
        << "(id_dev_group in (4) or id_dev in (9))" << QStringList();
    QTest::newRow("types-and-icons") << json(R"({"devTypes": [2, 5], "idIcons": [40]})")
                                     << "id_dev_type in (2,5) and id_icon in (40)" << QStringList();
    // Both rows share one subquery and are joined with or, so an object needs to match only one of
    // them. The field id stands in the text, while the value is bound and keeps its case: "газ"
    // gives %газ%, not %ГАЗ%.
    QTest::newRow("two-info-rows")
        << json(R"({"infoRows": [{"idField": 24, "value": "А123"}, {"idField": 1, "value": "газ"}]})")
        << "id_dev in (select distinct(id_dev) id_dev from object_info where "
           "(id_field = 24 and value like ?) or (id_field = 1 and value like ?))"
        << QStringList{"%А123%", "%газ%"};
    QTest::newRow("name-upper-cased")
        << json(R"({"devName": "газель"})") << "qupper(name) like ?" << QStringList{"%ГАЗЕЛЬ%"};
    // One typed SIM text is compared with two columns, so it fills two placeholders and stands
    // twice in the values.
    QTest::newRow("sim-with-owner")
        << json(R"({"sim": "7915", "deviceOwner": 1})")
        << "(qupper(sim1) like ? or qupper(sim2) like ?) and "
           "id_org = (select id_org from logins limit 1)"
        << QStringList{"%7915%", "%7915%"};
    QTest::newRow("other-organisations")
        << json(R"({"deviceOwner": 2})") << "id_org <> (select id_org from logins limit 1)"
        << QStringList();
    // The keys are written in the reverse of the expected order, so the order has to come from
    // toSql and not from the input. The values must follow the placeholders: info value, name,
    // serial, then the SIM text twice.
    QTest::newRow("every-criterion-in-order")
        << json(R"({"deviceOwner": 1, "sim": "99", "serial": "ab", "devName": "x",
                   "infoRows": [{"idField": 3, "value": "v"}], "idIcons": [8], "devTypes": [6],
                   "idDevs": [2], "idDevGroups": [1]})")
        << "(id_dev_group in (1) or id_dev in (2)) and id_dev_type in (6) and id_icon in (8) and "
           "id_dev in (select distinct(id_dev) id_dev from object_info where (id_field = 3 and value like ?)) and "
           "qupper(name) like ? and qupper(serial) like ? and "
           "(qupper(sim1) like ? or qupper(sim2) like ?) and "
           "id_org = (select id_org from logins limit 1)"
        << QStringList{"%v%", "%X%", "%AB%", "%99%", "%99%"};
    // Hostile and malformed entries: nothing but integers reaches the text.
    QTest::newRow("id-text-injection")
        << json(R"({"idDevs": ["1) or (1=1", 5, 2.5, null, {"a": 1}]})") << "id_dev in (5)"
        << QStringList();
    // A list without a single integer and a text in place of a list both count as no criterion, so
    // no empty "in ()" is left in the SQL.
    QTest::newRow("ids-all-invalid") << json(R"({"idDevGroups": ["x"], "devTypes": "1,2"})")
                                     << QString() << QStringList();
    // Only the third entry survives: the first has a text as its field id and the second an empty
    // value. A dropped entry leaves neither an "or" nor a placeholder behind.
    QTest::newRow("info-row-field-as-text")
        << json(R"({"infoRows": [{"idField": "1 or 1=1", "value": "a"}, {"idField": 2, "value": ""},
                                 {"idField": 4, "value": "b"}]})")
        << "id_dev in (select distinct(id_dev) id_dev from object_info where (id_field = 4 and value like ?))"
        << QStringList{"%b%"};
    QTest::newRow("wrong-types-read-as-empty")
        << json(R"({"devName": 5, "serial": [], "deviceOwner": "1", "infoRows": {}})") << QString()
        << QStringList();
    // Owner 1 selects the own organisation and 2 the others; a number outside these adds no
    // condition instead of an error.
    QTest::newRow("owner-out-of-range") << json(R"({"deviceOwner": 3})") << QString() << QStringList();
}

void TestSearchClause::toSql()
{
    QFETCH(QJsonObject, clause);
    QFETCH(QString, sql);
    QFETCH(QStringList, values);
    const SearchClause::Condition condition = SearchClause::toSql(clause);
    QCOMPARE(condition.sql, sql);
    QCOMPARE(condition.values, values);
    // Values are bound by position, so one too many or too few would shift the rest or make the
    // query fail.
    QCOMPARE(condition.sql.count(QLatin1Char('?')), condition.values.size());
}

void TestSearchClause::typedTextsOnlyInValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("name-quote") << "devName" << "O'Brien'); drop table device; --";
    QTest::newRow("serial-percent") << "serial" << "12%34";
    QTest::newRow("sim-underscore") << "sim" << "_7_";
    QTest::newRow("info-quote") << "infoRows" << "it's \"quoted\"";
}

void TestSearchClause::typedTextsOnlyInValues()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    const auto clauseWith = [&key](const QString &typed) {
        QJsonObject clause;
        // An info row is an object within an array and needs a field id beside the text, while the
        // other keys hold the typed text directly.
        if (key == QLatin1String("infoRows"))
            clause.insert(key, QJsonArray{QJsonObject{{"idField", 1}, {"value", typed}}});
        else
            clause.insert(key, typed);
        return clause;
    };
    // The condition text does not depend on what was typed.
    const SearchClause::Condition condition = SearchClause::toSql(clauseWith(text));
    // The same criterion filled with a plain "x" must give identical SQL, which shows that the
    // text can only have gone into the values.
    QCOMPARE(condition.sql, SearchClause::toSql(clauseWith(QStringLiteral("x"))).sql);
    // An empty list would let the loop below pass without comparing anything.
    QVERIFY(!condition.values.isEmpty());
    // Name, serial and SIM are compared through qupper, so their values arrive in upper case; info
    // values are bound as typed.
    const QString expected = key == QLatin1String("infoRows") ? text : text.toUpper();
    for (const QString &value : condition.values)
        QCOMPARE(value, QLatin1Char('%') + expected + QLatin1Char('%'));
}

void TestSearchClause::withConditionIgnoresStoredCondition()
{
    const QJsonObject tampered = json(R"({"SQL": "1=1; delete from device", "SQLValues": ["x"],
                                          "idDevs": [3], "showGroups": false})");
    const QJsonObject rebuilt = SearchClause::withCondition(tampered);
    QCOMPARE(rebuilt.value("SQL").toString(), QStringLiteral("id_dev in (3)"));
    QCOMPARE(rebuilt.value("SQLValues").toArray(), QJsonArray());
    // The default is true, so a showGroups lost on the way would fail here instead of passing as
    // false.
    QCOMPARE(rebuilt.value("showGroups").toBool(true), false);

    // A clause without criteria but with a stored condition selects everything.
    const QJsonObject onlyCondition = SearchClause::withCondition(json(R"({"SQL": "0"})"));
    QCOMPARE(onlyCondition.value("SQL").toString(), QString());
    // Even an empty clause comes back with its three keys filled in, so a reader of the result
    // finds SQL and SQLValues present.
    QCOMPARE(SearchClause::withCondition(QJsonObject()),
             json(R"({"SQL": "", "SQLValues": [], "showGroups": true})"));

    const QJsonObject state = SearchClause::stateWithCondition(
        json(R"({"Clause": {"SQL": "x", "devTypes": [1]}, "currentTag": 5})"));
    QCOMPARE(state.value("Clause").toObject().value("SQL").toString(),
             QStringLiteral("id_dev_type in (1)"));
    QCOMPARE(state.value("currentTag").toInt(), 5);
    // A Clause that is no object is treated as an empty one, so the text "drop" does not survive.
    QCOMPARE(SearchClause::stateWithCondition(json(R"({"Clause": "drop"})")).value("Clause"),
             QJsonValue(SearchClause::withCondition(QJsonObject())));
}

void TestSearchClause::storedAndLoggedForms()
{
    const QJsonObject clause = SearchClause::withCondition(
        json(R"({"sim": "79151234567", "serial": "860001", "devName": "Газель"})"));
    const QJsonObject stored = SearchClause::criteria(clause);
    QCOMPARE(stored.contains("SQL"), false);
    QCOMPARE(stored.contains("SQLValues"), false);
    QCOMPARE(stored.value("sim").toString(), QStringLiteral("79151234567"));

    // The whole serialised form is searched, whatever the key. The clause has been through
    // withCondition, so the SIM and serial also stand in its SQLValues, and removing just their
    // own two keys would not be enough.
    const QByteArray logged =
        QJsonDocument(SearchClause::loggable(clause)).toJson(QJsonDocument::Compact);
    QCOMPARE(logged.contains("79151234567"), false);
    QCOMPARE(logged.contains("860001"), false);
    QCOMPARE(logged.contains("Газель"), true);
}

// The expected ids refer to the four objects that conditionSelects inserts; change both together.
void TestSearchClause::conditionSelects_data()
{
    QTest::addColumn<QJsonObject>("clause");
    QTest::addColumn<QVariantList>("ids");

    QTest::newRow("cyrillic-any-case") << json(R"({"devName": "гАз"})") << QVariantList{1, 2};
    QTest::newRow("quote-in-name") << json(R"({"devName": "o'b"})") << QVariantList{4};
    // The value is bound as %86%9%, so the typed percent sign spans any characters: both 86019 and
    // 8609 match.
    QTest::newRow("percent-keeps-like-meaning") << json(R"({"serial": "86%9"})") << QVariantList{1, 3};
    QTest::newRow("underscore-keeps-like-meaning") << json(R"({"serial": "ab_d"})") << QVariantList{4};
    QTest::newRow("sim-in-either-slot") << json(R"({"sim": "555"})") << QVariantList{2, 3};
    // Object 3 matches by its second SIM but is in another group.
    QTest::newRow("sim-and-group") << json(R"({"sim": "555", "idDevGroups": [7]})") << QVariantList{2};
    // Object 3 also holds "А1", but under field 1, so it must stay out: a value counts only
    // together with its own field.
    QTest::newRow("two-info-rows-either")
        << json(R"({"infoRows": [{"idField": 24, "value": "А1"}, {"idField": 1, "value": "volvo"}]})")
        << QVariantList{1, 4};
    QTest::newRow("group-or-object") << json(R"({"idDevGroups": [0], "idDevs": [1]})")
                                     << QVariantList{1, 4};
    QTest::newRow("own-organisation") << json(R"({"deviceOwner": 1})") << QVariantList{1, 2, 3};
    QTest::newRow("other-organisations") << json(R"({"deviceOwner": 2})") << QVariantList{4};
    QTest::newRow("injected-id") << json(R"({"idDevs": ["1) or (1=1", 2]})") << QVariantList{2};
}

void TestSearchClause::conditionSelects()
{
    QFETCH(QJsonObject, clause);
    QFETCH(QVariantList, ids);
    QTemporaryDir dir;
    QVERIFY(CacheDatabase::open(dir.path()));
    // The conditions call qupper, which SQLite does not have by itself, so the functions must be
    // installed on the open connection before the select runs.
    QVERIFY(SqlFunctions::install(QSqlDatabase::database(QStringLiteral("MAINDB"))));
    QVERIFY(CacheFixture::run("insert into logins (id_org) values (10)"));
    QVERIFY(CacheFixture::run(
        "insert into device (id_dev, name, id_dev_group, serial, sim1, sim2, id_org) values "
        "(1, 'Газель 1', 7, '86019', '111', NULL, 10), (2, 'ГАЗон', 7, 'x', '5551', '', 10), "
        "(3, 'Камаз', 8, '8609', NULL, '9555', 10), (4, 'O''Brien', 0, 'abcd', '1', '2', 11)"));
    QVERIFY(CacheFixture::run("insert into object_info (id_dev, id_field, value) values "
                              "(1, 24, 'А123'), (2, 24, 'Б1'), (4, 1, 'Volvo FH'), (3, 1, 'А1')"));

    const SearchClause::Condition condition = SearchClause::toSql(clause);
    QVariantList values;
    for (const QString &value : condition.values)
        values << value;
    const QVariantList found = CacheFixture::column(
        "select id_dev from device d where " + condition.sql + " order by id_dev", values);
    // The database is closed before the comparison because a failing QCOMPARE returns from the
    // function at once and would leave it open for the next row.
    CacheDatabase::close();
    QCOMPARE(found, ids);
}

QTEST_GUILESS_MAIN(TestSearchClause)
#include "tst_searchclause.moc"
