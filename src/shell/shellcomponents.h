#pragma once

#include <QList>
#include <QObject>
#include <QSet>

#include "shell/shellcomponent.h"

// The main window's components in their order of creation, and what the
// window does to all of them at once. A reset ends, with resetFinished(),
// once every component has finished its own.
class ShellComponents : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // name is what the teardown log calls the component.
    template<class T>
    T *add(const char *name, T *component)
    {
        component->setObjectName(QLatin1String(name));
        m_components.append(component);
        return component;
    }
    const QList<ShellComponent *> &list() const { return m_components; }
    bool isEmpty() const { return m_components.isEmpty(); }

    // init() of each in turn; false as soon as one fails.
    bool init();
    void setEnabled(bool enabled);
    void start(const LoginResult &login);
    void applySettings();
    // Asks every component to reset, one a turn of the event loop in their
    // order; finished at once when there are none.
    void reset();
    // The reset is over: components that have not finished are no longer waited for.
    void endReset();
    // Nothing that a component emits reaches anyone any more, and a reset
    // under way asks no further component.
    void disconnectAll();
    void deleteAll();

signals:
    void resetFinished();

private:
    void onComponentReset(ShellComponent *component);
    void resetNext(quint64 round);

    QList<ShellComponent *> m_components;
    // The components whose reset has not finished yet.
    QSet<ShellComponent *> m_resetPending;
    // The reset under way, and the next component it asks.
    quint64 m_resetRound = 0;
    int m_resetNext = 0;
};
