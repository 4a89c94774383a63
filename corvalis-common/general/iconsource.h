#pragma once

#include <QString>
#include <QUrl>

class PBDevIcon;

// Where an icon of the sets "devices" and "sensors" is stored and fetched.
// Icon sources come from the server's catalogue, so they are held to the
// icon area: a picture file (".png", ".jpg", ".jpeg", ".gif", ".svg", ".bmp",
// ".ico" by name) under the data folder's "images" folder. Nothing else of
// the data folder (the settings, the key file, the databases, the logs) can
// be named by a source.
namespace IconSource {
// The icon area of dataFolder.
QString iconsFolder(const QString &dataFolder);
// true when the last segment of path names a picture file by its suffix
// (letter case ignored) and has a name before it.
bool isPictureName(const QString &path);
// The icon's file under dataFolder (its source, a server path with or
// without the leading slash, taken relative to dataFolder), or an empty
// QString when the source is missing, leads out of the icon area or names no
// picture file (such an icon gets no file).
QString filePath(const QString &dataFolder, const PBDevIcon &icon);
QString filePath(const QString &dataFolder, const QString &source);
// mapUrl (the "Map/Url" setting) without "index.html", followed by the
// source's segments, each percent-encoded, with one slash between the two.
// Encoding keeps every segment literal: "%2e%2e" travels as "%252e%252e" and
// "?" or "#" as "%3F" and "%23", so no segment can step out of the icons' URL
// or end its path. An empty QUrl for a source that filePath refuses, which
// is never fetched.
QUrl downloadUrl(const QString &mapUrl, const PBDevIcon &icon);
// true unless the file at path exists and its MD5 digest, in lower-case hex,
// equals hashMD5 exactly; an empty hashMD5 always asks for a download.
bool needsDownload(const PBDevIcon &icon, const QString &path);
}
