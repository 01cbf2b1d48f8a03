#include "console/faderbank.h"

#include "core/textnumbers.h"

namespace jdl {

namespace {

constexpr int kPlayerMsPerLevel = 15;

constexpr int kEvenReference = 2;
constexpr int kOddReference = 1;
constexpr std::array<int, 4> kEvenKnobs = {0, 2, 4, 6};
constexpr std::array<int, 4> kOddKnobs = {1, 3, 5, 7};

int wholeUnits(double v)
{
    return static_cast<int>(roundHalfEven(v));
}

} // namespace

FaderBank::FaderBank(QObject *parent)
    : QObject(parent)
    , m_tops(desk::kKnobStartTops)
{
}

void FaderBank::setKnobTop(int k, int top)
{
    int &slot = m_tops[static_cast<size_t>(k)];
    if (slot == top)
        return;
    slot = top;
    emit knobMoved(k, top);
}

QRect FaderBank::knobRect(int k) const
{
    return QRect(knobLeft(k), knobTop(k), desk::kKnobWidth, desk::kKnobHeight);
}

void FaderBank::setGroupSelection(int position)
{
    position = qBound(0, position, 3);
    if (position == m_groupSelection)
        return;
    m_groupSelection = position;
    emit groupSelectionChanged(position);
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

void FaderBank::pressKnob(int k, Button button)
{
    if (k < 0 || k >= kCount)
        return;
    const bool right = button == Button::Right;
    if (right && k != desk::kGeneralFader) {
        // Right click on a channel knob: hand the pointer to the general
        // fader and drop the groups. The group selector is set from code,
        // which does not mark the groups, so the knob pictures stay as they are.
        m_selectedKnob = desk::kGeneralFader;
        setGroupSelection(0);
        return;
    }
    setPointer(true);
    for (int j = 0; j < kCount; ++j)
        setPicture(j, KnobPicture::Off);
    setPicture(k, KnobPicture::On);
    m_selectedKnob = k;
    if (k == desk::kGeneralFader && right)
        m_selectedKnob = 1;   // knob 8 is marked, knob 1 is the one that follows
}

void FaderBank::pressPanel(Button button)
{
    if (button != Button::Right)
        return;
    setGroupSelection(0);   // from code: pictures unchanged
    m_selectedKnob = desk::kGeneralFader;
}

void FaderBank::selectFaderGroup(int position)
{
    setGroupSelection(position);
    const int p = m_groupSelection;
    if (p == 1 || p == 3)
        m_selectedKnob = 1;
    else if (p == 2)
        m_selectedKnob = 2;

    for (int k = 0; k < kCount; ++k)
        setPicture(k, KnobPicture::Off);
    if (p == 1 || p == 3)
        for (int k : kEvenKnobs)
            setPicture(k, KnobPicture::On);
    if (p == 2 || p == 3)
        for (int k : kOddKnobs)
            setPicture(k, KnobPicture::On);
    emit faderGroupSelected(p);
}

void FaderBank::restorePointer()
{
    setPointer(false);
}

void FaderBank::followPointer(int k, double y, int reference)
{
    // Above the knob: its top goes to the pointer. Below the reference knob:
    // the knob's bottom edge goes to the pointer. The reference's top is read
    // afresh, so knobs after it in the group see where it has just moved.
    if (y < knobTop(k))
        setKnobTop(k, wholeUnits(y));
    if (y > knobTop(reference))
        setKnobTop(k, wholeUnits(y) - desk::kKnobHeight);
}

void FaderBank::dragPointer(double x, double y)
{
    if (y < desk::kTravelTop || y > desk::kTravelBottom)
        return;
    if (y > desk::kClampBottom)
        y = desk::kClampBottom;

    if (m_groupSelection == 1 || m_groupSelection == 3)
        for (int k : kEvenKnobs)
            followPointer(k, y, kEvenReference);
    if (m_groupSelection == 2 || m_groupSelection == 3)
        for (int k : kOddKnobs)
            followPointer(k, y, kOddReference);

    const int s = m_selectedKnob;
    if (s >= 0 && s < kCount && x > knobLeft(s) && x < knobLeft(s) + desk::kKnobWidth)
        followPointer(s, y, s);

    acceptMove();
}

void FaderBank::moveToLevel(int k, int level)
{
    if (k < 0 || k >= kCount)
        return;
    setKnobTop(k, qRound(desk::middleTopForLevel(qBound(desk::kGaugeMin, level, desk::kGaugeMax))));
    acceptMove();
}

void FaderBank::acceptMove()
{
    refreshLevels();
    emit playerPeriodRequested(kPlayerMsPerLevel * level(desk::kGeneralFader));
}

void FaderBank::refreshLevels()
{
    for (int j = 0; j < kCount; ++j) {
        const auto sj = static_cast<size_t>(j);
        const int lvl = desk::levelForTop(m_tops[sj]);
        m_countdowns[sj] = lvl;
        if (m_levels[sj] != lvl) {
            m_levels[sj] = lvl;
            emit levelChanged(j, lvl);
        }
        if (desk::gaugeShowsLevel(lvl)) {
            const int value = desk::gaugeValueForLevel(lvl);
            if (m_gauges[sj] != value) {
                m_gauges[sj] = value;
                emit gaugeChanged(j, value);
            }
        }
    }
    emit levelsRefreshed();
}

} // namespace jdl
