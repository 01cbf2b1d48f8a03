#include "audio/soundcapture.h"

#include "core/steadyclock.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace jdl {

SoundReader::~SoundReader() = default;

namespace {

constexpr int kPreferredRate = 48000;
constexpr int kStallMs = 3000;   // no block for this long: the source is taken as lost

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
        m_thread->setObjectName(QStringLiteral("sound capture"));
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

class PulseMonitorReader : public SoundReader
{
public:
    ~PulseMonitorReader() override { close(); }

    bool open(const SoundSource &source, const Events &events, QString *why) override
    {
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
        m_stream = pa_simple_new(nullptr, "Jeu de lumière", PA_STREAM_RECORD, device.constData(),
                                 "Son vers lumière", &spec, nullptr, &attr, &error);
        if (!m_stream) {
            *why = QString::fromUtf8(pa_strerror(error));
            return false;
        }
        m_rate = int(spec.rate);
        m_channels = spec.channels;
        m_stop = false;
        m_thread = std::thread([this, events] { readLoop(events); });
        return true;
    }

    void close() override
    {
        if (!m_stream)
            return;
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }

private:
    void readLoop(Events events)
    {
        if (events.started)
            events.started(m_rate, m_channels);
        std::vector<float> block(size_t(SoundCapture::kBlockFrames) * size_t(m_channels));
        const size_t bytes = block.size() * sizeof(float);
        while (!m_stop.load(std::memory_order_acquire)) {
            int error = 0;
            if (pa_simple_read(m_stream, block.data(), bytes, &error) < 0) {
                if (!m_stop && events.lost)
                    events.lost(QString::fromUtf8(pa_strerror(error)));
                return;
            }
            const qint64 now = steadyClockNs();
            const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
            const qint64 firstNs = now - qint64(latency == pa_usec_t(-1) ? 0 : latency) * 1000
                                   - qint64(SoundCapture::kBlockFrames) * 1000000000LL / m_rate;
            if (events.block)
                events.block(block.data(), SoundCapture::kBlockFrames, firstNs);
        }
    }

    pa_simple *m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_rate = kPreferredRate;
    int m_channels = 2;
};

} // namespace

std::unique_ptr<SoundReader> makeQtSoundReader()
{
    return std::make_unique<QtSoundReader>();
}

std::unique_ptr<SoundReader> makePulseMonitorReader()
{
    return std::make_unique<PulseMonitorReader>();
}

QList<SoundSource> pulseMonitorSources()
{
    QList<SoundSource> found;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return found;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Jeu de lumière");
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // A local server answers in a few milliseconds; a stalled one is
        // given up on.
        QElapsedTimer waited;
        waited.start();
        pa_operation *listing = nullptr;
        bool done = false;
        struct Listing { QList<SoundSource> *found; bool *done; } state{&found, &done};
        while (!done && waited.elapsed() < 1000) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(s))
                break;
            if (s == PA_CONTEXT_READY && !listing) {
                listing = pa_context_get_source_info_list(
                    context,
                    [](pa_context *, const pa_source_info *info, int eol, void *data) {
                        auto *st = static_cast<Listing *>(data);
                        if (eol) {
                            *st->done = true;
                            return;
                        }
                        if (info && info->monitor_of_sink != PA_INVALID_INDEX) {
                            SoundSource source;
                            source.kind = SoundSource::Kind::Monitor;
                            source.id = QString::fromUtf8(info->name);
                            source.description = QString::fromUtf8(info->description);
                            st->found->append(source);
                        }
                    },
                    &state);
            }
            pa_mainloop_iterate(loop, 0, nullptr);
            if (!done)
                QThread::msleep(1);
        }
        if (listing)
            pa_operation_unref(listing);
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return found;
}

QString soundSourceLabel(const SoundSource &source)
{
    switch (source.kind) {
    case SoundSource::Kind::DefaultInput: return QStringLiteral("Entrée par défaut");
    case SoundSource::Kind::Monitor: {
        QString what = source.description;
        if (what.startsWith(QStringLiteral("Monitor of ")))
            what = what.mid(11);
        return QStringLiteral("Écoute de %1").arg(what);
    }
    case SoundSource::Kind::Input: break;
    }
    return source.description;
}

