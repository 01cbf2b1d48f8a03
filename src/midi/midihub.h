#pragma once

#include "midi/midimessage.h"
#include "midi/miditransport.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace jdl {

// The console's MIDI: every input of the transport is opened as soon as it
// appears and closed when it goes (the port lists are polled on a timer, so
// a controller plugged in later is found; an input is taken for gone once
// two listings in a row miss it), and so is every output of a
// device whose input is open: a controller's own output, where feedback is
// sent. Messages arrive on the transport's threads and are handed to this
// object's thread as queued events, then emitted by messageReceived(), each
// naming its input (MidiMessage::input, the name inputsChanged() lists);
// once inputsChanged() has left an input out, no message of it follows.
class MidiHub : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultPollMs = 1000;

    explicit MidiHub(MidiTransport &transport, QObject *parent = nullptr);
    // Closes every port first, so no message arrives afterwards.
    ~MidiHub() override;

    // Polls at once, then every pollMs.
    void start(int pollMs = kDefaultPollMs);
    void stop();

    QStringList openInputs() const { return m_inputs; }
    QStringList openOutputs() const { return m_outputs; }

    // Sends bytes to every open output. Returns how many took them.
    int sendToOutputs(const QByteArray &bytes);

public slots:
    // Opens the inputs and outputs that appeared, closes those that went.
    void pollPorts();

signals:
    void messageReceived(const jdl::MidiMessage &message);
    void inputsChanged(const QStringList &inputs);
    void outputsChanged(const QStringList &outputs);

private:
    void closeAll();

    MidiTransport &m_transport;
    QTimer m_poll;
    QStringList m_inputs;
    QStringList m_inputDevices;   // the device of each open input
    QStringList m_outputs;
    QSet<QString> m_missing;   // open inputs the last listing did not show
};

} // namespace jdl
