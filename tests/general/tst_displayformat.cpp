/*
 * Checks the texts DisplayFormat builds for dates, object counts and measured values against fixed
 * Russian strings, whatever locale the process runs under. initTestCase finds out which of the two
 * runs this is and sets or confirms the starting locale; the table-driven tests then compare one
 * text per row. The default QLocale is shared by the whole process, so the tests that install
 * another one set it again before they return.
 */
#include <QtTest>

#include "general/displayformat.h"

// Texts for the operator come out in Russian on a machine whose locale is
// not, and numbers with one decimal sign on any machine: the test runs with
// the C locale as the system's and as the default, and once more under the
// Russian locale (whose own decimal sign is the comma).
class TestDisplayFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dateTime_data();
    void dateTime();
    void installedDefaultIsRussian();
    void objects_data();
    void objects();
    void numbers_data();
    void numbers();
    void numberLocaleForAxes();

private:
    bool m_russian = false;
};

void TestDisplayFormat::initTestCase()
{
    // The runs set LANG=C.UTF-8 or ru_RU.UTF-8 (tests/general/CMakeLists.txt).
    m_russian = qgetenv("LANG").startsWith("ru_RU");
    if (m_russian) {
        // On Unix the LC_ variables can override LANG, so the locale in force is checked too; a
        // failure here keeps Qt Test from running the test functions. The comma makes sure this
        // run can catch a number that follows the system locale.
        QCOMPARE(QLocale::system().language(), QLocale::Russian);
        QCOMPARE(QLocale::system().decimalPoint(), QLatin1Char(','));
        return;
    }
    QCOMPARE(QLocale::system().language(), QLocale::C);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(QLocale().language(), QLocale::C);
}

void TestDisplayFormat::dateTime_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");

    const QDateTime december(QDate(2026, 12, 14), QTime(9, 5, 7));
    QTest::newRow("notice-footer") << december << "hh:mm dd MMM yyyy" << QStringLiteral("09:05 14 дек. 2026");
    QTest::newRow("chart-tracer") << QDateTime(QDate(2026, 12, 12), QTime(23, 59)) << "hh:mm [d MMM]"
                                  << QStringLiteral("23:59 [12 дек.]");
    QTest::newRow("may-short") << QDateTime(QDate(2026, 5, 1), QTime(0, 0)) << "d MMM" << QStringLiteral("1 мая");
    QTest::newRow("full-month") << december << "d MMMM yyyy" << QStringLiteral("14 декабря 2026");
    QTest::newRow("weekday") << december << "ddd, dd.MM.yy" << QStringLiteral("пн, 14.12.26");
    QTest::newRow("digits-only") << december << "dd.MM.yyyy hh:mm:ss" << QStringLiteral("14.12.2026 09:05:07");
    // An invalid time yields empty text. QCOMPARE treats a null and an empty QString as equal.
    QTest::newRow("invalid-time") << QDateTime() << "dd.MM.yyyy" << QString();
}

void TestDisplayFormat::dateTime()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat::dateTime(time, format), expected);
}

void TestDisplayFormat::installedDefaultIsRussian()
{
    // Runs before install(), so the Russian month name here can't come from a default that
    // install() has set.
    QCOMPARE(DisplayFormat::date(QDate(2026, 2, 3), QStringLiteral("d MMMM yyyy")), QStringLiteral("3 февраля 2026"));
    DisplayFormat::install();
    QCOMPARE(QLocale().language(), QLocale::Russian);
    QCOMPARE(QLocale().toString(QDate(2026, 12, 14), QStringLiteral("d MMM")), QStringLiteral("14 дек."));
    QCOMPARE(QLocale().monthName(3, QLocale::LongFormat), QStringLiteral("марта"));
    QLocale::setDefault(QLocale::c());
}

void TestDisplayFormat::objects_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 объектов");
    QTest::newRow("one") << qint64(1) << QStringLiteral("1 объект");
    QTest::newRow("two") << qint64(2) << QStringLiteral("2 объекта");
    QTest::newRow("four") << qint64(4) << QStringLiteral("4 объекта");
    QTest::newRow("five") << qint64(5) << QStringLiteral("5 объектов");
    // The last two digits decide first: 11 to 14 take the plural of five, though 11 ends in 1 as
    // 21 does, and 21 reads объект. In the same way 111 follows 11, while 101 follows 1.
    QTest::newRow("eleven") << qint64(11) << QStringLiteral("11 объектов");
    QTest::newRow("twelve-to-fourteen") << qint64(14) << QStringLiteral("14 объектов");
    QTest::newRow("twenty-one") << qint64(21) << QStringLiteral("21 объект");
    QTest::newRow("twenty-two") << qint64(22) << QStringLiteral("22 объекта");
    QTest::newRow("hundred-eleven") << qint64(111) << QStringLiteral("111 объектов");
    QTest::newRow("hundred-one") << qint64(101) << QStringLiteral("101 объект");
    // The form follows the magnitude and the sign stays in the text. In C++ -1 % 10 is -1, so a
    // remainder taken from the signed number would not match 1.
    QTest::newRow("negative-one") << qint64(-1) << QStringLiteral("-1 объект");
}

