#pragma once

#include <QObject>
#include <QRect>
#include <array>

#include "core/deskgeometry.h"

namespace jdl {

// The nine faders of the fader panel, in desk units (core/deskgeometry.h).
// A knob's top sets its level; the levels of faders 0..7 are the channels'
// flash rates, fader 8 ("Général") sets the animation player's period. Also
// holds the channel flasher's countdowns, which every level refresh restarts
// at the full levels.
class FaderBank : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = desk::kFaderCount;

    enum class KnobPicture { Stored, Off, On };   // stored with the window, "bout_off.dib", "bout_on.dib"
    Q_ENUM(KnobPicture)

    // The mouse button pressed on a knob or the panel. Only the right button
    // has a meaning of its own; the others select a knob alike.
    enum class Button { Left, Right, Middle };
    Q_ENUM(Button)

    explicit FaderBank(QObject *parent = nullptr);

    // Knob positions.
    int knobLeft(int k) const { return desk::kKnobLefts[static_cast<size_t>(k)]; }
    int knobTop(int k) const { return m_tops[static_cast<size_t>(k)]; }
    void setKnobTop(int k, int top);             // moves the knob; no level refresh
    // Puts knob k in the middle of the level's band (bounded to the gauge's
    // range) and accepts the move as a drag does: levels refreshed, the
    // player's period requested.
    void moveToLevel(int k, int level);
    QRect knobRect(int k) const;                 // left, top, 495 x 315

    // Selection and groups. The group selection (0..3): none, the even
    // channel knobs, the odd ones, both.
    int selectedKnob() const { return m_selectedKnob; }
    void setSelectedKnob(int k) { m_selectedKnob = k; }
    int groupSelection() const { return m_groupSelection; }
    void setGroupSelection(int position);        // from code (0..3): knob pictures unchanged
    KnobPicture knobPicture(int k) const { return m_pictures[static_cast<size_t>(k)]; }
    bool upArrowPointer() const { return m_upArrow; }

    // The operator's pointer, in desk units.
    void pressKnob(int k, Button button);
    void pressPanel(Button button);              // on the panel outside the knobs
    void dragPointer(double x, double y);        // the pointer moved over the panel
    void selectFaderGroup(int position);         // the operator put the group selector at position
    void restorePointer();                       // ordinary pointer back

    // Level refresh.
    void refreshLevels();
    int level(int j) const { return m_levels[static_cast<size_t>(j)]; }   // shown above fader j, 0 at start
    int gaugeValue(int j) const { return m_gauges[static_cast<size_t>(j)]; }

    // The levels of channels 0..7, as the last refresh computed them: what
    // the channel flasher restarts its countdowns at (levelsRefreshed).
    std::array<int, 8> channelLevels() const
    {
        std::array<int, 8> out{};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = m_levels[i];
        return out;
    }
    // The countdowns each refresh restarts the flasher's at: the levels of
    // the refresh (entry 8 holds the general fader's level). The flasher
    // counts its own copy down.
    int countdown(int i) const { return m_countdowns[static_cast<size_t>(i)]; }

signals:
    void knobMoved(int k, int top);
    void knobPictureChanged(int k, jdl::FaderBank::KnobPicture picture);
    void levelsRefreshed();                       // after every refreshLevels
    void levelChanged(int j, int level);          // the level shown above fader j changed
    void gaugeChanged(int j, int value);          // the gauge of fader j changed
    void groupSelectionChanged(int position);
    void faderGroupSelected(int position);        // after every selectFaderGroup
    void pointerChanged(bool upArrow);
    void playerPeriodRequested(int ms);           // 15 ms x level of fader 8, after each accepted move

private:
    void setPicture(int k, KnobPicture picture);
    void setPointer(bool upArrow);
    void followPointer(int k, double y, int reference);
    void acceptMove();   // after a move: levels refreshed, player period requested

    std::array<int, kCount> m_tops;
    std::array<int, kCount> m_levels{};
    std::array<int, kCount> m_gauges{};
    std::array<KnobPicture, kCount> m_pictures{};
    std::array<int, kCount> m_countdowns{};
    int m_selectedKnob = 0;
    int m_groupSelection = 0;
    bool m_upArrow = false;
};

} // namespace jdl
