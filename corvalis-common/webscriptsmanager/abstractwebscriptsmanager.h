#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class WebBridge;

// The script runner of a web page as components and widget plug-ins see it.
// Plug-ins are built against this class, so the order of its virtual
// operations and its signals must not change.
class AbstractWebScriptsManager : public QObject
{
    Q_OBJECT

public:
    using ResultCallback = std::function<void(const QVariant &result)>;

    using QObject::QObject;

    // The page's "qtConnector" object, owned by the manager.
    virtual WebBridge *webBridge() = 0;
    // Queues a script. With withId the script must end inside an open call:
    // ",<id>);" is appended and the page answers later through the bridge.
    // An exclusive script runs alone. The callback may be empty.
    virtual void runScript(const QString &script, bool withId, bool exclusive, const ResultCallback &callback) = 0;
    virtual void runScript(const QString &script) = 0;
    // From the page's attach until reset.
    virtual bool isReady() = 0;
    virtual void refreshNetworkConfiguration() = 0;
    virtual void reset() = 0;
    virtual bool isNetworkAccessible() = 0;
    // The interval of the time-out check, not the time-out itself.
    virtual void setTimeoutCheckInterval(int ms) = 0;
    virtual void setGeocoderName(const QString &name) = 0;
    // Asks the page's engine to collect the garbage its scripts left and to
    // drop what its memory caches hold; nothing where there is no engine.
    virtual void releaseMemory() {}

signals:
    void connected();
    void disconnected();
    void ready();
};
