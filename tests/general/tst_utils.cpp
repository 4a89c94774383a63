/*
 * Checks the helper functions for byte counts, durations, time zone offset, version order,
 * distances and pop-up placement, and the disposal of values on the thread pool. Most tests come
 * in pairs: the slot ending in _data fills a table, and QtTest then calls the slot of the same
 * name once per row, which fetches the row and compares one result. The tests share only
 * process-wide state: the time zone test overwrites the TZ variable, so its first value is saved
 * before the first test and put back after the last. The pop-up tests build real widgets, while
 * the frame compensation test works on plain coordinates.
 */
#include <QtTest>

#include <QWidget>

#include <climits>
#include <cmath>
#include <ctime>

#include "general/disposeonpool.h"
#include "general/utils.h"

namespace {
// Sphere radius in metres on which the expected distances are built: one degree of a great circle
// is 6386390.8 * pi / 180, about 111463.5 m. It must agree with the radius distanceMetres() uses,
// or the long distances miss the millimetre tolerance first.
const double kRadius = 6386390.8;
const double kPi = 3.14159265358979323846;
}

// Several slots bear the name of the function they test and hide it inside the class, so the calls
// need the leading :: to reach the global function instead of the slot itself.
class TstUtils : public QObject
{
    Q_OBJECT

    QByteArray m_savedTz;
    // Tells an unset TZ from one set to an empty text; qgetenv() returns an empty array for both.
    bool m_hadTz = false;

private slots:
    void initTestCase()
    {
        // Must run before localUtcOffset() overwrites the variable, which is why it is done once
        // here and not before each test.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_savedTz = qgetenv("TZ");
    }
    void cleanupTestCase()
    {
        // An unset variable has to be unset again: an empty TZ is not the same to the C library as
        // none, which means the system's own zone.
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        // The C library keeps the zone it read last, so changing the variable alone is not enough.
        tzset();
    }

