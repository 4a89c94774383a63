// bench_errortoasts [REPLIES] [CHARS] [TIMEOUT_S] [same|distinct]
// A server's storm of error replies against the real main window, logged in
// to the demo server (on a thread of its own): REPLIES error replies in a row
// (default 50) under the object list's subscription to the object states,
// each with a text of CHARS characters (default 100,000: "<b>EEEE…</b>"),
// each of which the session's status shows as a toast. Printed: the longest
// single event of the window thread from the first reply on, its busy time,
// the time until the window has taken every reply, and the whole time until
// it answers a ping the server sends after the last reply; then the toasts
// shown and the longest text one of them shows. A window that has not taken
// every reply within TIMEOUT_S seconds (default 300) is reported with the
// replies it took by then. "distinct" gives each reply a text of its own
// (its number first), so that the toasts cannot share one (default "same").
// Runs offscreen with the software Quick backend unless the environment
// says otherwise; the machine may be shared, so the load average is printed.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "benchloop.h"
#include "demoserver.h"
#include "general/appinfo.h"
#include "general/displayformat.h"
#include "mainwindow/mainwindow.h"
#include "websocketclient/mywebsocketclient.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "wireschema.h"

namespace {

// The window thread's events, each by its own time (less the events it ran
// inside it): a handler that runs a loop of its own, as the map page does,
// holds the thread no longer than its own work.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        m_inner.push_back(0);
        const bool result = QApplication::notify(receiver, event);
        const qint64 total = clock.nsecsElapsed();
        const qint64 own = total - m_inner.back();
        m_inner.pop_back();
        if (!m_inner.empty())
            m_inner.back() += total;
        m_busyNs += own;
        m_longestNs = std::max(m_longestNs, own);
        return result;
    }

    void resetCounters()
    {
        m_busyNs = 0;
        m_longestNs = 0;
    }
    double busyMs() const { return double(m_busyNs) / 1e6; }
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    // The time of the events run inside each event now running.
    std::vector<qint64> m_inner;
    qint64 m_busyNs = 0;
    qint64 m_longestNs = 0;
};

// Warnings and worse, cut to a line: the program logs what the server sent.
void shortMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text.left(160)));
}

