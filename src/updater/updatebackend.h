#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "general/updatefeed.h"

class QNetworkAccessManager;
class QNetworkReply;

// One update found by a search: a feed package newer than the installed one.
struct FoundUpdate
{
    FeedPackage package;
    // The package address resolved against the feed's address.
    QUrl url;
    // The local name in the downloads folder; empty when the address's name
    // is refused (the download then fails).
    QString fileName;
    bool downloaded = false;

    // "Name", "Version", "Description" and "ReleaseDate" as texts.
    QVariant data(const QString &key) const;
};

// Which package a feed entry is: its name and version and a digest of what
// its signature covers and the signature itself, so the same release
// published again in another form (signed anew, another file) counts as new.
QString packageIdentity(const FeedPackage &package);

// The search and download of updates behind the application updater: reads
// the source list and the installed-package list of the working folder,
// fetches the feed (http, https or a local file), keeps for each installed
// package the newest offered version above the installed one, and downloads
// those packages into the downloads folder, accepting each only when its
// signature verifies against the key built into the program and the file's
// SHA-256 matches the signed one. Beside each package it leaves the signed
// description ("<file>.sig") for the updater program, which checks again.
// Everything runs on the caller's thread through the event loop.
class UpdateBackend : public QObject
{
    Q_OBJECT
public:
    enum SearchError {
        NoSearchError = 0,
        SourcesUnreadable = 1,
        PackagesUnreadable = 2,
        NoSource = 3,
        FeedUnreachable = 4,
        FeedMalformed = 5,
    };

    explicit UpdateBackend(const QString &folder, QObject *parent = nullptr);
    ~UpdateBackend() override;

    QString folder() const { return m_folder; }

    // searchError (when it fails) then searchFinished; updates() holds the result.
    void startSearch();
    // Downloads every update found; downloadFinished follows, with
    // downloadErrorString() empty on success.
    void startDownload();
    // Ends a search or download at once; stopped() follows, no finished signal.
    void stop();
    bool isRunning() const { return m_state != State::Idle; }

    QList<FoundUpdate> updates() const { return m_updates; }
    QString downloadErrorString() const { return m_downloadError; }
    // The download failed on the package itself (its signature, digest, name
    // or address), not on the way to it: that package can never be accepted.
    // Empty otherwise.
    QString refusedPackage() const { return m_refusedPackage; }

    // Packages (packageIdentity) a search passes over: refused before.
    void setRefused(const QStringList &identities) { m_refused = identities; }
    // The identities of every package the last search's feed offered.
    QStringList offeredPackages() const { return m_offered; }
    // The newer packages the last search passed over as refused before, in
    // the feed's order.
    QList<FeedPackage> passedOver() const { return m_passedOver; }

    // The public key packages must be signed with: the one built into the
    // program, or the one a test set.
    static QByteArray trustedKey();
    static void setTrustedKeyForTest(const QByteArray &publicKey);
    // Tests shorten the limits of a feed and of one package.
    static void setSizeLimitsForTest(qint64 feedBytes, qint64 packageBytes);

signals:
    void progressValue(int percent);
    void progressText(const QString &text);
    void searchError(int code, const QString &text);
    void searchFinished();
    void downloadFinished();
    void stopped();

private:
    enum class State { Idle, Searching, Downloading };

    QUrl feedUrl(const QString &address) const;
    void onFeedReceived();
    void failSearch(int code, const QString &text);
    void downloadNext();
    void onPackageData();
    void onPackageReceived();
    void failDownload(const QString &text);
    // The failure is the package's own.
    void refuseDownload(const QString &text);
    void endDownload();

    QString m_folder;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    State m_state = State::Idle;
    QUrl m_feedUrl;
    QList<FoundUpdate> m_updates;
    int m_current = -1;
    QFile m_partFile;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_received = 0;
    QString m_downloadError;
    QString m_refusedPackage;
    QStringList m_refused;
    QStringList m_offered;
    QList<FeedPackage> m_passedOver;
};
