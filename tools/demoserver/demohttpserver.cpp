/*
 * Binds a loopback HTTP server in the caller's thread and leaves only the listening to a second
 * one, so a failed bind is reported by start() itself and port() is valid once it returns true.
 * Handlers and overlays outlive a stop and are put into a new server at each start. A failed start
 * leaves no server and port 0.
 */
#include "demohttpserver.h"

#include <QDir>
#include <QFileInfo>

#include <httplib.h>

#include <chrono>

DemoHttpServer::DemoHttpServer() = default;

DemoHttpServer::~DemoHttpServer()
{
    stop();
}

void DemoHttpServer::addHandler(const QString &pattern, Handler handler)
{
    m_handlers.emplace_back(pattern, std::move(handler));
}

void DemoHttpServer::addOverlay(const QString &folder)
{
    m_overlays.append(folder);
}

bool DemoHttpServer::start(const QString &rootFolder, quint16 port)
{
    stop();
    const QFileInfo root(rootFolder);
    if (!root.isDir()) {
        qWarning("[DemoHttpServer] No such folder: %s", qPrintable(rootFolder));
        return false;
    }
    m_server = std::make_unique<httplib::Server>();
    m_server->set_file_extension_and_mimetype_mapping("svg", "image/svg+xml");
    // Mounts are searched in the order they are added, so the overlays have to come before the
    // root folder.
    for (const QString &overlay : qAsConst(m_overlays)) {
        if (QFileInfo(overlay).isDir())
            m_server->set_mount_point("/", QDir::toNativeSeparators(QFileInfo(overlay).absoluteFilePath()).toStdString());
    }
    for (const auto &entry : m_handlers) {
        const Handler handler = entry.second;
        m_server->Get(entry.first.toStdString(), [handler](const httplib::Request &request, httplib::Response &response) {
            QStringList captures;
            // Match 0 is the whole path; the captured groups begin at 1.
            for (size_t i = 1; i < request.matches.size(); ++i)
                captures.append(QString::fromStdString(request.matches[i].str()));
            QByteArray body;
            QByteArray contentType;
            if (!handler(captures, &body, &contentType)) {
                response.status = 404;
                return;
            }
            response.set_content(body.constData(), size_t(body.size()), contentType.constData());
        });
    }
    if (!m_server->set_mount_point("/", QDir::toNativeSeparators(root.absoluteFilePath()).toStdString())) {
        m_server.reset();
        return false;
    }
    int bound = -1;
    if (port == 0)
        bound = m_server->bind_to_any_port("127.0.0.1");
    else if (m_server->bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0) {
        qWarning("[DemoHttpServer] Cannot bind to 127.0.0.1:%u", port);
        m_server.reset();
        return false;
    }
    m_port = quint16(bound);
    // The thread holds a bare pointer to the server, which stays valid because stop() joins before
    // it resets m_server.
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // stop() is ignored by the library until the loop runs, so wait for it
    // briefly here rather than risk a join that never returns.
    for (int i = 0; i < 2000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    qInfo("[DemoHttpServer] Serving %s on http://127.0.0.1:%u", qPrintable(root.absoluteFilePath()), m_port);
    return true;
}

// The order matters: stopping makes the listening call return, the join waits for that, and only
// then may the server be destroyed. Does no harm when nothing runs.
void DemoHttpServer::stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
    m_port = 0;
}