    void formatBytes_data()
    {
        // QtTest wants the exact column type in each row, hence the quint64(...) casts; a plain 0
        // would be an int and stop the test.
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << quint64(0) << QStringLiteral("0.00 байт");
        QTest::newRow("below-kilobyte") << quint64(1023) << QStringLiteral("1023.00 байт");
        QTest::newRow("one-kilobyte") << quint64(1024) << QStringLiteral("1.00 КБ");
        QTest::newRow("kilobyte-and-half") << quint64(1536) << QStringLiteral("1.50 КБ");
        // The unit is chosen before rounding: 1048575 / 1024 = 1023.999, which two decimals round
        // to 1024.00 without a step up to the next unit.
        QTest::newRow("rounds-up-stays-kilobytes") << quint64(1048575) << QStringLiteral("1024.00 КБ");
        QTest::newRow("one-megabyte") << quint64(1048576) << QStringLiteral("1.00 МБ");
        QTest::newRow("gigabytes") << quint64(5) * 1024 * 1024 * 1024 << QStringLiteral("5.00 ГБ");
        QTest::newRow("one-terabyte") << (quint64(1) << 40) << QStringLiteral("1.00 ТБ");
        // 2^50 / 2^40 = 1024: the terabyte is the last unit, so the number just grows.
        QTest::newRow("no-unit-above-terabyte") << (quint64(1) << 50) << QStringLiteral("1024.00 ТБ");
        // 2^64 - 1 bytes are a hair below 2^24 = 16777216 terabytes and round up to it. The row
        // also guards against a signed conversion, which would give a negative count.
        QTest::newRow("largest-count") << ~quint64(0) << QStringLiteral("16777216.00 ТБ");
    }
    void formatBytes()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        // The decimal point must not follow the locale.
        const QLocale saved;
        // German writes a decimal comma, so "1,50" would show up here. The default is restored
        // before the comparison because a failing QCOMPARE leaves the function at once and would
        // pass the German locale on to later tests.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = ::formatBytes(bytes);
        QLocale::setDefault(saved);
        QCOMPARE(text, expected);
    }

    // The units the program shows, from the map's track to the duty shifts.
    void durationText_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0 << QStringLiteral("0сек");
        QTest::newRow("seconds-only") << 45 << QStringLiteral("45сек");
        QTest::newRow("last-second-of-minute") << 59 << QStringLiteral("59сек");
        QTest::newRow("one-minute") << 60 << QStringLiteral("1мин");
        // Seconds appear only while the whole duration is under a minute; from 60 on the remainder
        // is dropped, not rounded.
        QTest::newRow("lone-second-hidden") << 61 << QStringLiteral("1мин");
        QTest::newRow("last-second-of-hour") << 3599 << QStringLiteral("59мин");
        QTest::newRow("one-hour") << 3600 << QStringLiteral("1час");
        QTest::newRow("hour-and-minutes") << 3725 << QStringLiteral("1час 2мин");
        QTest::newRow("last-second-of-day") << 86399 << QStringLiteral("23час 59мин");
        QTest::newRow("one-day") << 86400 << QStringLiteral("1дн");
        QTest::newRow("day-and-second") << 86401 << QStringLiteral("1дн");
        // 172860 seconds are 2 days, 0 hours and 1 minute. A zero part is left out even between
        // two others.
        QTest::newRow("day-skips-zero-hours") << 2 * 86400 + 60 << QStringLiteral("2дн 1мин");
        // 90061 = 86400 + 3600 + 60 + 1: one of each part, with the last second dropped.
        QTest::newRow("all-parts") << 90061 << QStringLiteral("1дн 1час 1мин");
        QTest::newRow("many-days") << 400 * 86400 << QStringLiteral("400дн");
        // 2147483647 - 24855 * 86400 leaves 11647 seconds, which are 3 hours, 14 minutes and 7
        // dropped seconds. Days are the largest part, so nothing is carried further.
        QTest::newRow("largest-int") << INT_MAX << QStringLiteral("24855дн 3час 14мин");
    }
    void durationText()
    {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        QCOMPARE(::durationText(seconds), expected);
        // Pins the default units: leaving them out must give the same text as passing these four,
        // in the order day, hour, minute, second.
        QCOMPARE(::durationText(seconds, QStringLiteral("дн"), QStringLiteral("час"), QStringLiteral("мин"),
                                QStringLiteral("сек")),
                 expected);
    }

    // Each unit follows its number as given; no blank is added between them.
    void durationTextUnits_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QString>("expected");
        const QStringList spaced{QStringLiteral(" d"), QStringLiteral(" h"), QStringLiteral(" m"), QStringLiteral(" s")};
        // The blank inside "1 d" comes from the unit, the one between "d" and "1" from joining the
        // parts.
        QTest::newRow("spaced-units") << 90061 << spaced << QStringLiteral("1 d 1 h 1 m");
        QTest::newRow("spaced-seconds") << 7 << spaced << QStringLiteral("7 s");
        QTest::newRow("empty-units") << 7 << QStringList{QString(), QString(), QString(), QString()}
                                     << QStringLiteral("7");
    }
    void durationTextUnits()
    {
        QFETCH(int, seconds);
        QFETCH(QStringList, units);
        QFETCH(QString, expected);
        QCOMPARE(::durationText(seconds, units.at(0), units.at(1), units.at(2), units.at(3)), expected);
    }

    void localUtcOffset_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<int>("offset");
        QTest::newRow("utc") << QByteArray("UTC0") << 0;
        // In a POSIX TZ text the sign counts hours west of UTC, so MSK-3 lies three hours east: 3
        // * 3600 = 10800. Such texts carry their own rule and need no zone database on the
        // machine.
        QTest::newRow("moscow") << QByteArray("MSK-3") << 10800;
        // 5 * 3600 + 30 * 60 = 19800; an offset cut to whole hours would give 18000.
        QTest::newRow("half-hour-zone") << QByteArray("IST-5:30") << 19800;
        QTest::newRow("west-of-utc") << QByteArray("EST5") << -18000;
        QTest::newRow("far-east") << QByteArray("ANAT-12") << 43200;
    }
    void localUtcOffset()
    {
        QFETCH(QByteArray, tz);
        QFETCH(int, offset);
        qputenv("TZ", tz);
        // Makes the C library take over the zone just set; without it a row could still see the
        // zone of the row before.
        tzset();
        QCOMPARE(::localUtcOffset(), offset);
    }

    // The result is a strict "less", so false covers both equal and greater. Rows that come in
    // both directions tell these two apart.
    void isVersionLess_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        QTest::newRow("shorter-is-padded") << "2.1" << "2.1.3" << true;
        QTest::newRow("equal") << "2.1.3" << "2.1.3" << false;
        // Compared as text, "10" would sort before "9" and give true.
        QTest::newRow("numeric-not-text-10-9") << "10" << "9" << false;
        QTest::newRow("numeric-not-text-9-10") << "9" << "10" << true;
        QTest::newRow("minor-10-above-9") << "2.10.0" << "2.9.1" << false;
        QTest::newRow("minor-9-below-10") << "2.9.1" << "2.10.0" << true;
        // A missing part counts as 0. Neither this row nor the reversed one is less, so the two
        // versions are equal.
        QTest::newRow("trailing-zero-equal") << "2.4" << "2.4.0" << false;
        QTest::newRow("trailing-zero-equal-reversed") << "2.4.0" << "2.4" << false;
        QTest::newRow("patch-10-above-8") << "2.0.10" << "2.0.8" << false;
        QTest::newRow("first-start-default") << "1.0.0" << "2.0.8" << true;
        QTest::newRow("first-part-decides") << "3.0" << "2.99.99" << false;
        QTest::newRow("suffix-reads-0") << "0-beta" << "0" << false;
        // The part "0-beta" reads as 0, so the comparison goes on to the third part, where the
        // missing part, 0, is below 1.
        QTest::newRow("suffix-part-below-1") << "1.0-beta" << "1.0.1" << true;
        QTest::newRow("empty-part-reads-0") << "1..2" << "1.0.3" << true;
        QTest::newRow("empty-below-1") << "" << "1" << true;
        QTest::newRow("garbage-equals-zero") << "garbage" << "0.0" << false;
        // 4294967296 is 2^32: kept in 32 bits it would wrap to 0 and come out below 4294967295.
        // Parts need a wider type.
        QTest::newRow("large-part") << "2.4294967296" << "2.4294967295" << false;
        QTest::newRow("large-part-reversed") << "2.4294967295" << "2.4294967296" << true;
    }
    void isVersionLess()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QCOMPARE(::isVersionLess(a, b), less);
    }

    void distanceMetres_data()
    {
        QTest::addColumn<float>("lon1");
        QTest::addColumn<float>("lat1");
        QTest::addColumn<float>("lon2");
        QTest::addColumn<float>("lat2");
        QTest::addColumn<double>("metres");
        // Length of one degree of arc; the rows below are whole multiples of it.
        const double degree = kRadius * kPi / 180;
        QTest::newRow("same-position") << 37.6173f << 55.7558f << 37.6173f << 55.7558f << 0.0;
        QTest::newRow("degree-along-equator") << 0.f << 0.f << 1.f << 0.f << degree;
        QTest::newRow("degree-along-meridian") << 0.f << 0.f << 0.f << 1.f << degree;
        QTest::newRow("reverse-direction") << 1.f << 0.f << 0.f << 0.f << degree;
        QTest::newRow("equator-to-pole") << 10.f << 0.f << 10.f << 90.f << 90 * degree;
        // The longitudes differ by 359 degrees, but the short way round is 1 degree.
        QTest::newRow("across-date-line") << 179.5f << 0.f << -179.5f << 0.f << degree;
        // Half the circumference, the longest possible distance. Here rounding can push the
        // argument of an inverse sine or cosine slightly past 1.
        QTest::newRow("opposite-points") << 0.f << 0.f << 180.f << 0.f << 180 * degree;
        QTest::newRow("opposite-off-equator") << 30.f << 45.f << -150.f << -45.f << 180 * degree;
    }
    void distanceMetres()
    {
        QFETCH(float, lon1);
        QFETCH(float, lat1);
        QFETCH(float, lon2);
        QFETCH(float, lat2);
        QFETCH(double, metres);
        // A NaN fails the check too, since comparing NaN with anything gives false.
        const double d = ::distanceMetres(lon1, lat1, lon2, lat2);
        // Millimetres: the inputs are single-precision degrees.
        QVERIFY2(std::abs(d - metres) < 1e-3, qPrintable(QStringLiteral("%1 != %2").arg(d, 0, 'f', 6).arg(metres, 0, 'f', 6)));
    }

    void alignPopup_data()
    {
        QTest::addColumn<QSize>("anchorSize");
        // The bits have the values of Qt::AlignmentFlag: 0x01 left, 0x02 right, 0x04 centred, 0x20
        // top, 0x40 bottom, 0x80 centred vertically.
        QTest::addColumn<int>("flags");
        QTest::addColumn<QPoint>("expected");
        // The anchor sits at (40, 30) in a window at (300, 200): P = (340, 230);
        // the pop-up is 100 x 50.
        const QSize small(20, 10);
        const QSize large(400, 300);
        // The pop-up's bottom edge meets the anchor's bottom edge: y = 230 + 10 - 50 = 190. A
        // pop-up larger than its anchor simply sticks out on the other side.
        QTest::newRow("small-bottom-left") << small << 0x41 << QPoint(340, 190);
        QTest::newRow("small-top-right") << small << 0x22 << QPoint(260, 230);
        QTest::newRow("small-centred") << small << 0x84 << QPoint(300, 210);
        QTest::newRow("small-no-flags") << small << 0x00 << QPoint(0, 0);
        // An axis without a flag yields 0, not the anchor's coordinate, so callers have to give
        // one flag per axis.
        QTest::newRow("small-vertical-only") << small << 0x20 << QPoint(0, 230);
        // With several flags on one axis centring wins, then left or top, then right or bottom.
        QTest::newRow("small-centre-beats-left-right") << small << 0x07 << QPoint(300, 0);
        QTest::newRow("small-left-beats-right") << small << 0x03 << QPoint(340, 0);
        QTest::newRow("small-vcentre-beats-top-bottom") << small << 0xE1 << QPoint(340, 210);
        QTest::newRow("small-top-beats-bottom") << small << 0x61 << QPoint(340, 230);
        // Both halves are cut to whole pixels: 340 + 21 / 2 - 50 = 300 and 230 + 11 / 2 - 25 =
        // 210.
        QTest::newRow("odd-sizes-halve-down") << QSize(21, 11) << 0x84 << QPoint(300, 210);
        QTest::newRow("large-bottom-left") << large << 0x41 << QPoint(340, 480);
        QTest::newRow("large-bottom-right") << large << 0x42 << QPoint(640, 480);
        QTest::newRow("large-top-left") << large << 0x21 << QPoint(340, 230);
        // x = 340 + 200 - 50 = 490 and y = 230 + 150 - 25 = 355, the same rule as for the small
        // anchor.
        QTest::newRow("large-centred") << large << 0x84 << QPoint(490, 355);
    }
    void alignPopup()
    {
        QFETCH(QSize, anchorSize);
        QFETCH(int, flags);
        QFETCH(QPoint, expected);
        QWidget window;
        window.setGeometry(300, 200, 800, 600);
        QWidget *anchor = new QWidget(&window);
        anchor->setGeometry(QRect(QPoint(40, 30), anchorSize));
        // Without a frame the pop-up measures exactly 100 x 50, the size the expected positions
        // are computed with.
        QWidget popup(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        popup.resize(100, 50);
        popup.show();
        ::alignPopup(flags, &window, anchor, &popup);
        QCOMPARE(popup.pos(), expected);
    }

    // The reference may itself be a child. The anchor's place is relative to the panel, so every
    // level adds up: x = 300 + 50 + 10 = 360 and y = 200 + 60 + 20 = 280.
    void alignPopupThroughInnerReference()
    {
        QWidget window;
        window.setGeometry(300, 200, 800, 600);
        QWidget *panel = new QWidget(&window);
        panel->setGeometry(50, 60, 400, 400);
        QWidget *anchor = new QWidget(panel);
        anchor->setGeometry(10, 20, 30, 30);
        QWidget popup(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        popup.resize(100, 50);
        popup.show();
        ::alignPopup(0x21, panel, anchor, &popup);
        QCOMPARE(popup.pos(), QPoint(360, 280));
    }

    // Against the plain positions, left moves 7 pixels to the left, right and centre 7 to the
    // right, bottom 7 down and vertical centre 4 down, while top stays. Right, for example: 340 +
    // 20 - 100 + 7 = 267.
    void windowsFrameCompensation_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QPoint>("expected");
        // P = (340, 230), anchor 20 x 10, pop-up frame 100 x 50.
        QTest::newRow("left") << 0x01 << QPoint(333, 0);
        QTest::newRow("right") << 0x02 << QPoint(267, 0);
        QTest::newRow("h-centre") << 0x04 << QPoint(307, 0);
        QTest::newRow("top-unchanged") << 0x20 << QPoint(0, 230);
        QTest::newRow("bottom") << 0x40 << QPoint(0, 197);
        QTest::newRow("v-centre") << 0x80 << QPoint(0, 214);
    }
    void windowsFrameCompensation()
    {
        QFETCH(int, flags);
        QFETCH(QPoint, expected);
        // The compensation is switched on by the last argument, so it can be checked on any
        // platform and without widgets.
        QCOMPARE(alignedPopupPosition(flags, QPoint(340, 230), QSize(20, 10), QSize(100, 50), true), expected);
    }

    // A value handed to the pool is never freed on the thread that handed it,
    // however soon the pool gets to it.
    void disposeOnPoolFreesOffTheCaller()
    {
        // Counts its own destruction and notes whether that happened on the thread that created
        // it. Declaring the move constructor rules out copies, so one value stands for one count.
        struct Doomed
        {
            QAtomicInt *onCaller = nullptr;
            QAtomicInt *freed = nullptr;
            Qt::HANDLE caller = nullptr;
            Doomed() = default;
            // Takes both counter pointers away from the source, so emptied objects left behind by
            // moves are not counted when they die on the caller's thread.
            Doomed(Doomed &&other) noexcept
                : onCaller(std::exchange(other.onCaller, nullptr))
                , freed(std::exchange(other.freed, nullptr))
                , caller(other.caller)
            {
            }
            ~Doomed()
            {
                if (!freed)
                    return;
                // The caller's count is raised before the total, so once a value shows up in freed
                // its verdict is already in.
                if (QThread::currentThreadId() == caller)
                    onCaller->ref();
                freed->ref();
            }
        };
        QAtomicInt onCaller;
        QAtomicInt freed;
        // Many rounds, because a wrong release would depend on how the pool's thread and this one
        // happen to overlap.
        const int count = 2000;
        for (int i = 0; i < count; ++i) {
            Doomed doomed;
            doomed.onCaller = &onCaller;
            doomed.freed = &freed;
            doomed.caller = QThread::currentThreadId();
            // The local object still dies here at the end of each round, but emptied, so its
            // destructor returns early.
            disposeOnPool(std::move(doomed));
        }
        // The workers write to the two counters above; the numbers are final only when the pool is
        // idle.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        // Exactly count: no value was lost and none was freed twice.
        QCOMPARE(freed.loadAcquire(), count);
        QCOMPARE(onCaller.loadAcquire(), 0);
    }
};

QTEST_MAIN(TstUtils)
#include "tst_utils.moc"
