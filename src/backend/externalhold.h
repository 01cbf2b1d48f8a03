#pragma once

#include "console/lampengine.h"

#include <mutex>

namespace jdl {

// One source's pattern held on the lamp engine in place of the show's (the
// sound's modulator, a DMX universe), held only while the console is on:
// switched off, the lamps go dark whatever the source still wants; switched
// on again, the pattern wanted meanwhile is held at once.
//
// show() and release() may come from the source's own thread; the wanted
// pattern and what the engine holds change under one lock, so a release
// (or the switch going off) is the last word: no pattern posted before it
// lands after it.
class ExternalHold
{
public:
    ExternalHold(LampEngine &engine, LampEngine::ExternalSource source);

    ExternalHold(const ExternalHold &) = delete;
    ExternalHold &operator=(const ExternalHold &) = delete;

    void show(quint8 pattern);
    void release();
    // The console's master switch.
    void setConsoleOn(bool on);

private:
    LampEngine &m_engine;
    const LampEngine::ExternalSource m_source;
    std::mutex m_mutex;
    bool m_consoleOn = false;   // under m_mutex
    int m_wanted = -1;          // under m_mutex: the pattern the source wants, -1 none
    bool m_held = false;        // under m_mutex: a pattern is held on the engine
};

} // namespace jdl
