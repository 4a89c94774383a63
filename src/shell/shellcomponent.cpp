/*
 * Supplies the defaults of a main window component: init() succeeds and the other steps do
 * nothing, so a subclass overrides only those it needs.
 */
#include "shell/shellcomponent.h"

ShellComponent::ShellComponent(const ShellServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

ShellComponent::~ShellComponent() = default;

bool ShellComponent::init()
{
    return true;
}

void ShellComponent::start(const LoginResult &login)
{
    Q_UNUSED(login)
}

void ShellComponent::reset()
{
    // Emitted during the call itself; an override that finishes later must emit it then, as
    // ShellComponents waits for it.
    emit resetFinished();
}

void ShellComponent::setEnabled(bool enabled)
{
    Q_UNUSED(enabled)
}

void ShellComponent::applySettings()
{
}

void ShellComponent::addMenuEntries(MenuSection section, QMenu *menu)
{
    Q_UNUSED(section)
    Q_UNUSED(menu)
}

void ShellComponent::teardown()
{
}
