#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

// Pictures for the tests of picture reading: real ones and hostile ones.
namespace TestPictures {

// A PNG of the given size, filled with one colour.
inline QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header declares width × height pixels: decoding it
// whole would take width × height × 4 bytes.
inline QByteArray pngDeclaring(int width, int height)
{
    QByteArray bytes = png(64, 64);
    // The IHDR chunk follows the 8-byte signature: length, "IHDR", width, height, ...
    const int ihdr = 8 + 4;
    qToBigEndian<quint32>(quint32(width), bytes.data() + ihdr + 4);
    qToBigEndian<quint32>(quint32(height), bytes.data() + ihdr + 8);
    const quint32 crc = crc32(bytes.mid(ihdr, 4 + 13));
    qToBigEndian<quint32>(crc, bytes.data() + ihdr + 4 + 13);
    return bytes;
}

} // namespace TestPictures
