#include "updater/updaterefusals.h"

#include <QSettings>
#include <QStringList>
#include <QtDebug>

#include "updater/updatefiles.h"

namespace {

// The same keys in the installation's file and in an older profile: the
// identities, and beside them, in the same order, why each was refused.
const QString kRefusedKey = QStringLiteral("RefusedUpdates");
const QString kRefusedReasonsKey = QStringLiteral("RefusedUpdateReasons");

QMap<QString, QString> readFrom(const QSettings &settings)
{
    QMap<QString, QString> found;
    const QStringList identities = settings.value(kRefusedKey).toStringList();
    const QStringList reasons = settings.value(kRefusedReasonsKey).toStringList();
    for (int i = 0; i < identities.size(); ++i) {
        if (!identities.at(i).isEmpty())
            found.insert(identities.at(i), reasons.size() == identities.size() ? reasons.at(i) : QString());
    }
    return found;
}

void writeTo(QSettings &settings, const QMap<QString, QString> &refusals)
{
    if (refusals.isEmpty()) {
        settings.remove(kRefusedKey);
        settings.remove(kRefusedReasonsKey);
    } else {
        settings.setValue(kRefusedKey, QStringList(refusals.keys()));
        settings.setValue(kRefusedReasonsKey, QStringList(refusals.values()));
    }
}

bool holdsRefusals(const QSettings &settings)
{
    return settings.contains(kRefusedKey) || settings.contains(kRefusedReasonsKey);
}

} // namespace

UpdateRefusals::UpdateRefusals(const QString &folder, QSettings *profile)
    : m_file(UpdateFiles::refusedUpdatesFile(folder))
    , m_profile(profile)
{
}

QMap<QString, QString> UpdateRefusals::read() const
{
    // A fresh reader each time: another profile may have refused a package
    // since this one last looked.
    QSettings installation(m_file, QSettings::IniFormat);
    installation.setIniCodec("UTF-8");
    QMap<QString, QString> found = readFrom(installation);
    if (installation.status() != QSettings::NoError)
        qWarning().noquote() << "[Updater] Cannot read the refused updates of" << m_file;
    if (m_profile) {
        const QMap<QString, QString> older = readFrom(*m_profile);
        for (auto it = older.begin(); it != older.end(); ++it) {
            if (found.value(it.key()).isEmpty())
                found.insert(it.key(), it.value());
        }
    }
    return found;
}

bool UpdateRefusals::write(const QMap<QString, QString> &refusals)
{
    const bool profileHolds = m_profile && holdsRefusals(*m_profile);
    QSettings installation(m_file, QSettings::IniFormat);
    // Readable as the profile's options.ini is.
    installation.setIniCodec("UTF-8");
    if (!profileHolds && readFrom(installation) == refusals)
        return true;
    writeTo(installation, refusals);
    installation.sync();
    if (installation.status() != QSettings::NoError) {
        // Kept where this profile at least still finds them.
        qWarning().noquote() << "[Updater] Cannot write the refused updates to" << m_file
                             << "- kept in the profile";
        if (m_profile)
            writeTo(*m_profile, refusals);
        return false;
    }
    if (profileHolds)
        writeTo(*m_profile, {});
    return true;
}
