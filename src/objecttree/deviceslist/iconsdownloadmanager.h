#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

#include "configs.pb.h"

class PBPacket;
class QNetworkAccessManager;
class QNetworkReply;
class WebSocketClient;

// Keeps one icon set ("devices" or "sensors") of the cache table icons and
// its pictures under the application data folder in step with the server's
// catalogue: a run asks for the set's catalogue, rewrites the set's rows and
// downloads every picture whose copy is missing or differs from its MD5.
// Pictures are written only in the data folder's icon area (IconSource): a
// source that names anything else is neither cached, stored nor fetched.
class IconsDownloadManager : public QObject
{
    Q_OBJECT

public:
    IconsDownloadManager(WebSocketClient *client, const QString &source, QObject *parent = nullptr);
    ~IconsDownloadManager() override;

    // Used when options.ini has no "Map/Url".
    static QString defaultMapUrl();
    // The file URL of an icon's local copy for views; an empty URL for a
    // source that names no picture file in the icon area.
    static QUrl localFileUrl(const QString &source);

public slots:
    // Starts a run; false without a connection or while a run is under way.
    // Every started run ends with finished(), also one that downloads nothing
    // (it may come before doWork returns when the request is refused).
    bool doWork();
    bool isBusy() const;
    // Fetches url (http or https) into the data folder at source, a path like
    // an icon's; refused (false) when source names no picture file in the
    // icon area. Joins
    // the run under way or makes one of its own.
    bool download(const QUrl &url, const QString &source);

signals:
    // Every picture the run needed was stored.
    void iconsUpdated();
    void finished();

private slots:
    void downloadFinished(QNetworkReply *reply);

private:
    void onCatalogue(const PBPacket &reply);
    void execute();
    void startDownload(const QUrl &url, const QString &filePath);
    // downloaded: the run fetched pictures, so a run without failures reports iconsUpdated.
    void endRun(bool downloaded);
    // Checks a downloaded picture and stores it at path; false, with a log
    // line, when it is refused or cannot be written.
    static bool storePicture(const QByteArray &picture, const QString &path, const QString &url);

    WebSocketClient *m_client;
    QString m_source;
    QString m_dataFolder;
    QNetworkAccessManager *m_http;
    QHash<QNetworkReply *, QString> m_pending; // reply -> file it is stored in
    PBDevIcons m_icons;
    bool m_busy = false;
    bool m_failed = false;
    // Pictures being checked and stored on a pool thread.
    int m_saving = 0;
};
