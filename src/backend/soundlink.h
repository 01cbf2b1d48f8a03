#pragma once

#include "audio/soundcapture.h"
#include "audio/soundfile.h"
#include "audio/soundtolight.h"
#include "backend/externalhold.h"

#include <QList>
#include <QObject>

#include <atomic>

namespace jdl {

// The sound behind the console: the capture or the file it follows, the
// analysis and the sound-to-light modes, and what they do to the lamps,
// through the lamp engine's commands:
// - a beat steps the animation player now, when it is the player that runs
//   (the flasher is never stepped);
// - a pattern of the modulator or of the flash on onset is held in place of
//   the show's (LampEngine::holdExternalPattern), released when the mode
//   leaves it.
// While the console is off no pattern is held: the lamps stay dark; the
// pattern wanted meanwhile is shown once it is switched on again.
//
// The sink's calls come from the capture thread (and from the GUI thread
// when the mode changes); the rest is the GUI thread's. The capture and
// the file stop (their threads joined) before this object goes, so it must
// go before the engine.
class SoundLink : public QObject, public SoundLampSink
{
    Q_OBJECT
public:
    explicit SoundLink(LampEngine &engine, QObject *parent = nullptr);
    ~SoundLink() override;

    SoundToLight &light() { return m_light; }
    const SoundToLight &light() const { return m_light; }
    SoundCapture &capture() { return m_capture; }
    SoundFilePlayer &file() { return m_file; }
    // Stops the capture and the file (joins their threads).
    void stopSound();

    // The console's master switch.
    void setConsoleOn(bool on);

    // SoundLampSink.
    void stepAnimation() override;
    void showSoundPattern(quint8 pattern) override;
    void releaseSoundPattern() override;

    quint64 stepsSent() const { return m_steps.load(std::memory_order_relaxed); }

private:
    SoundFeed feed();

    LampEngine &m_engine;
    ExternalHold m_hold;
    SoundToLight m_light;
    SoundCapture m_capture;
    SoundFilePlayer m_file;
    std::atomic<quint64> m_steps{0};
};

} // namespace jdl
