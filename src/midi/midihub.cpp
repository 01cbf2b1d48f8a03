#include "midi/midihub.h"

#include <algorithm>

namespace jdl {

MidiHub::MidiHub(MidiTransport &transport, QObject *parent)
    : QObject(parent)
    , m_transport(transport)
{
    qRegisterMetaType<jdl::MidiMessage>();
    connect(&m_poll, &QTimer::timeout, this, &MidiHub::pollPorts);
}

MidiHub::~MidiHub()
{
    closeAll();
}

void MidiHub::start(int pollMs)
{
    m_poll.setInterval(pollMs);
    m_poll.start();
    pollPorts();
}

void MidiHub::stop()
{
    m_poll.stop();
    closeAll();
}

void MidiHub::closeAll()
{
    for (const QString &name : std::as_const(m_inputs))
        m_transport.closeInput(name);
    for (const QString &name : std::as_const(m_outputs))
        m_transport.closeOutput(name);
    const bool hadInputs = !m_inputs.isEmpty();
    const bool hadOutputs = !m_outputs.isEmpty();
    m_inputs.clear();
    m_inputDevices.clear();
    m_outputs.clear();
    if (hadInputs)
        emit inputsChanged(m_inputs);
    if (hadOutputs)
        emit outputsChanged(m_outputs);
}

void MidiHub::pollPorts()
{
    // Inputs: close those gone, open those new.
    const QList<MidiPortInfo> inputs = m_transport.inputs();
    bool inputsMoved = false;
    for (int i = m_inputs.size() - 1; i >= 0; --i) {
        const QString name = m_inputs.at(i);
        const bool present = std::any_of(inputs.begin(), inputs.end(),
                                         [&](const MidiPortInfo &port) { return port.name == name; });
        if (present) {
            m_missing.remove(name);
            continue;
        }
        // A listing can miss a port that is still there (a sound server
        // busy for a moment): only a port missing from two listings in a
        // row is taken for gone, so a hiccup never drops its messages.
        if (m_missing.contains(name)) {
            m_missing.remove(name);
            m_transport.closeInput(name);
            m_inputs.removeAt(i);
            m_inputDevices.removeAt(i);
            inputsMoved = true;
        } else {
            m_missing.insert(name);
        }
    }
    for (const MidiPortInfo &port : inputs) {
        if (m_inputs.contains(port.name))
            continue;
        // The sink runs on the transport's thread: it only queues the
        // message for this object's thread. The transport calls it no more
        // once the input is closed, which the destructor does first. A
        // message still queued when its input was closed is dropped: what
        // the input held has been let go by then, and must stay so.
        const QString name = port.name;
        const bool opened = m_transport.openInput(name, [this, name](const MidiMessage &message) {
            MidiMessage named = message;
            named.input = name;
            QMetaObject::invokeMethod(
                this,
                [this, named] {
                    if (m_inputs.contains(named.input))
                        emit messageReceived(named);
                },
                Qt::QueuedConnection);
        });
        if (opened) {
            m_inputs.append(port.name);
            m_inputDevices.append(port.device);
            inputsMoved = true;
        }
    }

    // Outputs: those of the devices whose input is open.
    const QList<MidiPortInfo> outputs = m_transport.outputs();
    bool outputsMoved = false;
    for (int i = m_outputs.size() - 1; i >= 0; --i) {
        const QString name = m_outputs.at(i);
        const bool wanted = std::any_of(outputs.begin(), outputs.end(), [&](const MidiPortInfo &port) {
            return port.name == name && m_inputDevices.contains(port.device);
        });
        if (!wanted) {
            m_transport.closeOutput(name);
            m_outputs.removeAt(i);
            outputsMoved = true;
        }
    }
    for (const MidiPortInfo &port : outputs) {
        if (m_outputs.contains(port.name) || !m_inputDevices.contains(port.device))
            continue;
        if (m_transport.openOutput(port.name)) {
            m_outputs.append(port.name);
            outputsMoved = true;
        }
    }

    if (inputsMoved)
        emit inputsChanged(m_inputs);
    if (outputsMoved)
        emit outputsChanged(m_outputs);
}

int MidiHub::sendToOutputs(const QByteArray &bytes)
{
    int sent = 0;
    for (const QString &name : std::as_const(m_outputs)) {
        if (m_transport.send(name, bytes))
            ++sent;
    }
    return sent;
}

} // namespace jdl
