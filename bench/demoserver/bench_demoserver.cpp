// bench_demoserver [OBJECTS] [STEPS]
// Loads a generated account (20,000 objects by default) into the demo server
// and runs simulation steps back to back: first building and serializing the
// state push without subscribers, then with one loopback WebSocket client
// subscribed to live states. Prints the state records per second the server
// produces in each case and the rate at which the client received them.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QWebSocket>

#include <cstdio>

#include "demoserver.h"
#include "demosimulation.h"
#include "auth.pb.h"
#include "device.pb.h"
#include "devicehandlers.h"
#include "packet.pb.h"
#include "wireschema.h"

namespace {

// Keeps the event loop turning while it waits, since server and client share this thread and
// neither would progress otherwise. The condition is tested once more at the end, so success in
// the last pass still counts.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

int main(int argc, char *argv[])
{
    registerWireSchema();
    QCoreApplication app(argc, argv);
    const int objects = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const int steps = argc > 2 ? QByteArray(argv[2]).toInt() : 20;

    DemoServer server;
    QString error;
    // The account is loaded before listening starts, and a failed load skips listen().
    if (!server.account().loadJson(DemoAccount::generate(objects, 1), &error) || !server.listen()) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(error));
        return 1;
    }
    server.simulation()->reset();
    server.simulation()->setSpeed(10);
    qint64 states = 0;
    qint64 bytes = 0;
    // The slot runs directly inside step(), so its work is part of the measured time. It
    // serializes the states itself only while nobody is subscribed; the second run leaves that to
    // the server's own push.
    QObject::connect(server.simulation(), &DemoSimulation::stepped, &server,
                     [&](const QVector<int> &changed, const QVector<int> &) {
                         states += changed.size();
                         if (server.subscriberCount(PTGetDevStates) == 0)
                             bytes += DeviceHandlers::statesPayload(server, changed).size();
                     });

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < steps; ++i)
        server.simulation()->step();
    const double alone = states / (timer.nsecsElapsed() / 1e9);
    std::printf("objects %d, steps %d: %lld states, %.1f MB serialized\n", objects, steps, states, bytes / 1e6);
    std::printf("produced without subscribers: %.0f states/s\n", alone);

    QWebSocket client;
    qint64 received = 0;
    int uid = 0;
    // Counts only states in packets with the subscription's uid, captured by reference. It is 0
    // until the subscription is sent, so the login reply, sent for uid 1, is not counted.
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, &client, [&](const QByteArray &frame) {
        PBPacket packet;
        PBDevStates pushed;
        if (packet.ParseFromArray(frame.constData(), frame.size()) && packet.uid() == uid
            && pushed.ParseFromString(packet.data()))
            received += pushed.states_size();
    });
    client.open(server.url());
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000)) {
        std::fprintf(stderr, "client did not connect\n");
        return 1;
    }
    auto send = [&client](int id, int type, const std::string &data) {
        PBPacket packet;
        packet.set_uid(id);
        packet.set_type(PacketTypes(type));
        packet.set_data(data);
        client.sendBinaryMessage(QByteArray::fromStdString(packet.SerializeAsString()));
    };
    PBGetAuth login; // the generated account's demonstration user, tovik/tovik
    login.set_api(1);
    // The hash is the hex MD5 of the login directly followed by the password.
    login.set_hash(QCryptographicHash::hash("toviktovik", QCryptographicHash::Md5).toHex().toStdString());
    send(1, PTGetAuth, login.SerializeAsString());
    PBGetDevStates request;
    // The request starts from the server's current counter. States in a direct reply would carry
    // uid 2 too and add to `received`.
    request.set_idupdategps(server.account().counter());
    request.set_idupdatemisc(server.account().counter());
    request.set_idupdateio(server.account().counter());
    request.set_subscribe(true);
    // Set before sending, so that the handler already knows the uid when the first push arrives.
    uid = 2;
    send(uid, PTGetDevStates, request.SerializeAsString());
    // Server and client share the process, so the server's own subscriber count shows when pushes
    // will reach the client.
    if (!waitUntil([&] { return server.subscriberCount(PTGetDevStates) == 1; }, 5000)) {
        std::fprintf(stderr, "subscription failed\n");
        return 1;
    }

    // Drops the first run's count, because `received` is compared with the states of this run
    // alone.
    states = 0;
    timer.restart();
    // This loop does not process events itself, so the client's handler gets its turn mainly in
    // the wait that follows.
    for (int i = 0; i < steps; ++i)
        server.simulation()->step();
    const double produced = states / (timer.nsecsElapsed() / 1e9);
    // A timeout is not handled here, since the final comparison turns missing states into exit
    // code 1. The timer keeps running from the first step, so the delivered rate includes the time
    // spent producing.
    waitUntil([&] { return received >= states; }, 60000);
    const double delivered = received / (timer.nsecsElapsed() / 1e9);
    std::printf("produced with one loopback subscriber: %.0f states/s\n", produced);
    std::printf("received by the subscriber: %lld of %lld states, %.0f states/s end to end\n", received, states,
                delivered);
    return received == states ? 0 : 1;
}
