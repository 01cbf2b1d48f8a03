#include "backend/externalhold.h"

namespace jdl {

ExternalHold::ExternalHold(LampEngine &engine, LampEngine::ExternalSource source)
    : m_engine(engine), m_source(source)
{
}

void ExternalHold::show(quint8 pattern)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted = pattern;
    if (!m_consoleOn)
        return;
    m_engine.holdExternalPattern(m_source, pattern);
    m_held = true;
}

void ExternalHold::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted = -1;
    if (!m_held)
        return;
    m_engine.releaseExternalPattern(m_source);
    m_held = false;
}

void ExternalHold::setConsoleOn(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (on == m_consoleOn)
        return;
    m_consoleOn = on;
    if (on && m_wanted >= 0 && !m_held) {
        m_engine.holdExternalPattern(m_source, static_cast<quint8>(m_wanted));
        m_held = true;
    } else if (!on && m_held) {
        m_engine.releaseExternalPattern(m_source);
        m_held = false;
    }
}

} // namespace jdl
