/*
 * Mirrors the server's picture list of one object or task into cache tables, fetches the previews
 * that are missing and fills the model from what is on disk. setIdLink() clears the old links and
 * asks for the list, onListReply() stores it, queueMissingPreviews() fills a queue, and
 * getNextFile() starts transfers until both queues are empty and the model can be built. Cache
 * changes go through the writer and continue in callbacks, while reads use the store directly. A
 * run number keeps the reply for an earlier selection out of the current one.
 */
#include "gallery/gallerymanager.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QStandardItem>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

#include "gallery/gallerymodel.h"
#include "general/checkedimage.h"
#include "general/connectionwriter.h"
#include "general/namedcall.h"
#include "general/safepath.h"
#include "general/tablecells.h"
#include "general/userfolders.h"
#include "media.pb.h"
#include "packet.pb.h"
#include "stores/gallerystore.h"
#include "table.pb.h"
#include "websocketclient/websocketclient.h"
#include "websocketfileservice/websocketfileservice.h"

namespace {

const char kTag[] = "[GalleryManager]";
constexpr int kMaxWidth = 1280;
constexpr int kMaxHeight = 720;

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void openMessageBox(QWidget *parent, const QString &title, const QString &text)
{
    // open() returns at once, so no nested event loop runs inside the calling slot, and the box
    // deletes itself when closed. Plain text keeps markup in a server message from being rendered.
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("galleryMessage"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

class GalleryManagerPrivate
{
public:
    GalleryManagerPrivate(WebSocketClient *c, const QString &connection, int type)
        : client(c)
        , fileService(new WebSocketFileService(c))
        , linkType(type == LTTask ? LTTask : LTDevice)
        , connectionName(connection)
    {
    }
    ~GalleryManagerPrivate()
    {
        delete fileService;
        delete model;
    }

    GalleryStore::LinkKind linkKind() const
    {
        return linkType == LTTask ? GalleryStore::TaskLinks : GalleryStore::DeviceLinks;
    }
    // Used for reads on the window thread; changes go through write().
    GalleryStore store() const { return GalleryStore(connectionName, linkKind()); }

    // Writes the cache off the window thread, in the order asked; then, when
    // given, runs on the window thread once the write has ended.
    void write(std::function<bool(const GalleryStore &)> work, std::function<void()> then = {})
    {
        // Copied into the closure, so the work builds its store without touching this object from
        // another thread.
        const GalleryStore::LinkKind kind = linkKind();
        writer->write([work, kind](const QString &connection) { return work(GalleryStore(connection, kind)); },
                      [then](bool) {
                          // The result is not looked at, so the continuation runs whatever the
                          // write reports and is no proof that the rows were stored.
                          if (then)
                              then();
                      });
    }
    const char *listCall() const
    {
        return linkType == LTTask ? "mod_logistics.get_task_media" : "media.get_device_media";
    }

    // Borrowed from the caller, hence not deleted in the destructor.
    WebSocketClient *client;
    WebSocketFileService *fileService;
    GalleryModel *model = new GalleryModel;
    int idLink = 0;
    int linkType;
    QList<int> previewQueue;
    QList<int> fileQueue;
    QString mediaDir;
    int viewCount = 0;
    QString connectionName;

    // Each list call gets the next number; only the reply of the latest is
    // stored, so two calls for one object in a row do not link its pictures twice.
    quint64 listRun = 0;
    // The picture whose deletion the server is asked for, and who asked.
    int pendingDelete = 0;
    // The widget may be destroyed while the server's answer is awaited; the pointer then reads as
    // null and the message box opens without a parent.
    QPointer<QWidget> deleteWidget;
    // getNextFile may be re-entered from a transfer that ends at once.
    bool starting = false;
    bool startAgain = false;
    // A downloaded preview's row is being written; the next transfer waits for it.
    bool storing = false;
    std::unique_ptr<ConnectionWriter> writer;
    GalleryManager::FolderOpener openFolder;
};

GalleryManager::GalleryManager(WebSocketClient *client, const QString &connectionName, int linkType)
    : d(new GalleryManagerPrivate(client, connectionName, linkType))
{
    d->writer = std::make_unique<ConnectionWriter>(this, connectionName, QStringLiteral("GalleryManager"));
    d->openFolder = [](const QString &folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    WebSocketFileService *service = d->fileService;
    connect(service, &WebSocketFileService::progressChanged, this, [](int progress, int total) {
        qDebug() << kTag << "Progress" << progress << total;
    });
    connect(service, &WebSocketFileService::downloadFinished, this, &GalleryManager::onDownloadFinished);
    // The new picture is not put into the model here; reloading the list brings its link and
    // preview by the usual path.
    connect(service, &WebSocketFileService::uploadFinished, this, [this] {
        qDebug() << kTag << "Uploaded";
        setIdLink(d->idLink);
    });
    connect(service, &WebSocketFileService::deleteFinished, this, &GalleryManager::onDeleteFinished);
    // While a delete is pending the service runs nothing else, so an error then is the delete's.
    connect(service, &WebSocketFileService::error, this, [this](const QString &text) {
        if (d->pendingDelete != 0)
            onDeleteFailed(text);
    });
    // The media folder depends on the account's database name, so it is worked out again at every
    // authChanged, and once now for the name the client already has.
    connect(client, &WebSocketClient::authChanged, this, &GalleryManager::init);
    init();
}

GalleryManager::~GalleryManager()
{
    qDebug() << kTag << Q_FUNC_INFO;
    delete d;
}

void GalleryManager::init()
{
    qDebug() << kTag << "Init";
    d->mediaDir = mediaDirFor(d->client->database());
    if (d->mediaDir.isEmpty())
        qWarning() << kTag << "No media folder for the account name" << d->client->database();
}

QString GalleryManager::mediaDirFor(const QString &database)
{
    // Spellings such as "Demo" and "DEMO" share one folder. The slash is tested separately because
    // a name like "a/b" could stay inside "content" and still name a nested folder.
    const QString account = database.toLower();
    // The account name names one folder under "content" and nothing else.
    if (account.contains(QLatin1Char('/')))
        return QString();
    const QString folder = SafePath::resolveInside(appDataFolder() + QStringLiteral("/content"), account);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/media");
}

// Turns a path from a cache row or a server reply into a full path inside the media folder. An
// empty result means the path was refused, and callers test for it before they touch a file.
QString GalleryManager::localPath(const QString &relative) const
{
    return SafePath::resolveInside(d->mediaDir, relative);
}

void GalleryManager::integrityCheck() const
{
    qDebug() << kTag << "Integrity check";
    const GalleryStore store = d->store();
    // Dropping the media row makes a picture count as missing again, so the next list of its
    // object queues its preview for download.
    QList<int> broken;
    for (const MediaRow &row : store.media()) {
        // A null path means no preview was recorded and there is nothing to compare; an empty but
        // non-null path still goes through the check.
        if (row.previewPath.isNull())
            continue;
        const int id = row.id;
        const QString preview = localPath(row.previewPath);
        if (preview.isEmpty()) {
            qWarning() << kTag << "Integrity error:" << "Preview path leaves the media folder, id:" << id;
            broken << id;
            continue;
        }
        // A missing file counts 0.
        if (row.size != QFileInfo(preview).size()) {
            qWarning() << kTag << "Integrity error:" << "Preview not found, id:" << id;
            broken << id;
        }
    }
    if (broken.isEmpty())
        return;
    // One transaction: after a lost media folder every row goes at start.
    d->write([broken](const GalleryStore &cache) { return cache.removeMedia(broken); });
}

// Empties the model at once; it is filled again only after the list has arrived, its links are
// written and the missing previews are fetched. An upload, a delete and a main-photo change call
// this with the same id to reload.
void GalleryManager::setIdLink(const int &idLink)
{
    if (d->viewCount == 0)
        return;
    d->model->clear();
    d->idLink = idLink;
    // Raised before the return for ids below 1: with nothing selected, a reply still on its way
    // for the previous object must not be stored either.
    const quint64 run = ++d->listRun;
    if (d->idLink < 1)
        return;

    // Asked for before the request is sent, and writes run in the order asked, so the old links
    // are gone before those of the reply are added.
    d->write([idLink](const GalleryStore &cache) { return cache.clearLinks(idLink); });

    NamedCall call(QLatin1String(d->listCall()));
    call.addUser().addInt(d->idLink);
    d->client->request(PTGetTable, call.message(), this, [this, run](const PBPacket &packet) {
        if (run == d->listRun)
            onListReply(QByteArray::fromStdString(packet.data()));
    });
}

void GalleryManager::onListReply(const QByteArray &data)
{
    PBTable table;
    if (!table.ParseFromArray(data.constData(), data.size())) {
        qWarning() << kTag << "List reply does not parse";
        return;
    }
    // An empty list needs no further step: the old links are already being cleared and the model
    // is empty.
    if (table.rows_size() == 0)
        return;
    QVector<QPair<int, int>> links;
    for (const PBTableRow &row : table.rows()) {
        if (row.values_size() < 2) {
            qWarning() << kTag << "List row with" << row.values_size() << "cells skipped";
            continue;
        }
        links.append({TableCells::intAt(row, 0), TableCells::intAt(row, 1)});
    }
    // Remembered for the continuation, since another object may be chosen while the links are
    // being written. The links are stored in that case too, but previews are queued for the latest
    // list alone.
    const quint64 run = d->listRun;
    d->write(
        [links](const GalleryStore &cache) {
            bool ok = true;
            // addLink() stands to the left of &&, so one failure makes the result false without
            // skipping the links after it.
            for (const QPair<int, int> &link : links)
                ok = cache.addLink(link.first, link.second) && ok;
            return ok;
        },
        [this, run] {
            if (run == d->listRun)
                queueMissingPreviews(d->idLink);
        });
}

void GalleryManager::queueMissingPreviews(const int &idLink)
{
    // In id order, as the grid shows them.
    for (int id : d->store().missingMedia(idLink)) {
        // The id may still be waiting from an earlier visit to the same object; a second entry
        // would download it twice.
        if (!d->previewQueue.contains(id))
            d->previewQueue.append(id);
    }
    // Needed even when nothing was queued: with both queues empty, this call is what builds the
    // model.
    getNextFile();
}

void GalleryManager::getNextFile()
{
    // A transfer refused at sending ends inside downloadFile, and its end
    // asks for the next one: loop here instead of recursing.
    if (d->storing)
        return;
    if (d->starting) {
        d->startAgain = true;
        return;
    }
    d->starting = true;
    // startAgain is cleared before each start, so a nested call made during it is noticed
    // afterwards. If two full images finish inside downloadFile() and a third keeps running, the
    // body runs three times at the same stack depth.
    do {
        d->startAgain = false;
        startNextTransfer();
    } while (d->startAgain);
    d->starting = false;
}

void GalleryManager::startNextTransfer()
{
    if (!d->fileQueue.isEmpty()) {
        // The id stays at the head until its download has ended.
        d->fileService->downloadFile(d->mediaDir, d->fileQueue.first(), TMFile);
        return;
    }
    if (!d->previewQueue.isEmpty()) {
        if (!d->mediaDir.isEmpty())
            QDir().mkpath(d->mediaDir);
        // Taken off before the start, because the transfer may end inside downloadFile(). A
        // refused id goes back to the front and waits there for the next getNextFile().
        const int id = d->previewQueue.takeFirst();
        if (!d->fileService->downloadFile(d->mediaDir, id, TMFileInfo | TMFilePreview))
            d->previewQueue.prepend(id);
        return;
    }
    // Reached only with both queues empty. The row count keeps a model that is already filled from
    // getting its pictures twice.
    if (d->idLink >= 1 && d->model->rowCount() == 0)
        buildModel();
}

// Shows what is on disk: a row whose preview file cannot be found is left out, and PathRole is set
// just for pictures whose full image is already there.
void GalleryManager::buildModel()
{
    for (const MediaRow &row : d->store().linkedMedia(d->idLink)) {
        const QString preview = localPath(row.previewPath);
        if (preview.isEmpty() || !QFileInfo::exists(preview)) {
            qWarning() << kTag << "Preview file is not exists" << (preview.isEmpty() ? row.previewPath : preview);
            continue;
        }
        auto *item = new QStandardItem(row.name);
        item->setData(row.id, GalleryModel::IdRole);
        item->setData(d->idLink, GalleryModel::IdLinkRole);
        item->setData(preview, GalleryModel::PreviewPathRole);
        item->setData(row.size, GalleryModel::SizeRole);
        item->setData(row.main, GalleryModel::MainRole);
        const QString full = localPath(row.path);
        if (!full.isEmpty() && QFileInfo::exists(full))
            item->setData(full, GalleryModel::PathRole);
        d->model->appendRow(item);
    }
}

void GalleryManager::onDownloadFinished()
{
    // The id and the file info are copied out first, as both the cache write and its continuation
    // run later, when the service may have moved on.
    const int id = d->fileService->idFile();
    const PBFileInfo info = d->fileService->fileInfo();
    // One slot serves both kinds of transfer; the mode bits tell a full image from a preview.
    if (d->fileService->mode() & TMFile) {
        qDebug() << kTag << "File downloaded";
        // Releases the head that startNextTransfer() left in place. Repeated requests go with it:
        // a queue of 5, 5, 8 becomes 8, so picture 5 is downloaded once.
        d->fileQueue.removeAll(id);
        const int row = d->model->rowOf(id);
        // The row can be gone because another object was chosen or the model was cleared during
        // the download; listeners are still told, with an empty map.
        if (row < 0) {
            emit dataUpdated(QVariantMap());
        } else {
            const QString full = localPath(QString::fromStdString(info.path()));
            // Set before the signal, whose map is read from this same row.
            if (!full.isEmpty() && QFileInfo::exists(full))
                d->model->setData(d->model->index(row, 0), full, GalleryModel::PathRole);
            emit dataUpdated(d->model->get(row));
        }
        getNextFile();
        return;
    }

    qDebug() << kTag << "Preview downloaded";
    // While this is set, getNextFile() returns at once. The continuation clears it and calls
    // getNextFile() itself, so a request made in between is not lost.
    d->storing = true;
    d->write([id, info](const GalleryStore &cache) { return cache.storeMedia(id, info); },
             [this, id] {
                 d->storing = false;
                 // The id was taken off at the start, but a reload of the list during the transfer
                 // finds no media row yet and can queue it again.
                 d->previewQueue.removeAll(id);
                 // An empty model is the condition for a rebuild, so the new preview appears once
                 // the queues have run out.
                 d->model->clear();
                 getNextFile();
             });
}

void GalleryManager::onGetMedia(int idMedia)
{
    qDebug() << kTag << "Media requested" << idMedia;
    d->fileQueue.append(idMedia);
    getNextFile();
}

void GalleryManager::onAddMedia(QWidget *widget, QString fileName, QString name)
{
    qDebug() << kTag << Q_FUNC_INFO << fileName << name << d->idLink;
    // Both a file URL and a plain path are accepted; a plain path is not a local-file URL and is
    // used unchanged.
    const QUrl url(fileName);
    const QString local = url.isLocalFile() ? url.toLocalFile() : fileName;

    const QString tmp = appDataFolder() + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    // baseName() ends at the first dot: "yard.old.png" is staged as "yard.jpg".
    const QString staged = tmp + QLatin1Char('/') + QFileInfo(local).baseName() + QStringLiteral(".jpg");

    QString error;
    const QImage image = CheckedImage::read(local, QSize(kMaxWidth, kMaxHeight), &error);
    if (image.isNull()) {
        qWarning() << kTag << "File not opened" << local << error;
        onError(widget, QStringLiteral("Файл не открывается"));
        return;
    }
    // The format follows the ending, so what is uploaded is the decoded picture written anew as
    // JPEG, not the file that was picked.
    image.save(staged);

    if (d->idLink <= 0) {
        onError(widget, QStringLiteral("Объект не выбран"));
        return;
    }
    if (!d->fileService->uploadFile(staged, name, d->idLink, d->linkType))
        onError(widget, QStringLiteral("Ошибка загрузки"));
}

void GalleryManager::onDelMedia(int idMedia, QWidget *widget)
{
    qDebug() << kTag << "Del media" << idMedia;
    // One delete at a time: pendingDelete holds a single id, and the finished signal does not say
    // which picture it was for.
    if (d->pendingDelete != 0 || !d->fileService->deleteFile(idMedia)) {
        onError(widget, QStringLiteral("Ошибка удаления"));
        return;
    }
    d->pendingDelete = idMedia;
    d->deleteWidget = widget;
}

void GalleryManager::onDeleteFinished()
{
    qDebug() << kTag << "Deleted";
    const int id = d->pendingDelete;
    d->pendingDelete = 0;
    d->deleteWidget = nullptr;

    const GalleryStore store = d->store();
    // The paths are known only from the row, so it is read before its removal is queued. A picture
    // without a cached row has no files to look for, and the list is reloaded either way.
    if (const std::optional<MediaRow> row = store.find(id)) {
        for (const QString &relative : {row->path, row->previewPath}) {
            const QString file = localPath(relative);
            if (!file.isEmpty())
                QFile::remove(file);
            else if (!relative.isEmpty())
                qWarning() << kTag << "Not removed, the path leaves the media folder:" << relative;
        }
        d->write([id](const GalleryStore &cache) { return cache.removeMedia({id}); });
    }
    setIdLink(d->idLink);
}

void GalleryManager::onDeleteFailed(const QString &errorString)
{
    // Copied before deleteWidget is reset, since the message below still needs its parent.
    const QPointer<QWidget> widget = d->deleteWidget;
    d->pendingDelete = 0;
    d->deleteWidget = nullptr;
    onError(widget, QStringLiteral("Ошибка удаления: ") + errorString);
    // Transfers held back by the delete are still queued. A failed delete does not reload the
    // list, so they are started from here.
    getNextFile();
}

void GalleryManager::onSaveMedia(QWidget *widget, int idMedia)
{
    const std::optional<MediaRow> row = d->store().find(idMedia);
    if (!row)
        return;
    // Empty when the path is refused; saveCopy() then reports the failure once a target has been
    // chosen.
    const QString source = localPath(row->path);

    // A real file name in the user's pictures folder (made when missing: a
    // dialog given a folder that does not exist proposes the folder's name
    // as the file's and opens in the working folder).
    const QString folder = UserFolders::saveFolder(QStandardPaths::PicturesLocation);
    QString name = UserFolders::fileNamePart(row->name);
    // A name with nothing usable left falls back on the id: picture 17 is proposed as "Фото
    // 17.jpg".
    if (name.isEmpty())
        name = QStringLiteral("Фото %1").arg(idMedia);
    auto *dialog = new QFileDialog(widget, QStringLiteral("Сохранить"), folder, QStringLiteral("Изображение (*.jpg)"));
    dialog->setObjectName(QStringLiteral("gallerySaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(folder + QLatin1Char('/') + name + QStringLiteral(".jpg"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The choice arrives after this method has returned, so the widget is held weakly and the
    // source path by value.
    const QPointer<QWidget> parent = widget;
    connect(dialog, &QFileDialog::fileSelected, this, [this, parent, source](const QString &target) {
        saveCopy(parent, source, target);
    });
    dialog->open();
}

void GalleryManager::saveCopy(QWidget *widget, const QString &source, QString target)
{
    if (target.isEmpty())
        return;
    // The copy is a picture whatever name was typed, and only its folder is
    // opened: a server file is never started by the name the user gave it.
    if (!target.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        target += QStringLiteral(".jpg");
    // QFile::copy() does not overwrite and fails on an existing target, so that file has to go
    // first.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    if (source.isEmpty() || !QFile::copy(source, target)) {
        qWarning() << kTag << "Copy failed" << source << target;
        openMessageBox(widget, QStringLiteral("Ошибка"), QStringLiteral("Ошибка сохранения файла"));
        return;
    }
    d->openFolder(QFileInfo(target).absolutePath());
}

void GalleryManager::onSetMainMedia(int idDev, int idMedia)
{
    qDebug() << kTag << "Set media" << idDev << idMedia;
    NamedCall call(QStringLiteral("media.set_device_main_media"));
    call.addUser().addInt(idDev).addIntOrNull(idMedia);
    d->client->request(PTGetTable, call.message(), this, [this, idDev](const PBPacket &packet) {
        // A refusal is only logged; the reload below runs in either case.
        if (packet.errorcode() != 0)
            qWarning() << kTag << "Main photo not set:" << QString::fromStdString(packet.errorstring());
        // Reload only when the gallery still shows that object.
        if (idDev == d->idLink)
            setIdLink(idDev);
    });
}

void GalleryManager::onChangedDevices(const QJsonArray &changedIdDevs)
{
    // With task links idLink is a task's id, and comparing it with idDev could match by chance.
    if (d->linkType != LTDevice || d->idLink < 1 || d->model->rowCount() == 0)
        return;
    bool shown = false;
    for (const QJsonValue &value : changedIdDevs)
        shown = shown || value.toObject().value(QStringLiteral("idDev")).toInt() == d->idLink;
    if (!shown)
        return;
    // The flags are changed in place from the cache, so neither the list nor the files are asked
    // for again.
    const int main = d->store().mainMedia(d->idLink);
    for (int row = 0; row < d->model->rowCount(); ++row) {
        const QModelIndex index = d->model->index(row, 0);
        const bool isMain = index.data(GalleryModel::IdRole).toInt() == main;
        // Rows that keep their flag are not written, so views hear of real changes only: moving
        // the main photo from one shown picture to another touches two rows.
        if (index.data(GalleryModel::MainRole).toBool() != isMain)
            d->model->setData(index, isMain, GalleryModel::MainRole);
    }
}

void GalleryManager::onError(QWidget *widget, QString errorString)
{
    openMessageBox(widget, QStringLiteral("Ошибка"), errorString);
}

QString GalleryManager::mediaDir() const
{
    return d->mediaDir;
}

// The manager keeps ownership and deletes the model with itself, so callers must not delete it or
// use it longer than the manager.
GalleryModel *GalleryManager::model()
{
    return d->model;
}

void GalleryManager::addView()
{
    ++d->viewCount;
}

void GalleryManager::removeView()
{
    // An unmatched call must not take the count below zero: -1 would pass the test for 0 in
    // setIdLink() and start loading with no view attached.
    if (d->viewCount > 0)
        --d->viewCount;
}

int GalleryManager::idLink() const
{
    return d->idLink;
}

int GalleryManager::linkType() const
{
    return d->linkType;
}

int GalleryManager::viewCount() const
{
    return d->viewCount;
}

WebSocketFileService *GalleryManager::fileService() const
{
    return d->fileService;
}

// The opener must be callable, as saveCopy() calls it without a test after each successful copy.
void GalleryManager::setFolderOpener(FolderOpener opener)
{
    d->openFolder = std::move(opener);
}
