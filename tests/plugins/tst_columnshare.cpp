#include <QtTest>

#include "columnshare.h"

// How the crews' table shares its width among its columns (object, alarm,
// crew, time): by what each column's texts need.
class TestColumnShare : public QObject
{
    Q_OBJECT

private slots:
    void share_data();
    void share();
};

void TestColumnShare::share_data()
{
    QTest::addColumn<QVector<int>>("needed");
    QTest::addColumn<QVector<int>>("least");
    QTest::addColumn<QVector<int>>("words");
    QTest::addColumn<QVector<bool>>("grows");
    QTest::addColumn<int>("available");
    QTest::addColumn<QVector<int>>("widths");

    const QVector<int> least{60, 60, 60, 120};
    const QVector<int> noWords(4, 0);
    const QVector<bool> names{true, true, true, false};
    QTest::newRow("all-fit-the-spare-to-the-names")
        << QVector<int>{90, 100, 160, 120} << least << noWords << names << 500 << QVector<int>{100, 110, 170, 120};
    QTest::newRow("all-fit-an-uneven-spare")
        << QVector<int>{90, 100, 160, 120} << least << noWords << names << 502 << QVector<int>{101, 111, 170, 120};
    QTest::newRow("all-fit-exactly")
        << QVector<int>{90, 100, 160, 120} << least << noWords << names << 470 << QVector<int>{90, 100, 160, 120};
    // The crew's name is narrowed only by what the others cannot give: the
    // time and the short texts stay whole and take no more than they need.
    QTest::newRow("the-longest-gives-way")
        << QVector<int>{90, 100, 200, 120} << least << noWords << names << 440 << QVector<int>{90, 100, 130, 120};
    QTest::newRow("two-long-share-the-narrowing")
        << QVector<int>{150, 150, 200, 120} << least << noWords << names << 440 << QVector<int>{107, 107, 106, 120};
    // Narrowed, each keeps its longest word: the room goes where a word needs it.
    const QVector<int> wholeTime{60, 60, 60, 144};
    QTest::newRow("narrowed-down-to-a-long-word")
        << QVector<int>{130, 155, 200, 144} << wholeTime << QVector<int>{70, 70, 100, 0} << names << 434
        << QVector<int>{95, 95, 100, 144};
    // Words that do not all fit: the columns at a common width again, down to their least.
    QTest::newRow("words-too-long-for-the-room")
        << QVector<int>{130, 155, 200, 144} << wholeTime << QVector<int>{120, 120, 150, 0} << names << 434
        << QVector<int>{97, 97, 96, 144};
    QTest::newRow("a-word-wider-than-its-one-line-need")
        << QVector<int>{90, 100, 200, 120} << least << QVector<int>{300, 0, 0, 0} << names << 440
        << QVector<int>{90, 100, 130, 120};
    QTest::newRow("narrower-than-the-headings")
        << QVector<int>{90, 100, 200, 120} << least << noWords << names << 200 << QVector<int>{60, 60, 60, 120};
    QTest::newRow("no-room-at-all")
        << QVector<int>{90, 100, 200, 120} << least << QVector<int>{80, 80, 80, 0} << names << 0
        << QVector<int>{60, 60, 60, 120};
    // An empty table: its headings, the room shared by the names.
    QTest::newRow("texts-below-their-least")
        << QVector<int>{10, 10, 10, 10} << least << noWords << names << 400 << QVector<int>{94, 93, 93, 120};
    QTest::newRow("no-column-grows")
        << QVector<int>{90, 100, 160, 120} << least << noWords << QVector<bool>(4, false) << 600
        << QVector<int>{90, 100, 160, 120};
    QTest::newRow("no-columns") << QVector<int>() << QVector<int>() << QVector<int>() << QVector<bool>() << 300
                                << QVector<int>();
}

void TestColumnShare::share()
{
    QFETCH(QVector<int>, needed);
    QFETCH(QVector<int>, least);
    QFETCH(QVector<int>, words);
    QFETCH(QVector<bool>, grows);
    QFETCH(int, available);
    QFETCH(QVector<int>, widths);
    QCOMPARE(ColumnShare::share(needed, least, words, grows, available), widths);
}

QTEST_APPLESS_MAIN(TestColumnShare)
#include "tst_columnshare.moc"
