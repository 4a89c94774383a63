#pragma once

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class DemoHttpServer;
class DemoServer;

// The update source of the demo server: signed packages and their feed,
// built on demand and served over an HTTP server of their own on 127.0.0.1,
// and the push (PTRunAppUpdate) that names the feed to the logged-in
// clients. Packages are signed with the test key unless another is set.
class DemoUpdates
{
public:
    struct Release
    {
        QString name = QStringLiteral("Quillmar");
        QString version;
        QDate releaseDate = QDate(2026, 1, 15);
        QString description;
        // Package content: paths relative to the program folder.
        QMap<QString, QByteArray> files;
    };
    enum class Fault {
        None,
        // The signature does not match the signed fields.
        BadSignature,
        // The package file differs from the signed digest.
        TamperedPackage,
    };

    explicit DemoUpdates(DemoServer &server);
    ~DemoUpdates();
    DemoUpdates(const DemoUpdates &) = delete;
    DemoUpdates &operator=(const DemoUpdates &) = delete;

    // 32-byte seed of the signing key.
    void setSigningKey(const QByteArray &seed);
    static QByteArray testSigningKey();

    // Builds "<name>-<version>.kvz" and adds its entry to the feed (replacing
    // one of the same name and version); starts serving on first use.
    bool publish(const Release &release, Fault fault = Fault::None, QString *error = nullptr);
    // Writes the feed text as given (for malformed feeds).
    bool publishRawFeed(const QByteArray &text);
    // Serves a folder that already holds "feed.json" and its packages (as
    // tools/updater/make-feed writes them) instead of building its own.
    bool serveFolder(const QString &folder, QString *error = nullptr);
    // http://127.0.0.1:<port>/feed.json, empty before the first publish.
    QString feedUrl() const;
    QString folder() const { return m_servedFolder.isEmpty() ? m_folder.path() : m_servedFolder; }
    // PTRunAppUpdate naming the feed, to every logged-in session.
    void offer();
    // Offers the feed again after every login, once the login reply is out.
    void offerOnLogin();

private:
    bool startServing(QString *error);

    DemoServer &m_server;
    QTemporaryDir m_folder;
    QString m_servedFolder;
    std::unique_ptr<DemoHttpServer> m_http;
    QByteArray m_seed;
    QMetaObject::Connection m_onLogin;
};
