#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class CommonData;
class PBPacket;
class PBReportTemplate;
class QNetworkReply;
class QSettings;
class ReportTemplateStore;
class WebSocketClient;
class ReportsDownloadManagerPrivate;

// Keeps the report templates the server offers the account in step with the
// local cache: each start asks the server for its list
// (PTGetReportTemplateListDesktop), downloads over HTTP every template that
// is new or whose version rose, unpacks its zip package into "content/" +
// path of the user's data folder and records it in the table "templates"
// (through ReportTemplateStore on the cache connection); templates the server no longer lists lose their row
// and folder. templatesUpdated() ends every update cycle.
//
// A changed template keeps its old folder and row until its new package is
// unpacked; a failed download leaves the old version in use. Paths from the
// server are used only when they are ordinary relative paths; packages are
// unpacked with the shared safe-unzip check (no absolute, drive or ".."
// names, no links). A package's ".conf" files replace the local templates
// (user's data folder "templates") of the same exact stem; the program's own
// folder is never touched.
//
// Packages stream to their file in "downloads/" as they come; one that
// passes the size limit for template packages is stopped, its file deleted,
// and its version remembered so it is not fetched again until the server
// offers another. Packages unpack on a worker thread.
//
// GUI thread only. A reset drops the cycle that runs: its late replies and
// unpack results are ignored and nothing is signalled.
class ReportsDownloadManager : public QObject
{
    Q_OBJECT
public:
    // settings: where "Reports/Url" is read (a non-empty value is the
    // address of every package); null: the "data" address of the login only.
    ReportsDownloadManager(CommonData *commonData, WebSocketClient *client, QSettings *settings,
                           QObject *parent = nullptr);
    ~ReportsDownloadManager() override;

    bool isBusy() const;

    // The largest template package fetched (64 MiB); tests lower it.
    void setMaxPackageBytes(qint64 bytes);
    static qint64 defaultMaxPackageBytes();

public slots:
    void start();
    void reset();

signals:
    // The update cycle is over; error is true when the list could not be
    // had or any template of the cycle could not be installed.
    void templatesUpdated(bool error);

private slots:
    void downloadFinished(QNetworkReply *reply);

private:
    void getReportTemplateList();
    void onTemplateList(const PBPacket &packet);
    void download(const QUrl &url, const int &id);
    void onPackageData(QNetworkReply *reply);
    void refusePackage(QNetworkReply *reply, const QString &reason);
    // Writes template rows on the writer's thread and ends the cycle when it
    // was the last piece of work; a failed write fails the cycle.
    void writeTemplates(std::function<bool(const ReportTemplateStore &)> write);
    void finishCycle();

    std::unique_ptr<ReportsDownloadManagerPrivate> d;
};
