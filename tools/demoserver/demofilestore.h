#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <string>

#include "media.pb.h"
#include "packet.pb.h"

class DemoServer;
class DemoSession;

struct DemoFile
{
    int id = 0;
    int idUser = 0;
    QString name;
    QString path;
    QString previewPath;
    QByteArray content;
    QByteArray preview;
    int idLink = 0;
    int linkType = 0;
    // Sizes of the chunks an uploaded file arrived in.
    QVector<int> chunkSizes;
};

// The file side of the demo server: each user's files in memory, downloads
// (the file or its preview) in chunks, uploads in chunks after an
// announcement, and deletes. The position of every transfer is kept per
// session and file id, as the client never sends an offset.
class DemoFileStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxUploadSize = 3145728;
    static constexpr int kMaxChunkSize = 131072;

    explicit DemoFileStore(QObject *parent = nullptr);
    // Makes the process keep freed blocks of transfer size for reuse. Every
    // chunk passes through several buffers of its size (the socket's and the
    // web socket's among them); the C library hands blocks of 128 KiB and
    // more back to the system when they are freed and the next chunk faults
    // them in again, which costs more than the transfer. For a process that
    // serves files: the demo server's main and the transfer benchmark.
    static void keepTransferBuffers();
    // Registers the handlers of the file requests.
    void install(DemoServer &server);

    // A file of the user; path and previewPath default to "<id>_<name>" and
    // "preview/<id>_<name>" and are kept exactly as given (tests hand out
    // hostile paths this way). An empty preview stands for the content.
    int addFile(int idUser, const QString &name, const QByteArray &content,
                const QString &path = QString(), const QString &previewPath = QString(),
                const QByteArray &preview = QByteArray());
    const DemoFile *file(int id) const;
    QList<int> fileIds(int idUser) const;
    // Links a file to an object or task, as an upload with idLink does.
    void setLink(int id, int idLink, int linkType);

    // Called with every upload once complete, just before it is kept (the
    // media handlers make its preview here), and with every deleted file.
    void setUploadHook(std::function<void(DemoFile &file)> hook) { m_uploadHook = std::move(hook); }
    void setDeleteHook(std::function<void(const DemoFile &file)> hook) { m_deleteHook = std::move(hook); }

    // Bytes per download chunk (65536 unless set).
    void setDownloadChunkSize(int bytes) { m_chunkSize = bytes; }
    // After this many chunks of every download the server answers with empty
    // data, as a server that broke off; a negative count turns it off.
    void setBreakDownloadAfter(int chunks) { m_breakAfter = chunks; }

private:
    struct Transfer
    {
        bool upload = false;
        QByteArray bytes; // a download's content, or what an upload has brought so far
        int size = 0;     // the size an upload announced
        int position = 0; // of a download
        int chunks = 0;
        DemoFile file;
    };
    using Transfers = QHash<int, Transfer>; // by file id

    void onGetFile(DemoSession &session, const PBPacket &request);
    void onSetFile(DemoSession &session, const PBPacket &request);
    void onFileData(DemoSession &session, const PBPacket &request);
    void onDelFile(DemoSession &session, const PBPacket &request);
    Transfers &transfersOf(DemoSession &session);

    QMap<int, DemoFile> m_files;
    QHash<DemoSession *, Transfers> m_transfers;
    int m_nextId = 1;
    int m_chunkSize = 65536;
    int m_breakAfter = -1;
    std::function<void(DemoFile &)> m_uploadHook;
    std::function<void(const DemoFile &)> m_deleteHook;
    // Reused for every download chunk (see onFileData).
    PBFileData m_chunkReply;
    PBPacket m_chunkPacket;
    std::string m_chunkWire;
};
