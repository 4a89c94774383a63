#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>

#include <cstddef>
#include <cstdlib>
#include <cstdint>

#include "websocketclient/mywebsocketclient.h"

namespace {

MyWebSocketClient *client = nullptr;

void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Every bad input logs a line; printing them would dominate the run.
    qInstallMessageHandler(quietMessages);
    static QCoreApplication app(*argc, *argv);
    // Messages are taken only while the client is active. The empty address
    // makes the open fail inside the socket thread without any network traffic.
    client = new MyWebSocketClient();
    client->setIsActive(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray frame(reinterpret_cast<const char *>(data), int(size));
    // A slot that is not found would make every input a no-op.
    if (!QMetaObject::invokeMethod(client, "onSocketBinaryData", Qt::DirectConnection, Q_ARG(QByteArray, frame)))
        abort();
    return 0;
}
