// Makes a signed update package and its feed entry from a folder, or a new
// signing key pair.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#include "general/numericlocale.h"
#include "general/updatefeed.h"

namespace {

// The fixed result 1 lets callers write "return fail(...)" and differs from the 2 given for wrong
// usage.
int fail(const QString &text)
{
    std::fprintf(stderr, "make-feed: %s\n", qPrintable(text));
    return 1;
}

// QSaveFile puts the new content in place only on commit, so a failed write leaves an earlier file
// as it was. The permissions follow by path, so false can also mean that the content is there and
// only setting them failed.
bool writeText(const QString &path, const QByteArray &text, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return false;
    return QFile::setPermissions(path, permissions);
}

// The seed is the private half and is what --key reads later; the public half is derived from it.
// Existing files of these names are replaced, and a failure on the second file leaves the first
// one behind.
int generateKey(const QString &base)
{
    const QByteArray seed = UpdateFeed::newSeed();
    const QByteArray publicKey = UpdateFeed::publicKeyOf(seed);
    if (publicKey.isEmpty())
        return fail(QStringLiteral("cannot make a key"));
    // Only the owner may read the seed, because whoever holds it can sign packages. The public key
    // carries no such limit.
    if (!writeText(base + QStringLiteral(".key"), seed.toHex() + '\n', QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !writeText(base + QStringLiteral(".pub"), publicKey.toHex() + '\n',
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(QStringLiteral("cannot write %1.key and %1.pub").arg(base));
    std::printf("%s\n", publicKey.toHex().constData());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    NumericLocale::useCNumbers();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Makes <name>-<version>.kvz from FOLDER and adds its signed entry to feed.json in the output folder\n"
        "(an entry of the same name and version is replaced), or a new key pair with --generate-key."));
    parser.addHelpOption();
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Signing key file (hex seed)."), QStringLiteral("FILE"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Package name."), QStringLiteral("NAME"),
                                        QStringLiteral("Quillmar"));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Package version."), QStringLiteral("V"));
    const QCommandLineOption dateOption(QStringLiteral("date"), QStringLiteral("Release date (yyyy-MM-dd), default today."),
                                        QStringLiteral("DATE"));
    const QCommandLineOption descriptionOption(QStringLiteral("description"), QStringLiteral("Description shown to the user."),
                                               QStringLiteral("TEXT"));
    const QCommandLineOption urlOption(QStringLiteral("url-base"),
                                       QStringLiteral("Address the package is published under (default: beside the feed)."),
                                       QStringLiteral("URL"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Output folder."), QStringLiteral("DIR"));
    const QCommandLineOption generateOption(QStringLiteral("generate-key"),
                                            QStringLiteral("Write BASE.key and BASE.pub and print the public key."),
                                            QStringLiteral("BASE"));
    parser.addOptions({keyOption, nameOption, versionOption, dateOption, descriptionOption, urlOption, outOption,
                       generateOption});
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("Files of the package, relative to the program folder."));
    // Ends the program by itself for --help and for unknown options, so the code below sees only
    // options it knows.
    parser.process(app);

    // Tested before the required options, since making a key needs none of them.
    if (parser.isSet(generateOption))
        return generateKey(parser.value(generateOption));

    // showHelp prints the usage and ends the process with code 2, so it does not return. Past this
    // point there is exactly one positional argument, which constFirst below relies on.
    if (!parser.isSet(keyOption) || !parser.isSet(versionOption) || !parser.isSet(outOption)
        || parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    QFile keyFile(parser.value(keyOption));
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(keyFile.fileName()));
    // An empty result is the sign of an unusable key and stops the run before anything is written.
    const QByteArray seed = UpdateFeed::keyFromHex(keyFile.readAll(), UpdateFeed::kSeedBytes);
    if (seed.isEmpty())
        return fail(QStringLiteral("%1 holds no key").arg(keyFile.fileName()));

    FeedPackage package;
    package.name = parser.value(nameOption);
    package.version = parser.value(versionOption);
    package.releaseDate = parser.isSet(dateOption) ? QDate::fromString(parser.value(dateOption), Qt::ISODate)
                                                   : QDate::currentDate();
    package.description = parser.isSet(descriptionOption)
        ? parser.value(descriptionOption)
        : QStringLiteral("%1 %2").arg(package.name, package.version);
    // QDate::fromString gives an invalid date for text such as 2024-02-30. Catching it here keeps
    // a bad date from being signed, and no output folder has been made yet.
    if (!package.releaseDate.isValid())
        return fail(QStringLiteral("bad date %1").arg(parser.value(dateOption)));

    const QString out = parser.value(outOption);
    if (!QDir().mkpath(out))
        return fail(QStringLiteral("cannot create %1").arg(out));
    // Name Quillmar and version 1.2 give Quillmar-1.2.kvz. With --url-base BASE the entry points
    // to BASE/Quillmar-1.2.kvz, so BASE is given without a trailing slash; otherwise the bare file
    // name is used.
    const QString fileName = QStringLiteral("%1-%2.kvz").arg(package.name, package.version);
    package.url = parser.isSet(urlOption) ? parser.value(urlOption) + QLatin1Char('/') + fileName : fileName;
    QString error;
    // The package is built before the feed is touched, so a failed build leaves the old feed
    // unchanged and never listing a package that was not made.
    if (!UpdateFeed::buildSignedPackage(parser.positionalArguments().constFirst(), out + QLatin1Char('/') + fileName,
                                        seed, &package, &error))
        return fail(error);

    const QString feedPath = out + QLatin1Char('/') + UpdateFeed::feedFileName();
    QList<FeedPackage> packages;
    QFile existing(feedPath);
    if (existing.open(QIODevice::ReadOnly)) {
        // A feed that does not parse ends the run, because going on would write a list without its
        // earlier entries. The test below relies on error still being empty after the successful
        // build.
        packages = UpdateFeed::parseFeed(existing.readAll(), &error);
        if (!error.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(feedPath, error));
        existing.close();
    }
    UpdateFeed::replaceOrAppend(&packages, package);
    // The whole list is written back, not just the new entry. If this fails, the former feed stays
    // in place while the new package file already lies beside it.
    if (!writeText(feedPath, UpdateFeed::feedDocument(packages),
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(QStringLiteral("cannot write %1").arg(feedPath));
    // Results go to standard output and failures to standard error, so a script can read the two
    // paths line by line.
    std::printf("%s\n%s\n", qPrintable(out + QLatin1Char('/') + fileName), qPrintable(feedPath));
    return 0;
}
