#pragma once

#include <QString>

// The one check for paths that come from outside (the server, a file, the
// operator) and must name something inside a given folder.
namespace SafePath {
// true for an ordinary relative path: not empty, no ".." segment, no leading
// "/" or "\\", no backslashes, no colon (drive "C:" or scheme), no NUL
bool isSafeRelative(const QString &relative);
// QDir::cleanPath(folder + "/" + relative) when isSafeRelative(relative) and
// the result lies strictly inside folder; otherwise an empty QString
QString resolveInside(const QString &folder, const QString &relative);
}
