#pragma once

#include "core/controlregistry.h"
#include "core/deskgeometry.h"

#include <QObject>
#include <QRect>
#include <QString>

namespace jdl {

class ConsoleParts;

// The pictures that dress the console, each loaded from the program folder
// at the moment it is applied.
enum class PictureSlot {
    Desk,         // the fader panel
    Switch,       // the master switch
    Indicator,    // the power light beside it
    Plate,        // the auxiliaries plate inside the cover
    AuxLever,     // the auxiliaries lever that slides the cover
    TableLever,   // the table lever that swaps the desk's pictures
};

// Who holds a blackout or a flash: the keyboard, one MIDI input, a remote
// client (core/controlregistry.h).
using HoldSource = ControlSource;

// What releaseHolds() let go.
struct ReleasedHolds
{
    bool blackout = false;
    bool flash = false;
    bool any() const { return blackout || flash; }
};

// The desk: the master switch, the levers and the cover, the faders (their
// knobs, levels and gauges, the pointer over the panel), the lamps, and
// what overrides the show on every output (the lamp test, blackout, flash).
// GUI thread only; the lamps it shows are what the lamp engine published.
class DeskFacet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool switchedOn READ isSwitchedOn NOTIFY switchedOnChanged)
    Q_PROPERTY(int groupSelection READ groupSelection WRITE selectFaderGroup NOTIFY groupSelectionChanged)
    Q_PROPERTY(int coverHeight READ coverHeight NOTIFY coverHeightChanged)
    Q_PROPERTY(int auxLeverState READ auxLeverState NOTIFY auxLeverChanged)
    Q_PROPERTY(int tableLeverState READ tableLeverState NOTIFY tableLeverChanged)
    Q_PROPERTY(bool upArrowPointer READ upArrowPointer NOTIFY pointerChanged)
public:
    static constexpr int kFaderCount = desk::kFaderCount;
    // The nine indicators above the faders: one for each of the board's
    // eight lamp channels, the ninth the tick light.
    static constexpr int kIndicatorCount = desk::kFaderCount;
    // The longest a close waits for the lamps-off report to reach the board.
    static constexpr int kCloseFlushMs = 400;

    // What a knob shows: the picture stored with the program, "bout_off.dib"
    // or "bout_on.dib".
    enum class KnobPicture { Stored, Off, On };
    Q_ENUM(KnobPicture)
    // The mouse button pressed on a knob or the panel. Only the right button
    // has a meaning of its own; the others select a knob alike.
    enum class PointerButton { Left, Right, Middle };
    Q_ENUM(PointerButton)

    explicit DeskFacet(ConsoleParts &parts, QObject *parent = nullptr);
    ~DeskFacet() override;

    // Master switch, levers, cover.
    bool isSwitchedOn() const { return m_switchedOn; }
    int tableLeverState() const { return m_tableLever; }
    int auxLeverState() const;
    int coverHeight() const;   // in CoverSlide units

    // Lamps: the lamp indicators and the pattern the board was last sent,
    // as the lamp engine last published them. lampChanged follows them at
    // the screen's pace (at most once a frame), not at every tick.
    bool isLampLit(int i) const;
    bool isLampTestOn() const { return m_lampTest; }   // "Test lampes" lit all lamps
    int lastLampPattern() const;   // -1 before any

    // Faders, in desk units (core/deskgeometry.h).
    QRect knobRect(int k) const;
    int knobTop(int k) const;
    int knobLevel(int k) const;   // the level the knob stands at, 0..20 (the levels shown wait for the switch)
    KnobPicture knobPicture(int k) const;
    int selectedKnob() const;
    int level(int j) const;
    int gaugeValue(int j) const;
    int groupSelection() const;
    bool upArrowPointer() const;

    // Blackout (toggled, or held while a key is down): every output gets
    // pattern 0 and the lamps show off. Flash (while held, the console on):
    // every output gets 255 and the lamps show lit. Blackout wins over flash.
    // The flasher or player keeps running underneath: released, the outputs
    // get at once the pattern the show stands at (LampEngine::Override).
    // Holds are the registry's hold controls', each source's own.
    bool isBlackoutOn() const;
    bool isFlashOn() const;
    bool isBlackoutHeldBy(const HoldSource &source) const;
    bool isFlashHeldBy(const HoldSource &source) const;
    // The registry's controls of the holds (ConsoleBackend sets them).
    void setHoldControls(Control *blackoutHold, Control *flash);

    // Start-up: the cover shut, the lamps dark, the pictures of the settings.
    void start();
    // The window closes: the lamp drivers stop; if the console was on,
    // every output is sent the pattern 0 and the close waits at most
    // kCloseFlushMs for it to be written.
    void shutdown();
    void applyPicture(PictureSlot slot, const QString &fileName);

public slots:
    void toggleSwitch();
    void toggleLampTest();     // "Test lampes"
    void toggleTableLever();
    void toggleAuxLever();
    void toggleLamp(int i);
    void pressKnob(int k, jdl::DeskFacet::PointerButton button);
    void pressPanel(jdl::DeskFacet::PointerButton button);   // on the panel outside the knobs
    void dragPointer(double x, double y);   // the pointer moved over the panel, desk units
    void restorePointer();                  // the strip: ordinary pointer back
    void selectFaderGroup(int position);    // the operator put the group selector at position
    // Puts fader k's knob in the middle of the travel that gives level
    // (0..20, bounded), with a drag's consequences: every level refreshed,
    // the channels' countdowns restarted, the player's period set from the
    // general fader. For a keyboard or a MIDI fader.
    void setFaderLevel(int k, int level);
    void sendLampPattern(quint8 pattern);

    void toggleBlackout();
    // Held and let go by one source; without a source, the keyboard's.
    void holdBlackout(bool held, const jdl::HoldSource &source = jdl::HoldSource::keyboard());
    void holdFlash(bool held, const jdl::HoldSource &source = jdl::HoldSource::keyboard());
    // Lets go every hold of source (a MIDI input gone, the keyboard lost):
    // what it held is off unless another source holds it too.
    jdl::ReleasedHolds releaseHolds(const jdl::HoldSource &source);
    // The hold controls changed (the registry calls it): the lamps follow.
    void followHolds();

signals:
    void pictureApplied(jdl::PictureSlot slot, const QString &fileName);
    void switchedOnChanged(bool on);
    void lampChanged(int i, bool lit);
    void lampTestChanged(bool on);
    void knobMoved(int k);
    void knobPictureChanged(int k);
    void levelChanged(int j, int level);
    void gaugeChanged(int j, int value);
    void pointerChanged(bool upArrow);
    void groupSelectionChanged(int position);
    void blackoutChanged(bool on);
    void flashChanged(bool on);
    void coverHeightChanged(int height);
    void auxLeverChanged(int state);
    void tableLeverChanged(int state);

private:
    // Emits lampChanged for each indicator the engine's published state
    // changed since the last time.
    void showPublishedLamps();

    ConsoleParts &m_parts;
    bool m_switchedOn = false;
    bool m_lampTest = false;
    int m_tableLever = 0;
    quint16 m_shownLamps = 0;   // the indicators as lampChanged last told them
    Control *m_blackoutHold = nullptr;
    Control *m_flashHold = nullptr;
    bool m_blackoutToggled = false;
    bool m_blackoutShown = false;   // as blackoutChanged last told it
    bool m_flashShown = false;
};

} // namespace jdl

Q_DECLARE_METATYPE(jdl::PictureSlot)
