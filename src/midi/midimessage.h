#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace jdl {

// One MIDI message as it arrived: its bytes, the input it came from and the
// steady-clock time of its arrival (core/steadyclock.h).
struct MidiMessage
{
    QByteArray bytes;
    QString input;
    qint64 arrivalNs = 0;
};

// What a channel message says, for the messages the console uses.
struct MidiEvent
{
    enum class Kind { Other, NoteOn, NoteOff, ControlChange };
    Kind kind = Kind::Other;
    int channel = 0;   // 0..15 (shown 1..16)
    int number = 0;    // note or controller, 0..127
    int value = 0;     // velocity or controller value, 0..127
};

// Reads a note on, note off or control change; a note on of velocity 0 is a
// note off. Anything else (system messages, short or malformed messages,
// data bytes with the top bit set) is Kind::Other.
MidiEvent parseMidiMessage(const QByteArray &bytes);

// The three bytes of a note on, note off or control change.
QByteArray midiNoteOn(int channel, int note, int velocity);
QByteArray midiNoteOff(int channel, int note);
QByteArray midiControlChange(int channel, int controller, int value);

} // namespace jdl

Q_DECLARE_METATYPE(jdl::MidiMessage)
