#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

// A program folder of its own ("<tmp>/release") with the given libraries
// copied into the parent's "<tmp>/plugins", where a "release" build loads
// them from, and a decoy in "<tmp>/release/plugins" that must never load.
struct PluginFolder
{
    QTemporaryDir root;

    bool fill(const QStringList &libraries)
    {
        if (!root.isValid() || !QDir(root.path()).mkpath(QStringLiteral("plugins/folder.so"))
            || !QDir(root.path()).mkpath(QStringLiteral("release/plugins")))
            return false;
        for (const QString &library : libraries) {
            const QString name = QFileInfo(library).fileName();
            if (!QFile::copy(library, pluginsPath() + QLatin1Char('/') + name)
                || !QFile::copy(library, root.path() + QStringLiteral("/release/plugins/decoy") + name))
                return false;
        }
        return true;
    }

    QString pluginsPath() const { return root.path() + QStringLiteral("/plugins"); }
    QString programPath() const { return root.path() + QStringLiteral("/release"); }
};
