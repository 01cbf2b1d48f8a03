#include "console/channelflasher.h"

#include "console/faderbank.h"
#include "console/lampbank.h"

namespace jdl {

namespace {
constexpr int kChannels = 8;
constexpr int kTickLight = 8;
} // namespace

ChannelFlasher::ChannelFlasher(FaderBank &faders, LampBank &lamps, QObject *parent)
    : QObject(parent)
    , m_faders(faders)
    , m_lamps(lamps)
{
}

void ChannelFlasher::tick()
{
    int pattern = 0;
    m_lamps.setLit(kTickLight, false);

    for (int i = 0; i < kChannels; ++i) {
        // Work on a local copy of the indicator and write it back once, so a
        // channel at level 0 or below (lit then darkened within the tick)
        // does not make its indicator repaint for nothing.
        bool lit = m_lamps.isLit(i);
        int remaining = m_faders.countdown(i);
        if (remaining <= 0 && !lit) {
            lit = true;
            remaining = m_faders.level(i);
        }
        if (remaining <= 0 && lit) {
            lit = false;
            remaining = m_faders.level(i);
        }
        if (remaining > 0)
            --remaining;
        m_faders.setCountdown(i, remaining);
        m_lamps.setLit(i, lit);
        if (lit)
            pattern += 1 << i;
    }

    emit patternReady(pattern);
}

} // namespace jdl
