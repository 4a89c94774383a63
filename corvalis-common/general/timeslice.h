#pragma once

#include <QElapsedTimer>

// A stretch of work on the window thread bounded by the clock, not by a
// count: the work goes on step by step while the budget lasts and the rest
// waits for a later turn of the event loop, so a busy machine makes the
// stretches fewer rows long rather than longer. A step that has begun is
// finished: keep the steps small. A budget of 0 allows one step per stretch.
class TimeSlice
{
public:
    // What the window's long passes take per turn: well below the 50 ms at
    // which an operator feels the window stand still, with room for the
    // thread being put aside for a while on a loaded machine.
    static constexpr int DefaultBudgetMs = 12;

    explicit TimeSlice(int budgetMs = DefaultBudgetMs)
        : m_budgetNs(qint64(budgetMs) * 1000000)
    {
        m_clock.start();
    }

    bool isSpent() const { return m_clock.nsecsElapsed() >= m_budgetNs; }

private:
    qint64 m_budgetNs;
    QElapsedTimer m_clock;
};
