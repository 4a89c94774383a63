#include "general/iconsource.h"

#include <QCryptographicHash>
#include <QFile>

#include "configs.pb.h"
#include "general/safepath.h"

namespace IconSource {

namespace {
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
}

QString filePath(const QString &dataFolder, const PBDevIcon &icon)
{
    return SafePath::resolveInside(dataFolder, relativeSource(icon));
}

QString filePath(const QString &dataFolder, const QString &source)
{
    return SafePath::resolveInside(dataFolder, relativeSource(source));
}

QString downloadUrl(const QString &mapUrl, const PBDevIcon &icon)
{
    const QString source = relativeSource(icon);
    if (!SafePath::isSafeRelative(source))
        return QString();
    QString base = mapUrl;
    base.remove(QStringLiteral("index.html"));
    // One slash between the two, so "http://host/index.html" and "/images/x"
    // give "http://host/images/x" rather than a doubled slash.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + source;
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
