/*
 * Sets up the data folder, demo server and settings first, then opens the real main window and
 * waits until it has logged in and is exposed.
 */
#include "appfixture.h"

#include "general/appinfo.h"
#include "mainwindow/mainwindow.h"
#include "widgets/hintlabel.h"

bool AppFixture::useRuntimeFolder()
{
    if (!QDir::setCurrent(QStringLiteral(APP_RUNTIME_DIR)))
        return false;
    AppInfo::setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    return true;
}

void AppFixture::shortenStartUp()
{
    MainWindow::setInitDelayForTest(0);
    HintLabel::setDurationsForTest(10, 10);
}

bool AppFixture::prepareOperatorStart(const QVariantMap &extra)
{
    if (!useRuntimeFolder())
        return false;
    clearDataFolder();
    if (!startServer())
        return false;
    // Built after startServer(), because these settings contain the port the server listens on.
    QVariantMap settings = operatorSettings();
    // insert() replaces the value of an equal key, so an extra "user" wins over "operator".
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        settings.insert(it.key(), it.value());
    writeSettings(settings);
    shortenStartUp();
    return true;
}

std::unique_ptr<MainWindow> AppFixture::openWindow(const QSize &size, int timeout)
{
    auto window = std::make_unique<MainWindow>();
    if (size.isValid())
        window->resize(size);
    // Connected before wait() runs the event loop, so that even a login started without delay is
    // seen.
    QSignalSpy authSuccess(window.get(), &MainWindow::authSuccess);
    if (!authSuccess.wait(timeout)) {
        qWarning() << "[AppFixture] No login within" << timeout << "ms";
        return nullptr;
    }
    // The login may have laid the window out anew.
    if (size.isValid())
        window->resize(size);
    if (!QTest::qWaitForWindowExposed(window.get())) {
        qWarning() << "[AppFixture] The window was not exposed";
        return nullptr;
    }
    return window;
}
