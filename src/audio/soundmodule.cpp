// The module jdl-sound.so: Qt Multimedia, PulseAudio's client and
// libsndfile behind audio/soundmodule.h.
#include "audio/soundmodule.h"

#include "core/steadyclock.h"
#include "core/threadname.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <QHash>

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace jdl {

namespace {

constexpr int kPreferredRate = 48000;
constexpr int kStallMs = 3000;   // no block for this long: the source is taken as lost
// A reading thread blocked in the server is left to end on its own after
// this long.
constexpr int kReadStopBoundMs = 500;

// --- Qt Multimedia inputs ---------------------------------------------------

// Receives what QAudioSource pushes, on the reader's thread, and hands it on
// as float frames.
class FeedDevice : public QIODevice
{
public:
    FeedDevice(const QAudioFormat &format, const SoundReader::Events &events)
        : m_format(format), m_events(events)
    {
        m_frameBytes = format.bytesPerFrame();
        m_channels = format.channelCount();
        m_rate = format.sampleRate();
    }
    qint64 lastBlockMs() const { return m_lastBlock.isValid() ? m_lastBlock.elapsed() : 0; }
    void startClock() { m_lastBlock.start(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        const qint64 now = steadyClockNs();
        m_pending.append(data, static_cast<int>(len));
        const int frames = m_pending.size() / m_frameBytes;
        if (frames == 0)
            return len;
        m_lastBlock.start();
        m_samples.resize(size_t(frames) * size_t(m_channels));
        const int count = frames * m_channels;
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            std::memcpy(m_samples.data(), m_pending.constData(), size_t(count) * sizeof(float));
        } else {
            const auto *in = reinterpret_cast<const qint16 *>(m_pending.constData());
            for (int i = 0; i < count; ++i)
                m_samples[size_t(i)] = float(in[i]) / 32768.0f;
        }
        m_pending.remove(0, frames * m_frameBytes);
        const qint64 firstNs = now - qint64(frames) * 1000000000LL / m_rate;
        if (m_events.block)
            m_events.block(m_samples.data(), frames, firstNs);
        return len;
    }

private:
    QAudioFormat m_format;
    SoundReader::Events m_events;
    int m_frameBytes = 4;
    int m_channels = 1;
    int m_rate = kPreferredRate;
    QByteArray m_pending;
    std::vector<float> m_samples;
    QElapsedTimer m_lastBlock;
};

class QtSoundReader : public SoundReader
{
public:
    ~QtSoundReader() override { close(); }

    bool open(const SoundSource &source, const Events &events, QString *why) override
    {
        QAudioDevice device;
        if (source.kind == SoundSource::Kind::DefaultInput) {
            device = QMediaDevices::defaultAudioInput();
        } else {
            for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
                if (QString::fromUtf8(d.id()) == source.id)
                    device = d;
            }
        }
        if (device.isNull()) {
            *why = QStringLiteral("entrée son absente");
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(device.preferredFormat().sampleRate() > 0 ? device.preferredFormat().sampleRate()
                                                                        : kPreferredRate);
        if (format.sampleRate() != 44100 && format.sampleRate() != kPreferredRate)
            format.setSampleRate(kPreferredRate);
        format.setChannelCount(qBound(1, device.preferredFormat().channelCount(), 2));
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format))
            format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            *why = QStringLiteral("format non pris en charge (44,1 ou 48 kHz, 1 ou 2 voies)");
            return false;
        }

        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("jdl-sound"));
        m_context = std::make_unique<QObject>();
        m_context->moveToThread(m_thread.get());
        m_thread->start();
        bool ok = false;
        QString failure;
        Events e = events;
        QMetaObject::invokeMethod(m_context.get(), [&] {
            m_source = new QAudioSource(device, format);
            m_source->setBufferSize(SoundCapture::kBlockFrames * format.bytesPerFrame() * 2);
            m_feed = new FeedDevice(format, e);
            m_feed->open(QIODevice::WriteOnly);
            if (e.started)
                e.started(format.sampleRate(), format.channelCount());
            m_source->start(m_feed);
            if (m_source->error() != QAudio::NoError) {
                failure = QStringLiteral("ouverture refusée par le serveur de son");
                return;
            }
            m_feed->startClock();
            QObject::connect(m_source, &QAudioSource::stateChanged, m_context.get(), [this, e](QAudio::State state) {
                if (state == QAudio::StoppedState && m_source->error() != QAudio::NoError)
                    reportLost(e, QStringLiteral("la source s'est arrêtée"));
            });
            auto *watch = new QTimer(m_context.get());
            QObject::connect(watch, &QTimer::timeout, m_context.get(), [this, e] {
                if (m_feed && m_feed->lastBlockMs() > kStallMs)
                    reportLost(e, QStringLiteral("plus aucun son reçu"));
            });
            watch->start(500);
            ok = true;
        }, Qt::BlockingQueuedConnection);
        if (!ok) {
            *why = failure;
            close();
        }
        return ok;
    }

    void close() override
    {
        if (!m_thread)
            return;
        QMetaObject::invokeMethod(m_context.get(), [this] {
            if (m_source)
                m_source->stop();
            delete m_source;
            m_source = nullptr;
            delete m_feed;
            m_feed = nullptr;
            qDeleteAll(m_context->children());
        }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        m_context.reset();
        m_thread.reset();
    }

private:
    void reportLost(const Events &e, const QString &why)
    {
        if (m_lostSent)
            return;
        m_lostSent = true;
        if (e.lost)
            e.lost(why);
    }

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;   // lives on m_thread
    QAudioSource *m_source = nullptr;     // m_thread's
    FeedDevice *m_feed = nullptr;         // m_thread's
    bool m_lostSent = false;
};

