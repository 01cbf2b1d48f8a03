#pragma once

#include "midi/miditransport.h"

#include <memory>

namespace jdl {

// The system's MIDI through RtMidi, over the ALSA sequencer and JACK, each
// used while it is there: ALSA when the sequencer device exists, JACK when
// a server runs (a server started later is found at a later listing). With
// neither, the lists are empty and the console simply has no MIDI. Port
// names are RtMidi's with the system after them, "nanoKONTROL2:nanoKONTROL2
// MIDI 1 24:0 (ALSA)", "system:midi_capture_1 (JACK)". The console's own
// ports, ALSA's "Midi Through" loop and, when ALSA is used, the JACK bridge
// "a2j" (ALSA's devices a second time) are left out of the lists.
// Each open input has its own RtMidi client; its messages come on RtMidi's
// thread.
class RtMidiTransport : public MidiTransport
{
public:
    static constexpr const char *kClientName = "jeu-de-lumiere";

    RtMidiTransport();
    ~RtMidiTransport() override;

    QList<MidiPortInfo> inputs() override;
    QList<MidiPortInfo> outputs() override;
    bool openInput(const QString &name, Sink sink) override;
    void closeInput(const QString &name) override;
    bool openOutput(const QString &name) override;
    void closeOutput(const QString &name) override;
    bool send(const QString &output, const QByteArray &bytes) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace jdl
