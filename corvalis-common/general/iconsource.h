#pragma once

#include <QString>

class PBDevIcon;

// Where an icon of the sets "devices" and "sensors" is stored and fetched.
namespace IconSource {
// The icon's file under dataFolder (its source, a server path with or
// without the leading slash, taken relative to dataFolder), or an empty
// QString when the source is missing or would lead outside dataFolder (such
// an icon gets no file).
QString filePath(const QString &dataFolder, const PBDevIcon &icon);
QString filePath(const QString &dataFolder, const QString &source);
// mapUrl (the "Map/Url" setting) without "index.html", followed by source
// with one slash between them; an empty QString for a source that filePath
// refuses, which is never fetched.
QString downloadUrl(const QString &mapUrl, const PBDevIcon &icon);
// true unless the file at path exists and its MD5 digest, in lower-case hex,
// equals hashMD5 exactly; an empty hashMD5 always asks for a download.
bool needsDownload(const PBDevIcon &icon, const QString &path);
}