// --- PulseAudio monitors ----------------------------------------------------

// pa_simple_read() blocks until the server delivers, and a stalled server
// never does: the reading thread shares its state with the reader, so that
// close() can leave a blocked thread behind after kReadStopBoundMs; the
// thread frees the stream itself when its read returns.
class PulseMonitorReader : public SoundReader
{
public:
    ~PulseMonitorReader() override { close(); }

    bool open(const SoundSource &source, const Events &events, QString *why) override
    {
        close();
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = kPreferredRate;
        spec.channels = 2;
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(SoundCapture::kBlockFrames * pa_frame_size(&spec));
        int error = 0;
        const QByteArray device = source.id.toUtf8();
        pa_simple *stream = pa_simple_new(nullptr, "Jeu de lumière", PA_STREAM_RECORD, device.constData(),
                                          "Son vers lumière", &spec, nullptr, &attr, &error);
        if (!stream) {
            *why = QString::fromUtf8(pa_strerror(error));
            return false;
        }
        auto state = std::make_shared<State>();
        state->stream = stream;
        state->events = events;
        state->rate = int(spec.rate);
        state->channels = spec.channels;
        m_state = state;
        m_thread = std::thread([state] {
            nameCurrentThread("jdl-sound");
            readLoop(*state);
        });
        return true;
    }

    void close() override
    {
        if (!m_state)
            return;
        std::shared_ptr<State> state = std::move(m_state);
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->stop = true;
            ended = state->done.wait_for(lock, std::chrono::milliseconds(kReadStopBoundMs),
                                         [&] { return state->finished; });
            if (!ended)
                state->leftBehind = true;   // the thread frees the stream
        }
        if (!ended) {
            m_thread.detach();
            return;
        }
        m_thread.join();
        pa_simple_free(state->stream);
        state->stream = nullptr;
    }

private:
    struct State {
        std::mutex mutex;                // held around every callback
        std::condition_variable done;
        bool stop = false;
        bool finished = false;
        bool leftBehind = false;
        pa_simple *stream = nullptr;
        Events events;
        int rate = kPreferredRate;
        int channels = 2;
    };

    static void readLoop(State &state)
    {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (!state.stop && state.events.started)
                state.events.started(state.rate, state.channels);
        }
        std::vector<float> block(size_t(SoundCapture::kBlockFrames) * size_t(state.channels));
        const size_t bytes = block.size() * sizeof(float);
        for (;;) {
            int error = 0;
            if (pa_simple_read(state.stream, block.data(), bytes, &error) < 0) {
                std::lock_guard<std::mutex> lock(state.mutex);
                if (!state.stop && state.events.lost)
                    state.events.lost(QString::fromUtf8(pa_strerror(error)));
                break;
            }
            const qint64 now = steadyClockNs();
            const pa_usec_t latency = pa_simple_get_latency(state.stream, &error);
            const qint64 firstNs = now - qint64(latency == pa_usec_t(-1) ? 0 : latency) * 1000
                                   - qint64(SoundCapture::kBlockFrames) * 1000000000LL / state.rate;
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.stop)
                break;
            if (state.events.block)
                state.events.block(block.data(), SoundCapture::kBlockFrames, firstNs);
        }
        bool freeHere = false;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.finished = true;
            freeHere = state.leftBehind;
        }
        state.done.notify_all();
        if (freeHere) {
            pa_simple_free(state.stream);
            state.stream = nullptr;
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

SoundReader *newQtReader()
{
    return new QtSoundReader();
}

SoundReader *newPulseMonitorReader()
{
    return new PulseMonitorReader();
}

void listQtInputs(QList<SoundSource> *sources)
{
    for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
        SoundSource source;
        source.kind = SoundSource::Kind::Input;
        source.id = QString::fromUtf8(d.id());
        source.description = d.description();
        sources->append(source);
    }
}

