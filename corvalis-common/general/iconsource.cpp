#include "general/iconsource.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

#include "configs.pb.h"
#include "general/safepath.h"

namespace IconSource {

namespace {
const QString kIconsFolder = QStringLiteral("images");

// The catalogue gives paths on the map server, which begin with one slash;
// under the data folder the same path is relative.
QString relativeSource(QString source)
{
    if (source.startsWith(QLatin1Char('/')))
        source.remove(0, 1);
    return source;
}

QString relativeSource(const PBDevIcon &icon)
{
    return relativeSource(QString::fromStdString(icon.source()));
}

// The source as a clean path relative to the data folder
// ("images/devices/car.png"), or an empty QString when it is not a picture
// file inside the icon area.
QString cleanSource(const QString &relative)
{
    if (!SafePath::isSafeRelative(relative))
        return QString();
    // Without ".." segments the clean path cannot climb; it must still begin
    // with the icon area and name a picture.
    const QString clean = QDir::cleanPath(relative);
    if (!clean.startsWith(kIconsFolder + QLatin1Char('/')) || !isPictureName(clean))
        return QString();
    return clean;
}

QString resolve(const QString &dataFolder, const QString &relative)
{
    const QString clean = cleanSource(relative);
    return clean.isEmpty() ? QString() : SafePath::resolveInside(dataFolder, clean);
}
}

QString iconsFolder(const QString &dataFolder)
{
    return SafePath::resolveInside(dataFolder, kIconsFolder);
}

bool isPictureName(const QString &path)
{
    static const QStringList suffixes{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("gif"), QStringLiteral("svg"), QStringLiteral("bmp"),
                                      QStringLiteral("ico")};
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && suffixes.contains(name.mid(dot + 1).toLower());
}

QString filePath(const QString &dataFolder, const PBDevIcon &icon)
{
    return resolve(dataFolder, relativeSource(icon));
}

QString filePath(const QString &dataFolder, const QString &source)
{
    return resolve(dataFolder, relativeSource(source));
}

QUrl downloadUrl(const QString &mapUrl, const PBDevIcon &icon)
{
    const QString source = cleanSource(relativeSource(icon));
    if (source.isEmpty())
        return QUrl();
    QString base = mapUrl;
    base.remove(QStringLiteral("index.html"));
    // One slash between the two, so "http://host/index.html" and "/images/x"
    // give "http://host/images/x" rather than a doubled slash.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QByteArray path;
    const QStringList segments = source.split(QLatin1Char('/'));
    for (int i = 0; i < segments.size(); ++i) {
        if (i > 0)
            path += '/';
        path += QUrl::toPercentEncoding(segments.at(i));
    }
    const QUrl url = QUrl::fromEncoded(QUrl(base).toEncoded() + path, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

bool needsDownload(const PBDevIcon &icon, const QString &path)
{
    if (icon.hashmd5().empty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file))
        return true;
    return md5.result().toHex() != QByteArray::fromStdString(icon.hashmd5());
}

}
