// bench_deviceslistnetmanager [OBJECTS] [ROUNDS]
// Loads a generated account (20,000 objects by default) into the demo server,
// logs a client in over loopback and times, per round, the object list
// manager's start (configuration, GPRS tables, groups, full object list) and
// then the four late subscriptions from version 0 (information rows, states,
// sensors, tags), each until its last task is handed on. Prints the best
// round's times and the objects per second they mean; the time includes the
// server building and sending the replies.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "benchloop.h"
#include "demoserver.h"
#include "deviceslist/deviceslistnetmanager.h"
#include "websocketclient/mywebsocketclient.h"
#include "wireschema.h"

int main(int argc, char *argv[])
{
    registerWireSchema();
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const int objects = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    DemoServer server;
    QString error;
    if (!server.account().loadJson(DemoAccount::generate(objects, 1), &error) || !server.listen()) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(error));
        return 1;
    }
    const DemoUser user = server.account().users.value(0);
    MyWebSocketClient client(server.url().toString(), user.login, user.password, QStringLiteral("s0"));
    client.setIsActive(true);
    if (!waitUntil([&] { return client.isAuth(); }, 10000)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    DevicesListNetManager manager(&client);
    int tasks = 0;
    QObject::connect(&manager, &DevicesListNetManager::taskComplited, &manager,
                     [&tasks](const DevicesListTasks::Task &) { ++tasks; });

    qint64 bestStart = -1;
    qint64 bestLate = -1;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        tasks = 0;
        timer.start();
        manager.start();
        if (!waitUntil([&] { return tasks == 5; }, 60000)) {
            std::fprintf(stderr, "start did not complete\n");
            return 1;
        }
        const qint64 start = timer.nsecsElapsed();
        tasks = 0;
        timer.restart();
        manager.getDevicesInfoList(0, true);
        manager.getDevStates(0, true);
        manager.getDevStatesSensors(0, true);
        manager.getDevStatesTags(0, true);
        if (!waitUntil([&] { return tasks == 4; }, 60000)) {
            std::fprintf(stderr, "late subscriptions did not complete\n");
            return 1;
        }
        const qint64 late = timer.nsecsElapsed();
        manager.reset();
        bestStart = bestStart < 0 ? start : qMin(bestStart, start);
        bestLate = bestLate < 0 ? late : qMin(bestLate, late);
    }
    std::printf("objects: %d, rounds: %d\n", objects, rounds);
    std::printf("start to the full object list: %.1f ms (%.0f objects/s)\n", bestStart / 1e6,
                objects / (bestStart / 1e9));
    std::printf("late subscriptions to the last reply: %.1f ms (%.0f objects/s)\n", bestLate / 1e6,
                objects / (bestLate / 1e9));
    return 0;
}
