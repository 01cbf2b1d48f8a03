#include "backend/externalhold.h"

namespace jdl {

ExternalHold::ExternalHold(LampEngine &engine, LampEngine::ExternalSource source)
    : m_state(std::make_shared<State>(engine, source))
{
}

void ExternalHold::show(quint8 pattern)
{
    State &s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wanted = pattern;
    if (!s.live)
        return;
    s.engine.holdExternalPattern(s.source, pattern);
    s.held = true;
}

void ExternalHold::release()
{
    State &s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wanted = -1;
    if (!s.held)
        return;
    s.engine.releaseExternalPattern(s.source);
    s.held = false;
}

void ExternalHold::goLive(State &s)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.switchOn || s.live)
        return;   // switched off again meanwhile, or already live
    s.live = true;
    if (s.wanted >= 0 && !s.held) {
        s.engine.holdExternalPattern(s.source, static_cast<quint8>(s.wanted));
        s.held = true;
    }
}

void ExternalHold::setConsoleOn(bool on)
{
    State &s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (on == s.switchOn)
            return;
        s.switchOn = on;
        if (!on) {
            s.live = false;
            if (s.held) {
                s.engine.releaseExternalPattern(s.source);
                s.held = false;
            }
            return;
        }
    }
    // Live from the task's place in the engine's order on. Posted outside
    // the lock: an engine without a thread runs it at once, here.
    std::weak_ptr<State> weak = m_state;
    s.engine.run([weak] {
        if (const auto state = weak.lock())
            goLive(*state);
    });
}

} // namespace jdl
