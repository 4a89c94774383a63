/*
 * Loops the siren through a QSoundEffect that the first start() creates and later ones reuse;
 * m_playing turns a repeated start() or stop() into a no-op.
 */
#include "alarms/alarmsound.h"

#include <QDebug>
#include <QSoundEffect>
#include <QUrl>

#include "general/appinfo.h"

SirenSound::SirenSound() = default;

SirenSound::~SirenSound() = default;

QString SirenSound::sirenFile()
{
    return AppInfo::programFile(QStringLiteral("sounds/siren.wav"));
}

void SirenSound::start()
{
    if (m_playing)
        return;
    if (!m_effect) {
        m_effect = std::make_unique<QSoundEffect>();
        m_effect->setSource(QUrl::fromLocalFile(sirenFile()));
        m_effect->setLoopCount(QSoundEffect::Infinite);
    }
    m_effect->play();
    // Records that play was asked for, not that the device really sounds.
    m_playing = true;
}

void SirenSound::stop()
{
    if (!m_playing)
        return;
    if (m_effect)
        m_effect->stop();
    m_playing = false;
}
