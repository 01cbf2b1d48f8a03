#pragma once

#include <QObject>

namespace jdl {

class FaderBank;
class LampBank;

// Timer4_Timer: one tick of the channel flasher. Counts each channel's
// countdown down, flips its indicator when it runs out, and sends the
// composed pattern (channel i = bit i) on every tick.
class ChannelFlasher : public QObject
{
    Q_OBJECT
public:
    ChannelFlasher(FaderBank &faders, LampBank &lamps, QObject *parent = nullptr);

    void Timer4_Timer();

signals:
    void patternReady(int pattern);   // to envoi_usb, on every tick

private:
    FaderBank &m_faders;
    LampBank &m_lamps;
};

// binaire: one or two upper-case hexadecimal digits to their binary text
// ("A5" -> "10100101", "5" -> "0101"); a longer text gives the empty text.
QString binaire(const QString &text);

} // namespace jdl
