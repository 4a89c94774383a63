#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// Static files over HTTP on 127.0.0.1, served from one folder by a thread of
// its own (the HTTP library blocks while it listens). Requests that leave the
// folder are refused by the library's path check.
class DemoHttpServer
{
public:
    DemoHttpServer();
    ~DemoHttpServer();
    DemoHttpServer(const DemoHttpServer &) = delete;
    DemoHttpServer &operator=(const DemoHttpServer &) = delete;

    // Answers a GET whose path matches pattern (a regular expression) with
    // what the handler writes; the handler gets the captured groups and runs
    // on a server thread. false answers 404. Set before start().
    using Handler = std::function<bool(const QStringList &captures, QByteArray *body, QByteArray *contentType)>;
    void addHandler(const QString &pattern, Handler handler);
    // A folder searched before the root folder (set before start()).
    void addOverlay(const QString &folder);

    // Port 0 takes a free port.
    bool start(const QString &rootFolder, quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }

private:
    std::vector<std::pair<QString, Handler>> m_handlers;
    QStringList m_overlays;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    quint16 m_port = 0;
};
