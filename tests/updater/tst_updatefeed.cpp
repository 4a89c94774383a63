/*
 * Signs, verifies and parses packages of the update feed and compares the outcome with fixed
 * expectations. Several tests start from one package signed with the fixture's seed, then change a
 * field, the key or the JSON around it and look at what verify() or parseFeed() makes of it. The
 * fixture's public key has to belong to its seed, or the checks that expect success fail. The last
 * test takes the longer way, from a folder on disk to a signed archive.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "general/updatefeed.h"
#include "updatefixture.h"

// The feed document and its Ed25519 signatures.
class TstUpdateFeed : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order declared here, so a seed and key that do not belong
    // together show up first.
    void testKeysMatch();
    void signedFieldsAreBound_data();
    void signedFieldsAreBound();
    void otherKeyFails();
    void feedRoundTripSkipsBadEntries();
    void notAFeed_data();
    void notAFeed();
    void keyFromHex_data();
    void keyFromHex();
    void builtPackageVerifies();

private:
    static FeedPackage signedPackage();
};

FeedPackage TstUpdateFeed::signedPackage()
{
    // The signature covers the name, version, date, description and digest, so those are set
    // before sign(). The digest is 32 made-up bytes: no archive stands behind it, and verify() is
    // given none.
    FeedPackage package;
    package.name = QStringLiteral("Quillmar");
    package.version = QStringLiteral("2.4.1");
    package.releaseDate = QDate(2026, 1, 15);
    package.description = QStringLiteral("Исправления");
    package.url = QStringLiteral("Quillmar-2.4.1.kvz");
    package.sha256 = QByteArray(32, '\x11');
    UpdateFeed::sign(&package, UpdateFixture::testSeed());
    return package;
}

void TstUpdateFeed::testKeysMatch()
{
    QCOMPARE(UpdateFixture::testSeed().size(), UpdateFeed::kSeedBytes);
    QCOMPARE(UpdateFeed::publicKeyOf(UpdateFixture::testSeed()).toHex(), UpdateFixture::testPublicKey().toHex());
}

void TstUpdateFeed::signedFieldsAreBound_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("untouched") << "";
    QTest::newRow("name") << "name";
    QTest::newRow("version") << "version";
    QTest::newRow("release-date") << "releaseDate";
    QTest::newRow("description") << "description";
    QTest::newRow("digest") << "sha256";
    QTest::newRow("signature") << "signature";
    // The address is not signed: a package may move.
    QTest::newRow("url") << "url";
}

void TstUpdateFeed::signedFieldsAreBound()
{
    QFETCH(QString, field);
    FeedPackage package = signedPackage();
    // A row whose field matches no branch changes nothing but still expects a refusal, so a
    // misspelt field name fails instead of passing unnoticed. The signature row flips one bit and
    // keeps the length, so it is the signature check that has to refuse it.
    if (field == QLatin1String("name"))
        package.name += QLatin1Char('x');
    else if (field == QLatin1String("version"))
        package.version = QStringLiteral("9.9.9");
    else if (field == QLatin1String("releaseDate"))
        package.releaseDate = package.releaseDate.addDays(1);
    else if (field == QLatin1String("description"))
        package.description += QLatin1Char('!');
    else if (field == QLatin1String("sha256"))
        package.sha256[0] = '\x12';
    else if (field == QLatin1String("signature"))
        package.signature[10] = char(package.signature.at(10) ^ 0x40);
    else if (field == QLatin1String("url"))
        package.url = QStringLiteral("http://mirror.example/Quillmar-2.4.1.kvz");
    const bool expected = field.isEmpty() || field == QLatin1String("url");
    QCOMPARE(UpdateFeed::verify(package, UpdateFixture::testPublicKey()), expected);
}

void TstUpdateFeed::otherKeyFails()
{
    FeedPackage package = signedPackage();
    const QByteArray otherSeed = UpdateFeed::newSeed();
    QCOMPARE(UpdateFeed::verify(package, UpdateFeed::publicKeyOf(otherSeed)), false);
    // sign() replaces the signature in place. From here on the package is validly signed, but by
    // the other seed, so the order of the checks matters.
    QVERIFY(UpdateFeed::sign(&package, otherSeed));
    QCOMPARE(UpdateFeed::verify(package, UpdateFixture::testPublicKey()), false);
    QCOMPARE(UpdateFeed::verify(package, QByteArray()), false);
    QCOMPARE(UpdateFeed::sign(&package, QByteArray(5, 'x')), false);
}

void TstUpdateFeed::feedRoundTripSkipsBadEntries()
{
    const FeedPackage good = signedPackage();
    QJsonArray entries{UpdateFeed::toJson(good)};
    // The valid entry is number 0. Three bad ones start as copies of it with one thing broken, and
    // the fourth, a bare 7, is no object at all. The warnings below count from zero, so they name
    // 1 to 4.
    QJsonObject noSignature = UpdateFeed::toJson(good);
    noSignature.remove(QStringLiteral("signature"));
    QJsonObject badDigest = UpdateFeed::toJson(good);
    badDigest.insert(QStringLiteral("sha256"), QStringLiteral("abc"));
    QJsonObject badDate = UpdateFeed::toJson(good);
    badDate.insert(QStringLiteral("releaseDate"), QStringLiteral("15.01.2026"));
    entries << noSignature << badDigest << badDate << QJsonValue(7);
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("packages"), entries}}).toJson();

    QString error;
    // Expected warnings have to be announced before the call that prints them, and Qt Test fails
    // the test if one never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Feed entry 1 skipped")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Feed entry 2 skipped")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Feed entry 3 skipped")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Feed entry 4 skipped")));
    const QList<FeedPackage> packages = UpdateFeed::parseFeed(text, &error);
    QCOMPARE(error, QString());
    QCOMPARE(packages.size(), 1);
    QCOMPARE(packages.first().description, good.description);
    QCOMPARE(packages.first().signature, good.signature);
    QVERIFY(UpdateFeed::verify(packages.first(), UpdateFixture::testPublicKey()));
    QCOMPARE(UpdateFeed::parseFeed(UpdateFeed::feedDocument(packages), &error).size(), 1);
}

void TstUpdateFeed::notAFeed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << QByteArray("{\"packages\":[{");
    QTest::newRow("array-root") << QByteArray("[]");
    QTest::newRow("packages-not-array") << QByteArray("{\"packages\":{}}");
    QTest::newRow("html") << QByteArray("<html>404</html>");
}

void TstUpdateFeed::notAFeed()
{
    QFETCH(QByteArray, text);
    QString error;
    // Here the document itself is unusable, so the list is empty and the error is filled, which a
    // skipped entry alone does not do.
    QCOMPARE(UpdateFeed::parseFeed(text, &error).size(), 0);
    QVERIFY(!error.isEmpty());
}

void TstUpdateFeed::keyFromHex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    // The size is that of the decoded key, 0 for a refusal: 64 digits make 32 bytes, and a line
    // end after them is allowed.
    QTest::newRow("with-line-end") << QByteArray(64, 'a') + '\n' << 32;
    QTest::newRow("upper-case") << QByteArray(64, 'F') << 32;
    QTest::newRow("too-short") << QByteArray(62, 'a') << 0;
    QTest::newRow("too-long") << QByteArray(66, 'a') << 0;
    // 63 digits and a g have the right length, so the refusal has to come from the g.
    QTest::newRow("not-hex") << QByteArray(63, 'a') + 'g' << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TstUpdateFeed::keyFromHex()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QCOMPARE(UpdateFeed::keyFromHex(text, 32).size(), size);
}

void TstUpdateFeed::builtPackageVerifies()
{
    QTemporaryDir dir;
    QVERIFY(UpdateFixture::writeFile(dir.filePath(QStringLiteral("content/docs/a.txt")), "a"));
    // Name, version and date are the caller's; buildSignedPackage() fills in the digest and the
    // signature.
    FeedPackage package;
    package.name = QStringLiteral("Quillmar");
    package.version = QStringLiteral("2.4.1");
    package.releaseDate = QDate(2026, 1, 15);
    const QString zip = dir.filePath(QStringLiteral("p.kvz"));
    QVERIFY(UpdateFeed::buildSignedPackage(dir.filePath(QStringLiteral("content")), zip, UpdateFixture::testSeed(), &package));
    QCOMPARE(package.sha256, UpdateFeed::fileSha256(zip));
    QVERIFY(UpdateFeed::verify(package, UpdateFixture::testPublicKey()));
    QString error;
    QVERIFY(!UpdateFeed::buildSignedPackage(dir.filePath(QStringLiteral("missing")), zip, UpdateFixture::testSeed(), &package,
                                            &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TstUpdateFeed)
#include "tst_updatefeed.moc"
