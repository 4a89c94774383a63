/*
 * Runs transfers as a chain of single requests in which each reply triggers the next step. A
 * download asks for the file's details, then for chunks until done reaches total; an upload
 * announces the file, then sends chunks under the id it gets back. Both share the counters, paths
 * and flags in the private object and end in finish(), which readies them for the next operation.
 * Starting an operation and finishing a transfer both advance a counter, and the callbacks compare
 * it so that late replies are dropped.
 */
#include "websocketfileservice/websocketfileservice.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include "general/safepath.h"
#include "packet.pb.h"
#include "websocketclient/websocketclient.h"

namespace {

const char kTag[] = "[WebSocketFileService]";

bool isErrorPacket(const PBPacket &packet)
{
    return packet.has_errorcode() || packet.has_errorstring();
}

} // namespace

class WebSocketFileServicePrivate
{
public:
    explicit WebSocketFileServicePrivate(WebSocketClient *c) : client(c) {}

    WebSocketClient *client;
    // Bytes announced for the transfer, 0 until known or when idle, and -1 while a delete runs.
    int total = 0;
    // Bytes written in a download; in an upload, bytes handed to the client, including a chunk not
    // yet answered.
    int done = 0;
    QString errorText;
    // The resolved local file of a download, but the source file of an upload.
    QString targetPath;
    QString folder;
    // A download goes to a temporary file beside the target that replaces it
    // only when complete, so a failure never touches a file that was there.
    QPointer<QSaveFile> saveFile;
    // QPointer turns null when finish() deletes the file, and that null is what makes the next
    // transfer open its own.
    QPointer<QFile> sourceFile;
    int fileId = 0;
    bool isDownload = true;
    int mode = 0;
    bool busy = false;
    PBFileInfo fileInfo;
    // Every chunk of a transfer passes through these, so their buffers are
    // reused: the C library hands chunk-sized blocks back to the system when
    // they are freed, and faulting them in again for every chunk costs more
    // than the transfer itself.
    PBFileData chunk;
    QByteArray readBuffer;
    // Counts operations so that a reply to one that has ended is ignored.
    quint64 operation = 0;
};

WebSocketFileService::WebSocketFileService(WebSocketClient *client)
    : d(new WebSocketFileServicePrivate(client))
{
}

WebSocketFileService::~WebSocketFileService()
{
    qDebug().noquote() << kTag << Q_FUNC_INFO;
    delete d->saveFile;
    delete d->sourceFile;
    delete d;
}

// Binds the handler to the operation number at the time of the call, so the counter must be
// advanced first. A reply to operation 4 that arrives when the counter stands at 5 does nothing.
template <typename Handler>
std::function<void(const PBPacket &)> WebSocketFileService::current(Handler handler)
{
    const quint64 operation = d->operation;
    return [this, operation, handler](const PBPacket &packet) {
        if (operation == d->operation)
            (this->*handler)(packet);
    };
}

bool WebSocketFileService::downloadFile(const QString &folder, const int &id, const int &mode)
{
    // Both checks are needed: a delete sets only total, and a download waiting for its file
    // details has only busy.
    if (d->busy || d->total != 0)
        return false;
    if (!(mode & (TMFile | TMFilePreview))) {
        qWarning().noquote() << kTag << "Download mode" << mode << "asks for no content";
        return false;
    }
    ++d->operation;
    d->busy = true;
    d->isDownload = true;
    d->fileId = id;
    d->mode = mode;
    d->folder = folder;
    d->targetPath.clear();
    d->errorText.clear();
    d->fileInfo.Clear();

    PBGetFile request;
    request.set_id(id);
    request.set_mode(mode);
    d->client->request(PTGetFile, request, this, current(&WebSocketFileService::onFileInfoReply));
    return true;
}

void WebSocketFileService::onFileInfoReply(const PBPacket &packet)
{
    PBFileInfo info;
    // A failed parse may leave some fields filled; clearing them gives id 0 and so the not-found
    // error below.
    if (!info.ParseFromString(packet.data()))
        info.Clear();
    d->fileInfo = info;
    if (info.id() == 0) {
        onError(QStringLiteral("File not found: %1").arg(d->fileId), true);
        return;
    }
    const QString relative = QString::fromStdString((d->mode & TMFile) ? info.path() : info.previewpath());
    const QString target = SafePath::resolveInside(d->folder, relative);
    if (target.isEmpty()) {
        onError(QStringLiteral("Unsafe file path from server: \"%1\"").arg(relative), true);
        return;
    }
    // A negative size would pass the done >= total check in requestNextChunk and count as a
    // finished download.
    if (info.size() < 0) {
        onError(QStringLiteral("Server transfer error"), true);
        return;
    }
    d->targetPath = target;
    d->total = info.size();
    requestNextChunk();
}

