#include "console/faderbank.h"

#include "core/textnumbers.h"

#include <cstdlib>

namespace jdl {

const std::array<int, FaderBank::kCount> FaderBank::kLefts = {
    900, 1890, 3150, 4140, 5160, 6180, 7200, 8190, 9210};
const std::array<int, FaderBank::kCount> FaderBank::kStartTops = {
    2460, 1770, 1860, 1950, 1860, 2580, 2070, 2640, 1920};

namespace {

constexpr int kTravelTop = 920;      // moves above this line are ignored
constexpr int kTravelBottom = 3590;  // moves below this line are ignored
constexpr int kClampBottom = 3390;   // moves between this and the bottom line count as here
constexpr int kLevelCentre = 3090;   // the top giving the highest level, 21
constexpr int kLevelStep = 110;      // twips per level
constexpr int kGeneralFader = 8;
constexpr int kPlayerMsPerLevel = 15;

constexpr int kEvenReference = 2;
constexpr int kOddReference = 1;
constexpr std::array<int, 4> kEvenKnobs = {0, 2, 4, 6};
constexpr std::array<int, 4> kOddKnobs = {1, 3, 5, 7};

int wholeTwips(double v)
{
    return static_cast<int>(roundHalfEven(v));
}

} // namespace

FaderBank::FaderBank(QObject *parent)
    : QObject(parent)
    , m_tops(kStartTops)
{
}

void FaderBank::setTop(int k, int top)
{
    int &slot = m_tops[static_cast<size_t>(k)];
    if (slot == top)
        return;
    slot = top;
    emit knobMoved(k, top);
}

QRect FaderBank::knobRect(int k) const
{
    return QRect(left(k), top(k), kKnobWidth, kKnobHeight);
}

int FaderBank::levelForTop(int top)
{
    // floor(21 - d / 110) with d >= 0 is 21 - ceil(d / 110); integers only.
    const int d = std::abs(kLevelCentre - top);
    return 21 - (d + kLevelStep - 1) / kLevelStep;
}

void FaderBank::setSlider1(int position)
{
    position = qBound(0, position, 3);
    if (position == m_slider1)
        return;
    m_slider1 = position;
    emit slider1Changed(position);
}

void FaderBank::setPicture(int k, KnobPicture picture)
{
    KnobPicture &slot = m_pictures[static_cast<size_t>(k)];
    if (slot == picture)
        return;
    slot = picture;
    emit knobPictureChanged(k, picture);
}

void FaderBank::setPointer(bool upArrow)
{
    if (m_upArrow == upArrow)
        return;
    m_upArrow = upArrow;
    emit pointerChanged(upArrow);
}

void FaderBank::potar_MouseDown(int index, int button)
{
    if (index < 0 || index >= kCount)
        return;
    constexpr int kRight = 2;
    if (button == kRight && index != kGeneralFader) {
        // Right click on a channel knob: hand the pointer to the general
        // fader and drop the groups. The slider is set from code, which does
        // not run its click handling, so the knob pictures stay as they are.
        m_potarActif = kGeneralFader;
        setSlider1(0);
        return;
    }
    setPointer(true);
    for (int k = 0; k < kCount; ++k)
        setPicture(k, KnobPicture::Off);
    setPicture(index, KnobPicture::On);
    m_potarActif = index;
    if (index == kGeneralFader && button == kRight)
        m_potarActif = 1;   // knob 8 is marked, knob 1 is the one that follows
}

void FaderBank::Picture11_MouseDown(int button)
{
    if (button != 2)
        return;
    setSlider1(0);   // from code: pictures unchanged
    m_potarActif = kGeneralFader;
}

void FaderBank::Slider1_Click(int position)
{
    setSlider1(position);
    const int p = m_slider1;
    if (p == 1 || p == 3)
        m_potarActif = 1;
    else if (p == 2)
        m_potarActif = 2;

    for (int k = 0; k < kCount; ++k)
        setPicture(k, KnobPicture::Off);
    if (p == 1 || p == 3)
        for (int k : kEvenKnobs)
            setPicture(k, KnobPicture::On);
    if (p == 2 || p == 3)
        for (int k : kOddKnobs)
            setPicture(k, KnobPicture::On);
    emit slider1Clicked(p);
}

void FaderBank::Image4_MouseMove()
{
    setPointer(false);
}

void FaderBank::followPointer(int k, double y, int reference)
{
    // Above the knob: its top goes to the pointer. Below the reference knob:
    // the knob's bottom edge goes to the pointer. The reference's top is read
    // afresh, so knobs after it in the group see where it has just moved.
    if (y < top(k))
        setTop(k, wholeTwips(y));
    if (y > top(reference))
        setTop(k, wholeTwips(y) - kKnobHeight);
}

void FaderBank::Picture11_MouseMove(double x, double y)
{
    if (y < kTravelTop || y > kTravelBottom)
        return;
    if (y > kClampBottom)
        y = kClampBottom;

    if (m_slider1 == 1 || m_slider1 == 3)
        for (int k : kEvenKnobs)
            followPointer(k, y, kEvenReference);
    if (m_slider1 == 2 || m_slider1 == 3)
        for (int k : kOddKnobs)
            followPointer(k, y, kOddReference);

    const int s = m_potarActif;
    if (s >= 0 && s < kCount && x > left(s) && x < left(s) + kKnobWidth)
        followPointer(s, y, s);

    maj_niveaux();
    emit playerPeriodRequested(kPlayerMsPerLevel * level(kGeneralFader));
}

void FaderBank::maj_niveaux()
{
    for (int j = 0; j < kCount; ++j) {
        const auto sj = static_cast<size_t>(j);
        const int lvl = levelForTop(m_tops[sj]);
        m_table[sj] = lvl;
        if (m_levels[sj] != lvl) {
            m_levels[sj] = lvl;
            emit levelChanged(j, lvl);
        }
        if (lvl >= kGaugeMin && lvl <= kGaugeMax) {
            const int value = kGaugeMax - lvl;
            if (m_gauges[sj] != value) {
                m_gauges[sj] = value;
                emit gaugeChanged(j, value);
            }
        }
    }
    emit levelsRefreshed();
}

} // namespace jdl
