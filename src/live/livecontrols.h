#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace jdl {

// A control of the desk that a MIDI control can drive.
struct LiveTarget
{
    enum class Kind {
        Fader,             // index 0..7 the channel faders, 8 the general fader
        AnimationButton,   // index 0..14
        MasterSwitch,
        LampTest,
        Blackout,
        Flash,
        Tap,
    };
    Kind kind = Kind::Fader;
    int index = 0;   // faders and animation buttons only

    static constexpr int kFaderCount = 9;
    static constexpr int kAnimationButtonCount = 15;

    // A fader takes a control change's value; every other target is a
    // button, pressed and released.
    bool isFader() const { return kind == Kind::Fader; }
    bool isValid() const;

    // Every target, in the order the MIDI dialog lists them.
    static QList<LiveTarget> all();

    // The French name the MIDI dialog shows: "Fader 3", "Général",
    // the animation button's caption, "Marche / arrêt", "Test lampes",
    // "Blackout", "Flash", "Tap tempo".
    QString displayName() const;
    // The name in the bindings file: "fader 3", "general", "bouton 12",
    // "interrupteur", "test-lampes", "blackout", "flash", "tap".
    QString fileName() const;
    static std::optional<LiveTarget> fromFileName(const QString &name);

    bool operator==(const LiveTarget &o) const { return kind == o.kind && (kindHasIndex() ? index == o.index : true); }
    bool operator!=(const LiveTarget &o) const { return !(*this == o); }

private:
    bool kindHasIndex() const { return kind == Kind::Fader || kind == Kind::AnimationButton; }
};

// A control of a MIDI device: a controller number or a note, on a channel.
// Which input it comes from does not matter.
struct MidiControl
{
    enum class Kind { ControlChange, Note };
    Kind kind = Kind::ControlChange;
    int channel = 0;   // 0..15, shown and written 1..16
    int number = 0;    // 0..127

    bool isValid() const { return channel >= 0 && channel <= 15 && number >= 0 && number <= 127; }
    // "CC 7, canal 1", "Note 36, canal 10".
    QString displayName() const;
    // "cc 1 7", "note 10 36" in the bindings file.
    QString fileText() const;
    static std::optional<MidiControl> fromFileText(const QString &text);

    bool operator==(const MidiControl &o) const { return kind == o.kind && channel == o.channel && number == o.number; }
    bool operator!=(const MidiControl &o) const { return !(*this == o); }
};

// A control change value 0..127 as a fader level 0..20, the hardware fader
// mirroring the knob on the desk: pulled down (0) is the knob at the bottom
// of its travel (level 20, the slowest), pushed up (127) the knob at the top
// (level 0: a channel switched off, the player stopped).
int faderLevelForMidiValue(int value);

} // namespace jdl
