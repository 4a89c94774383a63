/*
 * Seals short texts with libsodium's secretbox under a key kept in a per-user file, and opens them
 * again. protect() and unprotect() each load the key afresh through loadKey() and wipe their copy
 * on leaving; only protect() may create the key file. A sealed value is the prefix and then the
 * Base64 of nonce, authentication tag and ciphertext, so it carries all that opening needs except
 * the key. readPassword() and writePassword() join this to QSettings.
 */
#include "general/protectedstorage.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProtectedStorage {

const char *const kPrefix = "sodium1:";

namespace {

const char *const kTag = "[ProtectedStorage]";
constexpr int kKeySize = crypto_secretbox_KEYBYTES;

bool readKeyFile(const QString &path, QByteArray *key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther;
    if (file.permissions() & others) {
        qWarning().noquote() << kTag << "Key file was open to other users, access narrowed:" << path;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    *key = file.read(kKeySize + 1);
    // One byte more than a key was asked for, so a file that is too long gives 33 bytes instead of
    // 32 and fails here just as a short one does.
    if (key->size() != kKeySize) {
        qWarning().noquote() << kTag << "Key file has the wrong size:" << path;
        key->fill('\0');
        key->clear();
        return false;
    }
    return true;
}

// Creates the key file with owner-only access from the start; when another
// process creates it first, its key is used.
bool createKeyFile(const QString &path, QByteArray *key)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray nativePath = QFile::encodeName(path);
    // O_EXCL makes the call fail when anything stands at the path, a link included, so a key
    // already there is never overwritten; values sealed with a lost key could not be opened again.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return readKeyFile(path, key);
        qWarning().noquote() << kTag << "Cannot create the key file" << path << ':'
                             << std::strerror(errno);
        return false;
    }
    unsigned char fresh[kKeySize];
    crypto_secretbox_keygen(fresh);
    const bool written = ::write(fd, fresh, sizeof fresh) == kKeySize;
    const bool closed = ::close(fd) == 0;
    // The key is handed out only when both write and close succeeded, or a value could be sealed
    // with a key that no file holds.
    if (written && closed)
        *key = QByteArray(reinterpret_cast<const char *>(fresh), kKeySize);
    sodium_memzero(fresh, sizeof fresh);
    if (!written || !closed) {
        qWarning().noquote() << kTag << "Cannot write the key file" << path;
        // loadKey() replaces only an empty file, so one left with, say, 10 of the 32 bytes would
        // be refused on every later call.
        QFile::remove(path);
        return false;
    }
    return true;
}

bool loadKey(QByteArray *key, bool create)
{
    // Must come before the other libsodium calls. It returns 1 when the library is already set up,
    // so repeating it for each load does no harm and only a negative result is a failure.
    if (sodium_init() < 0) {
        qWarning().noquote() << kTag << "The crypto library cannot be initialised";
        return false;
    }
    const QString path = keyFilePath();
    if (QFileInfo::exists(path)) {
        if (readKeyFile(path, key))
            return true;
        // An empty key file is what a crash between creating it and writing the
        // key leaves; it seals nothing, and kept it would refuse every password.
        if (!create || QFileInfo(path).size() != 0)
            return false;
        qWarning().noquote() << kTag << "Empty key file replaced:" << path;
        QFile::remove(path);
    }
    // unprotect() passes create as false, since a new random key could not open a value sealed
    // earlier.
    return create && createKeyFile(path, key);
}

// Wipes the key when it leaves scope.
struct KeyGuard
{
    QByteArray bytes;
    ~KeyGuard()
    {
        // data() detaches a shared QByteArray, so if bytes had been copied elsewhere this would
        // wipe a fresh copy and leave the key in memory. Keep it unshared.
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
};

} // namespace

QString keyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/protected.key");
}

bool isProtected(const QString &storedText)
{
    return storedText.startsWith(QLatin1String(kPrefix));
}

QString protect(const QString &plainText)
{
    KeyGuard key;
    if (!loadKey(&key.bytes, true))
        return QString();
    const QByteArray plain = plainText.toUtf8();
    // The layout is nonce (24 bytes), tag (16), then ciphertext as long as the text. An 8-byte
    // password gives 48 bytes, which are 64 Base64 characters, or 72 with the prefix.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A nonce must not be used twice under one key, so each call draws a new one; the same
    // password therefore seals to a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          quint64(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.bytes.constData()));
    return QLatin1String(kPrefix) + QString::fromLatin1(sealed.toBase64());
}

QString unprotect(const QString &storedText, bool *ok)
{
    if (ok)
        *ok = true;
    if (!isProtected(storedText))
        return storedText;
    // Every return from here on is a failure until the text has opened, so the flag is lowered
    // once in advance.
    if (ok)
        *ok = false;

    // With this option a character outside Base64 gives an empty array, which the size check below
    // turns away.
    const QByteArray sealed = QByteArray::fromBase64(
        storedText.mid(int(std::strlen(kPrefix))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    if (sealed.size() < overhead) {
        qWarning().noquote() << kTag << "A stored password is damaged and was ignored";
        return QString();
    }
    KeyGuard key;
    if (!loadKey(&key.bytes, false)) {
        qWarning().noquote() << kTag << "No key to open a stored password; it was ignored";
        return QString();
    }
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    // The tag is checked as part of opening, so a changed byte or another key gives a nonzero
    // result instead of garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(key.bytes.constData()))
        != 0) {
        qWarning().noquote() << kTag << "A stored password does not open with this user's key; it was ignored";
        return QString();
    }
    if (ok)
        *ok = true;
    return QString::fromUtf8(plain);
}

QString readPassword(const QSettings &settings, const QString &settingsKey)
{
    return unprotect(settings.value(settingsKey).toString());
}

bool writePassword(QSettings &settings, const QString &settingsKey, const QString &password)
{
    const QString sealed = protect(password);
    // Empty can only mean failure here: even an empty password seals to the prefix and 56
    // characters.
    if (sealed.isEmpty()) {
        qWarning().noquote() << kTag << "Password not remembered:" << settingsKey;
        // The old value goes too, so a later read gives no password rather than an outdated one.
        settings.remove(settingsKey);
        return false;
    }
    settings.setValue(settingsKey, sealed);
    return true;
}

} // namespace ProtectedStorage
