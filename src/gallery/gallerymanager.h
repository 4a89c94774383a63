#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class GalleryManagerPrivate;
class GalleryModel;
class WebSocketClient;
class WebSocketFileService;
class QWidget;

// The non-visual half of the media gallery: mirrors the pictures of one
// object (link type 1) or task (link type 2) from the server into the local
// tables media and device_media / tasks_media, keeps the previews and full
// images in the account's media folder, fills the model the gallery page
// shows and carries out the page's commands. Lists and the main-photo choice
// go through named server calls, files through one WebSocketFileService,
// one transfer at a time (full images before previews).
//
// One manager serves the objects of the account; views hold it by shared
// pointer. Nothing is loaded while no view is attached (addView), so whoever
// opens a view calls setIdLink with the current object right after.
// GUI thread only; every statement runs on the named connection.
class GalleryManager : public QObject
{
    Q_OBJECT

public:
    // client is not owned and must outlive the manager; linkType is 1
    // (objects) or 2 (tasks).
    GalleryManager(WebSocketClient *client, const QString &connectionName, int linkType);
    ~GalleryManager() override;

    // Recomputes the media folder from the client's account database name.
    void init();
    // Drops media rows whose preview file is missing, of another size, or
    // named by a path that would leave the media folder.
    void integrityCheck() const;
    // Shows the pictures of another object or task (below 1: none). Does
    // nothing while no view is attached.
    void setIdLink(const int &idLink);
    // Queues the previews of linked pictures that have no media row.
    void queueMissingPreviews(const int &idLink);

    // Empty when the account name cannot name a folder.
    QString mediaDir() const;
    // The media folder of an account database: the application data folder
    // + "/content/" + the lower-cased name + "/media"; empty when the name is
    // not one plain folder name. The object list's hover summary reads it.
    static QString mediaDirFor(const QString &database);
    GalleryModel *model();
    void addView();
    void removeView();

    int idLink() const;
    int linkType() const;
    int viewCount() const;
    WebSocketFileService *fileService() const;

    // Opens the folder in which a copy was saved; the desktop's file manager
    // unless replaced (tests).
    using FolderOpener = std::function<void(const QString &folder)>;
    void setFolderOpener(FolderOpener opener);

signals:
    // A full image has arrived: the model row of that picture (the map of
    // GalleryModel::get), or an empty map when the row is gone.
    void dataUpdated(QVariantMap data);

public slots:
    void onAddMedia(QWidget *widget, QString fileName, QString name);
    void onSaveMedia(QWidget *widget, int idMedia);
    // The local files and the row go only once the server has deleted the
    // picture; a refusal is shown over widget.
    void onDelMedia(int idMedia, QWidget *widget = nullptr);
    void onGetMedia(int idMedia);
    void onSetMainMedia(int idDev, int idMedia);
    // The object list's changed objects (DevicesList::changedDevices): the
    // main-photo flags of the object shown follow its cached id_media.
    void onChangedDevices(const QJsonArray &changedIdDevs);

private slots:
    void onError(QWidget *widget, QString errorString);
    void getNextFile();

private:
    void startNextTransfer();
    void buildModel();
    void onListReply(const QByteArray &data);
    void onDownloadFinished();
    void onDeleteFinished();
    void onDeleteFailed(const QString &errorString);
    void saveCopy(QWidget *widget, const QString &source, QString target);
    QString localPath(const QString &relative) const;

    GalleryManagerPrivate *d;
};
