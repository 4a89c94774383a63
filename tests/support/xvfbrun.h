#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <unistd.h>
#include <vector>

// For tests that need a real X server: runs the test again inside Xvfb
// (1600x1000, 24 bits, or the screen QUILLMAR_XVFB_SCREEN names, as
// "1280x720x24") when xvfb-run is there and this run is not already inside it. Returns only when the test is to go on in this process; a
// failed re-run returns 2.
inline int rerunUnderXvfb(int argc, char *argv[])
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (!qEnvironmentVariableIsEmpty("QUILLMAR_UNDER_XVFB") || xvfbRun.isEmpty())
        return 0;
    qputenv("QUILLMAR_UNDER_XVFB", "1");
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QByteArray program = xvfbRun.toLocal8Bit();
    const QByteArray size = qEnvironmentVariableIsEmpty("QUILLMAR_XVFB_SCREEN") ? QByteArray("1600x1000x24")
                                                                                : qgetenv("QUILLMAR_XVFB_SCREEN");
    const QByteArray screen = "-screen 0 " + size;
    std::vector<char *> args = {const_cast<char *>(program.constData()), const_cast<char *>("-a"),
                                const_cast<char *>("-s"), const_cast<char *>(screen.constData())};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(program.constData(), args.data());
    return 2;
}
