#include "midi/midimessage.h"

namespace jdl {

namespace {

QByteArray channelMessage(int status, int channel, int a, int b)
{
    QByteArray out(3, '\0');
    out[0] = static_cast<char>(status | (channel & 0x0F));
    out[1] = static_cast<char>(a & 0x7F);
    out[2] = static_cast<char>(b & 0x7F);
    return out;
}

} // namespace

MidiEvent parseMidiMessage(const QByteArray &bytes)
{
    MidiEvent event;
    if (bytes.size() != 3)
        return event;
    const int status = static_cast<quint8>(bytes.at(0));
    const int a = static_cast<quint8>(bytes.at(1));
    const int b = static_cast<quint8>(bytes.at(2));
    if (a > 0x7F || b > 0x7F)
        return event;
    switch (status & 0xF0) {
    case 0x90: event.kind = b > 0 ? MidiEvent::Kind::NoteOn : MidiEvent::Kind::NoteOff; break;
    case 0x80: event.kind = MidiEvent::Kind::NoteOff; break;
    case 0xB0: event.kind = MidiEvent::Kind::ControlChange; break;
    default: return event;
    }
    event.channel = status & 0x0F;
    event.number = a;
    event.value = b;
    return event;
}

QByteArray midiNoteOn(int channel, int note, int velocity)
{
    return channelMessage(0x90, channel, note, velocity);
}

QByteArray midiNoteOff(int channel, int note)
{
    return channelMessage(0x80, channel, note, 0);
}

QByteArray midiControlChange(int channel, int controller, int value)
{
    return channelMessage(0xB0, channel, controller, value);
}

} // namespace jdl