void listPulseMonitors(QList<SoundSource> *sources)
{
    QList<SoundSource> &found = *sources;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Jeu de lumière");
    // The monitors (sources that are the monitor of a sink), then the sinks:
    // a monitor is named after its sink's own description, not after its
    // own, which the server words in a language of its own ("Monitor of").
    struct Monitor { SoundSource source; quint32 sink = PA_INVALID_INDEX; };
    struct Listing {
        QList<Monitor> monitors;
        QHash<quint32, QString> sinks;   // index -> description
        int done = 0;                    // lists ended
    } state;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // A local server answers in a few milliseconds; a stalled one is
        // given up on.
        QElapsedTimer waited;
        waited.start();
        pa_operation *listing = nullptr;
        pa_operation *sinks = nullptr;
        while (state.done < 2 && waited.elapsed() < 1000) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(s))
                break;
            if (s == PA_CONTEXT_READY && !listing) {
                listing = pa_context_get_source_info_list(
                    context,
                    [](pa_context *, const pa_source_info *info, int eol, void *data) {
                        auto *st = static_cast<Listing *>(data);
                        if (eol) {
                            ++st->done;
                            return;
                        }
                        if (info && info->monitor_of_sink != PA_INVALID_INDEX) {
                            Monitor monitor;
                            monitor.source.kind = SoundSource::Kind::Monitor;
                            monitor.source.id = QString::fromUtf8(info->name);
                            monitor.source.description = QString::fromUtf8(info->description);
                            monitor.sink = info->monitor_of_sink;
                            st->monitors.append(monitor);
                        }
                    },
                    &state);
                sinks = pa_context_get_sink_info_list(
                    context,
                    [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                        auto *st = static_cast<Listing *>(data);
                        if (eol) {
                            ++st->done;
                            return;
                        }
                        if (info && info->description)
                            st->sinks.insert(info->index, QString::fromUtf8(info->description));
                    },
                    &state);
            }
            pa_mainloop_iterate(loop, 0, nullptr);
            if (state.done < 2)
                QThread::msleep(1);
        }
        if (listing)
            pa_operation_unref(listing);
        if (sinks)
            pa_operation_unref(sinks);
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    for (Monitor &monitor : state.monitors) {
        monitor.source.monitoredOutput = state.sinks.value(monitor.sink);
        found.append(monitor.source);
    }
}

// --- sound files ---------------------------------------------------------------


QString fileLabel(const QString &path)
{
    return QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
}

quint32 littleEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// A WAV file whose data chunk says more than the file holds was cut short
// (libsndfile quietly plays what is there): the share missing, in percent,
// or 0 when the data is whole or cannot be told.
int missingWavData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    const QByteArray head = file.read(64 * 1024);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return 0;
    qint64 pos = 12;
    while (pos + 8 <= head.size()) {
        const quint32 chunk = littleEndian32(head.constData() + pos + 4);
        if (head.mid(int(pos), 4) == "data") {
            const qint64 available = size - (pos + 8);
            if (chunk == 0xFFFFFFFFu || qint64(chunk) <= available || chunk == 0)
                return 0;   // whole (or a stream that never said its length)
            return int(std::max<qint64>(1, (qint64(chunk) - std::max<qint64>(0, available)) * 100 / chunk));
        }
        pos += 8 + qint64(chunk) + (chunk & 1);
    }
    return 0;
}


