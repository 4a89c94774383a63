/*
 * Checks the quoting of text and JSON for use inside JavaScript, and which result ids the web
 * bridge passes on. The quoting is tested twice: against literals written out by hand, and against
 * Qt's own JSON writer for awkward input such as control characters and lone surrogate halves. The
 * bridge part calls returnResult() directly and counts the emitted signals with a spy, so no page
 * is needed.
 */
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include "webscriptsmanager/scriptliteral.h"
#include "webscriptsmanager/webbridge.h"

// Text from outside enters page scripts only through ScriptLiteral; the
// bridge turns the page's calls into signals.
class TestScriptLiteral : public QObject
{
    Q_OBJECT

private slots:
    void string_data();
    void string();
    void stringAsTheJsonWriterWritesIt_data();
    void stringAsTheJsonWriterWritesIt();
    void appendStringKeepsWhatCameBefore();
    void jsonEscapesLineSeparators();
    void bridgeResultIds_data();
    void bridgeResultIds();
};

void TestScriptLiteral::string_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain-cyrillic") << QStringLiteral("Казань") << QStringLiteral("\"Казань\"");
    // The literal is delimited by double quotes, so a single quote needs no escape.
    QTest::newRow("single-quote") << "O'Neil" << R"("O'Neil")";
    QTest::newRow("double-quote-and-backslash") << R"(a"b\c)" << R"("a\"b\\c")";
    QTest::newRow("line-breaks") << "a\nb\r" << R"("a\nb\r")";
    // The expected text is a raw string: a backslash, "u" and four digits, not a NUL character.
    QTest::newRow("nul") << QString(QChar(0)) << R"("\u0000")";
    // JSON permits U+2028 and U+2029 unescaped, but older JavaScript engines treat them as line
    // ends, which would break the literal.
    QTest::newRow("separators") << QString(QChar(0x2028)) + QChar(0x2029) << R"("\u2028\u2029")";
    QTest::newRow("statement-break") << "');alert(1);//" << R"("');alert(1);//")";
    QTest::newRow("empty") << QString() << R"("")";
}

void TestScriptLiteral::string()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(ScriptLiteral::string(text), literal);
}

void TestScriptLiteral::stringAsTheJsonWriterWritesIt_data()
{
    QTest::addColumn<QString>("text");
    QString controls;
    // Covers 0x00 to 0x7F: the control characters, the quote, the backslash and DEL.
    for (ushort c = 0; c < 0x80; ++c)
        controls += QChar(c);
    QTest::newRow("every-ascii-character") << controls;
    QTest::newRow("cyrillic-and-signs") << QStringLiteral("ПАЗ А788ОА16 «Тест» №5 °C ±1 € ");
    QTest::newRow("astral-pair") << QStringLiteral("грузовик 🚚 в пути");
    // Half of a surrogate pair is not valid Unicode text; the literal must still match what the
    // JSON writer makes of it.
    QTest::newRow("lone-high-half") << QString(QChar(0xD83D)) + QStringLiteral("x");
    QTest::newRow("lone-low-half-at-end") << QStringLiteral("x") + QChar(0xDE9A);
    QTest::newRow("halves-reversed") << QString(QChar(0xDE9A)) + QChar(0xD83D);
    QTest::newRow("del-and-latin1") << QString(QChar(0x7F)) + QChar(0x85) + QChar(0xA0) + QChar(0xFEFF);
    QTest::newRow("long-markup") << QStringLiteral("<b>\"x\"</b>\\").repeated(500);
}

// The literal is the JSON writer's string, with the two separators escaped.
void TestScriptLiteral::stringAsTheJsonWriterWritesIt()
{
    QFETCH(QString, text);
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // Drops the array's brackets: ["x"] has 5 characters, and the 3 from index 1 are the quoted
    // string.
    QString expected = array.mid(1, array.size() - 2);
    expected.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    QCOMPARE(ScriptLiteral::string(text), expected);
    // Parsed text is compared with parsed text rather than with the input, so a character that the
    // writer itself replaces does not fail the row.
    QCOMPARE(QJsonDocument::fromJson(("[" + ScriptLiteral::string(text) + "]").toUtf8()).array().at(0).toString(),
             QJsonDocument::fromJson(array.toUtf8()).array().at(0).toString());
}

void TestScriptLiteral::appendStringKeepsWhatCameBefore()
{
    QString script = QStringLiteral("updateMarkers(");
    ScriptLiteral::appendString(script, QStringLiteral(R"([{"textA":"a'b"}])"));
    script += QStringLiteral(");");
    // The JSON arrives as one string argument, its inner double quotes escaped, and not as an
    // array.
    QCOMPARE(script, QStringLiteral(R"(updateMarkers("[{\"textA\":\"a'b\"}]");)"));
}

void TestScriptLiteral::jsonEscapesLineSeparators()
{
    const QJsonObject object{{QStringLiteral("name"), QString(QChar(0x2028))}};
    QCOMPARE(ScriptLiteral::json(object), QStringLiteral(R"({"name":"\u2028"})"));
    QCOMPARE(ScriptLiteral::json(QJsonArray{1, QStringLiteral("x")}), QStringLiteral(R"([1,"x"])"));
}

void TestScriptLiteral::bridgeResultIds_data()
{
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<int>("emitted");
    QTest::newRow("integer") << QVariant(7) << 1;
    // Page values come as variants, so 7, "7" and 7.0 must all reach the signal as the integer 7.
    QTest::newRow("number-text") << QVariant(QStringLiteral("7")) << 1;
    QTest::newRow("double") << QVariant(7.0) << 1;
    // An id that does not convert to a number emits nothing, rather than a result for id 0.
    QTest::newRow("garbage-text") << QVariant(QStringLiteral("x7")) << 0;
    QTest::newRow("invalid") << QVariant() << 0;
}

void TestScriptLiteral::bridgeResultIds()
{
    QFETCH(QVariant, id);
    QFETCH(int, emitted);
    WebBridge bridge;
    QCOMPARE(bridge.property("version").toInt(), 3);
    // The spy has to be connected before the call, or it would miss the signal.
    QSignalSpy results(&bridge, &WebBridge::firedWbResult);
    bridge.returnResult(id, QStringLiteral("r"));
    QCOMPARE(results.count(), emitted);
    // first() needs a non-empty list, so the id is looked at only when a signal was expected.
    if (emitted)
        QCOMPARE(results.first().at(0).toInt(), 7);
}

QTEST_GUILESS_MAIN(TestScriptLiteral)
#include "tst_scriptliteral.moc"
