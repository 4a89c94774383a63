#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class AbstractWebScriptsManager;

// Gives the map page's memory back: the parsed texts of the marker scripts
// stay in JavaScriptCore's heap until it collects, which it does only as the
// page allocates more, and what it frees stays with malloc (with 20,000
// objects about 100 MB). So the page is asked to collect, and the heap to
// give back what was freed, shortly after markers were loaded and then at
// most once a minute while updates flow.
//
// With tens of thousands of markers a release stands the window thread
// still for up to a quarter of a second, so it keeps out of the operator's
// way twice: the next one comes no sooner than SpacingFactor times the
// last one's length, and one that falls due while the operator types,
// clicks or scrolls waits until the keys and the mouse have been still for
// QuietAfterInputMs (at the longest MaxPostponeMs, so that the memory is
// given back under a steady stream of input too). GUI thread only.
class MapMemoryRelease : public QObject
{
    Q_OBJECT

public:
    static constexpr int AfterLoadMs = 3000;
    static constexpr int WhileUpdatingMs = 60000;
    // A release that took long is followed by the next one no sooner than
    // this many times its length: the page's releases take at most a few
    // per cent of the window thread.
    static constexpr int SpacingFactor = 40;
    static constexpr int QuietAfterInputMs = 5000;
    static constexpr int MaxPostponeMs = 60000;

    explicit MapMemoryRelease(QObject *parent = nullptr);
    ~MapMemoryRelease() override;

    // The page to ask; without one only the heap is trimmed.
    void setScripts(AbstractWebScriptsManager *scripts);

    // Markers were loaded: a release soon, replacing one due later.
    void afterLoad();
    // Markers were updated: a release within WhileUpdatingMs unless one is due.
    void whileUpdating();

    bool isDue() const;
    // When the release due goes (from now), -1 when none is due.
    int remainingMs() const;
    // The wait the release due was last given, from the moment it was given.
    int dueWaitMs() const { return m_timer.interval(); }
    qint64 lastCostMs() const { return m_costMs; }
    int releaseCount() const { return m_count; }
    // Since the last key, click or wheel turn the release saw; -1 before the first.
    qint64 msSinceInput() const { return m_sinceInput.isValid() ? m_sinceInput.elapsed() : -1; }
    // How long the last release was held back for the operator's input.
    qint64 lastHeldMs() const { return m_heldMs; }

    // For tests: shorter waits than the defaults above.
    void setTimes(int afterLoadMs, int whileUpdatingMs, int quietAfterInputMs, int maxPostponeMs);

signals:
    void released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int afterLoadDelay() const;
    void onTimeout();

    QPointer<AbstractWebScriptsManager> m_scripts;
    QTimer m_timer;
    // Since the operator's last key, click or wheel turn (invalid: none yet).
    QElapsedTimer m_sinceInput;
    // Since the release due was first held back for the operator's input.
    QElapsedTimer m_postponed;
    qint64 m_costMs = 0;
    qint64 m_heldMs = 0;
    int m_count = 0;
    int m_afterLoadMs = AfterLoadMs;
    int m_whileUpdatingMs = WhileUpdatingMs;
    int m_quietMs = QuietAfterInputMs;
    int m_maxPostponeMs = MaxPostponeMs;
};