// --- SoundCapture -------------------------------------------------------------

SoundCapture::SoundCapture(SoundFeed feed, QObject *parent)
    : SoundCapture(std::move(feed),
                   [](SoundSource::Kind kind) {
                       return kind == SoundSource::Kind::Monitor ? makePulseMonitorReader() : makeQtSoundReader();
                   },
                   &SoundCapture::availableSources, parent)
{
}

SoundCapture::SoundCapture(SoundFeed feed, SoundReaderFactory readers, std::function<QList<SoundSource>()> sources,
                           QObject *parent)
    : QObject(parent), m_feed(std::move(feed)), m_readers(std::move(readers)), m_sources(std::move(sources))
{
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &SoundCapture::tryOpen);
    // The sound server moves the streams of a source that goes to another
    // one (PulseAudio's rescue), so the reader may never see it go: the
    // source is looked for while it is read.
    m_presence.setInterval(kRetryMs);
    connect(&m_presence, &QTimer::timeout, this, [this] {
        if (m_reader && !sourcePresent())
            handleLost(QStringLiteral("source débranchée"));
    });
}

SoundCapture::~SoundCapture()
{
    stop();
}

QList<SoundSource> SoundCapture::availableSources()
{
    QList<SoundSource> sources;
    SoundSource byDefault;
    byDefault.description = QStringLiteral("Entrée par défaut");
    sources.append(byDefault);
    for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
        SoundSource source;
        source.kind = SoundSource::Kind::Input;
        source.id = QString::fromUtf8(d.id());
        source.description = d.description();
        sources.append(source);
    }
    sources.append(pulseMonitorSources());
    return sources;
}

void SoundCapture::start(const SoundSource &source)
{
    stop();
    m_source = source;
    m_active = true;
    tryOpen();
}

void SoundCapture::stop()
{
    m_retry.stop();
    m_presence.stop();
    ++m_generation;
    if (m_reader) {
        m_reader->close();
        m_reader.reset();
    }
    if (m_active) {
        m_active = false;
        setStatus(QString());
    }
}

bool SoundCapture::sourcePresent() const
{
    if (m_source.kind == SoundSource::Kind::DefaultInput)
        return true;   // the reader finds out
    const QList<SoundSource> present = m_sources();
    return present.contains(m_source);
}

void SoundCapture::tryOpen()
{
    if (!m_active || m_reader)
        return;
    const QString label = soundSourceLabel(m_source);
    QString why;
    if (sourcePresent()) {
        std::unique_ptr<SoundReader> reader = m_readers(m_source.kind);
        SoundReader::Events events;
        events.started = m_feed.start;
        events.block = m_feed.feed;
        const quint64 generation = ++m_generation;
        QPointer<SoundCapture> self(this);
        events.lost = [self, generation](const QString &why) {
            QMetaObject::invokeMethod(self, [self, generation, why] {
                if (self && self->m_generation == generation)
                    self->handleLost(why);
            }, Qt::QueuedConnection);
        };
        if (reader && reader->open(m_source, events, &why)) {
            m_reader = std::move(reader);
            m_retry.stop();
            m_presence.start();
            setStatus(QStringLiteral("Son capté : %1").arg(label));
            return;
        }
    } else {
        why = QStringLiteral("source absente");
    }
    setStatus(QStringLiteral("Son : source « %1 » indisponible (%2), nouvel essai chaque seconde").arg(label, why));
    m_retry.start();
}

void SoundCapture::handleLost(const QString &why)
{
    m_presence.stop();
    if (m_reader) {
        m_reader->close();
        m_reader.reset();
    }
    ++m_generation;
    setStatus(QStringLiteral("Son : source « %1 » perdue (%2), la capture reprendra à son retour")
                  .arg(soundSourceLabel(m_source), why));
    m_retry.start();
}

void SoundCapture::setStatus(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

} // namespace jdl
