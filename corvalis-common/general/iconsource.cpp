#include "general/iconsource.h"

#include <QCryptographicHash>
#include <QFile>

#include "configs.pb.h"
#include "general/safepath.h"

namespace IconSource {

QString filePath(const QString &dataFolder, const PBDevIcon &icon)
{
    return SafePath::resolveInside(dataFolder, QString::fromStdString(icon.source()));
}

QString downloadUrl(const QString &mapUrl, const PBDevIcon &icon)
{
    const QString source = QString::fromStdString(icon.source());
    if (!SafePath::isSafeRelative(source))
        return QString();
    QString base = mapUrl;
    base.remove(QStringLiteral("index.html"));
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
