#include "shell/shellcomponents.h"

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
    // Every component is asked first, so one that finishes at once cannot end the reset early.
    m_resetPending = QSet<ShellComponent *>(m_components.cbegin(), m_components.cend());
    for (ShellComponent *component : qAsConst(m_components))
        component->reset();
}

void ShellComponents::onComponentReset(ShellComponent *component)
{
    if (m_resetPending.remove(component) && m_resetPending.isEmpty())
        emit resetFinished();
}

void ShellComponents::endReset()
{
    m_resetPending.clear();
}

void ShellComponents::disconnectAll()
{
    for (ShellComponent *component : qAsConst(m_components))
        disconnect(component, nullptr, nullptr, nullptr);
}

void ShellComponents::deleteAll()
{
    qDeleteAll(m_components);
    m_components.clear();
}
