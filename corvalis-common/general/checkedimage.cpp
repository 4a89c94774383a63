/*
 * Judges a picture by the size its header declares before decoding it, so an oversized one is
 * refused without its pixels being allocated. The check() and read() variants differ just in their
 * source and share checkReader(); reading adds scaling and the decode itself. scaledCopy() builds
 * on read() and keeps its results as PNG files.
 */
#include "general/checkedimage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace CheckedImage {
namespace {

// An empty string means accepted; otherwise it is the reason for refusal.
QString checkReader(QImageReader &reader)
{
    const QSize declared = reader.size();
    if (!declared.isValid()) {
        return reader.canRead() ? QStringLiteral("the picture does not declare its size")
                                : QStringLiteral("not a picture (%1)").arg(reader.errorString());
    }
    // The product is taken in 64 bits, as two large sides could overflow an int. Values equal to
    // the limits pass.
    if (declared.width() > MaxSide || declared.height() > MaxSide
        || qint64(declared.width()) * declared.height() > MaxPixels) {
        return QStringLiteral("the picture declares %1×%2 pixels, more than allowed")
            .arg(declared.width())
            .arg(declared.height());
    }
    return QString();
}

QImage readChecked(QImageReader &reader, const QSize &fitInto, QString *error)
{
    // Must precede the size query, which already picks the format; a wrong file extension then
    // does no harm.
    reader.setDecideFormatFromContent(true);
    QString reason = checkReader(reader);
    QImage image;
    if (reason.isEmpty()) {
        const QSize declared = reader.size();
        // Shrinks but never enlarges: 4000×3000 into 200×200 gives 200×150. A thin 1000×5 into
        // 100×100 would round to height 0, so each side is kept at 1 or more. An invalid fitInto
        // leaves the full size.
        if (fitInto.isValid() && (declared.width() > fitInto.width() || declared.height() > fitInto.height()))
            reader.setScaledSize(declared.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        image = reader.read();
        if (image.isNull())
            reason = QStringLiteral("damaged picture (%1)").arg(reader.errorString());
    }
    if (error)
        *error = reason;
    return image;
}

} // namespace

QString check(QIODevice *device)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    return checkReader(reader);
}

QString check(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return checkReader(reader);
}

QImage read(QIODevice *device, const QSize &fitInto, QString *error)
{
    QImageReader reader(device);
    return readChecked(reader, fitInto, error);
}

QImage read(const QString &path, const QSize &fitInto, QString *error)
{
    QImageReader reader(path);
    return readChecked(reader, fitInto, error);
}

QImage readData(const QByteArray &data, const QSize &fitInto, QString *error)
{
    QBuffer buffer;
    // QBuffer takes new data only while closed, so this comes before open().
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return read(&buffer, fitInto, error);
}

QString scaledCopy(const QString &path, const QSize &fitInto, const QString &cacheFolder, QString *error)
{
    const QFileInfo source(path);
    // The name follows the source and its state, so a changed picture gets a new copy.
    const QByteArray key = source.absoluteFilePath().toUtf8() + '|' + QByteArray::number(source.size()) + '|'
        + QByteArray::number(source.lastModified().toMSecsSinceEpoch()) + '|' + QByteArray::number(fitInto.width())
        + 'x' + QByteArray::number(fitInto.height());
    const QString copy = cacheFolder + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) + QStringLiteral(".png");
    if (error)
        error->clear();
    // A hit returns without decoding the source; the size and time in the name make this test
    // enough.
    if (QFileInfo::exists(copy))
        return copy;
    QString reason;
    const QImage image = read(path, fitInto, &reason);
    if (image.isNull()) {
        if (error)
            *error = reason;
        return QString();
    }
    QDir().mkpath(cacheFolder);
    // QSaveFile puts the file under its final name only on commit(), so a failed write cannot
    // leave a partial copy for the existence test to find.
    QSaveFile file(copy);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(copy);
        return QString();
    }
    return copy;
}

} // namespace CheckedImage
