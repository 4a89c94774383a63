/*
 * Checks QmlTreeRow and QmlTreeValue against Qt's own types: the same input goes into a row and
 * into a QJsonObject, or through a QVariant, and both must read alike. The data functions list
 * values by kind, and a few of them serve two tests. Other tests write to copies, to see that
 * sharing never changes the original, and read nested lists, model items and SQLite columns.
 * QmlTreeKeyReader is fed rows with changing key sets, because it is kept and used across rows.
 */
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreerow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// A compact row must read back as exactly the JSON object it was given or
// written to, whatever the values look like.
class TestQmlTreeRow : public QObject
{
    Q_OBJECT

private:
    // Malformed JSON or a top-level array gives an empty object without an error, so a typing
    // mistake in a data row would quietly turn it into the empty case.
    static QJsonObject parsed(const char *json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::newRow("empty") << QJsonObject();
        QTest::newRow("plain-values") << parsed(R"({"n":1.5,"i":-7,"t":"text","b":true,"f":false,"z":null})");
        // Texts that look like numbers but are not their number's text form
        // must keep every character.
        QTest::newRow("number-like-texts") << parsed(
            R"({"a":"007","b":"-0","c":"1e5","d":"12.50","e":"+1","f":"0.1","g":"-12.5","h":"0",)"
            R"("i":"123456789012345678901","j":"1.0","k":".5","l":"5.","m":"-","n":"1,5","o":" 1",)"
            R"("p":"9223372036854775807","q":"1e-7","r":"37.61","s":"-9999999999999999"})");
        QTest::newRow("non-ascii-keys-and-texts")
            << parsed(R"({"имя":"Газель","°":"°C","ключ 2":"","emoji":"🚚","a":"ё"})");
        QTest::newRow("nested-arrays-and-objects") << parsed(
            R"({"sensors":[{"name":"Топливо","value":10.5,"units":"л"},{"name":"Зажигание","units":""}],)"
            R"("tagsList":[],"deep":{"a":[1,"2",[3,{"b":null}]]}})");
        // The whole number here is 2 to the power of 53, up to which a double holds each whole
        // number exactly. The other values test size, sign and negative zero.
        QTest::newRow("large-and-tiny-numbers")
            << parsed(R"({"big":1e300,"small":-1e-300,"whole":9007199254740992,"large":-123456789012,"neg0":-0.0})");
    }
    void roundTrip()
    {
        QFETCH(QJsonObject, json);
        const QmlTreeRow row = QmlTreeRow::fromJson(json);
        QCOMPARE(row.toJson(), json);
        // QJsonObject lists its keys sorted, so the row has to give its keys in that same order.
        QCOMPARE(row.keys(), json.keys());
        for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
            QCOMPARE(qMakePair(it.key(), row.value(it.key()).toJson()), qMakePair(it.key(), it.value()));
            QCOMPARE(qMakePair(it.key(), row.value(it.key()).toVariant()),
                     qMakePair(it.key(), it.value().toVariant()));
        }
        // A missing key reads as undefined, which differs from a key that holds null.
        QCOMPARE(row.value("absent").toJson(), QJsonValue(QJsonValue::Undefined));
        // Two rows built apart from each other must be equal by content.
        QCOMPARE(row, QmlTreeRow::fromJson(json));
    }

    // A reader of numbers that may come as texts gets from the row what it
    // got from the row's JSON, for every kind of value the rows keep.
    void numbersReadAsFromJson_data()
    {
        // Also declares the json column, so it must come first and the column must not be added
        // again here.
        roundTrip_data();
        // Outer spaces are trimmed, so " 45 " reads as 45. A space inside, an empty text and the
        // hexadecimal form are no numbers and read as 0.
        QTest::newRow("texts-with-spaces") << parsed(R"({"a":" 45 ","b":"\t-3.5","c":"4 5","d":"","e":"0x10"})");
        // True reads as 1 when a whole number is asked for but as 0.0 when a real one is, because
        // just the whole-number reading knows booleans. Null, objects and arrays read as 0 both
        // ways.
        QTest::newRow("booleans-and-null") << parsed(R"({"t":true,"f":false,"z":null,"o":{"a":1},"r":[1]})");
        // 1e19 does not fit a qint64 and reads as 0, while 12.9 and -12.9 lose their fraction and
        // read as 12 and -12.
        QTest::newRow("beyond-whole-range") << parsed(R"({"a":1e19,"b":-1e300,"c":12.9,"d":-12.9})");
    }
    void numbersReadAsFromJson()
    {
        QFETCH(QJsonObject, json);
        const auto integerOf = [](const QJsonValue &value) -> qint64 {
            // The limit lies just under the largest qint64, about 9.223e18; converting a double
            // beyond that range is undefined in C++, so such numbers give 0 instead.
            if (value.isDouble())
                return std::abs(value.toDouble()) < 9.2e18 ? qint64(value.toDouble()) : 0;
            if (value.isBool())
                return value.toBool() ? 1 : 0;
            bool ok = false;
            // Stricter than the real reading: "12.50" and "1e5" are no whole numbers and give 0
            // here, while realOf gives 12.5 and 100000. A text with too many digits for a qint64
            // gives 0 as well.
            const qint64 number = value.toString().trimmed().toLongLong(&ok);
            return ok ? number : 0;
        };
        const auto realOf = [](const QJsonValue &value) {
            if (value.isDouble())
                return value.toDouble();
            bool ok = false;
            const double number = value.toString().trimmed().toDouble(&ok);
            return ok ? number : 0.0;
        };
        const QmlTreeRow row = QmlTreeRow::fromJson(json);
        for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
            const QmlTreeValue value = row.value(it.key());
            QCOMPARE(qMakePair(it.key(), value.toInteger()), qMakePair(it.key(), integerOf(it.value())));
            QCOMPARE(qMakePair(it.key(), value.toReal()), qMakePair(it.key(), realOf(it.value())));
        }
        QCOMPARE(row.value("absent").toInteger(), qint64(0));
        QCOMPARE(row.value("absent").toReal(), 0.0);
    }

    // Uses the expressions of the text test, whose data function also declares the column.
    void cacheNumbersReadAsTheirTexts_data() { cacheValuesAsTheirTexts_data(); }
    // A cache column kept as a number reads as the number its text holds.
    void cacheNumbersReadAsTheirTexts()
    {
        QFETCH(QString, expression);
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rownumbers");
        {
            // The inner block ends the query's life before the connection is removed, which Qt
            // requires; the handle itself is emptied after the block for the same reason.
            db.setDatabaseName(":memory:");
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("select " + expression));
            QVERIFY(query.next());
            const QVariant value = query.value(0);
            const QString text = value.isNull() ? QString() : value.toString();
            bool ok = false;
            // The number is taken from the text of the column, not from its type. round(41.6) is a
            // real 42 whose text is "42", so it reads as the whole number 42; 37.61 has no
            // whole-number text and gives 0.
            const qint64 whole = text.toLongLong(&ok);
            QCOMPARE(QmlTreeValue::cacheText(value).toInteger(), ok ? whole : qint64(0));
            const double real = text.toDouble(&ok);
            QCOMPARE(QmlTreeValue::cacheText(value).toReal(), ok ? real : 0.0);
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("rownumbers");
    }

    // Arrays and objects are read item by item without their JSON.
    void nestedValuesReadInPlace()
    {
        const QmlTreeRow row = QmlTreeRow::fromJson(
            parsed(R"({"tagsList":[{"id":1,"color":3368652},{"id":"2"}],"empty":[],"text":"[1]","obj":{"a":"5"}})"));
        const QmlTreeValue tags = row.value("tagsList");
        QCOMPARE(tags.size(), 2);
        // 3368652 is 0x3366CC, so the number inside the nested object keeps each digit. The next
        // entry holds its id as the text "2" and still reads as 2.
        QCOMPARE(tags.at(0).toRow().value("color").toInteger(), qint64(0x3366CC));
        QCOMPARE(tags.at(1).toRow().value("id").toInteger(), qint64(2));
        QCOMPARE(tags.at(2).isUndefined(), true);
        QCOMPARE(tags.at(-1).isUndefined(), true);
        QCOMPARE(row.value("empty").size(), 0);
        // The text "[1]" is not parsed: it has size 0 and no entries, although it looks like an
        // array.
        QCOMPARE(row.value("text").size(), 0);
        QCOMPARE(row.value("text").at(0).isUndefined(), true);
        QCOMPARE(row.value("obj").toRow().toJson(), parsed(R"({"a":"5"})"));
        QCOMPARE(row.value("text").toRow().isEmpty(), true);
        // An array has no fields of its own, so taking it as a row gives an empty one.
        QCOMPARE(tags.toRow().isEmpty(), true);
    }

    // The same writes on a JSON object and on a row leave both equal, new
    // keys, replaced values, changed types and removals alike.
    void writesAsJsonObject_data()
    {
        QTest::addColumn<QJsonObject>("start");
        QTest::addColumn<QJsonArray>("writes");
        // Replaces one value and adds two keys. "aaa" sorts before the keys already there, so it
        // goes in at the front and the others move.
        QTest::newRow("replace-and-add")
            << parsed(R"({"tag":"5","lon":"37.61"})")
            << QJsonArray{QJsonArray{"lon", "37.62"}, QJsonArray{"speed", "40"}, QJsonArray{"aaa", 1}};
        // The default QJsonValue is null, not undefined, so this write stores null in "v" and does
        // not remove it.
        QTest::newRow("type-changes")
            << parsed(R"({"v":"12","w":12})")
            << QJsonArray{QJsonArray{"v", 12}, QJsonArray{"w", "12"}, QJsonArray{"v", QJsonValue()},
                          QJsonArray{"w", QJsonArray{1}}};
        // Removes the middle, first and last key in turn, then writes into the row that has become
        // empty.
        QTest::newRow("remove-by-undefined")
            << parsed(R"({"a":1,"b":2,"c":3})")
            << QJsonArray{QJsonArray{"b"}, QJsonArray{"a"}, QJsonArray{"c"}, QJsonArray{"d", "x"}};
        QTest::newRow("into-empty") << QJsonObject()
                                    << QJsonArray{QJsonArray{"z", "последний"}, QJsonArray{"a", "первый"}};
    }
    void writesAsJsonObject()
    {
        QFETCH(QJsonObject, start);
        QFETCH(QJsonArray, writes);
        QJsonObject json = start;
        QmlTreeRow row = QmlTreeRow::fromJson(start);
        // A copy made before any write, used at the end to prove that writing to one row leaves
        // its copies alone.
        const QmlTreeRow before = row;
        for (const QJsonValue &write : writes) {
            // A pair writes its value; a key alone removes it.
            const QJsonArray pair = write.toArray();
            const QString key = pair.at(0).toString();
            const QJsonValue value = pair.size() > 1 ? pair.at(1) : QJsonValue(QJsonValue::Undefined);
            if (value.isUndefined())
                json.remove(key);
            else
                json.insert(key, value);
            // Inserting an undefined value removes the key, so the row needs no separate call
            // where QJsonObject uses remove.
            row.insert(key, QmlTreeValue::fromJson(value));
            // Compared after each write, so a wrong step cannot be hidden by a later one.
            QCOMPARE(row.toJson(), json);
        }
        // The copy taken before the writes shares nothing that they changed.
        QCOMPARE(before.toJson(), start);
    }

    void cacheValuesAsTheirTexts_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::newRow("null") << "NULL";
        QTest::newRow("whole") << "42";
        QTest::newRow("negative") << "-7";
        QTest::newRow("real") << "37.61";
        QTest::newRow("real-rounded") << "round(41.6)";
        QTest::newRow("real-long") << "1.0 / 3";
        QTest::newRow("real-huge") << "1e300";
        QTest::newRow("text") << "'12.5,0'";
        QTest::newRow("text-number") << "'007'";
        // SQLite has no boolean result: 5 & 4 is 4, which is above 0, so the column holds the
        // whole number 1.
        QTest::newRow("comparison") << "(5 & 4) > 0";
    }
    // A cache column read as text (and as stored) reads back as the text
    // QVariant gives it, which the rows have always shown.
    void cacheValuesAsTheirTexts()
    {
        QFETCH(QString, expression);
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rowtexts");
        {
            db.setDatabaseName(":memory:");
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("select " + expression));
            QVERIFY(query.next());
            const QVariant value = query.value(0);
            const QString text = value.isNull() ? QString() : value.toString();
            // cacheText turns a column into text whatever its type, so 42 becomes the string "42";
            // an SQL NULL becomes an empty string and not a JSON null.
            QCOMPARE(QmlTreeValue::cacheText(value).toJson(), QJsonValue(text));
            QCOMPARE(QmlTreeValue::cacheText(value), QmlTreeValue::text(text));
            // SQLite columns arrive as LongLong, Double or text. cacheValue keeps the first two as
            // JSON numbers and gives the rest, NULL included, as text.
            const bool number = value.type() == QVariant::LongLong || value.type() == QVariant::Double;
            QCOMPARE(QmlTreeValue::cacheValue(value).toJson(),
                     value.isNull() ? QJsonValue(QString()) : number ? QJsonValue(value.toDouble()) : QJsonValue(text));
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("rowtexts");
    }

    // The item keeps its tag as the text "12" in its values but gives the number 12 for its own
    // role. Name, display role and the "name" value are one datum: a write through the role shows
    // in the others.
    void itemValuesAndRoles()
    {
        QmlTreeModelItem item(12, "Двенадцать");
        QCOMPARE(item.jsonObject(), (QJsonObject{{"tag", "12"}, {"name", "Двенадцать"}}));
        QCOMPARE(item.value("tag"), QJsonValue("12"));
        QCOMPARE(item.roleData(Qt::DisplayRole), QVariant(QString("Двенадцать")));
        QCOMPARE(item.roleData(Qt::UserRole + 1), QVariant(12));
        item.setRoleData(Qt::DisplayRole, "Новое");
        QCOMPARE(item.name(), QString("Новое"));
        QCOMPARE(item.value("name"), QJsonValue("Новое"));
        item.setValue("speed", QmlTreeValue::text("41"));
        QCOMPARE(item.data("speed"), QVariant(QString("41")));
        // A default QmlTreeValue is undefined, so setting it takes the key out of the item.
        item.setValue("speed", QmlTreeValue());
        QVERIFY(!item.jsonObject().contains("speed"));
    }

    // Readers take one field of one entry of a list without making JSON of
    // the list; what they read must be what the JSON holds.
    void arrayAndObjectReadInPlace_data()
    {
        QTest::addColumn<QJsonValue>("json");
        QTest::newRow("two-sensor-entries") << QJsonValue(parsed(
            R"({"a":[{"name":"Топливо","type":1,"value":10.5},{"name":"Зажигание","type":2}]})").value("a"));
        QTest::newRow("empty-array") << QJsonValue(QJsonArray());
        QTest::newRow("array-of-plain-values") << QJsonValue(QJsonArray{1, "два", QJsonValue::Null, true});
        QTest::newRow("object") << QJsonValue(QJsonObject{{"id", 7}, {"name", "Ремонт"}});
        QTest::newRow("text") << QJsonValue("[1,2]");
        QTest::newRow("number") << QJsonValue(3);
        QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined);
    }
    void arrayAndObjectReadInPlace()
    {
        QFETCH(QJsonValue, json);
        const QmlTreeValue value = QmlTreeValue::fromJson(json);
        // Empty for anything that is not an array, so the size expected of an object, text, number
        // or undefined value is 0 and the loop is skipped.
        const QJsonArray array = json.toArray();
        QCOMPARE(value.size(), array.size());
        for (int i = 0; i < array.size(); ++i) {
            QCOMPARE(value.at(i).toJson(), array.at(i));
            // Plain entries such as 1 or true have no fields: toObject() gives an empty object for
            // them, and toRow() must do the same.
            QCOMPARE(value.at(i).toRow().toJson(), array.at(i).toObject());
        }
        QVERIFY(value.at(-1).isUndefined());
        QVERIFY(value.at(array.size()).isUndefined());
        QCOMPARE(value.toRow().toJson(), json.toObject());
        if (json.isObject()) {
            // The row shares the value's fields: the value stays as it was
            // when the row is written to.
            QmlTreeRow row = value.toRow();
            row.insert("name", QmlTreeValue::text("Другое"));
            QCOMPARE(value.toJson(), json);
            QCOMPARE(row.value("name").toString(), QString("Другое"));
        }
    }

    // A reader keeps the key's slot per key set: rows of other key sets, in
    // any order, and rows whose key set is gone and made anew still read
    // their own value.
    void keyReaderFollowsKeySets()
    {
        QmlTreeKeyReader reader(QStringLiteral("tm_event"));
        // Given a list of keys, the reader is asked by position in that list: 0 is "name" and 1 is
        // "tm_event", whatever order a row keeps them in.
        QmlTreeKeyReader both(QStringList{"name", "tm_event"});
        // Keys are sorted, so "tm_event" comes second beside "name" but third after "a" and "b".
        // Going back and forth between the sets, with a row lacking the key and an empty row
        // between them, shows up a place remembered from the wrong set.
        const QList<QJsonObject> rows = {
            {{"tm_event", 10}, {"name", "a"}},
            {{"a", 1}, {"b", 2}, {"tm_event", "20"}},
            {{"tm_event", 30}, {"name", "b"}},
            {{"name", "no event"}},
            {},
            {{"a", 1}, {"b", 2}, {"tm_event", 40}},
        };
        for (const QJsonObject &json : rows) {
            const QmlTreeRow row = QmlTreeRow::fromJson(json);
            QCOMPARE(reader.read(row).toJson(), json.value("tm_event"));
            QCOMPARE(both.read(row, 0).toJson(), json.value("name"));
            QCOMPARE(both.read(row, 1).toJson(), json.value("tm_event"));
            // Position 2 lies past the two keys and reads as undefined.
            QVERIFY(both.read(row, 2).isUndefined());
        }
        QVERIFY(reader.read(QmlTreeRow()).isUndefined());
        for (int round = 0; round < 50; ++round) {
            // Each row is freed before the next is made: the key sets come and go.
            const QJsonObject json{{QString("k%1").arg(round), 1}, {"tm_event", round}};
            // The row is a temporary that dies with this statement. The keys k0 to k49 make each
            // set a new one, and the reader outlives them all.
            QCOMPARE(reader.read(QmlTreeRow::fromJson(json)).toInteger(), qint64(round));
        }
    }
};

QTEST_GUILESS_MAIN(TestQmlTreeRow)
#include "tst_qmltreerow.moc"
