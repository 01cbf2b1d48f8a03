#pragma once

#include <QString>
#include <QtGlobal>

namespace jdl {

// Something that shows the console's lamp pattern: the USB board, and
// whatever else the console may drive one day (a second board, a network
// output). The pattern is one byte, channel i lit when bit i is set.
class LampOutput
{
public:
    virtual ~LampOutput();
    // Shows the pattern now.
    virtual void sendPattern(quint8 pattern) = 0;
    // Whether the output can take patterns at the moment.
    virtual bool isPresent() const = 0;
    // A short name for the operator.
    virtual QString name() const = 0;
};

// The pattern for a value the player or the flasher computed: rounded to
// the nearest whole number, a half to the even neighbour (127.5 gives 128,
// 126.5 gives 126), then kept within 0..255 (NaN gives 0). Allocates nothing.
quint8 lampPatternFromValue(double value);
// The pattern for a value written as text the way the user's locale writes
// numbers ("127,5" in French); a text that is not a number gives 0.
quint8 lampPatternFromText(const QString &text);

} // namespace jdl