bool inspectFile(const QString &path, SoundFileInfo *info, QString *error)
{
    const QString name = fileLabel(path);
    auto refuse = [&](const QString &why) {
        *error = QStringLiteral("Le fichier son « %1 » ne peut pas être lu : %2.").arg(name, why);
        return false;
    };
    const QFileInfo file(path);
    if (!file.exists())
        return refuse(QStringLiteral("il est introuvable"));
    // A folder, a pipe or a device would hang or make no sense.
    if (!file.isFile())
        return refuse(QStringLiteral("ce n'est pas un fichier ordinaire"));
    if (!file.isReadable())
        return refuse(QStringLiteral("accès refusé"));
    if (file.size() > SoundFilePlayer::kMaxFileBytes)
        return refuse(QStringLiteral("il dépasse 2 Go"));
    if (file.size() == 0)
        return refuse(QStringLiteral("il est vide"));

    SF_INFO sf{};
    SNDFILE *handle = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sf);
    if (!handle)
        return refuse(QStringLiteral("ce n'est pas un son lisible (WAV, FLAC, OGG ou MP3 attendu)"));
    // A file cut short or damaged: its end is unknown (an OGG cut in a
    // page), it announces more than it holds (a WAV's data chunk), or its
    // last frame cannot be reached (a FLAC cut or with a bad frame).
    bool damaged = sf.frames == SF_COUNT_MAX;
    if (!damaged && sf.frames > 0 && sf.channels >= 1 && sf.channels <= SoundFilePlayer::kMaxChannels) {
        std::vector<float> last(size_t(sf.channels));
        damaged = sf_seek(handle, sf.frames - 1, SEEK_SET) != sf.frames - 1
                  || sf_readf_float(handle, last.data(), 1) != 1;
    }
    sf_close(handle);
    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int missing = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ? missingWavData(path) : 0;
    if (missing > 0)
        return refuse(QStringLiteral("il est coupé avant la fin (il en manque %1 %)").arg(missing));
    if (damaged)
        return refuse(QStringLiteral("il est abîmé ou coupé avant la fin"));
    if (sf.channels < 1 || sf.channels > SoundFilePlayer::kMaxChannels)
        return refuse(QStringLiteral("%1 voies (8 au plus)").arg(sf.channels));
    if (sf.samplerate < SoundFilePlayer::kMinRate || sf.samplerate > SoundFilePlayer::kMaxRate) {
        const QLocale french(QLocale::French);
        return refuse(QStringLiteral("fréquence de %1 Hz (%2 à %3 Hz)")
                          .arg(french.toString(sf.samplerate), french.toString(SoundFilePlayer::kMinRate),
                               french.toString(SoundFilePlayer::kMaxRate)));
    }
    if (sf.frames <= 0)
        return refuse(QStringLiteral("il ne contient aucun son"));
    if (sf.frames / sf.samplerate > SoundFilePlayer::kMaxSeconds)
        return refuse(QStringLiteral("il dure plus de 3 heures"));
    if (info) {
        info->sampleRate = sf.samplerate;
        info->channels = sf.channels;
        info->frames = sf.frames;
    }
    return true;
}

// Decodes and paces on its own thread: a timer pumps every few
// milliseconds, filling the output and feeding the blocks whose time has
// come.
class FileWorker : public SoundFileWorker
{
public:
    static constexpr int kBlockFrames = SoundFilePlayer::kBlockFrames;
    static constexpr int kOutputBufferMs = SoundFilePlayer::kOutputBufferMs;

    FileWorker(SoundFeed feed, std::function<void(const QString &)> finished)
        : m_feed(std::move(feed)), m_finished(std::move(finished))
    {
    }

