/*
 * Queues page scripts and runs them in the order they were added, within a limited number of
 * slots. runScript() stores an item under a new id and runScriptsQueue() takes ids while slots are
 * free. execute() evaluates the script, and onResult() ends it, whether the value came from the
 * evaluation, the bridge or a time-out. Each ended script gives its slot back through
 * releaseSlot(), which runs the queue again. The ready flag, set when the page announces itself
 * and cleared by reset(), gates the start of scripts but not the handling of results.
 */
#include "webscriptsmanager/webkitscriptsmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkConfiguration>
#include <QSettings>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>

#include <atomic>

#include "general/sharednames.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/scriptliteral.h"
#include "webscriptsmanager/webbridge.h"

namespace {

const char kTag[] = "[WebKitScriptsManager]";
constexpr int kSlotsPerRun = 3;
constexpr int kReadyDelayMs = 3000;

// One script from runScript() until its result; it stays in the items map both while waiting and
// while running.
struct WebScriptItem
{
    QString script;
    AbstractWebScriptsManager::ResultCallback callback;
    bool withId = false;
    // Null until execute() starts the script; onResult() and checkTimeouts() use this to tell
    // running items from waiting ones.
    QDateTime started;
    bool exclusive = false;
};

}

struct WebKitScriptsManager::Private
{
    // The bridge outlives the page, whose script objects refer to it.
    WebBridge bridge;
    MyWebPage page;
    bool ready = false;
    // Limits the "not ready" warning to one until the page attaches again.
    bool warned = false;
    int lastId = 0;
    QTimer windowTimer;
    // Results counted since the last tick of windowTimer.
    int windowCount = 0;
    QString geocoderName;
    int timeout = 2000;
    int maxOperations = 10;
    int delay = 25;
    // Slots taken. A slot whose release is delayed still counts here although its item is already
    // gone.
    std::atomic<int> inFlight{0};
    // Ids not started yet, oldest first; their scripts are in items.
    QList<int> queue;
    QMap<int, WebScriptItem> items;
    QTimer checkTimer;
    bool blocking = false;
    // Holds a QNetworkAccessManager::NetworkAccessibility value: 1 is accessible, 0 is not
    // accessible, -1 is unknown.
    int accessibility = 1;
    bool resultsConnected = false;
    int readyDelay = kReadyDelayMs;
};

WebKitScriptsManager::WebKitScriptsManager(QSettings *settings)
    : d(std::make_unique<Private>())
{
    // Named for the event loop's lag log: these timers have no parent.
    d->checkTimer.setObjectName(QStringLiteral("scriptTimeouts"));
    d->windowTimer.setObjectName(QStringLiteral("scriptsRun"));
    connect(&d->checkTimer, &QTimer::timeout, this, &WebKitScriptsManager::checkTimeouts);

    if (settings) {
        d->timeout = settings->value(QStringLiteral("WebScriptsTimeout"), d->timeout).toInt();
        d->maxOperations = settings->value(QStringLiteral("WebScriptsMaxOperations"), d->maxOperations).toInt();
        d->delay = settings->value(QStringLiteral("WebScriptsDelay"), d->delay).toInt();
    }

    // Checking at half the time-out means that with 2000 ms a tick comes every 1000 ms, so a
    // silent script is given up roughly 2 to 3 seconds after its start. The lower bound of 1 keeps
    // a tiny or negative setting from giving a zero or negative interval.
    d->checkTimer.start(qMax(1, d->timeout / 2));
    connect(&d->bridge, &WebBridge::firedInitComplited, this, &WebKitScriptsManager::onInitComplited);
    // WebKit clears the window object for every new document, so the bridge has to be added again
    // each time.
    connect(d->page.mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &WebKitScriptsManager::addWebBridge);
    d->windowTimer.setInterval(d->delay);
    connect(&d->windowTimer, &QTimer::timeout, this, &WebKitScriptsManager::onCheckTimerTimeout);
    // The lag log names the page's replies by their manager.
    d->page.networkAccessManager()->setObjectName(QStringLiteral("webPage"));
    // Network accessibility is deprecated in Qt 5.15 but is what the page's
    // network access manager still reports.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(d->page.networkAccessManager(), &QNetworkAccessManager::networkAccessibleChanged, this,
            [this](QNetworkAccessManager::NetworkAccessibility value) { onAccessibilityChanged(int(value)); });
    QT_WARNING_POP
}

