#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Reading pictures that come from outside (the server's gallery, main photos,
// icons). A picture file can declare any size in a few hundred bytes, and
// decoding it whole takes width × height × 4 bytes, so the declared size is
// read first: a picture wider or taller than MaxSide, or larger than
// MaxPixels, is refused without decoding. Accepted pictures can be scaled
// while they are read, so a large one never exists at full size in memory.
namespace CheckedImage {

constexpr int MaxSide = 8000;
constexpr qint64 MaxPixels = qint64(64) * 1000 * 1000;

// Empty when the declared size is within the limits; otherwise why the
// picture is refused, for the log. Nothing is decoded.
QString check(QIODevice *device);
QString check(const QString &path);

// The picture, checked first and scaled while reading to fit inside fitInto
// (keeping its proportions, never enlarged; an invalid size keeps the
// picture's own). A null image and *error for a refused, damaged or
// unreadable picture.
QImage read(QIODevice *device, const QSize &fitInto = QSize(), QString *error = nullptr);
QImage read(const QString &path, const QSize &fitInto = QSize(), QString *error = nullptr);
QImage readData(const QByteArray &data, const QSize &fitInto = QSize(), QString *error = nullptr);

// For views that load a picture by file name themselves (rich text, QML):
// a checked copy of path scaled to fit inside fitInto, kept as a PNG in
// cacheFolder and made again when the source changes. Empty, with *error,
// when the picture is refused or unreadable.
QString scaledCopy(const QString &path, const QSize &fitInto, const QString &cacheFolder, QString *error = nullptr);

} // namespace CheckedImage