    ~FileWorker() override
    {
        if (!m_thread)
            return;
        QMetaObject::invokeMethod(m_context.get(), [this] { shutDown(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        m_context.reset();
        if (m_file)
            sf_close(m_file);
    }

    bool start(const QString &path, const SoundFileInfo &info, bool toOutput, QString *error) override
    {
        m_file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &m_info);
        if (!m_file) {
            *error = QStringLiteral("Le fichier son « %1 » ne peut pas être lu : %2.")
                         .arg(fileLabel(path), QString::fromUtf8(sf_strerror(nullptr)));
            return false;
        }
        m_rate = info.sampleRate;
        m_fileChannels = info.channels;
        m_channels = qMin(info.channels, 2);
        m_label = fileLabel(path);

        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("jdl-sound-file"));
        m_context = std::make_unique<QObject>();
        m_context->moveToThread(m_thread.get());
        m_thread->start();
        QMetaObject::invokeMethod(m_context.get(), [this, toOutput] { begin(toOutput); }, Qt::QueuedConnection);
        return true;
    }

private:
    struct Block {
        std::vector<float> samples;
        int frames = 0;
        qint64 heardNs = 0;
    };

    void begin(bool toOutput)
    {
        if (m_feed.start)
            m_feed.start(m_rate, m_channels);
        const QAudioDevice device = toOutput ? QMediaDevices::defaultAudioOutput() : QAudioDevice();
        if (!device.isNull()) {
            QAudioFormat format;
            format.setSampleRate(m_rate);
            format.setChannelCount(m_channels);
            format.setSampleFormat(QAudioFormat::Float);
            if (!device.isFormatSupported(format))
                format.setSampleFormat(QAudioFormat::Int16);
            if (device.isFormatSupported(format)) {
                m_format = format;
                m_sink = new QAudioSink(device, format, m_context.get());
                m_sink->setBufferSize(format.bytesForDuration(kOutputBufferMs * 1000));
                m_out = m_sink->start();
                if (!m_out || m_sink->error() != QAudio::NoError) {
                    delete m_sink;
                    m_sink = nullptr;
                    m_out = nullptr;
                }
            }
        }
        m_startNs = steadyClockNs();
        m_pump = new QTimer(m_context.get());
        m_pump->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_pump, &QTimer::timeout, m_context.get(), [this] { pump(); });
        m_pump->start(2);
        pump();
    }

    void shutDown()
    {
        if (m_pump)
            m_pump->stop();
        if (m_sink) {
            m_sink->stop();
            delete m_sink;
            m_sink = nullptr;
        }
    }

    // Reads the next block, mixed down to at most two channels; false at the
    // end of the file.
    bool decode(Block &block)
    {
        m_read.resize(size_t(kBlockFrames) * size_t(m_fileChannels));
        const sf_count_t got = sf_readf_float(m_file, m_read.data(), kBlockFrames);
        if (got <= 0)
            return false;
        block.frames = int(got);
        block.samples.resize(size_t(got) * size_t(m_channels));
        for (sf_count_t f = 0; f < got; ++f) {
            const float *in = m_read.data() + f * m_fileChannels;
            float *out = block.samples.data() + f * m_channels;
            if (m_fileChannels <= 2) {
                for (int c = 0; c < m_channels; ++c)
                    out[c] = in[c];
            } else {
                // Odd channels left, even right.
                float left = 0, right = 0;
                for (int c = 0; c < m_fileChannels; ++c)
                    (c % 2 ? right : left) += in[c];
                out[0] = left / float((m_fileChannels + 1) / 2);
                out[1] = right / float(m_fileChannels / 2);
            }
        }
        m_framesRead += got;
        return true;
    }

    qint64 durationNs(qint64 frames) const { return frames * 1000000000LL / m_rate; }

