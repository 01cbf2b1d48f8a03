#include "midi/rtmiditransport.h"

#include "core/steadyclock.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <rtmidi/RtMidi.h>
#include <jack/jack.h>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <vector>

namespace jdl {

namespace {

Q_LOGGING_CATEGORY(lcMidi, "jdl.midi", QtWarningMsg)

const char *const kAlsaSequencer = "/dev/snd/seq";

// libjack prints to stderr on its own every time a client finds no server,
// which a console polling for a server would do every second: its messages
// go to the log category instead.
void logJackMessage(const char *text)
{
    qCDebug(lcMidi) << "jack:" << text;
}

void logRtMidiError(RtMidiError::Type, const std::string &text, void *)
{
    qCDebug(lcMidi) << "rtmidi:" << text.c_str();
}

// RtMidi prints its warnings to std::cerr while an object is built, before
// an error callback can be set: held back for that moment.
class QuietStandardError
{
public:
    QuietStandardError() : m_saved(std::cerr.rdbuf(nullptr)) {}
    ~QuietStandardError()
    {
        std::cerr.rdbuf(m_saved);
        std::cerr.clear();
    }
private:
    std::streambuf *m_saved;
};

template <typename Port>
std::unique_ptr<Port> makePort(RtMidi::Api api, const std::string &client)
{
    try {
        QuietStandardError quiet;
        auto port = std::make_unique<Port>(api, client);
        port->setErrorCallback(&logRtMidiError, nullptr);
        return port;
    } catch (const RtMidiError &error) {
        qCDebug(lcMidi) << "rtmidi:" << error.what();
        return nullptr;
    }
}

// Whether a JACK server's socket is there to join: the server named in
// JACK_DEFAULT_SERVER ("default" otherwise), as JACK 2 lays it out
// (/dev/shm/jack_<server>_<uid>_0) or JACK 1 (/dev/shm/jack-<uid>/<server>).
// A stat or two, where a client's open without a server loads and opens the
// JACK database and waits.
bool jackServerMayRun()
{
    QString server = qEnvironmentVariable("JACK_DEFAULT_SERVER");
    if (server.isEmpty())
        server = QStringLiteral("default");
    const QString uid = QString::number(getuid());
    const QString shm = QStringLiteral("/dev/shm/");
    if (QFileInfo::exists(shm + QStringLiteral("jack_") + server + QLatin1Char('_') + uid + QStringLiteral("_0"))
        || QFileInfo::exists(shm + QStringLiteral("jack-") + uid + QLatin1Char('/') + server))
        return true;
    // A server open to every user (JACK_PROMISCUOUS_SERVER) may run as another.
    return !QDir(shm).entryList({QStringLiteral("jack_") + server + QStringLiteral("_*_0")}, QDir::System | QDir::Files | QDir::Dirs).isEmpty();
}

QString systemLabel(RtMidi::Api api)
{
    return api == RtMidi::LINUX_ALSA ? QStringLiteral("ALSA") : QStringLiteral("JACK");
}

} // namespace

struct RtMidiTransport::Private
{
    struct System
    {
        RtMidi::Api api;
        std::unique_ptr<RtMidiIn> inputList;     // unopened: lists the inputs
        std::unique_ptr<RtMidiOut> outputList;   // unopened: lists the outputs
    };
    struct Input
    {
        std::unique_ptr<RtMidiIn> port;
        Sink sink;
        QString name;
    };

    std::vector<System> systems;
    std::map<QString, std::unique_ptr<Input>> inputs;
    std::map<QString, std::unique_ptr<RtMidiOut>> outputs;

    System *findSystem(RtMidi::Api api)
    {
        for (System &s : systems)
            if (s.api == api)
                return &s;
        return nullptr;
    }

    bool alsaInUse() const
    {
        for (const System &s : systems)
            if (s.api == RtMidi::LINUX_ALSA && s.inputList)
                return true;
        return false;
    }

    // Builds the listing objects of the systems there now. ALSA is tried
    // only while its sequencer device exists (without it RtMidi fails
    // loudly); a JACK listing object looks for a server again at each
    // listing.
    void refreshSystems()
    {
        for (System &s : systems) {
            if (s.inputList && s.outputList)
                continue;
            if (s.api == RtMidi::LINUX_ALSA && !QFileInfo::exists(QString::fromLatin1(kAlsaSequencer)))
                continue;
            // A JACK client that finds no server costs its library's
            // database opened and a wait, every listing: look first.
            if (s.api == RtMidi::UNIX_JACK && !jackServerMayRun())
                continue;
            if (!s.inputList)
                s.inputList = makePort<RtMidiIn>(s.api, kClientName);
            if (!s.outputList)
                s.outputList = makePort<RtMidiOut>(s.api, kClientName);
        }
    }

