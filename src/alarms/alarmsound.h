#pragma once

#include <QString>

#include <memory>

class QSoundEffect;

// The guard console's siren as the alarms manager sees it: started and
// stopped, looping while it plays. Tests put a recording stand-in in its
// place, so that no audio device is needed to see what was decided.
class AlarmSound
{
public:
    virtual ~AlarmSound() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};

// The program's siren: "sounds/siren.wav" from the program's own folder,
// looped without end.
class SirenSound : public AlarmSound
{
public:
    SirenSound();
    ~SirenSound() override;

    void start() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }

    // The sound file beside the program, whatever the working folder is.
    static QString sirenFile();

private:
    std::unique_ptr<QSoundEffect> m_effect;
    bool m_playing = false;
};
