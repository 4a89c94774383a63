#pragma once

#include <QSettings>
#include <QSignalSpy>
#include <QSize>
#include <QString>
#include <QtTest>

#include <memory>

#include "webmap/mywebview.h"
#include "webscriptsmanager/webkitscriptsmanager.h"

// A map view as the marker tests use it: shown, with its own settings, its
// runner starting the queue right at the page's attach.
namespace MapView {

inline std::unique_ptr<MyWebView> open(QSettings *settings, const QSize &size)
{
    auto view = std::make_unique<MyWebView>(settings);
    view->scriptsManager()->setReadyDelay(0);
    view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// Loads the page and waits for the runner's ready.
inline bool start(MyWebView &view, const QString &url)
{
    QSignalSpy ready(view.scriptsManager(), &AbstractWebScriptsManager::ready);
    view.start(url);
    return ready.wait(10000);
}

}
