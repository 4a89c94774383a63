#pragma once

#include <QPointer>

#include "shell/shellcomponent.h"

class Geocoder;

// The one geocoder of the main window: created on the server connection
// before the pages that ask it for addresses, told the words to leave out
// ("GeocoderExclude") and, after every login, the server's geocoder address.
class GeocoderComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    bool init() override;
    void start(const LoginResult &login) override;
    void teardown() override;

    // Null before init and after teardown.
    Geocoder *geocoder() const;

private:
    QPointer<Geocoder> m_geocoder;
};
