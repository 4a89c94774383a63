#pragma once

#include <QObject>
#include <QQmlIncubationController>
#include <QTimer>

#include "general/timeslice.h"

class QQmlEngine;

// Makes what a Quick scene creates asynchronously (a Loader with
// asynchronous set, the rows a ListView keeps ready beyond its view) in
// stretches of the window thread of at most a time slice each, one per turn
// of the event loop, so that the frames, the keys and everything else get
// their turns between them. A Quick widget's engine has no controller of its
// own, and without one every such creation is made at once.
class SlicedIncubationController : public QObject, public QQmlIncubationController
{
    Q_OBJECT

public:
    explicit SlicedIncubationController(int budgetMs = TimeSlice::DefaultBudgetMs, QObject *parent = nullptr);

    // Gives the engine a controller owned by the engine, unless it has one.
    static void install(QQmlEngine *engine, int budgetMs = TimeSlice::DefaultBudgetMs);

    int budgetMs() const { return m_budgetMs; }

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    void incubateSlice();

    int m_budgetMs;
    QTimer m_timer;
};
