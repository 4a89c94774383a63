/*
 * Checks how PressSettle decides whether a key has stood still long enough for a press to take it.
 * The table rows run on a fake clock: each applies its steps to a new PressSettle, moves m_now by
 * hand and then asks about "row:5". The last case uses real time and waits for the settled signal.
 * The clock and settle time are static, so cleanup() restores both after each case.
 */
#include <QSignalSpy>
#include <QtTest>

#include "shell/presssettle.h"

// The rule every press of the program's lists and windows goes by: what a
// press takes must have stood where it is for the settle time.
class TestPressSettle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pressTakesWhatStood_data();
    void pressTakesWhatStood();
    void settledIsToldWithoutPolling();

private:
    // The fake time in milliseconds. The clock lambda reads it and the steps advance it by
    // reference, so no row has to wait.
    qint64 m_now = 100000;
};

void TestPressSettle::init()
{
    m_now = 100000;
    PressSettle::setClockForTest([this] { return m_now; });
}

void TestPressSettle::cleanup()
{
    PressSettle::setClockForTest(nullptr);
    PressSettle::setSettleTimeForTest(PressSettle::SettleMs);
}

// Test columns are stored in QVariant, which needs this type declared before addColumn() and
// QFETCH use it.
Q_DECLARE_METATYPE(std::function<void(PressSettle &, qint64 &)>)

void TestPressSettle::pressTakesWhatStood_data()
{
    using Steps = std::function<void(PressSettle &, qint64 &)>;
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("remaining");
    const int settle = PressSettle::SettleMs;

    // A remaining time of -1 means the key is not known, 0 means it has settled, and a positive
    // number is the milliseconds left.
    QTest::newRow("unknown-key") << Steps([](PressSettle &, qint64 &) {}) << false << -1;
    QTest::newRow("stood-a-moment-too-short") << Steps([settle](PressSettle &s, qint64 &now) {
        s.stand("row:5");
        now += settle - 1;
    }) << false << 1;
    QTest::newRow("stood-the-settle-time") << Steps([settle](PressSettle &s, qint64 &now) {
        s.stand("row:5");
        now += settle;
    }) << true << 0;
    QTest::newRow("placed-again-where-it-was") << Steps([settle](PressSettle &s, qint64 &now) {
        s.place("row:5", 0, 120);
        now += settle;
        // A shift of 0.2 counts as the same place, so the time already stood is kept; the next
        // row's shift of 14 starts it again.
        s.place("row:5", 0, 120.2);
    }) << true << 0;
    QTest::newRow("placed-elsewhere-stands-anew") << Steps([settle](PressSettle &s, qint64 &now) {
        s.place("row:5", 0, 120);
        now += settle;
        s.place("row:5", 0, 134);
        now += 10;
    }) << false << settle - 10;
    QTest::newRow("everything-moved-after-it") << Steps([settle](PressSettle &s, qint64 &now) {
        s.stand("row:5");
        now += settle;
        s.standAll();
        now += 1;
    }) << false << settle - 1;
    QTest::newRow("came-after-everything-moved") << Steps([settle](PressSettle &s, qint64 &now) {
        s.standAll();
        now += 500;
        // The key's time runs from here, not from standAll() 500 ms earlier, so 1 ms is still
        // missing.
        s.stand("row:5");
        now += settle - 1;
    }) << false << 1;
    QTest::newRow("stood-from-an-earlier-moment") << Steps([settle](PressSettle &s, qint64 &now) {
        s.standSince("row:5", now - settle);
    }) << true << 0;
    QTest::newRow("forgotten") << Steps([settle](PressSettle &s, qint64 &now) {
        s.stand("row:5");
        now += settle;
        s.forget("row:5");
    }) << false << -1;
}

void TestPressSettle::pressTakesWhatStood()
{
    using Steps = std::function<void(PressSettle &, qint64 &)>;
    QFETCH(Steps, steps);
    QFETCH(bool, taken);
    QFETCH(int, remaining);
    PressSettle settle;
    steps(settle, m_now);
    QCOMPARE(settle.takesNow(QStringLiteral("row:5")), taken);
    QCOMPARE(settle.remainingMs(QStringLiteral("row:5")), remaining);
    // Another key is not taken for it.
    QCOMPARE(settle.takesNow(QStringLiteral("row:6")), false);
}

// On the program's own clock: the owner hears when a key has settled, once
// for keys that settle together.
void TestPressSettle::settledIsToldWithoutPolling()
{
    PressSettle::setClockForTest(nullptr);
    PressSettle::setSettleTimeForTest(50);
    PressSettle settle;
    QSignalSpy settled(&settle, &PressSettle::settled);
    settle.stand(QStringLiteral("a"));
    settle.stand(QStringLiteral("b"));
    QVERIFY(!settle.takesNow(QStringLiteral("a")));
    // Returns as soon as the signal comes; 5000 ms is only the upper limit.
    QVERIFY(settled.wait(5000));
    QVERIFY(settle.takesNow(QStringLiteral("a")));
    QVERIFY(settle.takesNow(QStringLiteral("b")));
    // A key that stands later is told of in its own turn.
    settle.stand(QStringLiteral("c"));
    // wait() needs a new emission. Had "a" and "b" been told separately, the second signal could
    // end this wait before "c" settled.
    QVERIFY(settled.wait(5000));
    QVERIFY(settle.takesNow(QStringLiteral("c")));
}

// No widgets are used, so a QCoreApplication is enough to run the event loop without a display.
QTEST_GUILESS_MAIN(TestPressSettle)
#include "tst_presssettle.moc"
