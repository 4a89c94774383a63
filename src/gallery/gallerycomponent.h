#pragma once

#include <QSharedPointer>

#include "shell/shellcomponent.h"

class GalleryManager;

// The media gallery of the account's objects as a component of the main
// window: one manager on the server connection and the cache database, made
// at init, its cache checked after every login once the database is open,
// following the current object; the object information dock and the object
// list's hover summary share it. Released at teardown, before the connection.
class GalleryComponent : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    bool init() override;
    void start(const LoginResult &login) override;
    void teardown() override;

    // Null before init and after teardown.
    QSharedPointer<GalleryManager> manager() const;

private:
    QSharedPointer<GalleryManager> m_manager;
};
