/*
 * Calls MainWindow's static helpers directly and compares what they return with literal
 * expectations, so no window or server is started. Most helpers are fed from a table: a data slot
 * lays out columns and rows, and its partner slot fetches one row and makes the call. Folders,
 * user ids and times go in as fixed arguments, which keeps results independent of the machine and
 * its clock. Many rows hold awkward text, since the results serve as file names or script source.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "mainwindow/mainwindow.h"

// The main window's decisions that need no window: file names, the clock
// check, the login reply's addresses and the notice pop-up scripts.
class TestMainWindowHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the one ending in _data runs first, then its partner runs once
    // per row. Renaming only one of them breaks the link.
    void localDatabasePath_data();
    void localDatabasePath();
    void clockDiffers_data();
    void clockDiffers();
    void urlsFrom();
    void noticeObjectId_data();
    void noticeObjectId();
    void noticeAddressScript_data();
    void noticeAddressScript();
    void noticePopupScriptCarriesTheNoticeAsJson();
    void screenshotFileName_data();
    void screenshotFileName();
};

void TestMainWindowHelpers::localDatabasePath_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("idUser");
    QTest::addColumn<QString>("file");
    QTest::newRow("upper-case-lowered") << "S0" << 12 << "mon_s0_12.db2";
    QTest::newRow("digits-and-underscore-kept") << "s_15" << 3 << "mon_s_15_3.db2";
    // Each of the six characters in ../../ becomes an underscore, and the one after mon makes
    // seven. With no slash left, the name can't climb out of the data folder.
    QTest::newRow("parent-folder-climb") << "../../etc" << 1 << "mon_______etc_1.db2";
    QTest::newRow("absolute-path") << "/tmp/x" << 1 << "mon__tmp_x_1.db2";
    QTest::newRow("backslash-and-colon") << "C:\\db" << 1 << "mon_c__db_1.db2";
    QTest::newRow("dash-and-space") << "a-b c" << 1 << "mon_a_b_c_1.db2";
    // Six letters give six underscores: characters are counted, not their twelve UTF-8 bytes.
    QTest::newRow("non-ascii-letters") << "сервер" << 1 << "mon________1.db2";
    QTest::newRow("empty") << "" << -1 << "mon__-1.db2";
}

void TestMainWindowHelpers::localDatabasePath()
{
    QFETCH(QString, database);
    QFETCH(int, idUser);
    QFETCH(QString, file);
    QCOMPARE(MainWindow::localDatabasePath(QStringLiteral("/home/op/.local/share/Quillmar"), database, idUser),
             QStringLiteral("/home/op/.local/share/Quillmar/data/") + file);
}

// The rows mark both edges of the accepted range, server minus local time from -180 to 120
// seconds. It isn't centred on zero: a 150-second gap passes when the local clock is ahead and
// fails when it is behind.
void TestMainWindowHelpers::clockDiffers_data()
{
    QTest::addColumn<qint64>("serverAhead");
    QTest::addColumn<bool>("differs");
    QTest::newRow("equal") << qint64(0) << false;
    QTest::newRow("local-120s-behind") << qint64(120) << false;
    QTest::newRow("local-121s-behind") << qint64(121) << true;
    QTest::newRow("local-150s-behind") << qint64(150) << true;
    QTest::newRow("local-150s-ahead") << qint64(-150) << false;
    QTest::newRow("local-180s-ahead") << qint64(-180) << false;
    QTest::newRow("local-181s-ahead") << qint64(-181) << true;
}

void TestMainWindowHelpers::clockDiffers()
{
    QFETCH(qint64, serverAhead);
    QFETCH(bool, differs);
    const qint64 now = 1700000000;
    QCOMPARE(MainWindow::clockDiffers(now + serverAhead, now), differs);
    // No server time, no check.
    QCOMPARE(MainWindow::clockDiffers(0, now), false);
}

void TestMainWindowHelpers::urlsFrom()
{
    const QJsonObject urls = QJsonDocument::fromJson(
        R"({"maps":"http://127.0.0.1:1/map","charts":5,"geocoder":null,"data":"d"})").object();
    const QMap<QString, QString> map = MainWindow::urlsFrom(urls);
    QCOMPARE(map.value(QStringLiteral("maps")), QStringLiteral("http://127.0.0.1:1/map"));
    // value() returns an empty string for a missing key too, so contains() is what shows that the
    // numeric entry is kept.
    QCOMPARE(map.contains(QStringLiteral("charts")), true);
    QCOMPARE(map.value(QStringLiteral("charts")), QString());
    QCOMPARE(map.value(QStringLiteral("geocoder")), QString());
    QCOMPARE(map.value(QStringLiteral("data")), QStringLiteral("d"));
    QCOMPARE(map.size(), 4);
}

void TestMainWindowHelpers::noticeObjectId_data()
{
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("idDev");
    // receiverData is JSON text inside a JSON string, so the id appears only after a second parse.
    QTest::newRow("object-42") << R"({"receiverData":"{\"idDev\":42}"})" << 42;
    QTest::newRow("no-receiver-data") << R"({"text":"x"})" << -1;
    QTest::newRow("receiver-data-without-object") << R"({"receiverData":"{\"other\":1}"})" << -1;
    // An id of the wrong type gives 0, while a missing or unreadable one gives -1.
    QTest::newRow("object-not-a-number") << R"({"receiverData":"{\"idDev\":\"42\"}"})" << 0;
    QTest::newRow("receiver-data-garbage") << R"({"receiverData":"{idDev:"})" << -1;
    QTest::newRow("receiver-data-not-text") << R"({"receiverData":17})" << -1;
}

void TestMainWindowHelpers::noticeObjectId()
{
    QFETCH(QString, notice);
    QFETCH(int, idDev);
    QCOMPARE(MainWindow::noticeObjectId(QJsonDocument::fromJson(notice.toUtf8()).object()), idDev);
}

void TestMainWindowHelpers::noticeAddressScript_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("script");
    QTest::newRow("plain") << "Казань, ул. Баумана, 1" << R"(appendAddressToNoticePopup("Казань, ул. Баумана, 1");)";
    QTest::newRow("apostrophe-and-quote") << "O'Neil \"Street\""
                                          << R"(appendAddressToNoticePopup("O'Neil \"Street\"");)";
    // The address's own quotes come out escaped, so alert(1) stays text within the single
    // argument.
    QTest::newRow("script-injection") << "\");alert(1);(\"" << R"(appendAddressToNoticePopup("\");alert(1);(\"");)";
    QTest::newRow("backslash-and-line-breaks") << "a\\b\nc\r" << R"(appendAddressToNoticePopup("a\\b\nc\r");)";
    // JSON allows these separators raw, but JavaScript before ES2019 ended the line at them inside
    // a string literal, hence the escapes.
    QTest::newRow("line-separators") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029)
                                     << R"(appendAddressToNoticePopup("a\u2028b\u2029");)";
}

void TestMainWindowHelpers::noticeAddressScript()
{
    QFETCH(QString, address);
    QFETCH(QString, script);
    QCOMPARE(MainWindow::noticeAddressScript(address), script);
}

void TestMainWindowHelpers::noticePopupScriptCarriesTheNoticeAsJson()
{
    const QJsonObject notice{{QStringLiteral("text"), QStringLiteral("</script>'\"")}, {QStringLiteral("id"), 5}};
    const QString script = MainWindow::noticePopupScript(notice);
    QVERIFY(script.startsWith(QStringLiteral("openNoticePopup(")));
    QVERIFY(script.endsWith(QStringLiteral(");")));
    // The opening "openNoticePopup(" takes 16 characters and the closing ");" takes 2, hence 18
    // off the size.
    const QString argument = script.mid(16, script.size() - 18);
    QCOMPARE(QJsonDocument::fromJson(argument.toUtf8()).object(), notice);
}

void TestMainWindowHelpers::screenshotFileName_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("file");
    QTest::newRow("no-object") << "" << "Карта 14-12-26 05-41";
    QTest::newRow("object-name") << "Truck 7" << "Карта 'Truck 7' 14-12-26 05-41";
    QTest::newRow("cyrillic-name") << "УАЗ С939АВ16" << "Карта 'УАЗ С939АВ16' 14-12-26 05-41";
    // Dots are replaced as well as slashes: seven characters before bashrc, seven underscores.
    QTest::newRow("path-in-name") << "../../.bashrc" << "Карта '_______bashrc' 14-12-26 05-41";
    QTest::newRow("quotes-and-slashes") << "a'b/c\\d:e" << "Карта 'a_b_c_d_e' 14-12-26 05-41";
    QTest::newRow("only-blanks") << "   " << "Карта 14-12-26 05-41";
}

void TestMainWindowHelpers::screenshotFileName()
{
    QFETCH(QString, objectName);
    QFETCH(QString, file);
    // The 30 seconds are absent from the expected names, which stop at the minute.
    const QDateTime time(QDate(2026, 12, 14), QTime(5, 41, 30));
    QCOMPARE(MainWindow::screenshotFileName(QStringLiteral("/home/op/Documents"), objectName, time),
             QStringLiteral("/home/op/Documents/") + file);
}

// This main creates only a QCoreApplication, so a helper that began to need widgets couldn't be
// tested here.
QTEST_GUILESS_MAIN(TestMainWindowHelpers)
#include "tst_mainwindowhelpers.moc"
