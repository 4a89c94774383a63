#include <QKeyEvent>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include "../geozones/scriptrunnerstub.h"
#include "webmap/mapmemoryrelease.h"

namespace {

// Counts the page's releases; each one can be made to take a while.
class CountingRunner : public ScriptRunnerStub
{
public:
    using ScriptRunnerStub::runScript;
    void runScript(const QString &) override {}
    void releaseMemory() override
    {
        ++releases;
        if (costMs > 0)
            QThread::msleep(ulong(costMs));
    }

    int releases = 0;
    int costMs = 0;
};

// A release that asks a counting page, with a test's waits.
struct Release
{
    Release(int afterLoadMs, int whileUpdatingMs, int quietAfterInputMs, int maxPostponeMs)
    {
        release.setScripts(&runner);
        release.setTimes(afterLoadMs, whileUpdatingMs, quietAfterInputMs, maxPostponeMs);
    }

    CountingRunner runner;
    MapMemoryRelease release;
    QSignalSpy released{&release, &MapMemoryRelease::released};
};

void pressKey(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    QCoreApplication::sendEvent(target, &press);
}

}

// The map page's memory release: after loads and while updates flow, spaced
// by its own cost, and never in the middle of the operator's typing.
class TestMapMemoryRelease : public QObject
{
    Q_OBJECT

private slots:
    void releasesAfterLoadAndWhileUpdating();
    void longReleaseSpacesTheNextOne();
    void typingHoldsTheReleaseUntilAPause();
    void steadyTypingHoldsItOnlySoLong();
};

void TestMapMemoryRelease::releasesAfterLoadAndWhileUpdating()
{
    Release fixture(100, 400, 300, 2000);
    CountingRunner &runner = fixture.runner;
    MapMemoryRelease &release = fixture.release;
    QSignalSpy &released = fixture.released;

    release.afterLoad();
    QVERIFY(release.isDue());
    QVERIFY(released.wait(2000));
    QCOMPARE(runner.releases, 1);
    QVERIFY(!release.isDue());

    // Updates ask for one within the longer wait; more updates meanwhile keep it.
    release.whileUpdating();
    const int first = release.remainingMs();
    QVERIFY(first > 200);
    QTest::qWait(100);
    release.whileUpdating();
    QVERIFY(release.remainingMs() <= first - 50);
    // A load meanwhile brings it forward.
    release.afterLoad();
    QVERIFY2(release.remainingMs() <= 110, qPrintable(QString::number(release.remainingMs())));
    QVERIFY(released.wait(2000));
    QCOMPARE(runner.releases, 2);
    QTest::qWait(500);
    QCOMPARE(runner.releases, 2);
}

void TestMapMemoryRelease::longReleaseSpacesTheNextOne()
{
    Release fixture(100, 60000, 300, 2000);
    CountingRunner &runner = fixture.runner;
    MapMemoryRelease &release = fixture.release;
    QSignalSpy &released = fixture.released;
    runner.costMs = 30;
    release.afterLoad();
    QVERIFY(released.wait(2000));
    QVERIFY(release.lastCostMs() >= 30);

    // The next one waits SpacingFactor times the last one's length.
    release.afterLoad();
    QVERIFY(release.isDue());
    QCOMPARE(qint64(release.dueWaitMs()), release.lastCostMs() * MapMemoryRelease::SpacingFactor);
}

void TestMapMemoryRelease::typingHoldsTheReleaseUntilAPause()
{
    QWidget field;
    Release fixture(100, 60000, 400, 10000);
    CountingRunner &runner = fixture.runner;
    MapMemoryRelease &release = fixture.release;
    // How long the keys had been still when the release went, as it saw them.
    qint64 stillFor = -1;
    connect(&release, &MapMemoryRelease::released, this, [&] { stillFor = release.msSinceInput(); });

    // A digit every 150 ms for 1.2 s: the release due after 100 ms waits.
    release.afterLoad();
    for (int i = 0; i < 8; ++i) {
        pressKey(&field);
        QTest::qWait(150);
    }
    QTRY_COMPARE_WITH_TIMEOUT(runner.releases, 1, 10000);
    // It went once the keys had been still for the quiet time, not between two of them.
    QVERIFY2(stillFor >= 400, qPrintable(QString::number(stillFor)));
}

void TestMapMemoryRelease::steadyTypingHoldsItOnlySoLong()
{
    QWidget field;
    // Keys never still for long enough: only the longest hold lets it go.
    Release fixture(100, 60000, 60000, 600);
    CountingRunner &runner = fixture.runner;
    MapMemoryRelease &release = fixture.release;
    QSignalSpy &released = fixture.released;

    QElapsedTimer clock;
    clock.start();
    release.afterLoad();
    while (released.isEmpty() && clock.elapsed() < 30000) {
        pressKey(&field);
        QTest::qWait(100);
    }
    // Due at 100 ms, held for 600 ms although the keys never stopped.
    QCOMPARE(runner.releases, 1);
    QVERIFY2(release.lastHeldMs() >= 600, qPrintable(QString::number(release.lastHeldMs())));
}

QTEST_MAIN(TestMapMemoryRelease)
#include "tst_mapmemoryrelease.moc"
