#pragma once

#include <QObject>

namespace jdl {

class FaderBank;
class LampBank;

// The channel flasher: makes every channel flash at the rate its fader sets.
// Each tick counts every channel's countdown down, flips the channel's
// indicator when the countdown runs out, and hands on the composed pattern
// (channel i = bit i) for the board, on every tick whether it changed or not.
class ChannelFlasher : public QObject
{
    Q_OBJECT
public:
    ChannelFlasher(FaderBank &faders, LampBank &lamps, QObject *parent = nullptr);

    void tick();

signals:
    void patternReady(int pattern);   // for the board, on every tick

private:
    FaderBank &m_faders;
    LampBank &m_lamps;
};

} // namespace jdl
