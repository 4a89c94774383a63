#pragma once

#include <QString>

class PBDevIcon;

// Where an icon of the sets "devices" and "sensors" is stored and fetched.
namespace IconSource {
// The icon's file under dataFolder, or an empty QString when its source is
// missing or would lead outside dataFolder (such an icon gets no file).
QString filePath(const QString &dataFolder, const PBDevIcon &icon);
// mapUrl (the "Map/Url" setting) without "index.html", followed by source;
// an empty QString for a source that filePath refuses, which is never fetched.
QString downloadUrl(const QString &mapUrl, const PBDevIcon &icon);
// true unless the file at path exists and its MD5 digest, in lower-case hex,
// equals hashMD5 exactly; an empty hashMD5 always asks for a download.
bool needsDownload(const PBDevIcon &icon, const QString &path);
}
