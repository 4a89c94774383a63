// Download and upload throughput of WebSocketFileService against the demo
// server over loopback, for several download chunk sizes. Each chunk size has
// a demo server process of its own, so the client's process holds only the
// client, as when the program runs. The sizes take turns run by run, so a
// change in the machine's load weighs on all of them alike.
//
// Usage: bench_websocketfileservice [chunk bytes ...]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchloop.h"
#include "demofilestore.h"
#include "demoserver.h"
#include "media.pb.h"
#include "websocketclient/mywebsocketclient.h"
#include "websocketfileservice/websocketfileservice.h"

namespace {

constexpr int kFileSize = 3145728;
constexpr int kRuns = 9;

struct ServerProcess
{
    int chunk = 0;
    pid_t pid = 0;
    int port = 0;
    int fileId = 0;
};

// Starts a demo server process that sends downloads in chunks of the given
// size and holds one file of kFileSize bytes; it ends with the bench.
ServerProcess startServer(int argc, char **argv, int chunk)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    ServerProcess server;
    server.chunk = chunk;
    server.pid = fork();
    if (server.pid == 0) {
        close(pipeFds[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // As the demo server program does.
        DemoFileStore::keepTransferBuffers();
        QCoreApplication app(argc, argv);
        qInstallMessageHandler(quietMessages);
        DemoServer demo;
        int reply[2] = {0, 0};
        if (demo.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")) && demo.listen()) {
            demo.files().setDownloadChunkSize(chunk);
            reply[0] = demo.port();
            reply[1] = demo.files().addFile(1, QStringLiteral("big"), QByteArray(kFileSize, 'x'),
                                            QStringLiteral("big.bin"));
        }
        if (write(pipeFds[1], reply, sizeof reply) != sizeof reply || reply[0] == 0)
            _exit(1);
        close(pipeFds[1]);
        _exit(app.exec());
    }
    close(pipeFds[1]);
    int reply[2] = {0, 0};
    if (server.pid > 0 && read(pipeFds[0], reply, sizeof reply) == sizeof reply) {
        server.port = reply[0];
        server.fileId = reply[1];
    }
    close(pipeFds[0]);
    return server;
}

// MB/s of one transfer started by start(); 0 when it did not finish.
double rate(WebSocketFileService &service, const std::function<bool()> &start)
{
    bool finished = false;
    QObject context;
    QObject::connect(&service, &WebSocketFileService::finished, &context, [&finished] { finished = true; });
    QElapsedTimer timer;
    timer.start();
    if (!start() || !waitUntil([&] { return finished; }))
        return 0;
    return kFileSize / 1048576.0 / (timer.nsecsElapsed() / 1e9);
}

double median(std::vector<double> rates)
{
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

struct Connection
{
    ServerProcess server;
    std::unique_ptr<MyWebSocketClient> client;
    std::unique_ptr<WebSocketFileService> service;
    std::vector<double> downloads;
};

} // namespace

int main(int argc, char **argv)
{
    // Chunk sizes to measure: the arguments, or a spread around the 131072
    // bytes the server uses.
    std::vector<int> chunks;
    for (int i = 1; i < argc; ++i)
        chunks.push_back(std::atoi(argv[i]));
    if (chunks.empty())
        chunks = {16384, 32768, 65536, 131072, 262144, 1048576};

    // The servers are forked before this process starts any thread.
    std::vector<Connection> connections(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        connections[i].server = startServer(argc, argv, chunks[i]);
        if (connections[i].server.port == 0) {
            std::fprintf(stderr, "demo server for chunks of %d bytes did not start\n", chunks[i]);
            return 1;
        }
    }

    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    for (Connection &c : connections) {
        c.client = std::make_unique<MyWebSocketClient>(QStringLiteral("ws://127.0.0.1:%1/ws").arg(c.server.port),
                                                       QStringLiteral("tovik"), QStringLiteral("tovik"),
                                                       QStringLiteral("s0"));
        c.client->setIsActive(true);
        MyWebSocketClient *client = c.client.get();
        if (!waitUntil([client] { return client->isAuth(); }, 5000))
            return 1;
        c.service = std::make_unique<WebSocketFileService>(c.client.get());
    }

    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("big.bin"));
    std::vector<double> uploads;
    for (int run = 0; run < kRuns; ++run) {
        for (Connection &c : connections) {
            WebSocketFileService &service = *c.service;
            const int id = c.server.fileId;
            c.downloads.push_back(rate(service, [&] { return service.downloadFile(dir.path(), id, TMFile); }));
        }
        WebSocketFileService &service = *connections.front().service;
        uploads.push_back(rate(service, [&] { return service.uploadFile(local, QStringLiteral("big"), 0, LTDevice); }));
    }

    std::printf("file of %d bytes, median of %d runs\n", kFileSize, kRuns);
    for (const Connection &c : connections)
        std::printf("download, server chunks of %7d bytes: %8.1f MB/s\n", c.server.chunk, median(c.downloads));
    std::printf("upload, chunks of 131072 bytes:          %8.1f MB/s\n", median(uploads));

    connections.clear();
    return 0;
}
