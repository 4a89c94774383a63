// Throughput of server pushes through the reply dispatch (socket thread ->
// GUI thread -> subscription callback) and the round-trip latency of one
// request, against a loopback server running in a thread of its own.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "auth.pb.h"
#include "benchloop.h"
#include "scriptedserver.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

// Marks itself authorized in place of a stored login, so the scripted server needs no login
// replies and main() can wait on isAuth().
class BenchClient : public MyWebSocketClient
{
public:
    using MyWebSocketClient::MyWebSocketClient;

private:
    void startStoredLogin() override { setAuthorized(true); }
};

// Queues the work into the server's thread and returns at once; the server object is used from its
// own thread that way. The work may still be running after the caller goes on, so it must own what
// it captures.
void runOnServer(ScriptedServer *server, std::function<void()> work)
{
    QMetaObject::invokeMethod(server, std::move(work), Qt::QueuedConnection);
}

// Needs at least one subscription, since the frames are picked by a remainder of their count. The
// result counts the pushes that arrived, also after a timeout.
double pushesPerSecond(BenchClient &client, ScriptedServer *server, int subscriptions, int pushes)
{
    QObject context;
    long received = 0;
    QList<int> uids;
    PBGetAuth message;
    message.set_api(1);
    for (int i = 0; i < subscriptions; ++i) {
        uids << client.subscribe(PTGetDevStates, message, &context,
                                 [&received](const PBPacket &) { ++received; });
    }

    // Frames are serialized before the clock starts, one for each subscription, so the timing
    // leaves out the cost of building them.
    std::vector<QByteArray> frames;
    for (int uid : qAsConst(uids)) {
        PBPacket packet;
        packet.set_uid(uid);
        packet.set_type(PTDevStates);
        packet.set_data(std::string(64, 'x'));
        frames.push_back(QByteArray::fromStdString(packet.SerializeAsString()));
    }

    QElapsedTimer timer;
    timer.start();
    // The frames are captured by copy because the sending can outlast this function if the wait
    // times out. They go out in turn: 200000 pushes over 1000 subscriptions make 200 for each.
    runOnServer(server, [server, frames, pushes] {
        for (int i = 0; i < pushes; ++i)
            server->sendRaw(frames[size_t(i) % frames.size()]);
    });
    if (!waitUntil([&] { return received >= pushes; }))
        std::fprintf(stderr, "timed out after %ld of %d pushes\n", received, pushes);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The callbacks write to a local counter, so they are removed before it goes out of scope.
    for (int uid : qAsConst(uids))
        client.unsubscribe(&context, uid);
    return received / seconds;
}

// Each reply's callback sends the next request, so one request is in flight at a time and a single
// timer is enough. The chain stops when count samples are stored.
void roundTrips(BenchClient &client, int count)
{
    std::vector<qint64> nanos;
    nanos.reserve(size_t(count));
    QObject context;
    QElapsedTimer timer;
    PBGetAuth message;
    message.set_api(1);
    // Captured by reference so that it can call itself from the reply; it has to live until the
    // wait below is over.
    std::function<void()> next = [&] {
        timer.start();
        client.request(PTGetTable, message, &context, [&](const PBPacket &) {
            nanos.push_back(timer.nsecsElapsed());
            if (int(nanos.size()) < count)
                next();
        });
    };
    next();
    waitUntil([&] { return int(nanos.size()) >= count; });
    // Sorting makes the percentiles plain lookups: of 20000 samples the median is at index 10000
    // and p99 at index 19800.
    std::sort(nanos.begin(), nanos.end());
    double sum = 0;
    for (qint64 n : nanos)
        sum += double(n);
    std::printf("request round trip (%d sequential): mean %.1f us, median %.1f us, p99 %.1f us\n",
                count, sum / nanos.size() / 1000.0, nanos[nanos.size() / 2] / 1000.0,
                nanos[nanos.size() * 99 / 100] / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietMessages);
    QCoreApplication app(argc, argv);

    QThread serverThread;
    auto *server = new ScriptedServer;
    // Set before the server moves to its thread and the thread starts, so the handler is in place
    // before any packet can reach it. Subscription requests get no answer from it.
    server->onPacket = [server](const PBPacket &packet) {
        if (packet.type() == PTGetTable)
            server->reply(packet.uid(), PTTable, QByteArray("r"));
    };
    server->moveToThread(&serverThread);
    serverThread.start();

    BenchClient client(server->url().toString(), QStringLiteral("bench"));
    // The server lives in the other thread, so it is deleted there as that thread finishes, not
    // from main().
    QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
    client.setIsActive(true);
    if (!waitUntil([&] { return client.isAuth(); }, 5000)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }

    const int pushes = 200000;
    // One subscription against a thousand shows whether dispatch slows down as the number of live
    // subscriptions grows.
    for (int subscriptions : {1, 1000}) {
        pushesPerSecond(client, server, subscriptions, pushes / 10); // warm-up
        const double rate = pushesPerSecond(client, server, subscriptions, pushes);
        std::printf("pushes through dispatch, %d live subscription(s): %.0f pushes/s\n",
                    subscriptions, rate);
    }
    roundTrips(client, 20000);

    // The client disconnects while the server's thread still runs. wait() then holds until the
    // thread has ended, as a QThread must not be destroyed while running.
    client.setIsActive(false);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
