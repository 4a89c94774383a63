/*
 * Exercises sealing and opening of stored passwords together with the key file they depend on.
 * protect() yields text with the prefix "sodium1:" and creates the key file when there is none;
 * unprotect() reverses it and reports success through a flag. The tests share the one file at
 * keyFilePath(), and several delete, loosen or empty it, so a text sealed before such a step may
 * no longer open after it.
 */
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "general/protectedstorage.h"

class TestProtectedStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void keyFileOwnerOnly();
    void storedValues_data();
    void storedValues();
    void otherUsersKeyDoesNotOpen();
    void looseKeyFileIsNarrowed();
    void settingsHelpers();
    void emptyKeyFileIsReplaced();
};

void TestProtectedStorage::initTestCase()
{
    // Starting without a key makes the first protect() of the run create one.
    QFile::remove(ProtectedStorage::keyFilePath());
}

void TestProtectedStorage::roundTrip_data()
{
    QTest::addColumn<QString>("plain");

    QTest::newRow("ascii") << QStringLiteral("secret");
    QTest::newRow("non-ascii") << QStringLiteral("пароль ✓");
    QTest::newRow("empty") << QString();
    // Plain text that already looks sealed must be sealed once more, so that opening removes one
    // layer and gives back "sodium1:AAAA" itself.
    QTest::newRow("looks-sealed") << QStringLiteral("sodium1:AAAA");
    QTest::newRow("long") << QString(5000, QLatin1Char('x'));
}

void TestProtectedStorage::roundTrip()
{
    QFETCH(QString, plain);
    const QString sealed = ProtectedStorage::protect(plain);
    QCOMPARE(ProtectedStorage::isProtected(sealed), true);
    // mid(8) skips the eight characters of "sodium1:". The empty row needs the extra condition
    // because every string contains the empty string.
    QCOMPARE(sealed.mid(8).contains(plain) && !plain.isEmpty(), false);
    // A fresh nonce each time: equal passwords do not give equal stored texts.
    QVERIFY(ProtectedStorage::protect(plain) != sealed);
    bool ok = false;
    QCOMPARE(ProtectedStorage::unprotect(sealed, &ok), plain);
    QCOMPARE(ok, true);
}

void TestProtectedStorage::keyFileOwnerOnly()
{
    QFile::remove(ProtectedStorage::keyFilePath());
    QCOMPARE(QFileInfo::exists(ProtectedStorage::keyFilePath()), false);
    ProtectedStorage::protect(QStringLiteral("x"));
    const QFileInfo key(ProtectedStorage::keyFilePath());
    QCOMPARE(key.exists(), true);
    QCOMPARE(key.size(), qint64(32));
    // Qt reports the current user's rights beside the owner's, so the User bits are masked out;
    // any group or other bit left over fails the comparison.
    QCOMPARE(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestProtectedStorage::storedValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("expectedOk");

    // Sealed here, once, and opened later by the rows, so the key file must not change between
    // this function and storedValues().
    const QString sealed = ProtectedStorage::protect(QStringLiteral("secret"));
    QByteArray bytes = QByteArray::fromBase64(sealed.mid(8).toLatin1());
    // Flipping the lowest bit of the last byte keeps the length and the base64 valid, so only a
    // check of the content itself can reject the value.
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
    const QString flipped = QStringLiteral("sodium1:") + QString::fromLatin1(bytes.toBase64());

    // Text without the prefix is taken as a value saved unsealed: it comes back unchanged and
    // counts as success, even when empty.
    QTest::newRow("older-readable-value") << "plain-old" << "plain-old" << true;
    QTest::newRow("older-empty-value") << "" << "" << true;
    QTest::newRow("sealed") << sealed << "secret" << true;
    QTest::newRow("tampered") << flipped << "" << false;
    // Twenty characters are the prefix plus 12 of base64, which is just 9 bytes of data.
    QTest::newRow("truncated") << sealed.left(20) << "" << false;
    QTest::newRow("prefix-only") << "sodium1:" << "" << false;
    QTest::newRow("not-base64") << "sodium1:!!!***" << "" << false;
}

void TestProtectedStorage::storedValues()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(bool, expectedOk);
    // Starts as the opposite of the expected result, so the row fails if unprotect() leaves the
    // flag untouched.
    bool ok = !expectedOk;
    QCOMPARE(ProtectedStorage::unprotect(stored, &ok), expected);
    QCOMPARE(ok, expectedOk);
}

void TestProtectedStorage::otherUsersKeyDoesNotOpen()
{
    const QString sealed = ProtectedStorage::protect(QStringLiteral("secret"));
    QFile::remove(ProtectedStorage::keyFilePath());
    bool ok = true;
    // With no key at all, opening creates none.
    QCOMPARE(ProtectedStorage::unprotect(sealed, &ok), QString());
    QCOMPARE(ok, false);
    QCOMPARE(QFileInfo::exists(ProtectedStorage::keyFilePath()), false);
    // This creates a new key, and a text sealed under the deleted one must still be refused.
    ProtectedStorage::protect(QStringLiteral("other"));
    QCOMPARE(ProtectedStorage::unprotect(sealed, &ok), QString());
    QCOMPARE(ok, false);
}

void TestProtectedStorage::looseKeyFileIsNarrowed()
{
    const QString sealed = ProtectedStorage::protect(QStringLiteral("secret"));
    QFile::setPermissions(ProtectedStorage::keyFilePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // Opening both succeeds with the existing key and takes the read right for others off the file
    // as a side effect.
    QCOMPARE(ProtectedStorage::unprotect(sealed), QStringLiteral("secret"));
    QCOMPARE(QFileInfo(ProtectedStorage::keyFilePath()).permissions() & QFileDevice::ReadOther,
             QFileDevice::Permissions());
}

void TestProtectedStorage::settingsHelpers()
{
    // Declared before the settings and the file so that it is destroyed after them, when the
    // folder can be removed.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    QCOMPARE(ProtectedStorage::writePassword(settings, QStringLiteral("Proxy/Password"),
                                             QStringLiteral("p=x;y")),
             true);
    // QSettings writes lazily; without sync() the file read below might not hold the password yet.
    settings.sync();
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    QCOMPARE(contents.contains("p=x;y"), false);
    QCOMPARE(contents.contains("sodium1:"), true);

    QSettings reread(settings.fileName(), QSettings::IniFormat);
    QCOMPARE(ProtectedStorage::readPassword(reread, QStringLiteral("Proxy/Password")),
             QStringLiteral("p=x;y"));
    // An absent entry reads as an empty password.
    QCOMPARE(ProtectedStorage::readPassword(reread, QStringLiteral("missing")), QString());
}

void TestProtectedStorage::emptyKeyFileIsReplaced()
{
    // What a crash between creating the key file and writing the key leaves.
    QFile::remove(ProtectedStorage::keyFilePath());
    QFile empty(ProtectedStorage::keyFilePath());
    QVERIFY(empty.open(QIODevice::WriteOnly));
    // Leaves a key file of zero bytes, which protect() must treat as no key.
    empty.close();

    const QString sealed = ProtectedStorage::protect(QStringLiteral("secret"));
    QCOMPARE(ProtectedStorage::isProtected(sealed), true);
    // Opening again shows that the new key was really saved, not just used for sealing.
    QCOMPARE(ProtectedStorage::unprotect(sealed), QStringLiteral("secret"));
    QCOMPARE(QFileInfo(ProtectedStorage::keyFilePath()).size(), qint64(32));
}

QTEST_MAIN(TestProtectedStorage)
#include "tst_protectedstorage.moc"