WebKitScriptsManager::~WebKitScriptsManager()
{
    qDebug() << "WebKitScriptsManager::~WebKitScriptsManager";
    // The page goes before this object's own signals are cut: nothing it
    // says while it is destroyed may reach a half-destroyed manager.
    disconnect(d->page.mainFrame(), nullptr, this, nullptr);
    disconnect(d->page.networkAccessManager(), nullptr, this, nullptr);
    disconnect(&d->bridge, nullptr, this, nullptr);
}

WebBridge *WebKitScriptsManager::webBridge()
{
    return &d->bridge;
}

MyWebPage *WebKitScriptsManager::page() const
{
    return &d->page;
}

void WebKitScriptsManager::setPageOrigin(const QUrl &url)
{
    d->page.setAllowedOrigin(url);
}

int WebKitScriptsManager::inFlightCount() const
{
    return d->inFlight.load();
}

int WebKitScriptsManager::queueLength() const
{
    return d->queue.size();
}

void WebKitScriptsManager::setReadyDelay(int ms)
{
    d->readyDelay = qMax(0, ms);
}

void WebKitScriptsManager::setScriptTimeout(int ms)
{
    // Changes only the age at which a script is given up; the interval of checkTimer stays as it
    // was.
    d->timeout = qMax(1, ms);
}

void WebKitScriptsManager::runScript(const QString &script, bool withId, bool exclusive, const ResultCallback &callback)
{
    const int id = ++d->lastId;
    WebScriptItem item;
    // A script "find(5" queued as id 7 becomes "find(5,7);", and the page hands the 7 back with
    // its answer. The arg() call applies to the suffix alone, so a "%1" inside the script stays
    // untouched.
    item.script = withId ? script + QStringLiteral(",%1);").arg(id) : script;
    item.callback = callback;
    item.withId = withId;
    item.exclusive = exclusive;
    d->queue.append(id);
    d->items.insert(id, std::move(item));
    runScriptsQueue();
}

void WebKitScriptsManager::runScript(const QString &script)
{
    runScript(script, false, false, ResultCallback());
}

bool WebKitScriptsManager::isReady()
{
    return d->ready;
}

void WebKitScriptsManager::refreshNetworkConfiguration()
{
    QNetworkAccessManager *manager = d->page.networkAccessManager();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    manager->setConfiguration(manager->configuration());
    QT_WARNING_POP
}

void WebKitScriptsManager::reset()
{
    qDebug() << "WebKitScriptsManager::reset";
    refreshNetworkConfiguration();
    // Queued and running items are kept: waiting scripts start after the next attach, and running
    // ones still end by an answer or a time-out.
    d->ready = false;
}

bool WebKitScriptsManager::isNetworkAccessible()
{
    return d->accessibility == 1;
}

void WebKitScriptsManager::setTimeoutCheckInterval(int ms)
{
    d->checkTimer.setInterval(qMax(1, ms));
}

void WebKitScriptsManager::setGeocoderName(const QString &name)
{
    d->geocoderName = name;
}

void WebKitScriptsManager::addWebBridge()
{
    QWebFrame *frame = d->page.mainFrame();
    // Embedded and empty pages may be navigated to, yet they do not pass this check and so get no
    // bridge.
    if (!d->page.isAllowedOrigin(frame->url())) {
        qDebug().noquote() << kTag << "qtConnector withheld from" << frame->url().toDisplayString().left(200);
        return;
    }
    frame->addToJavaScriptWindowObject(QStringLiteral("qtConnector"), &d->bridge);
}

void WebKitScriptsManager::onInitComplited()
{
    qDebug() << "WebBridge attached";
    d->ready = true;
    d->warned = false;
    d->blocking = false;
    // The page announces itself again after each reload, and a second connection would deliver
    // each answer to onResult() twice.
    if (!d->resultsConnected) {
        connect(&d->bridge, &WebBridge::firedWbResult, this, &WebKitScriptsManager::onResult);
        d->resultsConnected = true;
    }
    if (!d->geocoderName.isEmpty())
        runScript(QStringLiteral("setGeocoderName(%1);").arg(ScriptLiteral::string(d->geocoderName)));
    QTimer::singleShot(d->readyDelay, Qt::CoarseTimer, this, [this] {
        runScriptsQueue();
        emit ready();
    });
}

