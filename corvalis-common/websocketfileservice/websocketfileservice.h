#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "media.pb.h"

class PBPacket;
class WebSocketClient;
class WebSocketFileServicePrivate;

// Moves one file at a time between the server and the local disk over the
// server connection: a download (the file or its preview) by its server id, an
// upload in chunks after announcing it, and a delete by id. Every operation
// ends with error() (when it failed) followed by the finished signals; a
// failed delete ends with error() alone.
class WebSocketFileService : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxUploadSize = 3145728;
    static constexpr int kUploadChunkSize = 131072;

    // The client is not owned and must outlive the service.
    explicit WebSocketFileService(WebSocketClient *client);
    ~WebSocketFileService() override;

    // mode: TMFile (the file, stored under the folder at its path) or
    // TMFilePreview (its preview, stored at its previewPath), usually with
    // TMFileInfo. False when an operation runs or the mode asks for neither.
    bool downloadFile(const QString &folder, const int &id, const int &mode);
    // linkType: LTDevice or LTTask; sent only with a linkId other than 0.
    // False when an operation runs, the file is missing or too large.
    bool uploadFile(const QString &localPath, const QString &name, const int &linkId, int linkType);
    // False when an operation runs.
    bool deleteFile(const int &id);

    int idFile() const;
    PBFileInfo fileInfo() const;
    int mode() const;
    bool isBusy() const;
    // The local file of the current or last download, once its path is known.
    QString targetPath() const;
    QString errorString() const;

signals:
    void error(QString errorString);
    void progressChanged(int progress, int total);
    void finished();
    void downloadFinished();
    void uploadFinished();
    void deleteFinished();

public slots:
    // Ends the running transfer with the text; removeTarget discards the
    // download's file, which only ever replaces an older one when complete.
    void onError(const QString &text, bool removeTarget);

private:
    void onFileInfoReply(const PBPacket &packet);
    void requestNextChunk();
    void onChunkReply(const PBPacket &packet);
    void onUploadAnnounced(const PBPacket &packet);
    void sendNextChunk();
    void onUploadChunkReply(const PBPacket &packet);
    void finish();
    // A callback that runs only while the operation that sent it is current.
    template <typename Handler>
    std::function<void(const PBPacket &)> current(Handler handler);

    WebSocketFileServicePrivate *d;
};
