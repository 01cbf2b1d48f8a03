#pragma once

#include "console/lampengine.h"

#include <memory>
#include <mutex>

namespace jdl {

// One source's pattern held on the lamp engine in place of the show's (the
// sound's modulator, a DMX universe), held only while the console is on:
// switched off, the lamps go dark whatever the source still wants; switched
// on again, the newest pattern the source wants is held at once.
//
// show() and release() may come from the source's own thread, and they post
// straight to the engine, while the switch is posted by the GUI, often
// inside one of its batches (LampEngine::Batch), which reaches the engine
// only when the batch closes. So the switch going on does not post the
// pattern wanted at that moment (a frame shown meanwhile would reach the
// engine first and be overwritten by that older one): it posts a task, in
// order with the batch, that runs on the engine and there, under the lock
// show() takes, marks the hold live and posts the newest pattern wanted.
// A show() before that task only records its pattern; a show() after it
// posts behind it. Either way the engine ends on the newest pattern.
//
// A release (or the switch going off) is the last word: the wanted pattern
// and what the engine holds change under the same lock, so no pattern
// posted before it lands after it.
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
    // Shared with the tasks posted to the engine, which may run after the
    // hold is gone.
    struct State {
        State(LampEngine &e, LampEngine::ExternalSource s) : engine(e), source(s) {}
        LampEngine &engine;
        LampEngine::ExternalSource source;
        std::mutex mutex;
        bool switchOn = false;   // under mutex: the switch as last set
        bool live = false;       // under mutex: on, as the engine's order has it: show() posts
        int wanted = -1;         // under mutex: the pattern the source wants, -1 none
        bool held = false;       // under mutex: a pattern is held on the engine
    };
    static void goLive(State &state);

    std::shared_ptr<State> m_state;
};

} // namespace jdl
