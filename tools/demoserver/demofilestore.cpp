/*
 * Moves files between memory and the sessions in chunks. A get or set request opens a transfer
 * under the session and the file id; file data requests then move it on, until the last byte or a
 * refused chunk erases it. An upload lives only in its transfer until it is complete, so file()
 * and fileIds() never show a partial one. Stored files and announced uploads draw their ids from
 * the same counter, so an upload cannot land on an existing file.
 */
#include "demofilestore.h"

#include <QDebug>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "demoserver.h"
#include "demosession.h"
#include "media.pb.h"
#include "packet.pb.h"

namespace {

// The last segment of a name the client sends, whichever separator it uses.
QString baseName(const QString &path)
{
    // lastIndexOf gives -1 for a missing separator, so a name without any is taken whole from 0.
    // In "a/b\c.txt" the separators are at 1 and 3, and "c.txt" remains.
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    // A path that ends in a separator leaves nothing, and ".." would name the parent folder; both
    // become "file".
    return name.isEmpty() || name == QLatin1String("..") ? QStringLiteral("file") : name;
}

} // namespace

DemoFileStore::DemoFileStore(QObject *parent)
    : QObject(parent)
{
}

void DemoFileStore::keepTransferBuffers()
{
#ifdef __GLIBC__
    // Blocks below 32 MiB come from the heap, and the heap keeps up to 64 MiB
    // of free room at its top instead of returning it after every chunk.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

void DemoFileStore::install(DemoServer &server)
{
    server.registerHandler(PTGetFile, [this](DemoSession &s, const PBPacket &r) { onGetFile(s, r); });
    server.registerHandler(PTSetFile, [this](DemoSession &s, const PBPacket &r) { onSetFile(s, r); });
    server.registerHandler(PTFileData, [this](DemoSession &s, const PBPacket &r) { onFileData(s, r); });
    server.registerHandler(PTDelFile, [this](DemoSession &s, const PBPacket &r) { onDelFile(s, r); });
}

int DemoFileStore::addFile(int idUser, const QString &name, const QByteArray &content,
                           const QString &path, const QString &previewPath, const QByteArray &preview)
{
    DemoFile file;
    file.id = m_nextId++;
    file.idUser = idUser;
    file.name = name;
    // The name goes in last, so that a "%1" inside it is not taken for a placeholder. File 7 named
    // "a/b.png" gives "7_b.png".
    const QString stored = QStringLiteral("%1_%2").arg(file.id).arg(baseName(name));
    // Only a null path takes the default; an empty one that is not null is kept.
    file.path = path.isNull() ? stored : path;
    file.previewPath = previewPath.isNull() ? QStringLiteral("preview/") + stored : previewPath;
    file.content = content;
    file.preview = preview.isEmpty() ? content : preview;
    m_files.insert(file.id, file);
    return file.id;
}

// Points into m_files, so the result must not be used once the file is removed.
const DemoFile *DemoFileStore::file(int id) const
{
    const auto it = m_files.constFind(id);
    return it == m_files.constEnd() ? nullptr : &it.value();
}

QList<int> DemoFileStore::fileIds(int idUser) const
{
    QList<int> ids;
    for (const DemoFile &f : m_files) {
        if (f.idUser == idUser)
            ids << f.id;
    }
    return ids;
}

void DemoFileStore::setLink(int id, int idLink, int linkType)
{
    const auto it = m_files.find(id);
    if (it == m_files.end())
        return;
    it->idLink = idLink;
    it->linkType = linkType;
}

DemoFileStore::Transfers &DemoFileStore::transfersOf(DemoSession &session)
{
    // The entry is missing only on a session's first transfer, so the cleanup is connected once
    // per session. Without it a later session at the same address would inherit old transfers. The
    // lambda uses the pointer as a key only, since the session is already being destroyed by then.
    if (!m_transfers.contains(&session)) {
        DemoSession *key = &session;
        connect(key, &QObject::destroyed, this, [this, key] { m_transfers.remove(key); });
    }
    return m_transfers[&session];
}

void DemoFileStore::onGetFile(DemoSession &session, const PBPacket &request)
{
    PBGetFile get;
    if (!parseRequest(session, request, &get))
        return;
    PBFileInfo info;
    const DemoFile *f = file(get.id());
    // Another user's file is as unknown as a missing one: the reply has no id.
    if (f && f->idUser == session.user().idUser) {
        // Asking again for the same file replaces its running transfer, which starts the download
        // over. The bytes are shared with the stored file and stay valid if that is deleted
        // meanwhile.
        Transfer transfer;
        transfer.bytes = (get.mode() & TMFile) ? f->content : f->preview;
        transfersOf(session).insert(f->id, transfer);
        info.set_id(f->id);
        info.set_name(f->name.toStdString());
        info.set_path(f->path.toStdString());
        info.set_previewpath(f->previewPath.toStdString());
        info.set_size(transfer.bytes.size());
    }
    session.reply(request, PTGetFile, &info);
}

void DemoFileStore::onSetFile(DemoSession &session, const PBPacket &request)
{
    PBSetFile set;
    PBFileInfo info;
    if (!parseRequest(session, request, &set))
        return;
    const int size = set.info().size();
    if (size < 0 || size > kMaxUploadSize) {
        qInfo("[DemoServer] Upload of %d bytes refused", size);
        session.reply(request, PTSetFile, &info);
        return;
    }
    Transfer transfer;
    transfer.upload = true;
    transfer.size = size;
    // The id is taken at the announcement, so an upload that never completes leaves a gap in the
    // ids.
    transfer.file.id = m_nextId++;
    transfer.file.idUser = session.user().idUser;
    transfer.file.name = QString::fromStdString(set.info().name());
    const QString stored = QStringLiteral("%1_%2")
                               .arg(transfer.file.id)
                               .arg(baseName(QString::fromStdString(set.info().path())));
    transfer.file.path = stored;
    transfer.file.previewPath = QStringLiteral("preview/") + stored;
    if (set.has_idlink()) {
        transfer.file.idLink = set.idlink();
        transfer.file.linkType = set.linktype();
    }
    info.set_id(transfer.file.id);
    info.set_path(stored.toStdString());
    info.set_size(size);
    // An empty upload is complete at once: no chunk could finish it, as onFileData refuses chunks
    // of 0 bytes.
    if (size == 0) {
        if (m_uploadHook)
            m_uploadHook(transfer.file);
        m_files.insert(transfer.file.id, transfer.file);
    } else {
        // The upload grows to its announced size, so take the room at once
        // rather than growing the buffer chunk by chunk.
        transfer.bytes.reserve(size);
        transfersOf(session).insert(transfer.file.id, transfer);
    }
    session.reply(request, PTSetFile, &info);
}

void DemoFileStore::onFileData(DemoSession &session, const PBPacket &request)
{
    PBFileData data;
    PBFileData reply;
    if (!parseRequest(session, request, &data))
        return;
    Transfers &transfers = transfersOf(session);
    const auto it = transfers.find(data.id());
    if (it == transfers.end()) {
        qInfo("[DemoServer] No transfer of file %d", data.id());
        session.reply(request, PTFileData, &reply);
        return;
    }
    Transfer &transfer = it.value();
    if (transfer.upload) {
        const int chunk = int(data.data().size());
        // The chunks must add up to exactly the announced size. Of 200000 bytes, 131072 may come
        // first and then at most 68928.
        if (chunk == 0 || chunk > kMaxChunkSize || transfer.bytes.size() + chunk > transfer.size) {
            qInfo("[DemoServer] Upload chunk of %d bytes for file %d refused", chunk, data.id());
            // A refused chunk ends the whole upload; later chunks for this id find no transfer and
            // get a reply without an id.
            transfers.erase(it);
            session.reply(request, PTFileData, &reply);
            return;
        }
        transfer.bytes.append(data.data().data(), chunk);
        transfer.file.chunkSizes << chunk;
        reply.set_id(data.id());
        if (transfer.bytes.size() == transfer.size) {
            transfer.file.content = transfer.bytes;
            transfer.file.preview = transfer.bytes;
            // The hook may change the file, and what it leaves is what gets stored, so it has to
            // run before the insert.
            if (m_uploadHook)
                m_uploadHook(transfer.file);
            m_files.insert(transfer.file.id, transfer.file);
            // This destroys what transfer refers to, so it comes after the file has been copied
            // into m_files.
            transfers.erase(it);
        }
        session.reply(request, PTFileData, &reply);
        return;
    }
    // With a count of 2 the third request gets the empty answer; with 0 the first one does.
    const bool broken = m_breakAfter >= 0 && transfer.chunks >= m_breakAfter;
    if (broken) {
        reply.set_id(data.id());
        reply.set_data(std::string());
        transfers.erase(it);
        session.reply(request, PTFileData, &reply);
        return;
    }
    // The last chunk is whatever is left: 150000 bytes in chunks of 65536 go out as 65536, 65536
    // and 18928.
    const int size = qMin(m_chunkSize, transfer.bytes.size() - transfer.position);
    // The chunk travels through buffers kept from one chunk to the next:
    // fresh chunk-sized blocks for every reply would be handed back to the
    // system and faulted in again each time.
    m_chunkReply.set_id(data.id());
    m_chunkReply.set_data(transfer.bytes.constData() + transfer.position, size_t(size));
    transfer.position += size;
    ++transfer.chunks;
    if (transfer.position >= transfer.bytes.size())
        transfers.erase(it);
    // The packet is filled by hand in place of session.reply(), so it must carry the request's uid
    // itself.
    m_chunkPacket.set_uid(request.uid());
    m_chunkPacket.set_type(PTFileData);
    m_chunkReply.SerializeToString(m_chunkPacket.mutable_data());
    m_chunkPacket.SerializeToString(&m_chunkWire);
    // The byte array only points into m_chunkWire, which the next chunk for any session
    // overwrites, so sendRaw must be done with the bytes when it returns.
    session.sendRaw(QByteArray::fromRawData(m_chunkWire.data(), int(m_chunkWire.size())));
}

void DemoFileStore::onDelFile(DemoSession &session, const PBPacket &request)
{
    PBDelFile del;
    if (!parseRequest(session, request, &del))
        return;
    const DemoFile *f = file(del.id());
    if (!f || f->idUser != session.user().idUser) {
        session.replyError(request, PEOther, QStringLiteral("Файл не найден"));
        return;
    }
    // Taking the file out leaves f dangling; this copy is what the hook gets, after the reply and
    // when file() no longer finds the id.
    const DemoFile deleted = m_files.take(del.id());
    session.reply(request, PTDelFile, &del);
    if (m_deleteHook)
        m_deleteHook(deleted);
}
