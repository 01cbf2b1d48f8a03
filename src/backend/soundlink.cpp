#include "backend/soundlink.h"

#include "console/lampengine.h"

namespace jdl {

SoundLink::SoundLink(LampEngine &engine, QObject *parent)
    : QObject(parent), m_engine(engine), m_hold(engine, LampEngine::ExternalSource::Sound), m_light(*this), m_capture(feed()), m_file(feed())
{
}

SoundLink::~SoundLink()
{
    stopSound();
}

SoundFeed SoundLink::feed()
{
    SoundFeed f;
    f.start = [this](int sampleRate, int channels) { m_light.start(sampleRate, channels); };
    f.feed = [this](const float *samples, int frames, qint64 firstNs) { m_light.feed(samples, frames, firstNs); };
    return f;
}

void SoundLink::stopSound()
{
    m_capture.stop();
    m_file.stop();
}

void SoundLink::setConsoleOn(bool on)
{
    m_hold.setConsoleOn(on);
}

void SoundLink::stepAnimation()
{
    // Only a running animation steps: a beat never wakes the player under
    // the flasher. (Read from the engine's published driver: a switch posted
    // in the same instant may let one step through, which the flasher's
    // next tick, 10 ms later, paints over.)
    if (m_engine.driver() != LampEngine::Driver::Player)
        return;
    m_engine.tickNow(LampEngine::Driver::Player);
    m_steps.fetch_add(1, std::memory_order_relaxed);
}

void SoundLink::showSoundPattern(quint8 pattern)
{
    m_hold.show(pattern);
}

void SoundLink::releaseSoundPattern()
{
    m_hold.release();
}

} // namespace jdl