// Called after each new script, after each released slot and after the attach delay, so a call
// that finds nothing to do simply returns.
void WebKitScriptsManager::runScriptsQueue()
{
    if (!isReady()) {
        if (!d->warned) {
            qWarning().noquote() << kTag << "WebBridge not ready";
            d->warned = true;
        }
        return;
    }
    if (d->blocking || d->queue.isEmpty())
        return;
    const auto head = d->items.constFind(d->queue.first());
    // An exclusive script at the head gets a limit of 1 and so waits until nothing is in flight.
    // With an ordinary head and one script running, up to two more may start.
    const int limit = head != d->items.cend() && head->exclusive ? 1 : kSlotsPerRun;
    while (!d->queue.isEmpty() && d->inFlight.load() < limit) {
        // The slot is taken before execute(), because the script may finish inside that call and
        // release it, which runs this queue again from within.
        ++d->inFlight;
        execute(d->queue.takeFirst());
    }
}

void WebKitScriptsManager::execute(int id)
{
    auto it = d->items.find(id);
    if (it == d->items.end()) {
        // Nothing to run under this id any more; give its slot back at once.
        --d->inFlight;
        return;
    }
    // The counting window runs only while there is work; onCheckTimerTimeout() stops it after a
    // quiet interval.
    if (!d->windowTimer.isActive())
        d->windowTimer.start();
    // Must be set before the evaluation, or an answer given during it would look like one for a
    // script that never started.
    it->started = QDateTime::currentDateTime();
    d->blocking = it->exclusive;
    const bool withId = it->withId;
    const QString script = it->script;
    // The page may answer during the evaluation and so remove the item.
    const QVariant value = d->page.mainFrame()->evaluateJavaScript(script);
    // Without an id the value of the evaluation is the result. With an id that value is dropped
    // and the item stays until the page answers or it times out.
    if (!withId)
        onResult(id, value);
}

void WebKitScriptsManager::onResult(int id, const QVariant &res)
{
    auto it = d->items.find(id);
    if (it == d->items.end() || it->started.isNull()) {
        // A late answer after a time-out, or one for a script that never
        // started: its slot was released already or never taken.
        qDebug().noquote() << kTag << "result for no running script, id" << id;
        return;
    }
    d->blocking = false;
    // The callback is copied and the item erased before the call, so the callback may queue new
    // scripts, and a second answer for the same id finds nothing and is ignored.
    const ResultCallback callback = it->callback;
    d->items.erase(it);
    if (callback)
        callback(res);
    // With the defaults, ten results in one window free their slots at once; the eleventh holds
    // its slot for another 25 ms, which slows the queue without blocking the GUI thread.
    ++d->windowCount;
    if (d->windowCount > d->maxOperations)
        QTimer::singleShot(d->delay, Qt::PreciseTimer, this, [this] { releaseSlot(); });
    else
        releaseSlot();
}

void WebKitScriptsManager::releaseSlot()
{
    --d->inFlight;
    runScriptsQueue();
}

void WebKitScriptsManager::onCheckTimerTimeout()
{
    // A tick after some results starts a new count; a tick with none since the last one stops the
    // timer until execute() starts it again.
    if (d->windowCount != 0)
        d->windowCount = 0;
    else
        d->windowTimer.stop();
}

void WebKitScriptsManager::checkTimeouts()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Ids are collected first because onResult() erases items and its callbacks may add new ones,
    // which must not happen while the map is being iterated.
    QList<int> timedOut;
    for (auto it = d->items.cbegin(); it != d->items.cend(); ++it) {
        if (!it->started.isNull() && it->started.msecsTo(now) > d->timeout) {
            qDebug().noquote() << "Error: JS Script timeouted:" << it->script;
            timedOut.append(it.key());
        }
    }
    // The callback receives an invalid QVariant, and the slot is released as for a normal answer.
    for (int id : qAsConst(timedOut))
        onResult(id, QVariant());
}

void WebKitScriptsManager::onAccessibilityChanged(int accessibility)
{
    if (accessibility == d->accessibility)
        return;
    qWarning() << "Network accessible changed" << accessibility;
    // Stored before the signals, so a slot that asks isNetworkAccessible() sees the new state. A
    // change to unknown emits neither signal.
    d->accessibility = accessibility;
    if (accessibility == 0)
        emit disconnected();
    else if (accessibility == 1)
        emit connected();
}

void WebKitScriptsManager::releaseMemory()
{
    // Also runs a garbage collection of JavaScriptCore, which otherwise waits
    // for the page to allocate more.
    QWebSettings::clearMemoryCaches();
}
