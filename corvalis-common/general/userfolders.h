#pragma once

#include <QStandardPaths>
#include <QString>

// Where the program proposes to save what the operator keeps (pictures,
// screenshots), and how a name from outside becomes part of a file name.
namespace UserFolders {

// The user's folder of that kind, created when it is missing, so that a
// save dialog opens there and not in whatever folder the program was started
// from; the home folder when it cannot be made.
QString saveFolder(QStandardPaths::StandardLocation location);

// A name from the server or the operator as part of a file name: letters,
// digits, blanks, "-" and "_" stay, any other character (separators, dots,
// quotes) becomes "_", blanks are simplified and the result is cut to
// maxLength characters. Empty when the name holds nothing but blanks.
QString fileNamePart(const QString &name, int maxLength = 80);

}
