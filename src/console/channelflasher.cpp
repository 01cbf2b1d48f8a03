#include "console/channelflasher.h"

#include "console/faderbank.h"
#include "console/lampbank.h"

#include <QString>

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

void ChannelFlasher::Timer4_Timer()
{
    int pattern = 0;
    m_lamps.setLit(kTickLight, false);

    for (int i = 0; i < kChannels; ++i) {
        // Work on a local copy of the indicator and write it back once, so a
        // channel at level 0 or below (lit then darkened within the tick)
        // does not make its indicator repaint for nothing.
        bool lit = m_lamps.isLit(i);
        int countdown = m_faders.tableEntry(i);
        if (countdown <= 0 && !lit) {
            lit = true;
            countdown = m_faders.level(i);
        }
        if (countdown <= 0 && lit) {
            lit = false;
            countdown = m_faders.level(i);
        }
        if (countdown > 0)
            --countdown;
        m_faders.setTableEntry(i, countdown);
        m_lamps.setLit(i, lit);
        if (lit)
            pattern += 1 << i;
    }

    emit patternReady(pattern);
}

QString binaire(const QString &text)
{
    if (text.size() > 2)
        return QString();
    static const char *const kNibbles[16] = {
        "0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
        "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int value;
        if (u >= u'0' && u <= u'9')
            value = u - u'0';
        else if (u >= u'A' && u <= u'F')
            value = u - u'A' + 10;
        else
            return QString();   // not an upper-case hexadecimal digit
        out += QLatin1String(kNibbles[value]);
    }
    return out;
}

} // namespace jdl