void WebSocketFileService::requestNextChunk()
{
    if (d->fileId == 0) {
        onError(QStringLiteral("idFile is not defined"), true);
        return;
    }
    if (d->done >= d->total) {
        finish();
        return;
    }
    if (!d->saveFile) {
        // Opened with the first chunk request and kept for the rest; stored before open() so that
        // finish() deletes it after a failure too.
        auto *file = new QSaveFile(d->targetPath);
        d->saveFile = file;
        if (!QDir().mkpath(QFileInfo(d->targetPath).absolutePath())
            || !file->open(QIODevice::WriteOnly)) {
            qWarning().noquote() << kTag << "Cannot write" << d->targetPath << file->errorString();
            onError(QStringLiteral("Error open file for write"), true);
            return;
        }
    }
    emit progressChanged(d->done, d->total);

    // The request names only the file and no offset, so chunks are asked for one at a time and
    // appended in the order they arrive.
    PBFileData request;
    request.set_id(d->fileId);
    d->client->request(PTFileData, request, this, current(&WebSocketFileService::onChunkReply));
}

void WebSocketFileService::onChunkReply(const PBPacket &packet)
{
    // With 300000 bytes announced and 262144 done, a chunk of up to 37856 bytes is accepted.
    PBFileData &chunk = d->chunk;
    // A chunk that would run past the announced size is as broken as an empty one.
    if (!chunk.ParseFromString(packet.data()) || chunk.data().empty()
        || qint64(chunk.data().size()) > qint64(d->total) - d->done) {
        onError(QStringLiteral("Server transfer error"), true);
        return;
    }
    if (!d->saveFile || !d->saveFile->isOpen()) {
        onError(QStringLiteral("File unexpected closed"), true);
        return;
    }
    const qint64 size = qint64(chunk.data().size());
    const qint64 written = d->saveFile->write(chunk.data().data(), size);
    if (written < size) {
        onError(QStringLiteral("File write error"), true);
        return;
    }
    d->done += int(written);
    emit progressChanged(d->done, d->total);
    if (d->done < d->total) {
        requestNextChunk();
        return;
    }
    // commit() moves the temporary file onto the target. It has to run before finish(), which
    // deletes the object and with it any uncommitted data.
    if (!d->saveFile->commit()) {
        qWarning().noquote() << kTag << "Cannot replace" << d->targetPath << d->saveFile->errorString();
        onError(QStringLiteral("File write error"), true);
        return;
    }
    finish();
}

bool WebSocketFileService::uploadFile(const QString &localPath, const QString &name,
                                      const int &linkId, int linkType)
{
    if (d->busy || d->total != 0)
        return false;
    ++d->operation;
    // Set before the checks below, so a rejected file emits error(), uploadFinished() and
    // finished() from within this call, before false is returned.
    d->busy = true;
    d->isDownload = false;
    d->fileId = 0;
    d->errorText.clear();

    const QFileInfo local(localPath);
    if (!local.exists() || !local.isFile()) {
        onError(QStringLiteral("File not exists: ") + localPath, false);
        return false;
    }
    if (local.size() > kMaxUploadSize) {
        onError(QStringLiteral("File is to big: %1, max: %2").arg(local.size()).arg(kMaxUploadSize), false);
        return false;
    }
    d->total = int(local.size());
    d->targetPath = localPath;
    d->mode = TMFileInfo | TMFile;

    PBSetFile request;
    request.set_mode(d->mode);
    PBFileInfo *info = request.mutable_info();
    info->set_name(name.toStdString());
    info->set_path(local.fileName().toStdString());
    info->set_size(d->total);
    if (linkId != 0) {
        request.set_idlink(linkId);
        request.set_linktype(LinkType_IsValid(linkType) ? LinkType(linkType) : LTDevice);
    }
    emit progressChanged(d->done, d->total);
    d->client->request(PTSetFile, request, this, current(&WebSocketFileService::onUploadAnnounced));
    return true;
}

void WebSocketFileService::onUploadAnnounced(const PBPacket &packet)
{
    PBFileInfo info;
    if (!info.ParseFromString(packet.data()) || !info.has_id()) {
        onError(QStringLiteral("File service not ready"), false);
        return;
    }
    d->fileId = info.id();
    sendNextChunk();
}

