#include "general/runtimefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtDebug>

namespace {

// Set beside XDG_RUNTIME_DIR while it names a folder of this class: a program
// started meanwhile (a relaunch that outlives this one) knows the folder is
// not its session's and makes its own.
const char PrivateMark[] = "QUILLMAR_PRIVATE_RUNTIME_DIR";

}

RuntimeFolder::RuntimeFolder(const QString &program)
{
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!session.isEmpty() && QFileInfo(session).isDir() && qEnvironmentVariable(PrivateMark) != session)
        return;
    // Made with permissions for its owner only, as the folder must have.
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + program
                                                  + QStringLiteral("-runtime-XXXXXX"));
    if (!folder->isValid()) {
        qWarning().noquote() << "[RuntimeFolder] Cannot make a runtime folder:" << folder->errorString();
        return;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
    qputenv(PrivateMark, QFile::encodeName(folder->path()));
    m_folder = std::move(folder);
}

RuntimeFolder::~RuntimeFolder()
{
    // What is started after this does not inherit the name of a folder that is gone.
    if (m_folder) {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv(PrivateMark);
    }
}

QString RuntimeFolder::path() const
{
    return m_folder ? m_folder->path() : QString();
}
