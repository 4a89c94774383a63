/*
 * Checks the static helpers that judge the server's clock and turn the JSON of a login reply into
 * plain values. Each works on its arguments alone, so no server or session is needed. The common
 * rule is that missing or malformed input gives harmless defaults instead of an error.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "session/loginreply.h"

// What the session reads of a granted login reply: the clock check and the addresses.
class TestLoginReply : public QObject
{
    Q_OBJECT

private slots:
    void clockDiffers_data();
    void clockDiffers();
    void urlsFrom();
    void parse_data();
    void parse();
};

// The limits are uneven: the local clock may be up to 120 s behind the server but up to 180 s
// ahead. With now at 1700000000, a server time of 1700000121 differs, while 1699999820 (-180) does
// not and 1699999819 (-181) does.
void TestLoginReply::clockDiffers_data()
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

void TestLoginReply::clockDiffers()
{
    QFETCH(qint64, serverAhead);
    QFETCH(bool, differs);
    // A fixed time keeps the limits exact, whatever the real clock says.
    const qint64 now = 1700000000;
    QCOMPARE(LoginReply::clockDiffers(now + serverAhead, now), differs);
    // No server time, no check.
    QCOMPARE(LoginReply::clockDiffers(0, now), false);
}

void TestLoginReply::urlsFrom()
{
    const QJsonObject urls = QJsonDocument::fromJson(
        R"({"maps":"http://127.0.0.1:1/map","charts":5,"geocoder":null,"data":"d"})").object();
    const QMap<QString, QString> map = LoginReply::urlsFrom(urls);
    QCOMPARE(map.value(QStringLiteral("maps")), QStringLiteral("http://127.0.0.1:1/map"));
    // A value that is no string keeps its key but becomes an empty string, so the map has as many
    // entries as the object: 4.
    QCOMPARE(map.contains(QStringLiteral("charts")), true);
    QCOMPARE(map.value(QStringLiteral("charts")), QString());
    QCOMPARE(map.value(QStringLiteral("geocoder")), QString());
    QCOMPARE(map.value(QStringLiteral("data")), QStringLiteral("d"));
    QCOMPARE(map.size(), 4);
}

void TestLoginReply::parse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("isAdmin");
    QTest::addColumn<qint64>("serverTime");
    QTest::addColumn<QString>("maps");
    QTest::newRow("full") << QByteArray(R"({"isAdmin":true,"serverTime":1700000000,"urls":{"maps":"m"}})") << true
                          << qint64(1700000000) << "m";
    QTest::newRow("empty") << QByteArray() << false << qint64(0) << "";
    QTest::newRow("garbage") << QByteArray("{isAdmin:") << false << qint64(0) << "";
    // Values are not converted: "yes" is no bool, "5" is no number and an array is no object, so
    // each field keeps its default.
    QTest::newRow("wrong-types") << QByteArray(R"({"isAdmin":"yes","serverTime":"5","urls":[1]})") << false
                                 << qint64(0) << "";
}

void TestLoginReply::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, isAdmin);
    QFETCH(qint64, serverTime);
    QFETCH(QString, maps);
    const LoginReply reply = LoginReply::parse(data.toStdString());
    QCOMPARE(reply.isAdmin, isAdmin);
    QCOMPARE(reply.serverTime, serverTime);
    // value() also returns an empty string for an absent key, so rows without addresses expect "".
    QCOMPARE(reply.urls.value(QStringLiteral("maps")), maps);
}

QTEST_GUILESS_MAIN(TestLoginReply)
#include "tst_loginreply.moc"
