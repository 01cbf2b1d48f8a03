#pragma once

// A MIDI transport that tests script: ports appear and go, messages are
// played into open inputs (from any thread), and what is sent to each
// output is recorded.

#include "midi/miditransport.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

#include <mutex>

namespace jdl::testing {

class FakeMidiTransport : public MidiTransport
{
public:
    QList<MidiPortInfo> inputPorts;    // what inputs() lists
    QList<MidiPortInfo> outputPorts;   // what outputs() lists
    QStringList refusedOpens;          // names whose open fails
    QMap<QString, QList<QByteArray>> sent;   // by output, in order
    QStringList closedInputs;

    QList<MidiPortInfo> inputs() override { return inputPorts; }
    QList<MidiPortInfo> outputs() override { return outputPorts; }

    bool openInput(const QString &name, Sink sink) override
    {
        if (refusedOpens.contains(name))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sinks.insert(name, std::move(sink));
        return true;
    }
    void closeInput(const QString &name) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sinks.remove(name);
        closedInputs.append(name);
    }
    bool openOutput(const QString &name) override
    {
        if (refusedOpens.contains(name))
            return false;
        m_openOutputs.append(name);
        return true;
    }
    void closeOutput(const QString &name) override { m_openOutputs.removeAll(name); }
    bool send(const QString &output, const QByteArray &bytes) override
    {
        if (!m_openOutputs.contains(output))
            return false;
        sent[output].append(bytes);
        return true;
    }

    bool isInputOpen(const QString &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sinks.contains(name);
    }
    QStringList openOutputs() const { return m_openOutputs; }

    // Plays bytes into an open input as its driver would; false when the
    // input is not open. Safe from any thread.
    bool play(const QString &input, const QByteArray &bytes, qint64 arrivalNs = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_sinks.constFind(input);
        if (it == m_sinks.constEnd())
            return false;
        (*it)(MidiMessage{bytes, input, arrivalNs});
        return true;
    }

    // Everything sent to any output, in order of the outputs' names.
    QList<QByteArray> allSent() const
    {
        QList<QByteArray> out;
        for (const auto &list : sent)
            out += list;
        return out;
    }

private:
    std::mutex m_mutex;
    QMap<QString, Sink> m_sinks;
    QStringList m_openOutputs;
};

} // namespace jdl::testing
