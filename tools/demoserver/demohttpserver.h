#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <thread>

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

    // Port 0 takes a free port.
    bool start(const QString &rootFolder, quint16 port = 0);
    // Serves folder under the URL prefix (e.g. "/data") as well, from the
    // next start on; the root folder is looked at first.
    void addFolder(const QString &prefix, const QString &folder);
    void stop();
    quint16 port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    QList<QPair<QString, QString>> m_folders;
    quint16 m_port = 0;
};
