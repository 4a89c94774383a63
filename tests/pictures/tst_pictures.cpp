// Finds every picture path that the program's sources name (":/...",
// "qrc:/...", a path relative to the program folder such as
// "images/repair12.png", and relative paths of QML files) and loads each
// one, from the program's resources or from the program folder the build
// stages, so a missing or unreadable picture fails here rather than showing
// as a blank icon.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

// Every resource file of the program (registered from the global
// namespace); a resource added to the program and named by its sources must
// be registered here too or its paths fail.
static void initProgramResources()
{
    Q_INIT_RESOURCE(img);
    Q_INIT_RESOURCE(whatsnew);
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(dashboard);
    Q_INIT_RESOURCE(splash);
    Q_INIT_RESOURCE(theme);
    Q_INIT_RESOURCE(src_res);
    Q_INIT_RESOURCE(gallery);
    Q_INIT_RESOURCE(webmap);
}

namespace {

const QString kPictureSuffix = QStringLiteral("\\.(?:png|svg|jpg|jpeg|gif|ico|bmp)");

struct Mention
{
    QString file; // relative to the source tree
    int line = 0;
    QString text; // as written
};

// Where the pictures the program names are found.
QString locate(const QString &text, const QString &resourceFolder)
{
    static const QRegularExpression qrcScheme(QStringLiteral("^qrc:/*"));
    if (text.startsWith(QLatin1String("qrc:")))
        return QString(text).replace(qrcScheme, QStringLiteral(":/"));
    if (text.startsWith(QLatin1String(":/")))
        return text;
    // Relative paths of QML files are resolved against the QML file's place
    // in the resources; those of C++ code against the program folder.
    if (!resourceFolder.isEmpty())
        return QDir::cleanPath(resourceFolder + QLatin1Char('/') + text);
    return QDir::cleanPath(QStringLiteral(APP_RUNTIME_DIR) + QLatin1Char('/') + text);
}

// The folders of the program's own sources and resources.
QStringList sourceFolders()
{
    return {QStringLiteral("src"), QStringLiteral("corvalis-common"), QStringLiteral("qml"), QStringLiteral("img"),
            QStringLiteral("theme")};
}

} // namespace

class TstPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void namedPicturesLoad_data();
    void namedPicturesLoad();
    void scanFindsTheKnownKinds();

private:
    void readResourceFiles();
    void scan();

    // Source file (relative to the tree) of a QML file -> its folder in the resources.
    QMap<QString, QString> m_qmlFolders;
    QList<Mention> m_mentions;
};

void TstPictures::initTestCase()
{
    initProgramResources();
    readResourceFiles();
    scan();
}

void TstPictures::readResourceFiles()
{
    const QDir root(QStringLiteral(APP_TEST_SOURCE_DIR));
    QStringList qrcFiles;
    for (const QString &folder : sourceFolders()) {
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.qrc")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            qrcFiles.append(it.next());
    }
    for (const QString &qrcPath : qAsConst(qrcFiles)) {
        QFile file(qrcPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString prefix;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("qresource")) {
                prefix = xml.attributes().value(QLatin1String("prefix")).toString();
            } else if (xml.name() == QLatin1String("file")) {
                const QString alias = xml.attributes().value(QLatin1String("alias")).toString();
                const QString listed = xml.readElementText();
                if (!listed.endsWith(QLatin1String(".qml")))
                    continue;
                const QString source = root.relativeFilePath(QFileInfo(qrcPath).dir().filePath(listed));
                const QString inResource = QDir::cleanPath(QStringLiteral(":/") + prefix + QLatin1Char('/')
                                                           + (alias.isEmpty() ? listed : alias));
                m_qmlFolders.insert(QDir::cleanPath(source), QFileInfo(inResource).path());
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(qrcPath + QStringLiteral(": ") + xml.errorString()));
    }
}

