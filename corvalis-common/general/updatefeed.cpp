/*
 * Builds, signs, writes, reads and checks the entries of an update feed, keeping no state between
 * calls. On the publishing side buildSignedPackage zips a folder, takes the digest of the zip and
 * signs the entry, which replaceOrAppend and feedDocument then put into a feed. On the reading
 * side parseFeed passes each entry to fromJson, which checks its form only; whether the signature
 * holds is a separate call to verify. Signing and verifying both go through signedMessage, so the
 * two sides must build it byte for byte alike.
 */
#include "general/updatefeed.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

#include <algorithm>
#include <cctype>

#include <JlCompress.h>
#include <sodium.h>

namespace UpdateFeed {
namespace {

// First element of the signed array. Changing it makes every signature made before fail to verify.
const char kScheme[] = "quillmar-update/1";

// sodium_init may be called again and again: it gives 0 the first time, 1 when the library is
// already set up and a negative number on failure. So each function that uses the library can ask
// here first.
bool sodiumReady()
{
    return sodium_init() >= 0;
}

} // namespace

QByteArray signedMessage(const FeedPackage &package)
{
    // The order and the text form of the fields are part of the signature. The url is left out, so
    // a package can move to another address without being signed again; the digest still ties the
    // entry to the file's content.
    const QJsonArray fields{QLatin1String(kScheme),
                            package.name,
                            package.version,
                            package.releaseDate.toString(Qt::ISODate),
                            package.description,
                            QString::fromLatin1(package.sha256.toHex())};
    // Name "a" and version "1.2" give ["quillmar-update/1","a","1.2",...], with quotes inside a
    // field escaped.
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

bool verify(const FeedPackage &package, const QByteArray &publicKey)
{
    // The library takes the key and the signature as bare pointers and reads 32 and 64 bytes from
    // them, so a shorter array must be turned away before the call.
    if (!sodiumReady() || publicKey.size() != kPublicKeyBytes || package.signature.size() != kSignatureBytes
        || package.sha256.size() != kSha256Bytes)
        return false;
    const QByteArray message = signedMessage(package);
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(package.signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       quint64(message.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

// The signed fields, the digest among them, must be final before this call: a later change to one
// of them makes the signature invalid.
bool sign(FeedPackage *package, const QByteArray &seed)
{
    if (!sodiumReady() || seed.size() != kSeedBytes)
        return false;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // The pair follows from the seed alone, so the same seed gives the key that publicKeyOf
    // returns.
    crypto_sign_seed_keypair(publicKey, secretKey, reinterpret_cast<const unsigned char *>(seed.constData()));
    const QByteArray message = signedMessage(*package);
    QByteArray signature(kSignatureBytes, Qt::Uninitialized);
    // The null argument would receive the length, which is fixed for a detached signature.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                         secretKey);
    // A plain memset of a local that is about to go out of scope may be optimised away; this call
    // is not. The seed stays with the caller.
    sodium_memzero(secretKey, sizeof secretKey);
    package->signature = signature;
    return true;
}

QByteArray publicKeyOf(const QByteArray &seed)
{
    if (!sodiumReady() || seed.size() != kSeedBytes)
        return QByteArray();
    QByteArray publicKey(kPublicKeyBytes, Qt::Uninitialized);
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // The library makes both halves together, so the secret one needs a buffer too and is wiped at
    // once.
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(publicKey.data()), secretKey,
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    sodium_memzero(secretKey, sizeof secretKey);
    return publicKey;
}

QByteArray newSeed()
{
    if (!sodiumReady())
        return QByteArray();
    QByteArray seed(kSeedBytes, Qt::Uninitialized);
    randombytes_buf(seed.data(), size_t(seed.size()));
    return seed;
}

QByteArray keyFromHex(const QByteArray &text, int bytes)
{
    // simplified turns tabs and line ends into single blanks, which the next step removes: "AB
    // cd\n" becomes "ABcd", two bytes.
    QByteArray hex = text.simplified();
    hex.replace(' ', QByteArray());
    // fromHex skips characters that are not hex digits, so a mistyped key has to be refused before
    // decoding. The cast is needed because isxdigit is undefined for negative values.
    for (char c : qAsConst(hex)) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QByteArray();
    }
    const QByteArray key = QByteArray::fromHex(hex);
    // The digits are counted as well as the bytes: fromHex reads "abc" as 0a bc, so three digits
    // would otherwise pass for a key of two bytes.
    return hex.size() == 2 * bytes && key.size() == bytes ? key : QByteArray();
}

QJsonObject toJson(const FeedPackage &package)
{
    return QJsonObject{{QStringLiteral("name"), package.name},
                       {QStringLiteral("version"), package.version},
                       {QStringLiteral("releaseDate"), package.releaseDate.toString(Qt::ISODate)},
                       {QStringLiteral("description"), package.description},
                       {QStringLiteral("url"), package.url},
                       {QStringLiteral("sha256"), QString::fromLatin1(package.sha256.toHex())},
                       {QStringLiteral("signature"), QString::fromLatin1(package.signature.toBase64())}};
}

bool fromJson(const QJsonObject &object, FeedPackage *package, QString *error)
{
    static const char *const keys[] = {"name", "version", "releaseDate", "description", "url", "sha256", "signature"};
    // toString gives an empty text for a missing value or another type, so presence is tested
    // first. An empty description is accepted, a missing one is not.
    for (const char *key : keys) {
        if (!object.value(QLatin1String(key)).isString()) {
            *error = QStringLiteral("missing text \"%1\"").arg(QLatin1String(key));
            return false;
        }
    }
    // Filled apart from *package, which therefore stays untouched when a check fails.
    FeedPackage read;
    read.name = object.value(QStringLiteral("name")).toString();
    read.version = object.value(QStringLiteral("version")).toString();
    read.releaseDate = QDate::fromString(object.value(QStringLiteral("releaseDate")).toString(), Qt::ISODate);
    read.description = object.value(QStringLiteral("description")).toString();
    read.url = object.value(QStringLiteral("url")).toString();
    read.sha256 = keyFromHex(object.value(QStringLiteral("sha256")).toString().toLatin1(), kSha256Bytes);
    // By default fromBase64 skips invalid characters; with this option it returns nothing, and the
    // size check below refuses the entry.
    read.signature = QByteArray::fromBase64(object.value(QStringLiteral("signature")).toString().toLatin1(),
                                            QByteArray::AbortOnBase64DecodingErrors);
    if (read.name.isEmpty() || read.version.isEmpty() || read.url.isEmpty()) {
        *error = QStringLiteral("empty name, version or url");
        return false;
    }
    if (!read.releaseDate.isValid()) {
        *error = QStringLiteral("bad release date");
        return false;
    }
    if (read.sha256.size() != kSha256Bytes) {
        *error = QStringLiteral("bad sha256");
        return false;
    }
    if (read.signature.size() != kSignatureBytes) {
        *error = QStringLiteral("bad signature");
        return false;
    }
    *package = read;
    return true;
}

QList<FeedPackage> parseFeed(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QStringLiteral("packages")).isArray()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("no \"packages\" array");
        return {};
    }
    QList<FeedPackage> packages;
    const QJsonArray entries = document.object().value(QStringLiteral("packages")).toArray();
    for (int i = 0; i < entries.size(); ++i) {
        // An entry that is not an object reads as an empty one and is skipped for its missing
        // name.
        FeedPackage package;
        QString reason;
        if (!fromJson(entries.at(i).toObject(), &package, &reason)) {
            qWarning().noquote() << "[UpdateFeed] Feed entry" << i << "skipped:" << reason;
            continue;
        }
        packages.append(package);
    }
    // Cleared even when entries were skipped, so an empty list without an error means a feed that
    // holds no usable entry.
    error->clear();
    return packages;
}

QByteArray feedDocument(const QList<FeedPackage> &packages)
{
    QJsonArray entries;
    for (const FeedPackage &package : packages)
        entries.append(toJson(package));
    return QJsonDocument(QJsonObject{{QStringLiteral("packages"), entries}}).toJson(QJsonDocument::Indented);
}

void replaceOrAppend(QList<FeedPackage> *packages, const FeedPackage &package)
{
    // Drops every entry of that name and version, should there be several; the new one goes to the
    // end, not to the old place.
    packages->erase(std::remove_if(packages->begin(), packages->end(),
                                   [&package](const FeedPackage &listed) {
                                       return listed.name == package.name && listed.version == package.version;
                                   }),
                    packages->end());
    packages->append(package);
}

QByteArray fileSha256(const QString &path, QString *error)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file to its end piece by piece, so a large package is not held in
    // memory whole.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return QByteArray();
    }
    return hash.result();
}

bool makePackage(const QString &folder, const QString &zipPath, QString *error)
{
    if (!QFileInfo(folder).isDir()) {
        if (error)
            *error = QStringLiteral("no such folder: %1").arg(folder);
        return false;
    }
    // The result is ignored, since there may be no earlier archive to remove.
    QFile::remove(zipPath);
    if (!JlCompress::compressDir(zipPath, folder, true)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(zipPath);
        return false;
    }
    return true;
}

// The caller fills in name, version, release date and description beforehand, as they are signed
// here, and sets the url itself.
bool buildSignedPackage(const QString &folder, const QString &zipPath, const QByteArray &seed,
                        FeedPackage *package, QString *error)
{
    QString reason;
    // The order matters: the digest is taken from the finished zip, and the signature below covers
    // that digest.
    if (!makePackage(folder, zipPath, &reason) || (package->sha256 = fileSha256(zipPath, &reason)).isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    if (!sign(package, seed)) {
        if (error)
            *error = QStringLiteral("unusable signing key");
        return false;
    }
    return true;
}

} // namespace UpdateFeed
