#pragma once

#include <QRect>

#include <array>

// The geometry of the desk, shared by the fader model, the fader panel widget
// and the desk picture.
//
// Everything here is in desk units: the fine unit the desk is laid out in,
// 15 to a logical pixel (1/1440 inch at 96 dots per inch). The fader model
// works in desk units, measured from the fader panel's top-left corner with
// y growing downwards, and cycle files store the knob tops in desk units.
namespace jdl::desk {

constexpr int kUnitsPerPixel = 15;

// Desk units to logical pixels, each value rounded down on its own.
constexpr int toPixels(int units) { return units / kUnitsPerPixel; }
inline QRect toPixels(const QRect &units)
{
    return QRect(toPixels(units.x()), toPixels(units.y()), toPixels(units.width()),
                 toPixels(units.height()));
}
inline QRect toPixels(int left, int top, int width, int height)
{
    return toPixels(QRect(left, top, width, height));
}
// Desk units to logical pixels without rounding, for drawing.
constexpr double toPixelsF(double units) { return units * (1.0 / kUnitsPerPixel); }
// Logical pixels (a pointer position) to desk units.
constexpr double toUnits(double pixels) { return pixels * kUnitsPerPixel; }

// The fader panel: nine faders, 0 to 7 for the channels, 8 the general fader
// ("Général") that sets the animation player's speed.
constexpr int kPanelWidth = 10365;    // 691 pixels
constexpr int kPanelHeight = 5145;    // 343 pixels
constexpr int kFaderCount = 9;
constexpr int kGeneralFader = 8;
// The board's lamp channels, one a channel fader.
constexpr int kChannelCount = 8;

// The knobs: each one's column (its left edge) and its top when the console
// starts. Every knob is 495 x 315.
constexpr std::array<int, kFaderCount> kKnobLefts = {
    900, 1890, 3150, 4140, 5160, 6180, 7200, 8190, 9210};
constexpr std::array<int, kFaderCount> kKnobStartTops = {
    2460, 1770, 1860, 1950, 1860, 2580, 2070, 2640, 1920};
constexpr int kKnobWidth = 495;
constexpr int kKnobHeight = 315;

// The knobs' travel. Pointer moves above kTravelTop or below kTravelBottom
// are ignored; moves between kClampBottom and kTravelBottom count as made at
// kClampBottom. A knob dragged within the travel keeps its top between
// kHighestKnobTop and kLowestKnobTop.
constexpr int kTravelTop = 920;
constexpr int kTravelBottom = 3590;
constexpr int kClampBottom = 3390;
constexpr int kHighestKnobTop = kTravelTop - kKnobHeight;    // 605, level -2
constexpr int kLowestKnobTop = kClampBottom - kKnobHeight;   // 3075, level 20

// A knob's level: the greatest whole number not above
// 21 - |3090 - top| / 110. It is 21 at a top of 3090 and falls by one for
// every 110 desk units the top lies away from it, above or below.
constexpr int kTopLevel = 21;
constexpr int kTopLevelKnobTop = 3090;
constexpr int kUnitsPerLevel = 110;

constexpr int levelForTop(int top)
{
    // floor(21 - d / 110) with d >= 0 is 21 - ceil(d / 110); integers only.
    const int d = top < kTopLevelKnobTop ? kTopLevelKnobTop - top : top - kTopLevelKnobTop;
    return kTopLevel - (d + kUnitsPerLevel - 1) / kUnitsPerLevel;
}

// The knob top in the middle of the band of tops above 3090 that give level.
constexpr double middleTopForLevel(int level)
{
    return kTopLevelKnobTop - (kTopLevel - level) * double(kUnitsPerLevel) + kUnitsPerLevel / 2.0;
}

// The gauge beside each knob shows 20 - level for levels 0 to 20; a level
// outside that range leaves it as it was.
constexpr int kGaugeMin = 0;
constexpr int kGaugeMax = 20;
constexpr bool gaugeShowsLevel(int level) { return level >= kGaugeMin && level <= kGaugeMax; }
constexpr int gaugeValueForLevel(int level) { return kGaugeMax - level; }

// The displays of each fader's column: its level above, its lamp indicator
// under that, its gauge beside the knob's travel.
constexpr std::array<int, kFaderCount> kLevelLefts = {
    780, 1800, 2790, 3840, 4860, 5850, 6900, 7920, 9030};
constexpr int kLevelTop = 210;
constexpr int kLevelWidth = 375;
constexpr int kLevelHeight = 225;

constexpr std::array<int, kFaderCount> kLampLefts = {
    750, 1770, 2790, 3810, 4830, 5820, 6840, 7860, 8970};
constexpr int kLampTop = 630;
constexpr int kLampWidth = 255;
constexpr int kLampHeight = 105;

constexpr std::array<int, kFaderCount> kGaugeLefts = {
    750, 1740, 2790, 3780, 4770, 5820, 6840, 7830, 8910};
constexpr int kGaugeTop = 900;
constexpr int kGaugeWidth = 165;
constexpr int kGaugeHeight = 2475;

// The "Général" caption under the general fader.
constexpr QRect kGeneralCaption{8970, 3540, 900, 225};

} // namespace jdl::desk
