#pragma once

#include "midi/midimessage.h"

#include <QList>
#include <QString>

#include <functional>

namespace jdl {

// A MIDI port of the system as a transport lists it: a name unique among
// the transport's ports (the one to open it by and to show), and the device
// it belongs to, which pairs a controller's input with its output.
struct MidiPortInfo
{
    QString name;
    QString device;
    bool operator==(const MidiPortInfo &other) const { return name == other.name && device == other.device; }
};

// The console's seam to the system's MIDI: list the ports, open inputs and
// outputs by name, receive and send messages. The lists leave out the
// console's own ports. An implementation may call an input's sink on any
// thread, but never after closeInput() for that input (or its own
// destruction) has returned.
class MidiTransport
{
public:
    using Sink = std::function<void(const MidiMessage &)>;

    virtual ~MidiTransport() = default;

    virtual QList<MidiPortInfo> inputs() = 0;
    virtual QList<MidiPortInfo> outputs() = 0;

    virtual bool openInput(const QString &name, Sink sink) = 0;
    virtual void closeInput(const QString &name) = 0;
    virtual bool openOutput(const QString &name) = 0;
    virtual void closeOutput(const QString &name) = 0;
    virtual bool send(const QString &output, const QByteArray &bytes) = 0;
};

} // namespace jdl