void TstPictures::scan()
{
    // A quoted path that ends in a picture suffix: a resource, a working
    // folder path with at least one folder, or "./name". Paths beginning with
    // "/" name files of the data folder or the server and are not ours.
    // Forms and style sheets name resources without quotes.
    const QRegularExpression bare(QStringLiteral("(?:>|url\\(\\s*)((?:qrc)?:/[^<)\\s\"']+") + kPictureSuffix
                                  + QStringLiteral(")"));
    // A quoted path that ends in a picture suffix: a resource, a working
    // folder path with at least one folder, or "./name". Paths beginning with
    // "/" name files of the data folder or the server and are not ours.
    const QRegularExpression quotedPath(QStringLiteral("[\"']((?:(?:qrc:/+|:/|\\./)[^\"'\\s]+|[A-Za-z0-9_.-]+/[^\"'\\s]+)")
                                        + kPictureSuffix + QStringLiteral(")[\"']"));

    const QDir root(QStringLiteral(APP_TEST_SOURCE_DIR));
    for (const QString &folder : sourceFolders()) {
        QDirIterator it(root.filePath(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"), QStringLiteral("*.js"),
                         QStringLiteral("*.ui"), QStringLiteral("*.css")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
            const QString relative = root.relativeFilePath(path);
            const bool markup = path.endsWith(QLatin1String(".ui")) || path.endsWith(QLatin1String(".css"));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                // Comments give examples, not paths the program opens.
                const QString trimmed = lines.at(i).trimmed();
                if (trimmed.startsWith(QLatin1String("//")) || trimmed.startsWith(QLatin1Char('*'))
                    || trimmed.startsWith(QLatin1String("/*")))
                    continue;
                auto matches = (markup ? bare : quotedPath).globalMatch(lines.at(i));
                while (matches.hasNext()) {
                    const Mention mention{relative, i + 1, matches.next().captured(1)};
                    // A form names an icon twice on one line (normal and fallback).
                    if (m_mentions.isEmpty() || m_mentions.last().line != mention.line
                        || m_mentions.last().file != mention.file || m_mentions.last().text != mention.text)
                        m_mentions.append(mention);
                }
            }
        }
    }
}

void TstPictures::namedPicturesLoad_data()
{
    QTest::addColumn<QString>("mention");
    QTest::addColumn<QString>("location");
    for (const Mention &m : qAsConst(m_mentions)) {
        const QString folder = m.file.endsWith(QLatin1String(".qml")) ? m_qmlFolders.value(m.file) : QString();
        const QString where = QStringLiteral("%1:%2 %3").arg(m.file).arg(m.line).arg(m.text);
        QTest::newRow(qPrintable(where)) << where << locate(m.text, folder);
    }
}

void TstPictures::namedPicturesLoad()
{
    QFETCH(QString, mention);
    QFETCH(QString, location);
    QImageReader reader(location);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(QStringLiteral("%1 -> %2: %3").arg(mention, location, reader.errorString())));
}

// Guards the scan itself: each kind of mention is found in the places that
// are known to use it.
void TstPictures::scanFindsTheKnownKinds()
{
    QStringList found;
    for (const Mention &m : qAsConst(m_mentions))
        found.append(m.file + QLatin1Char(' ') + m.text);
    const QStringList expected{
        QStringLiteral("src/objecttree/devicestabactions/devicestabactions.cpp :/img/arrow-right-16.png"),
        QStringLiteral("src/objecttree/devicestabactions/devicestabactions.cpp images/repair12.png"),
        QStringLiteral("src/objecttree/devicestabactions/devicestabactions.cpp images/keys.png"),
        QStringLiteral("src/objecttree/devicestabactions/devicestabactions.cpp :/src_res/add-16.png"),
        QStringLiteral("src/objecttree/advancedsearch/dialogadvancedsearch.cpp :/img/tracker.png"),
        QStringLiteral("src/objecttree/objectinfo/objectinfowidget.cpp qrc:///img/no-preview.png"),
        QStringLiteral("src/dialogauth/dialogauth.ui :/splash.png"),
        QStringLiteral("src/objecttree/devicestab/devicestab.ui :/img/search-16.png"),
        QStringLiteral("qml/devicelist/DeviceRow.qml qrc:/qml/assets/star.png"),
        QStringLiteral("src/main.cpp logo/favicon.ico"),
    };
    for (const QString &e : expected)
        QVERIFY2(found.contains(e), qPrintable(e));
}

QTEST_MAIN(TstPictures)
#include "tst_pictures.moc"