void WebSocketFileService::sendNextChunk()
{
    // Reached after the last chunk is answered, or right after the announcement for an empty file.
    // With full reads, 200000 bytes go out as chunks of 131072 and 68928.
    if (d->done >= d->total) {
        finish();
        return;
    }
    if (!d->sourceFile) {
        auto *file = new QFile(d->targetPath);
        d->sourceFile = file;
        if (!file->open(QIODevice::ReadOnly)) {
            qWarning().noquote() << kTag << "Cannot read" << d->targetPath << file->errorString();
            onError(QStringLiteral("Error open file"), false);
            return;
        }
    }
    if (d->sourceFile->atEnd()) {
        onError(QStringLiteral("Unexpected file end"), false);
        return;
    }
    // Never more than announced, even when the file grew meanwhile.
    d->readBuffer.resize(qMin(kUploadChunkSize, d->total - d->done));
    // read() may return less than asked for; only those bytes are sent, and the next round reads
    // on from there.
    const qint64 read = d->sourceFile->read(d->readBuffer.data(), d->readBuffer.size());
    if (read <= 0) {
        onError(QStringLiteral("Unexpected file end"), false);
        return;
    }
    PBFileData &chunk = d->chunk;
    chunk.set_id(d->fileId);
    chunk.set_data(d->readBuffer.constData(), size_t(read));
    d->done += int(read);
    d->client->request(PTFileData, chunk, this, current(&WebSocketFileService::onUploadChunkReply));
}

void WebSocketFileService::onUploadChunkReply(const PBPacket &packet)
{
    PBFileData reply;
    if (!reply.ParseFromString(packet.data()) || reply.id() == 0) {
        onError(QStringLiteral("File transfer error"), false);
        return;
    }
    emit progressChanged(d->done, d->total);
    sendNextChunk();
}

bool WebSocketFileService::deleteFile(const int &id)
{
    if (d->total != 0 || d->busy)
        return false;
    ++d->operation;
    // Marks the service as occupied while busy stays false, so an onError() call meanwhile reports
    // its text without running finish().
    d->total = -1;
    d->errorText.clear();
    PBDelFile request;
    request.set_id(id);
    const quint64 operation = d->operation;
    d->client->request(PTDelFile, request, this, [this, operation, id](const PBPacket &packet) {
        if (operation != d->operation)
            return;
        // Freed before the signals, so a receiver can start the next operation from them.
        d->total = 0;
        // A refused delete (or one lost with the connection) is not a finished one.
        if (isErrorPacket(packet)) {
            const QString reason = QString::fromStdString(packet.errorstring());
            d->errorText = QStringLiteral("File delete error: %1 %2").arg(id).arg(reason).trimmed();
            qWarning().noquote() << kTag << "Error:" << d->errorText;
            emit error(d->errorText);
            return;
        }
        emit deleteFinished();
    });
    return true;
}

void WebSocketFileService::onError(const QString &text, bool removeTarget)
{
    d->errorText = text;
    qWarning().noquote() << kTag << "Error:" << text;
    // Goes out before finish(), so during a transfer a receiver still finds the service busy and
    // cannot start another operation until the finished signals.
    emit error(text);
    // Only the temporary file that this download created goes; the target
    // folder and any file that was already there stay as they were.
    if (removeTarget && d->saveFile)
        d->saveFile->cancelWriting();
    if (d->busy)
        finish();
}

void WebSocketFileService::finish()
{
    // Advancing the counter cuts off replies still on their way. The state is reset before the
    // signals, so a receiver can start the next operation from them. Failed transfers come through
    // here too; errorText is left in place to tell them from completed ones.
    ++d->operation;
    delete d->saveFile;
    delete d->sourceFile;
    d->total = 0;
    d->done = 0;
    d->busy = false;
    if (d->isDownload)
        emit downloadFinished();
    else
        emit uploadFinished();
    emit finished();
}

int WebSocketFileService::idFile() const
{
    return d->fileId;
}

PBFileInfo WebSocketFileService::fileInfo() const
{
    return d->fileInfo;
}

int WebSocketFileService::mode() const
{
    return d->mode;
}

bool WebSocketFileService::isBusy() const
{
    return d->busy || d->total != 0;
}

QString WebSocketFileService::targetPath() const
{
    // After an upload the field holds the source file, so an empty string is returned instead.
    return d->isDownload ? d->targetPath : QString();
}

QString WebSocketFileService::errorString() const
{
    return d->errorText;
}