void TestDisplayFormat::objects()
{
    QFETCH(qint64, number);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat::objects(number), expected);
}

void TestDisplayFormat::numbers_data()
{
    // The formatter runs while the table is being built, so the locale in force at that moment is
    // the one tested; numbers() only compares the stored texts.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("events-trip") << DisplayFormat::rounded(32790 / 1000.0, 1) << QStringLiteral("32.8");
    // rounded() drops trailing zeros, so 33.04 becomes 33.0 and then 33, while number() keeps the
    // decimals asked for: 3 with two decimals is 3.00.
    QTest::newRow("whole-km-without-decimal") << DisplayFormat::rounded(33.04, 1) << QStringLiteral("33");
    QTest::newRow("km") << DisplayFormat::km(1.549) << QStringLiteral("1.5 км");
    QTest::newRow("km-thousands-ungrouped") << DisplayFormat::km(12345.67) << QStringLiteral("12345.7 км");
    QTest::newRow("litres-rounded") << DisplayFormat::litres(29.5) << QStringLiteral("30 л");
    QTest::newRow("litres-one-decimal") << DisplayFormat::litres(1024.64, 1) << QStringLiteral("1024.6 л");
    QTest::newRow("volts") << DisplayFormat::volts(12.34) << QStringLiteral("12.3 в");
    QTest::newRow("volts-whole") << DisplayFormat::volts(13.96) << QStringLiteral("14 в");
    QTest::newRow("speed") << DisplayFormat::speed(43.5) << QStringLiteral("44 км/ч");
    QTest::newRow("temperature") << DisplayFormat::temperature(7.5, 1) << QStringLiteral("7.5°");
    QTest::newRow("negative-temperature") << DisplayFormat::temperature(-3.6) << QStringLiteral("-4°");
    // Rounding -0.04 to one decimal gives a negative zero, which would print as -0.0; the sign has
    // to go once the remaining digits are all zero.
    QTest::newRow("negative-zero-is-zero") << DisplayFormat::number(-0.04, 1) << QStringLiteral("0.0");
    QTest::newRow("negative-zero-rounded") << DisplayFormat::rounded(-0.4, 0) << QStringLiteral("0");
    QTest::newRow("fixed-decimals") << DisplayFormat::number(3, 2) << QStringLiteral("3.00");
    QTest::newRow("small-fraction") << DisplayFormat::rounded(0.25, 3) << QStringLiteral("0.25");
    // NaN and infinity become a dash, and the unit is still appended.
    QTest::newRow("not-a-number") << DisplayFormat::litres(qQNaN()) << QStringLiteral("- л");
    QTest::newRow("infinite") << DisplayFormat::number(qInf(), 1) << QStringLiteral("-");
    QTest::newRow("date") << DisplayFormat::date(QDate(2026, 12, 7), QStringLiteral("dd.MM.yy"))
                          << QStringLiteral("07.12.26");
    QTest::newRow("date-month-name") << DisplayFormat::date(QDate(2026, 12, 13), QStringLiteral("d MMMM"))
                                     << QStringLiteral("13 декабря");
}

// The same texts whatever the system's locale and whatever default the
// program installed.
void TestDisplayFormat::numbers()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestDisplayFormat::numberLocaleForAxes()
{
    DisplayFormat::install();
    QCOMPARE(DisplayFormat::numberLocale().toString(1024.5, 'f', 1), QStringLiteral("1024.5"));
    QCOMPARE(DisplayFormat::numberLocale().toString(-2.5, 'g', 5), QStringLiteral("-2.5"));
    // 1024.55 has no exact binary form, so its last digit depends on the stored value. The two
    // results are compared with each other and not with a fixed text: axis labels and texts must
    // round alike.
    QCOMPARE(DisplayFormat::number(1024.55, 1), DisplayFormat::numberLocale().toString(1024.55, 'f', 1));
    QLocale::setDefault(m_russian ? QLocale::system() : QLocale::c());
}

QTEST_GUILESS_MAIN(TestDisplayFormat)
#include "tst_displayformat.moc"
