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
    if (!m_server->set_mount_point("/", QDir::toNativeSeparators(root.absoluteFilePath()).toStdString())) {
        m_server.reset();
        return false;
    }
    for (const auto &folder : qAsConst(m_folders)) {
        if (!m_server->set_mount_point(folder.first.toStdString(),
                                       QDir::toNativeSeparators(folder.second).toStdString()))
            qWarning("[DemoHttpServer] Cannot serve %s", qPrintable(folder.second));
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
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // stop() is ignored by the library until the loop runs, so wait for it
    // briefly here rather than risk a join that never returns.
    for (int i = 0; i < 2000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    qInfo("[DemoHttpServer] Serving %s on http://127.0.0.1:%u", qPrintable(root.absoluteFilePath()), m_port);
    return true;
}

void DemoHttpServer::addFolder(const QString &prefix, const QString &folder)
{
    m_folders.append({prefix, folder});
}

void DemoHttpServer::stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
    m_port = 0;
}