    // The ports of one listing object, named and filtered.
    template <typename Port>
    QList<MidiPortInfo> list(RtMidi::Api api, Port &port)
    {
        QList<MidiPortInfo> out;
        const unsigned count = port.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            const QString raw = QString::fromStdString(port.getPortName(i));
            if (raw.isEmpty() || raw.startsWith(QLatin1String(kClientName)))
                continue;
            const QString device = raw.section(QLatin1Char(':'), 0, 0);
            if (api == RtMidi::LINUX_ALSA && device == QLatin1String("Midi Through"))
                continue;
            if (api == RtMidi::UNIX_JACK && device.startsWith(QLatin1String("a2j")) && alsaInUse())
                continue;
            const QString label = systemLabel(api);
            out.append({raw + QStringLiteral(" (") + label + QLatin1Char(')'), label + QLatin1Char(' ') + device});
        }
        return out;
    }

    // The system and RtMidi's own name of a port named by list().
    static bool splitName(const QString &name, RtMidi::Api *api, std::string *raw)
    {
        for (RtMidi::Api candidate : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
            const QString suffix = QStringLiteral(" (") + systemLabel(candidate) + QLatin1Char(')');
            if (name.endsWith(suffix)) {
                *api = candidate;
                *raw = name.chopped(suffix.size()).toStdString();
                return true;
            }
        }
        return false;
    }

    // Opens a fresh port object on the port RtMidi calls raw.
    template <typename Port>
    static std::unique_ptr<Port> openNamed(RtMidi::Api api, const std::string &raw, const char *ownPortName)
    {
        auto port = makePort<Port>(api, kClientName);
        if (!port)
            return nullptr;
        const unsigned count = port->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (port->getPortName(i) == raw) {
                port->openPort(i, ownPortName);
                return port->isPortOpen() ? std::move(port) : nullptr;
            }
        }
        return nullptr;
    }

    static void onMessage(double, std::vector<unsigned char> *message, void *user)
    {
        const qint64 now = steadyClockNs();
        auto *input = static_cast<Input *>(user);
        if (!message || message->empty())
            return;
        input->sink(MidiMessage{QByteArray(reinterpret_cast<const char *>(message->data()),
                                           static_cast<qsizetype>(message->size())),
                                input->name, now});
    }
};

RtMidiTransport::RtMidiTransport()
    : d(std::make_unique<Private>())
{
    jack_set_error_function(&logJackMessage);
    jack_set_info_function(&logJackMessage);
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end())
            d->systems.push_back({api, nullptr, nullptr});
    }
}

RtMidiTransport::~RtMidiTransport()
{
    // Inputs first: once their objects are gone, no callback runs.
    d->inputs.clear();
    d->outputs.clear();
}

QList<MidiPortInfo> RtMidiTransport::inputs()
{
    d->refreshSystems();
    QList<MidiPortInfo> out;
    for (Private::System &s : d->systems)
        if (s.inputList)
            out += d->list(s.api, *s.inputList);
    return out;
}

QList<MidiPortInfo> RtMidiTransport::outputs()
{
    d->refreshSystems();
    QList<MidiPortInfo> out;
    for (Private::System &s : d->systems)
        if (s.outputList)
            out += d->list(s.api, *s.outputList);
    return out;
}

bool RtMidiTransport::openInput(const QString &name, Sink sink)
{
    RtMidi::Api api;
    std::string raw;
    if (d->inputs.count(name) || !Private::splitName(name, &api, &raw))
        return false;
    auto input = std::make_unique<Private::Input>();
    input->sink = std::move(sink);
    input->name = name;
    input->port = makePort<RtMidiIn>(api, kClientName);
    if (!input->port)
        return false;
    // Sysex, clock and active sensing are of no use here; a controller's
    // clock would otherwise flood the queue.
    input->port->ignoreTypes(true, true, true);
    input->port->setCallback(&Private::onMessage, input.get());
    const unsigned count = input->port->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (input->port->getPortName(i) == raw) {
            input->port->openPort(i, "entree");
            break;
        }
    }
    if (!input->port->isPortOpen())
        return false;
    d->inputs.emplace(name, std::move(input));
    return true;
}

void RtMidiTransport::closeInput(const QString &name)
{
    d->inputs.erase(name);
}

bool RtMidiTransport::openOutput(const QString &name)
{
    RtMidi::Api api;
    std::string raw;
    if (d->outputs.count(name) || !Private::splitName(name, &api, &raw))
        return false;
    auto port = Private::openNamed<RtMidiOut>(api, raw, "retour");
    if (!port)
        return false;
    d->outputs.emplace(name, std::move(port));
    return true;
}

void RtMidiTransport::closeOutput(const QString &name)
{
    d->outputs.erase(name);
}

bool RtMidiTransport::send(const QString &output, const QByteArray &bytes)
{
    auto it = d->outputs.find(output);
    if (it == d->outputs.end() || bytes.isEmpty())
        return false;
    it->second->sendMessage(reinterpret_cast<const unsigned char *>(bytes.constData()),
                            static_cast<size_t>(bytes.size()));
    return true;
}

} // namespace jdl
