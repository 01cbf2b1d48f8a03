#pragma once

#include <QObject>
#include <QRect>
#include <array>

namespace jdl {

// The nine faders of the fader panel Picture11, in panel twips (y grows
// downwards). A knob's top sets its level; levels of faders 0..7 are the
// channels' flash rates, fader 8 ("Général") sets the animation player's
// period. Also holds table_niveaux, whose entries 0..7 double as the channel
// flasher's countdowns.
class FaderBank : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = 9;
    static constexpr int kKnobWidth = 495;
    static constexpr int kKnobHeight = 315;
    static constexpr int kPanelWidth = 10365;
    static constexpr int kPanelHeight = 5145;
    static constexpr int kGaugeMin = 0;
    static constexpr int kGaugeMax = 20;
    static constexpr int kTableSize = 31;
    static const std::array<int, kCount> kLefts;
    static const std::array<int, kCount> kStartTops;

    enum class KnobPicture { Stored, Off, On };   // stored with the window, "bout_off.dib", "bout_on.dib"
    Q_ENUM(KnobPicture)

    explicit FaderBank(QObject *parent = nullptr);

    // Knob geometry.
    int left(int k) const { return kLefts[static_cast<size_t>(k)]; }
    int top(int k) const { return m_tops[static_cast<size_t>(k)]; }
    void setTop(int k, int top);                 // moves the knob; no level refresh
    QRect knobRect(int k) const;                 // left, top, 495 x 315
    static int levelForTop(int top);             // floor(21 - |3090 - top| / 110)

    // Selection and groups.
    int potarActif() const { return m_potarActif; }
    void setPotarActif(int k) { m_potarActif = k; }
    int slider1() const { return m_slider1; }
    void setSlider1(int position);               // from code (0..3): no click handling
    KnobPicture knobPicture(int k) const { return m_pictures[static_cast<size_t>(k)]; }
    bool upArrowPointer() const { return m_upArrow; }

    // Mouse handling, in panel twips; button 2 is the right button.
    void potar_MouseDown(int index, int button);
    void Picture11_MouseDown(int button);
    void Picture11_MouseMove(double x, double y);
    void Slider1_Click(int position);            // the user put the slider at position
    void Image4_MouseMove();                     // ordinary pointer back

    // Level refresh.
    void maj_niveaux();
    int level(int j) const { return m_levels[static_cast<size_t>(j)]; }   // caption of niveau(j), "0" at start
    int gaugeValue(int j) const { return m_gauges[static_cast<size_t>(j)]; }

    // table_niveaux: entries 0..8 levels, 0..7 also the flasher's countdowns.
    // Empty text counts as 0, so plain integers hold it.
    int tableEntry(int i) const { return m_table[static_cast<size_t>(i)]; }
    void setTableEntry(int i, int value) { m_table[static_cast<size_t>(i)] = value; }

signals:
    void knobMoved(int k, int top);
    void knobPictureChanged(int k, jdl::FaderBank::KnobPicture picture);
    void levelsRefreshed();                       // after every maj_niveaux
    void levelChanged(int j, int level);          // caption of niveau(j) changed
    void gaugeChanged(int j, int value);          // Gauge1(j) changed
    void slider1Changed(int position);
    void slider1Clicked(int position);            // after every run of Slider1_Click
    void pointerChanged(bool upArrow);
    void playerPeriodRequested(int ms);           // 15 ms x level of fader 8, after each accepted move

private:
    void setPicture(int k, KnobPicture picture);
    void setPointer(bool upArrow);
    void followPointer(int k, double y, int reference);

    std::array<int, kCount> m_tops;
    std::array<int, kCount> m_levels{};
    std::array<int, kCount> m_gauges{};
    std::array<KnobPicture, kCount> m_pictures{};
    std::array<int, kTableSize> m_table{};
    int m_potarActif = 0;
    int m_slider1 = 0;
    bool m_upArrow = false;
};

} // namespace jdl