void printLoad(const char *when)
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average %s: %s\n", when, load.readAll().split(' ').value(0).constData());
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // A data folder of its own every run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    if (!qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        qInstallMessageHandler(shortMessages);

    registerWireSchema();
    TimedApplication app(argc, argv);
    DisplayFormat::install();
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setApplicationVersion(QStringLiteral("2.4.0"));
    const QStringList args = app.arguments();
    const int replies = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 50;
    const int chars = args.size() > 2 ? qMax(0, args.at(2).toInt()) : 100000;
    const int timeoutMs = (args.size() > 3 ? qMax(1, args.at(3).toInt()) : 300) * 1000;
    const bool distinct = args.size() > 4 && args.at(4) == QLatin1String("distinct");

    // The server lives on its own thread: the window thread carries only the client.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    DemoServer *server = nullptr;
    std::atomic<int> pongs{0};
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new DemoServer;
            if (!server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")) || !server->listen(0)
                || !server->startHttp(QStringLiteral(DEMOSERVER_WWW_DIR))) {
                delete server;
                server = nullptr;
                return;
            }
            QObject::connect(server, &DemoServer::pongReceived, server, [&pongs] { ++pongs; });
        },
        Qt::BlockingQueuedConnection);
    if (!server) {
        std::fprintf(stderr, "the demo server did not start\n");
        return 1;
    }
    const auto onServer = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&serverContext, work, Qt::BlockingQueuedConnection);
    };

    if (!QDir::setCurrent(QStringLiteral(APP_RUNTIME_DIR))) {
        std::fprintf(stderr, "no runtime folder at %s\n", APP_RUNTIME_DIR);
        return 1;
    }
    AppInfo::setProgramFolder(QStringLiteral(APP_RUNTIME_DIR));
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataFolder);
    {
        QSettings options(dataFolder + QStringLiteral("/options.ini"), QSettings::IniFormat);
        options.setIniCodec("UTF-8");
        options.setValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1:%1|unsecure").arg(server->port()));
        options.setValue(QStringLiteral("Map/Url"), server->httpBaseUrl() + QStringLiteral("/index.html"));
        options.setValue(QStringLiteral("user"), QStringLiteral("operator"));
        options.setValue(QStringLiteral("pass"), QStringLiteral("operator"));
        options.setValue(QStringLiteral("database"), QStringLiteral("s0"));
    }
    MainWindow::setInitDelayForTest(0);

    auto *window = new MainWindow;
    window->resize(1280, 720);
    bool loggedIn = false;
    QObject::connect(window, &MainWindow::authSuccess, window, [&loggedIn] { loggedIn = true; });
    int statesSubscribed = 0;
    const bool ready = waitUntil([&] {
        if (!loggedIn)
            return false;
        onServer([&] { statesSubscribed = server->subscriberCount(PTGetDevStates); });
        return statesSubscribed > 0;
    });
    if (!ready || !window->client()) {
        std::fprintf(stderr, "no login with the object states subscribed\n");
        return 1;
    }
    // The login's own toasts come and go first.
    waitUntil([&] { return window->hintLayout()->hints().isEmpty(); }, 30000);

    int taken = 0;
    QObject::connect(window->client(), &WebSocketClient::packetError, window, [&taken] { ++taken; });
    const QString text = QStringLiteral("<b>") + QString(qMax(0, chars - 7), QLatin1Char('E')) + QStringLiteral("</b>");
    QList<DemoServer::ErrorReply> storm;
    for (int i = 0; i < replies; ++i)
        storm.append({PEDatabase, distinct ? QString::number(i) + text.mid(QString::number(i).size()) : text});

    printLoad("before");
    std::printf("%d error replies of %d characters each (%s texts), a window of 1280x720\n", replies, int(text.size()),
                distinct ? "distinct" : "the same");
    // A tick every millisecond: the longest wait between two is the longest
    // the window thread did not come back to its loop.
    QElapsedTimer tickClock;
    qint64 lastTick = 0;
    qint64 longestGapNs = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
        const qint64 now = tickClock.nsecsElapsed();
        longestGapNs = std::max(longestGapNs, now - lastTick);
        lastTick = now;
    });
    QElapsedTimer whole;
    app.resetCounters();
    tickClock.start();
    ticks.start();
    whole.start();
    onServer([&] { server->pushErrors(PTGetDevStates, storm); });
    if (!waitUntil([&] { return taken >= replies; }, timeoutMs)) {
        std::printf("the window took %d of %d replies in %lld ms\n", taken, replies,
                    static_cast<long long>(whole.elapsed()));
        std::printf("longest event of the window thread (its own time): %.1f ms\n", app.longestMs());
        std::printf("window thread busy: %.1f ms\n", app.busyMs());
        printLoad("after");
        std::fflush(stdout);
        // The window may be held for minutes yet: no orderly teardown.
        std::_Exit(2);
    }
    const qint64 takenMs = whole.elapsed();
    const int pongsBefore = pongs;
    onServer([&] { server->pingClients(); });
    if (!waitUntil([&] { return pongs > pongsBefore; }, timeoutMs)) {
        std::fprintf(stderr, "no answer to the ping\n");
        return 1;
    }
    const qint64 wholeMs = whole.elapsed();
    ticks.stop();
    std::printf("longest event of the window thread (its own time): %.1f ms\n", app.longestMs());
    std::printf("longest wait between two ticks of 1 ms (with the machine's own delays): %.1f ms\n",
                double(longestGapNs) / 1e6);
    std::printf("window thread busy: %.1f ms\n", app.busyMs());
    std::printf("every reply taken after: %lld ms\n", static_cast<long long>(takenMs));
    std::printf("ping answered after: %lld ms\n", static_cast<long long>(wholeMs));
    int longestShown = 0;
    const QList<HintLabel *> hints = window->hintLayout()->hints();
    for (const HintLabel *hint : hints)
        longestShown = std::max(longestShown, int(hint->text().size()));
    std::printf("toasts shown: %d, the longest text shown: %d characters\n", int(hints.size()), longestShown);
    printLoad("after");

    delete window;
    onServer([&] { delete server; });
    serverThread.quit();
    serverThread.wait();
    return 0;
}
