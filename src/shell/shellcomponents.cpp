#include "shell/shellcomponents.h"

#include <QTimer>

bool ShellComponents::init()
{
    for (ShellComponent *component : qAsConst(m_components)) {
        connect(component, &ShellComponent::resetFinished, this, [this, component] { onComponentReset(component); });
        if (!component->init())
            return false;
    }
    return true;
}

void ShellComponents::setEnabled(bool enabled)
{
    for (ShellComponent *component : qAsConst(m_components))
        component->setEnabled(enabled);
}

void ShellComponents::start(const LoginResult &login)
{
    for (ShellComponent *component : qAsConst(m_components))
        component->start(login);
}

void ShellComponents::applySettings()
{
    for (ShellComponent *component : qAsConst(m_components))
        component->applySettings();
}

void ShellComponents::reset()
{
    if (m_components.isEmpty()) {
        emit resetFinished();
        return;
    }
    // Every component is counted first, so one that finishes at once cannot end the reset early.
    m_resetPending = QSet<ShellComponent *>(m_components.cbegin(), m_components.cend());
    ++m_resetRound;
    m_resetNext = 0;
    resetNext(m_resetRound);
}

// One component a turn of the event loop, in their order: the resets of a big
// account (its tree, its map, its lists) are each long enough on their own.
void ShellComponents::resetNext(quint64 round)
{
    if (round != m_resetRound || m_resetNext >= m_components.size())
        return;
    ShellComponent *component = m_components.at(m_resetNext++);
    if (m_resetNext < m_components.size())
        QTimer::singleShot(0, this, [this, round] { resetNext(round); });
    component->reset();
}

void ShellComponents::onComponentReset(ShellComponent *component)
{
    if (m_resetPending.remove(component) && m_resetPending.isEmpty())
        emit resetFinished();
}

void ShellComponents::endReset()
{
    // A wait given up: the components not asked yet are asked now.
    const quint64 round = m_resetRound;
    while (round == m_resetRound && m_resetNext < m_components.size())
        m_components.at(m_resetNext++)->reset();
    ++m_resetRound;
    m_resetPending.clear();
}

void ShellComponents::disconnectAll()
{
    // The teardown follows: a reset under way asks nobody else.
    ++m_resetRound;
    for (ShellComponent *component : qAsConst(m_components))
        disconnect(component, nullptr, nullptr, nullptr);
}

void ShellComponents::deleteAll()
{
    ++m_resetRound;
    qDeleteAll(m_components);
    m_components.clear();
}
