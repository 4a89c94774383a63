#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

// A copy of a database file with its write-ahead log and journal, in a
// folder of its own beside the file, for SQLite to open as it would open the
// file itself (rolling a journal back, folding a log in) while the file
// stays as it is. The copy and its folder go with the object; copies that a
// process killed while it checked left behind go when the next one is made.
class CheckCopy
{
public:
    explicit CheckCopy(const QString &path);
    ~CheckCopy();
    CheckCopy(const CheckCopy &) = delete;
    CheckCopy &operator=(const CheckCopy &) = delete;

    // Empty when the file could not be copied whole.
    QString path() const { return m_path; }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};
