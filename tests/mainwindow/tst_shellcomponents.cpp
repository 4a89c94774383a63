/*
 * Checks how ShellComponents spreads a reset over its components. Stub components write their
 * object names to a journal when asked, so its contents give both the order and the number of
 * requests. A signal spy tells when the whole reset counts as finished. Each test adds its
 * components, calls init(), then resets, and calls deleteAll() last.
 */
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include "shell/shellcomponents.h"

namespace {

// Records its resets in a shared journal; finishes at once or when told.
class JournalComponent : public ShellComponent
{
public:
    JournalComponent(QStringList *journal, bool finishesLater)
        : ShellComponent(ShellServices())
        , m_journal(journal)
        , m_finishesLater(finishesLater)
    {
    }

    void reset() override
    {
        m_journal->append(objectName());
        if (!m_finishesLater)
            emit resetFinished();
    }

    void finish() { emit resetFinished(); }

private:
    // Borrowed, not owned: each test declares the journal before the components that write to it.
    QStringList *m_journal;
    bool m_finishesLater;
};

} // namespace

class TestShellComponents : public QObject
{
    Q_OBJECT

private slots:
    void resetAsksOneComponentATurnInOrder();
    void resetFinishesOnlyAfterTheLastComponent();
    void secondResetStartsOverAndEndResetAsksTheRest();
};

void TestShellComponents::resetAsksOneComponentATurnInOrder()
{
    QStringList journal;
    ShellComponents components;
    for (const char *name : {"tree", "map", "notices"})
        components.add(name, new JournalComponent(&journal, false));
    QVERIFY(components.init());
    QSignalSpy finished(&components, &ShellComponents::resetFinished);

    components.reset();
    // The first is asked at once, the others in later turns of the event loop.
    QCOMPARE(journal, QStringList({"tree"}));
    // "tree" has already finished here, but two components are still to be asked.
    QVERIFY(finished.isEmpty());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(journal, QStringList({"tree", "map", "notices"}));
    components.endReset();
    components.deleteAll();
}

void TestShellComponents::resetFinishesOnlyAfterTheLastComponent()
{
    QStringList journal;
    ShellComponents components;
    auto *slow = components.add("slow", new JournalComponent(&journal, true));
    components.add("quick", new JournalComponent(&journal, false));
    QVERIFY(components.init());
    QSignalSpy finished(&components, &ShellComponents::resetFinished);

    components.reset();
    // "quick" is asked while "slow" is still unfinished: asking the next one does not wait for the
    // previous one to finish.
    QTRY_COMPARE(journal.size(), 2);
    // Gives a signal sent too early time to show up before the check that there is none.
    QTest::qWait(20);
    QVERIFY(finished.isEmpty());
    slow->finish();
    // Compared without waiting, so the last finish() must pass the signal on within the same call.
    QCOMPARE(finished.count(), 1);
    components.endReset();

    // No components: finished at once.
    ShellComponents none;
    QSignalSpy noneFinished(&none, &ShellComponents::resetFinished);
    none.reset();
    QCOMPARE(noneFinished.count(), 1);
    components.deleteAll();
}

void TestShellComponents::secondResetStartsOverAndEndResetAsksTheRest()
{
    QStringList journal;
    ShellComponents components;
    for (const char *name : {"a", "b", "c"})
        components.add(name, new JournalComponent(&journal, true));
    QVERIFY(components.init());

    components.reset();
    components.reset();
    QTRY_COMPARE(journal.size(), 4);
    QTest::qWait(20);
    // The first round's pending turn asked nobody: "a" twice, then b and c once.
    QCOMPARE(journal, QStringList({"a", "a", "b", "c"}));

    journal.clear();
    components.reset();
    // "a" was asked inside reset(); "b" and "c" must be asked before endReset() returns, though
    // none of the three ever finishes.
    components.endReset();
    QCOMPARE(journal, QStringList({"a", "b", "c"}));
    // Lets the turn left over from reset() run; a repeated request would make the journal longer
    // than three.
    QTest::qWait(20);
    QCOMPARE(journal.size(), 3);
    components.deleteAll();
}

QTEST_MAIN(TestShellComponents)
#include "tst_shellcomponents.moc"
