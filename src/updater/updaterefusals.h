#pragma once

#include <QMap>
#include <QString>

class QSettings;

// The packages refused for one installation (packageIdentity -> why), kept in
// the program's folder beside its update source, so that every profile
// started from that folder passes them over. A refusal an older client kept
// in the profile's settings still counts; it moves to the installation's file
// at the next write.
class UpdateRefusals
{
public:
    // folder: the program's folder; profile: the profile's settings, may be null.
    UpdateRefusals(const QString &folder, QSettings *profile);

    // The installation's refusals and the profile's older ones; an empty
    // reason where an older entry kept none.
    QMap<QString, QString> read() const;
    // Replaces the refusals; false (with a log line) when the program's
    // folder cannot take them, which then stay in the profile.
    bool write(const QMap<QString, QString> &refusals);

private:
    QString m_file;
    QSettings *m_profile = nullptr;
};
