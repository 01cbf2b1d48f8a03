#pragma once

#include <QString>

#include <optional>

namespace jdl {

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

} // namespace jdl
