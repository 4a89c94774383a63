#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

// A desktop login gives each program a runtime folder (XDG_RUNTIME_DIR); a
// container, a service or a CI job may not, and Qt then makes one in the
// temporary folder while the application object is made, and leaves it
// there. Made before the application object, an object of this class gives
// the process a private one instead where the session has none (or names one
// that is gone), and removes it, and its name, when it goes.
class RuntimeFolder
{
public:
    // program names the folder: <TMPDIR>/<program>-runtime-XXXXXX.
    explicit RuntimeFolder(const QString &program);
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder &) = delete;
    RuntimeFolder &operator=(const RuntimeFolder &) = delete;

    // The folder made; empty when the session's own is used.
    QString path() const;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};
