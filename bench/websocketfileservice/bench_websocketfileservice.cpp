// Download and upload throughput of WebSocketFileService against the demo
// server in the same process over loopback, for a few download chunk sizes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "benchloop.h"
#include "demofilestore.h"
#include "demoserver.h"
#include "media.pb.h"
#include "websocketclient/mywebsocketclient.h"
#include "websocketfileservice/websocketfileservice.h"

namespace {

constexpr int kFileSize = 3145728;
constexpr int kRuns = 7;

// Median MB/s of kRuns transfers started by start().
double medianRate(WebSocketFileService &service, const std::function<bool()> &start)
{
    std::vector<double> rates;
    int finished = 0;
    QObject context;
    QObject::connect(&service, &WebSocketFileService::finished, &context, [&finished] { ++finished; });
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int before = finished;
        if (!start() || !waitUntil([&] { return finished > before; }))
            return 0;
        rates.push_back(kFileSize / 1048576.0 / (timer.nsecsElapsed() / 1e9));
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);

    DemoServer server;
    if (!server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")) || !server.listen())
        return 1;
    MyWebSocketClient client(server.url().toString(), QStringLiteral("tovik"), QStringLiteral("tovik"),
                             QStringLiteral("s0"));
    client.setIsActive(true);
    if (!waitUntil([&client] { return client.isAuth(); }, 5000))
        return 1;

    QTemporaryDir dir;
    WebSocketFileService service(&client);
    const int id = server.files().addFile(1, QStringLiteral("big"), QByteArray(kFileSize, 'x'),
                                          QStringLiteral("big.bin"));

    std::printf("file of %d bytes, median of %d runs\n", kFileSize, kRuns);
    for (int chunk : {16384, 65536, 131072, 1048576}) {
        server.files().setDownloadChunkSize(chunk);
        const double rate = medianRate(service, [&] { return service.downloadFile(dir.path(), id, TMFile); });
        std::printf("download, server chunks of %7d bytes: %8.1f MB/s\n", chunk, rate);
    }

    const QString local = dir.filePath(QStringLiteral("big.bin"));
    const double rate = medianRate(service, [&] { return service.uploadFile(local, QStringLiteral("big"), 0, LTDevice); });
    std::printf("upload, chunks of 131072 bytes:          %8.1f MB/s\n", rate);
    return 0;
}
