/*
 * Checks the path that MapActions::screenshotFileName builds from a folder, an object's name and a
 * time. The name comes from outside, so it must not add folders or quotes of its own.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "mapactions/mapactions.h"

// The proposed screenshot file name.
class TestMapActions : public QObject
{
    Q_OBJECT

private slots:
    void screenshotFileName_data();
    void screenshotFileName();
};

void TestMapActions::screenshotFileName_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("file");
    QTest::newRow("no-object") << "" << "Карта 14-12-26 05-41";
    QTest::newRow("object-name") << "Truck 7" << "Карта 'Truck 7' 14-12-26 05-41";
    QTest::newRow("cyrillic-name") << "УАЗ С939АВ16" << "Карта 'УАЗ С939АВ16' 14-12-26 05-41";
    // Each of the seven dots and slashes becomes one underscore, so the file stays in the given
    // folder.
    QTest::newRow("path-in-name") << "../../.bashrc" << "Карта '_______bashrc' 14-12-26 05-41";
    QTest::newRow("quotes-and-slashes") << "a'b/c\\d:e" << "Карта 'a_b_c_d_e' 14-12-26 05-41";
    // Blanks count as no name, so the quotes go too.
    QTest::newRow("only-blanks") << "   " << "Карта 14-12-26 05-41";
}

void TestMapActions::screenshotFileName()
{
    QFETCH(QString, objectName);
    QFETCH(QString, file);
    // Written as day-month-year; the 30 seconds are dropped.
    const QDateTime time(QDate(2026, 12, 14), QTime(5, 41, 30));
    QCOMPARE(MapActions::screenshotFileName(QStringLiteral("/home/op/Documents"), objectName, time),
             QStringLiteral("/home/op/Documents/") + file);
}

QTEST_GUILESS_MAIN(TestMapActions)
#include "tst_mapactions.moc"
