#pragma once

#include "console/lampengine.h"

#include <QObject>
#include <array>

namespace jdl {

class LampBank;

// The channel flasher: makes every channel flash at the rate its fader sets.
// Each tick counts every channel's countdown down, flips the channel's
// indicator when the countdown runs out, and hands on the composed pattern
// (channel i = bit i) for the board, on every tick whether it changed or not.
//
// The levels and countdowns are the flasher's own: every level refresh of
// the faders hands it the channels' levels (restartCountdowns), which
// restarts each countdown at its full level. In the console the lamp engine
// owns the flasher and runs it on its thread.
class ChannelFlasher : public QObject, public LampSource
{
    Q_OBJECT
public:
    static constexpr int kChannels = 8;
    using Levels = std::array<int, kChannels>;

    explicit ChannelFlasher(LampBank &lamps, QObject *parent = nullptr);

    // The levels of channels 0..7 after a refresh: each countdown restarts
    // at its level.
    void restartCountdowns(const Levels &levels);
    int level(int i) const { return m_levels[static_cast<size_t>(i)]; }
    int countdown(int i) const { return m_countdowns[static_cast<size_t>(i)]; }

    // One tick; emits patternReady.
    void tick();
    // One tick as the lamp engine runs it: the pattern is returned, not emitted.
    bool tickPattern(quint8 &pattern) override;

signals:
    void patternReady(int pattern);   // for the board, on every tick()

private:
    int step();

    LampBank &m_lamps;
    Levels m_levels{};
    Levels m_countdowns{};
};

} // namespace jdl