    void pump()
    {
        const qint64 now = steadyClockNs();
        if (m_sink) {
            // What the output takes now is heard once what it holds is.
            const int frameBytes = m_format.bytesPerFrame();
            while (!m_ended) {
                const qint64 free = m_sink->bytesFree();
                if (free < qint64(kBlockFrames) * frameBytes)
                    break;
                Block block;
                if (!decode(block)) {
                    m_ended = true;
                    break;
                }
                const qint64 queued = (m_sink->bufferSize() - free) / frameBytes;
                block.heardNs = now + durationNs(queued);
                writeToOutput(block);
                m_waiting.push_back(std::move(block));
            }
        } else {
            // Decoded just in time, heard on the clock's grid from the start.
            while (!m_ended && m_startNs + durationNs(m_framesRead) <= now) {
                Block block;
                block.heardNs = m_startNs + durationNs(m_framesRead);
                if (!decode(block)) {
                    m_ended = true;
                    break;
                }
                m_waiting.push_back(std::move(block));
            }
        }
        while (!m_waiting.empty() && m_waiting.front().heardNs <= now) {
            Block &block = m_waiting.front();
            if (m_feed.feed)
                m_feed.feed(block.samples.data(), block.frames, block.heardNs);
            m_waiting.pop_front();
        }
        if (m_ended && m_waiting.empty() && !m_finishedSent) {
            m_finishedSent = true;
            m_pump->stop();
            QString message;
            if (m_framesRead < m_info.frames) {
                // Damaged past what the inspection reached (a bad frame in
                // the middle), or cut: said as it is.
                const QLocale french(QLocale::French);
                const QString at = french.toString(double(m_framesRead) / m_rate, 'f', 1);
                const QString of = french.toString(double(m_info.frames) / m_rate, 'f', 1);
                message = sf_error(m_file) != SF_ERR_NO_ERROR
                    ? QStringLiteral("Le fichier son « %1 » est abîmé : lecture arrêtée à %2 s sur %3 s.")
                          .arg(m_label, at, of)
                    : QStringLiteral("Le fichier son « %1 » est abîmé ou coupé avant la fin : "
                                     "lecture arrêtée à %2 s sur %3 s.")
                          .arg(m_label, at, of);
            }
            if (m_finished)
                m_finished(message);
        }
    }

    void writeToOutput(const Block &block)
    {
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            m_out->write(reinterpret_cast<const char *>(block.samples.data()),
                         qint64(block.samples.size() * sizeof(float)));
            return;
        }
        m_int16.resize(block.samples.size());
        for (size_t i = 0; i < block.samples.size(); ++i)
            m_int16[i] = qint16(qBound(-32768.0f, block.samples[i] * 32767.0f, 32767.0f));
        m_out->write(reinterpret_cast<const char *>(m_int16.data()), qint64(m_int16.size() * sizeof(qint16)));
    }

    SoundFeed m_feed;
    std::function<void(const QString &)> m_finished;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
    // The thread's from here on.
    SNDFILE *m_file = nullptr;
    SF_INFO m_info{};
    int m_rate = 0;
    int m_fileChannels = 0;
    int m_channels = 0;
    QString m_label;
    QAudioSink *m_sink = nullptr;
    QIODevice *m_out = nullptr;
    QAudioFormat m_format;
    QTimer *m_pump = nullptr;
    qint64 m_startNs = 0;
    qint64 m_framesRead = 0;
    bool m_ended = false;
    bool m_finishedSent = false;
    std::vector<float> m_read;
    std::vector<qint16> m_int16;
    std::deque<Block> m_waiting;
};


SoundFileWorker *newFileWorker(SoundFeed feed, std::function<void(const QString &)> finished)
{
    return new FileWorker(std::move(feed), std::move(finished));
}

class FileDecoder : public SoundFileDecoder
{
public:
    ~FileDecoder() override
    {
        if (m_file)
            sf_close(m_file);
    }

    bool open(const QString &path, SoundFileInfo *info, QString *error) override
    {
        if (!inspectFile(path, info, error))
            return false;
        SF_INFO sf{};
        m_file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sf);
        if (!m_file) {
            *error = QStringLiteral("Le fichier son « %1 » ne peut pas être lu : %2.")
                         .arg(fileLabel(path), QString::fromUtf8(sf_strerror(nullptr)));
            return false;
        }
        return true;
    }

    qint64 read(float *interleaved, qint64 frames) override
    {
        if (!m_file || frames <= 0)
            return 0;
        const sf_count_t got = sf_readf_float(m_file, interleaved, frames);
        if (got <= 0 && sf_error(m_file) != SF_ERR_NO_ERROR)
            m_error = true;
        return got > 0 ? qint64(got) : 0;
    }

    bool error() const override { return m_error; }

private:
    SNDFILE *m_file = nullptr;
    bool m_error = false;
};

SoundFileDecoder *newFileDecoder()
{
    return new FileDecoder();
}

} // namespace

} // namespace jdl

extern "C" __attribute__((visibility("default"))) const jdl::SoundModule *jdl_sound_module()
{
    static const jdl::SoundModule module{jdl::SoundModule::kVersion, &jdl::newQtReader, &jdl::newPulseMonitorReader,
                                         &jdl::listQtInputs, &jdl::listPulseMonitors, &jdl::inspectFile,
                                         &jdl::newFileWorker, &jdl::newFileDecoder};
    return &module;
}
