/*
 * Checks the JavaScript calls that NoticeScripts builds as text, and the object number it reads
 * out of a notice, without running a script. The two table-driven tests compare exact results row
 * by row. The pop-up test instead cuts the JSON argument out of the call and parses it back, so it
 * does not depend on how that JSON is spaced or escaped.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "notices/noticescripts.h"

// The notice pop-up scripts and the object a notice points at.
class TestNoticeScripts : public QObject
{
    Q_OBJECT

private slots:
    void noticeObjectId_data();
    void noticeObjectId();
    void noticeAddressScript_data();
    void noticeAddressScript();
    void noticePopupScriptCarriesTheNoticeAsJson();
};

void TestNoticeScripts::noticeObjectId_data()
{
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("idDev");
    // receiverData is JSON text held in a JSON string, so it takes a second parse: the outer
    // document yields {"idDev":42}, and that yields 42.
    QTest::newRow("object-42") << R"({"receiverData":"{\"idDev\":42}"})" << 42;
    QTest::newRow("no-receiver-data") << R"({"text":"x"})" << -1;
    QTest::newRow("receiver-data-without-object") << R"({"receiverData":"{\"other\":1}"})" << -1;
    // A number written as text gives 0, whereas a missing one gives -1.
    QTest::newRow("object-not-a-number") << R"({"receiverData":"{\"idDev\":\"42\"}"})" << 0;
    QTest::newRow("receiver-data-garbage") << R"({"receiverData":"{idDev:"})" << -1;
    QTest::newRow("receiver-data-not-text") << R"({"receiverData":17})" << -1;
}

void TestNoticeScripts::noticeObjectId()
{
    QFETCH(QString, notice);
    QFETCH(int, idDev);
    QCOMPARE(NoticeScripts::objectId(QJsonDocument::fromJson(notice.toUtf8()).object()), idDev);
}

void TestNoticeScripts::noticeAddressScript_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("script");
    QTest::newRow("plain") << "Казань, ул. Баумана, 1" << R"(appendAddressToNoticePopup("Казань, ул. Баумана, 1");)";
    QTest::newRow("apostrophe-and-quote") << "O'Neil \"Street\""
                                          << R"(appendAddressToNoticePopup("O'Neil \"Street\"");)";
    QTest::newRow("script-injection") << "\");alert(1);(\"" << R"(appendAddressToNoticePopup("\");alert(1);(\"");)";
    QTest::newRow("backslash-and-line-breaks") << "a\\b\nc\r" << R"(appendAddressToNoticePopup("a\\b\nc\r");)";
    QTest::newRow("line-separators") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029)
                                     << R"(appendAddressToNoticePopup("a\u2028b\u2029");)";
}

void TestNoticeScripts::noticeAddressScript()
{
    QFETCH(QString, address);
    QFETCH(QString, script);
    QCOMPARE(NoticeScripts::addressScript(address), script);
}

void TestNoticeScripts::noticePopupScriptCarriesTheNoticeAsJson()
{
    const QJsonObject notice{{QStringLiteral("text"), QStringLiteral("</script>'\"")}, {QStringLiteral("id"), 5}};
    const QString script = NoticeScripts::popupScript(notice);
    QVERIFY(script.startsWith(QStringLiteral("openNoticePopup(")));
    QVERIFY(script.endsWith(QStringLiteral(");")));
    // "openNoticePopup(" is 16 characters and ");" is 2, so taking 18 off the size leaves just the
    // argument.
    const QString argument = script.mid(16, script.size() - 18);
    QCOMPARE(QJsonDocument::fromJson(argument.toUtf8()).object(), notice);
}

QTEST_GUILESS_MAIN(TestNoticeScripts)
#include "tst_noticescripts.moc"
