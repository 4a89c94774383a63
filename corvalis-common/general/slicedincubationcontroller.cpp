#include "general/slicedincubationcontroller.h"

#include <QQmlEngine>

SlicedIncubationController::SlicedIncubationController(int budgetMs, QObject *parent)
    : QObject(parent)
    , m_budgetMs(qMax(1, budgetMs))
{
    m_timer.setObjectName(QStringLiteral("incubation"));
    // Owned by the controller too, so that the event loop's lag probe names it.
    m_timer.setParent(this);
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &SlicedIncubationController::incubateSlice);
}

void SlicedIncubationController::install(QQmlEngine *engine, int budgetMs)
{
    if (!engine || engine->incubationController())
        return;
    // The engine lets go of its controller when it is destroyed, before its children go.
    auto *controller = new SlicedIncubationController(budgetMs, engine);
    controller->setObjectName(QStringLiteral("slicedIncubation"));
    engine->setIncubationController(controller);
}

void SlicedIncubationController::incubatingObjectCountChanged(int count)
{
    if (count > 0 && !m_timer.isActive())
        m_timer.start();
}

void SlicedIncubationController::incubateSlice()
{
    incubateFor(m_budgetMs);
    if (incubatingObjectCount() > 0)
        m_timer.start();
}
