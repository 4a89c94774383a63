#pragma once

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

// One package offered by an update feed. The publisher signs name, version,
// release date, description and the SHA-256 of the package file with an
// Ed25519 key; the client and the updater accept a package only when the
// signature verifies against the public key built into them, never against
// anything the feed or its address could supply.
struct FeedPackage
{
    QString name;
    QString version;
    QDate releaseDate;
    QString description;
    // As the feed writes it: absolute, or relative to the feed's address.
    QString url;
    // 32 bytes.
    QByteArray sha256;
    // 64 bytes, detached.
    QByteArray signature;
};

// The feed document and the signature scheme, shared by the client, the
// updater, the feed maker and the demo server.
//
// Feed: {"packages": [{"name", "version", "releaseDate" (yyyy-MM-dd),
// "description", "url", "sha256" (hex), "signature" (base64)}, ...]}.
namespace UpdateFeed {

constexpr int kSeedBytes = 32;
constexpr int kPublicKeyBytes = 32;
constexpr int kSignatureBytes = 64;
constexpr int kSha256Bytes = 32;

// The feed's file in a published folder: the feed maker writes it there, and
// a folder named as the update source is read through it.
inline QString feedFileName() { return QStringLiteral("feed.json"); }

// The bytes the signature covers: a compact JSON array of a scheme tag and
// the signed fields, so no field can run into the next.
QByteArray signedMessage(const FeedPackage &package);
bool verify(const FeedPackage &package, const QByteArray &publicKey);
// Signs with the key pair made from the 32-byte seed; false for a bad seed.
bool sign(FeedPackage *package, const QByteArray &seed);
// The public key of the key pair made from seed; empty for a bad seed.
QByteArray publicKeyOf(const QByteArray &seed);
QByteArray newSeed();
// A key as hexadecimal text (a key file's content, blanks ignored); empty
// unless it is exactly `bytes` long.
QByteArray keyFromHex(const QByteArray &text, int bytes);

QJsonObject toJson(const FeedPackage &package);
// false and *error for a missing or malformed field.
bool fromJson(const QJsonObject &object, FeedPackage *package, QString *error);
// The feed's packages in feed order; malformed entries are skipped with a log
// line. An empty list and *error when the document itself is not a feed.
QList<FeedPackage> parseFeed(const QByteArray &json, QString *error);
QByteArray feedDocument(const QList<FeedPackage> &packages);
// Adds the package to the feed's list, in place of one of the same name and version.
void replaceOrAppend(QList<FeedPackage> *packages, const FeedPackage &package);

// The public key packages must be signed with, built into each program that
// installs updates. It is defined by the key library the program links (the
// release key, or the test key in programs built for tests), not by this one.
QByteArray builtInPublicKey();

// The SHA-256 of a file's content; empty and *error when it cannot be read.
QByteArray fileSha256(const QString &path, QString *error = nullptr);
// Zips the content of folder (paths relative to it) into zipPath.
bool makePackage(const QString &folder, const QString &zipPath, QString *error = nullptr);
// makePackage, then fills package's digest and signs it with the seed's key.
bool buildSignedPackage(const QString &folder, const QString &zipPath, const QByteArray &seed,
                        FeedPackage *package, QString *error = nullptr);

} // namespace UpdateFeed
