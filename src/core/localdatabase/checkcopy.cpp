/*
 * The constructor does all the work: it clears folders left by earlier checks, makes a temporary
 * one beside the database, copies the file with its log and journal there and makes the copies
 * writable. The path is stored last, so a failed folder or copy leaves path() empty.
 */
#include "localdatabase/checkcopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "localdatabase/replacedfiles.h"

namespace {

const QString FolderInfix = QStringLiteral(".check-");

}

CheckCopy::CheckCopy(const QString &path)
{
    const QFileInfo info(path);
    // The caller holds the file's lock: no running copy checks it meanwhile.
    for (const QString &left : info.dir().entryList({info.fileName() + FolderInfix + QStringLiteral("??????")},
                                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        qWarning() << "[Init database] Removing a copy left by a check cut short:" << info.dir().filePath(left);
        QDir(info.dir().filePath(left)).removeRecursively();
    }
    // Made after the clean-up, whose six-character pattern would match this folder too.
    m_folder = std::make_unique<QTemporaryDir>(path + FolderInfix + QStringLiteral("XXXXXX"));
    if (!m_folder->isValid()) {
        qWarning() << "[Init database] Cannot make a folder to check a copy of" << path << ":"
                   << m_folder->errorString();
        return;
    }
    // The file name is kept and the suffixes are added to it, since SQLite finds a log by its
    // database's name.
    const QString copy = m_folder->filePath(info.fileName());
    bool copied = QFile::copy(path, copy);
    for (const QString &suffix : ReplacedFiles::journalSuffixes()) {
        // SQLite rebuilds the index from the log.
        if (copied && suffix != QLatin1String("-shm") && QFileInfo::exists(path + suffix))
            copied = QFile::copy(path + suffix, copy + suffix);
    }
    // A file the operator made read-only must still recover in its copy.
    for (const QString &file : QDir(m_folder->path()).entryList(QDir::Files))
        QFile::setPermissions(m_folder->filePath(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!copied) {
        qWarning() << "[Init database] Cannot copy" << path << "to check it";
        return;
    }
    m_path = copy;
}

// Defined here because QTemporaryDir is only declared in the header, and unique_ptr needs the full
// type to delete it.
CheckCopy::~CheckCopy() = default;
