#include "console/channelflasher.h"

#include "console/lampbank.h"

namespace jdl {

namespace {
constexpr int kTickLight = 8;
} // namespace

ChannelFlasher::ChannelFlasher(LampBank &lamps, QObject *parent)
    : QObject(parent)
    , m_lamps(lamps)
{
}

void ChannelFlasher::restartCountdowns(const Levels &levels)
{
    m_levels = levels;
    m_countdowns = levels;
}

void ChannelFlasher::tick()
{
    emit patternReady(step());
}

bool ChannelFlasher::tickPattern(quint8 &pattern)
{
    pattern = static_cast<quint8>(step());
    return true;
}

int ChannelFlasher::step()
{
    int pattern = 0;
    m_lamps.setLit(kTickLight, false);

    for (int i = 0; i < kChannels; ++i) {
        const auto si = static_cast<size_t>(i);
        // Work on a local copy of the indicator and write it back once, so a
        // channel at level 0 or below (lit then darkened within the tick)
        // does not make its indicator repaint for nothing.
        bool lit = m_lamps.isLit(i);
        int remaining = m_countdowns[si];
        if (remaining <= 0 && !lit) {
            lit = true;
            remaining = m_levels[si];
        }
        if (remaining <= 0 && lit) {
            lit = false;
            remaining = m_levels[si];
        }
        if (remaining > 0)
            --remaining;
        m_countdowns[si] = remaining;
        m_lamps.setLit(i, lit);
        if (lit)
            pattern += 1 << i;
    }
    return pattern;
}

} // namespace jdl
