#pragma once

#include <QPointer>

#include "shell/shellcomponent.h"

class AlarmsManager;
class Geocoder;

// The guard console as a component of the main window: in guard mode
// ("GuardMode") it creates the alarms manager, which raises the alarms dock
// with the first alarm. The window's wiring hands the manager the object
// tree, the objects page's mute button and object card, and (once plug-ins
// exist) the hand-over to the plug-in "mod_lgs". Outside guard mode it
// builds nothing.
class AlarmsComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    bool init() override;
    // Every login: the listed alarms' details are asked for again.
    void start(const LoginResult &login) override;
    void teardown() override;

    // Null outside guard mode, before init and after teardown.
    AlarmsManager *manager() const;
    // The geocoder the manager asks; the component's own unless one was
    // given (the window's shared geocoder, once it has one).
    void setGeocoder(Geocoder *geocoder);

private:
    QPointer<AlarmsManager> m_manager;
    QPointer<Geocoder> m_ownGeocoder;
};
