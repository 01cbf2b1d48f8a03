/*
 * Turns a computed or typed number into the one-byte lamp pattern, with text parsed first and then
 * sent through the same rounding and clamping.
 */
#include "device/lampoutput.h"

#include "core/textnumbers.h"

#include <cmath>

namespace jdl {

LampOutput::~LampOutput() = default;

quint8 lampPatternFromValue(double value)
{
    // NaN is replaced first: it would pass both range tests below and reach the cast, which is
    // undefined for it.
    double whole = std::isnan(value) ? 0.0 : roundHalfEven(value);
    if (whole < 0.0)
        whole = 0.0;
    else if (whole > 255.0)
        whole = 255.0;
    return static_cast<quint8>(whole);
}

quint8 lampPatternFromText(const QString &text)
{
    double value = 0.0;
    if (!parseLocaleNumber(text, &value))
        value = 0.0;
    return lampPatternFromValue(value);
}

} // namespace jdl
