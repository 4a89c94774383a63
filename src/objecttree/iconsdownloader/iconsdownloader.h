#pragma once

#include "shell/shellcomponent.h"

class IconsDownloadManager;

// The object icon catalogue "devices": synchronised at every start.
class IconsDownloader : public ShellComponent
{
    Q_OBJECT

public:
    using ShellComponent::ShellComponent;

    bool init() override;
    void start(const LoginResult &login) override;
    void teardown() override;

    IconsDownloadManager *manager() const { return m_manager; }

private:
    IconsDownloadManager *m_manager = nullptr;
};
