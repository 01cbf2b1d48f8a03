/*
 * Captures sound from an input or an output's monitor and passes it to a SoundFeed as interleaved
 * float blocks stamped with the time of their first frame. The owner's thread posts jobs; the
 * sound thread runs them in order, lists sources, opens and closes one reader at a time, and
 * queues its answers back. Blocks take a shorter path, from the reader's own thread through
 * SoundGate to the feed. Two numbers keep late work out: the generation, raised by every stop
 * (which start() also calls), makes old answers ignored, and the serial names the reader whose
 * blocks may pass. After a failure or a loss, a timer posts new openings until one succeeds.
 */
#include "audio/soundcapture.h"

#include "core/steadyclock.h"
#include "core/threadname.h"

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
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace jdl {

SoundReader::~SoundReader() = default;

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
    // Reads 0 until the clock starts, so a source still being set up is not mistaken for a stalled
    // one. startClock() arms it before the first block, so a source that never delivers is found
    // as well.
    qint64 lastBlockMs() const { return m_lastBlock.isValid() ? m_lastBlock.elapsed() : 0; }
    void startClock() { m_lastBlock.start(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // The chunks pushed here need not end on a frame boundary: whole frames are handed on and the
    // rest waits in m_pending. With stereo float (8 bytes a frame), 20 bytes give 2 frames and
    // leave 4 bytes for the next call. The full len is returned because the leftover has been
    // taken too.
    qint64 writeData(const char *data, qint64 len) override
    {
        // Read before any copying, so that the conversion time does not shift the timestamp.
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
            // QtSoundReader::open() sets either Float or Int16, so whatever is not float is 16-bit
            // here.
            const auto *in = reinterpret_cast<const qint16 *>(m_pending.constData());
            // Scales to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
            for (int i = 0; i < count; ++i)
                m_samples[size_t(i)] = float(in[i]) / 32768.0f;
        }
        m_pending.remove(0, frames * m_frameBytes);
        // The arrival time stands for the end of the block, so its duration is taken off to date
        // the first frame: 480 frames at 48000 Hz go back 10,000,000 ns.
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

// Runs a QAudioSource on a thread with its own event loop. The source, the feed device and the
// watchdog are created, used and deleted on that thread, through calls invoked on m_context;
// open() and close() block their caller meanwhile.
class QtSoundReader : public SoundReader
{
public:
    ~QtSoundReader() override { close(); }

    bool open(const SoundSource &source, const Events &events, QString *why) override
    {
        QAudioDevice device;
        // The default device is looked up at each opening, so a retry follows a change of default.
        // An id that matches no input leaves device null, which is refused below.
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
        // Two rates are accepted: a device preferring 44100 keeps it, while one preferring 96000
        // is asked for 48000.
        if (format.sampleRate() != 44100 && format.sampleRate() != kPreferredRate)
            format.setSampleRate(kPreferredRate);
        // A preferred count of 0 becomes 1 and a count of 6 becomes 2.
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
        // Must come before the invocations below: a queued call runs on the thread its receiver
        // lives in, so this is what brings them onto m_thread.
        m_context->moveToThread(m_thread.get());
        m_thread->start();
        bool ok = false;
        QString failure;
        Events e = events;
        // The lambda may use this function's locals by reference because the blocking connection
        // holds the caller until it has run. Called from m_thread itself, it would deadlock. What
        // outlives the call, the two connections below, copies the events instead.
        QMetaObject::invokeMethod(m_context.get(), [&] {
            m_source = new QAudioSource(device, format);
            // Room for two blocks: in stereo float, 256 frames of 8 bytes, twice, is 4096 bytes.
            m_source->setBufferSize(SoundCapture::kBlockFrames * format.bytesPerFrame() * 2);
            m_feed = new FeedDevice(format, e);
            m_feed->open(QIODevice::WriteOnly);
            // Announced before the source starts, since the feed must know the rate and channel
            // count before its first block.
            if (e.started)
                e.started(format.sampleRate(), format.channelCount());
            m_source->start(m_feed);
            // The half-built source and feed stay in their members here; the close() after this
            // call deletes them.
            if (m_source->error() != QAudio::NoError) {
                failure = QStringLiteral("ouverture refusée par le serveur de son");
                return;
            }
            m_feed->startClock();
            QObject::connect(m_source, &QAudioSource::stateChanged, m_context.get(), [this, e](QAudio::State state) {
                // Stopping alone is not a loss; it counts when the source also holds an error.
                if (state == QAudio::StoppedState && m_source->error() != QAudio::NoError)
                    reportLost(e, QStringLiteral("la source s'est arrêtée"));
            });
            // Catches a source that goes silent without reporting an error. Checked every 500 ms,
            // a stall is reported some 3 to 3.5 seconds after the last block. As a child of
            // m_context, the timer is deleted by close().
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
        // Runs on m_thread because the source and the timer belong to it. The source is stopped
        // and deleted before the feed, which it still writes into until then.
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
        // The thread must have ended before its QThread is destroyed, and before m_context, which
        // lives on it, is deleted from here.
        m_thread->wait();
        m_context.reset();
        m_thread.reset();
    }

private:
    // The state change and the watchdog can both notice the same loss, so the flag lets one report
    // through in the reader's life. Both callers run on m_thread, so it needs no lock.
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
        // The value -1 leaves a setting to the server. For recording, fragsize is what sets the
        // delivery size: 256 frames of 8 bytes is 2048 bytes, about 5.3 ms at 48000 Hz.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(SoundCapture::kBlockFrames * pa_frame_size(&spec));
        int error = 0;
        const QByteArray device = source.id.toUtf8();
        // A null server name means the default server. The device string is the source name that
        // pulseMonitorSources() stored as the id.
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
        // The thread captures the shared state and not this, so it can outlive the reader when
        // close() leaves it behind.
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
        // Moving the state out makes a second close(), such as the destructor's, return at once.
        std::shared_ptr<State> state = std::move(m_state);
        bool ended = false;
        {
            // Taking the mutex waits for a callback in progress, and stop keeps later ones from
            // running, so the promise of no callback after close() holds even when the thread is
            // left behind. The wait releases the mutex, which the thread needs to set finished.
            std::unique_lock<std::mutex> lock(state->mutex);
            state->stop = true;
            ended = state->done.wait_for(lock, std::chrono::milliseconds(kReadStopBoundMs),
                                         [&] { return state->finished; });
            // Set under the same lock as the test of finished, so exactly one side frees the
            // stream: close() if the thread had finished, the thread otherwise.
            if (!ended)
                state->leftBehind = true;   // the thread frees the stream
        }
        if (!ended) {
            m_thread.detach();
            return;
        }
        // With finished set, the thread has nothing left but its last few steps, so this join is
        // short and the stream is out of use when it is freed.
        m_thread.join();
        pa_simple_free(state->stream);
        state->stream = nullptr;
    }

private:
    struct State {
        // It is not recursive, so a callback that called close() on its own reader would deadlock.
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
            // Blocks until the whole block is filled, so the mutex must not be held here: close()
            // could not even set stop while the server stalls.
            if (pa_simple_read(state.stream, block.data(), bytes, &error) < 0) {
                std::lock_guard<std::mutex> lock(state.mutex);
                if (!state.stop && state.events.lost)
                    state.events.lost(QString::fromUtf8(pa_strerror(error)));
                break;
            }
            const qint64 now = steadyClockNs();
            const pa_usec_t latency = pa_simple_get_latency(state.stream, &error);
            // The first frame is older than the read by the latency plus the block's length. With
            // 2000 µs of latency at 48000 Hz, that is 2,000,000 + 5,333,333 ns before now. A
            // latency that cannot be read counts as 0.
            const qint64 firstNs = now - qint64(latency == pa_usec_t(-1) ? 0 : latency) * 1000
                                   - qint64(SoundCapture::kBlockFrames) * 1000000000LL / state.rate;
            // stop is tested again because close() may have run during the read. The lock lasts
            // through the callback, to the end of this turn of the loop.
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.stop)
                break;
            if (state.events.block)
                state.events.block(block.data(), SoundCapture::kBlockFrames, firstNs);
        }
        bool freeHere = false;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            // Setting finished and reading leftBehind in one locked step matches the one in
            // close(); split in two, both sides or neither could free the stream.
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

} // namespace

std::unique_ptr<SoundReader> makeQtSoundReader()
{
    return std::make_unique<QtSoundReader>();
}

std::unique_ptr<SoundReader> makePulseMonitorReader()
{
    return std::make_unique<PulseMonitorReader>();
}

// Drives a private PulseAudio loop on the calling thread until the list is complete, the
// connection fails or a second has passed. Whatever was found by then is returned, which may be
// nothing.
QList<SoundSource> pulseMonitorSources()
{
    QList<SoundSource> found;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return found;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Jeu de lumière");
    // The flag keeps a mere listing from launching a sound server where none runs.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // A local server answers in a few milliseconds; a stalled one is
        // given up on.
        QElapsedTimer waited;
        waited.start();
        pa_operation *listing = nullptr;
        bool done = false;
        // The callback reaches these locals through a pointer. pa_mainloop_iterate() below runs it
        // on this same thread while they still exist, so no lock is needed.
        struct Listing { QList<SoundSource> *found; bool *done; } state{&found, &done};
        while (!done && waited.elapsed() < 1000) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(s))
                break;
            // The context stays ready over many turns; testing listing sends the request once and
            // avoids duplicate entries.
            if (s == PA_CONTEXT_READY && !listing) {
                listing = pa_context_get_source_info_list(
                    context,
                    [](pa_context *, const pa_source_info *info, int eol, void *data) {
                        auto *st = static_cast<Listing *>(data);
                        // Nonzero marks the end of the list or an error, and info carries no
                        // source then. Either way the loop stops.
                        if (eol) {
                            *st->done = true;
                            return;
                        }
                        // An ordinary input has no sink behind it and is skipped:
                        // availableSources() gets those from Qt.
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
            // Does not block, so that the time limit is checked even when the server says nothing;
            // the 1 ms sleep keeps the loop from spinning.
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
    // Freed last, since the context works through this loop's API until it is released.
    pa_mainloop_free(loop);
    return found;
}

QString soundSourceLabel(const SoundSource &source)
{
    switch (source.kind) {
    case SoundSource::Kind::DefaultInput: return QStringLiteral("Entrée par défaut");
    case SoundSource::Kind::Monitor: {
        QString what = source.description;
        // The prefix is 11 characters long: "Monitor of Speakers" becomes "Écoute de Speakers". A
        // description without it is kept whole.
        if (what.startsWith(QStringLiteral("Monitor of ")))
            what = what.mid(11);
        return QStringLiteral("Écoute de %1").arg(what);
    }
    case SoundSource::Kind::Input: break;
    }
    return source.description;
}

// --- SoundCapture -------------------------------------------------------------

// Which reader's blocks may reach the feed: shared by the readers' callbacks
// (on their threads), the sound thread and the owner's thread. Held around
// every call to the feed, so once the owner closes it no block is fed.
struct SoundGate {
    // Held while the feed runs, so a feed function that called start() or stop() on the owner
    // would deadlock, and a slow one makes stop() wait.
    std::mutex mutex;
    quint64 generation = 0;   // the owner's start/stop count
    quint64 serial = 0;       // the reader that may feed, 0 none
    SoundFeed feed;
};

// The sound thread ("jdl-sound-list") and what it alone touches: the seams
// and the reader. It holds this state itself, so a thread left behind by
// the destructor never reaches into freed memory.
struct SoundCapture::Shared {
    // Guards the jobs, quitting and finished. It is not held while a job runs, so posting does not
    // wait for the sound server.
    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable settled;
    std::deque<std::function<void()>> jobs;
    bool quitting = false;
    bool finished = false;

    // The owner, for results; null once it is gone.
    std::mutex ownerMutex;
    SoundCapture *owner = nullptr;

    // Shared on its own so that the started and block callbacks keep the gate alive without owning
    // Shared, which owns the reader that holds them.
    std::shared_ptr<SoundGate> gate = std::make_shared<SoundGate>();

    // The sound thread's own.
    SoundReaderFactory readers;
    std::function<QList<SoundSource>()> sources;
    std::unique_ptr<SoundReader> reader;
    // Describe the open reader, for lost() and checkPresence(); the serial is 0 when there is
    // none.
    quint64 readerSerial = 0;
    quint64 readerGeneration = 0;
    SoundSource readerSource;
    // Raised before use, so the first serial is 1 and 0 remains free to mean no reader.
    quint64 nextSerial = 0;

    void postJob(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Runs f on the owner's thread, if the owner still lives then.
    void toOwner(std::function<void(SoundCapture &)> f)
    {
        // Held until the call is queued, so the destructor cannot clear the owner and go on
        // between the test and the invocation.
        std::lock_guard<std::mutex> lock(ownerMutex);
        if (!owner)
            return;
        SoundCapture *target = owner;
        // A queued call dies with its receiver.
        QMetaObject::invokeMethod(target, [target, f] { f(*target); }, Qt::QueuedConnection);
    }

    void run()
    {
        nameCurrentThread("jdl-sound-list");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(queueMutex);
                wake.wait(lock, [this] { return quitting || !jobs.empty(); });
                // Quitting alone does not end the loop: jobs already queued are run first, then an
                // empty queue lets it stop.
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        // Done before finished is set, so a destructor that sees finished in time knows the reader
        // is closed too.
        closeReader();
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            finished = true;
        }
        settled.notify_all();
    }

    void closeReader()
    {
        if (!reader)
            return;
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            // The gate is shut before the slow close, so blocks stop at once. It is cleared if it
            // still names this reader, as stop() may have zeroed it already.
            if (gate->serial == readerSerial)
                gate->serial = 0;
        }
        reader->close();
        reader.reset();
        readerSerial = 0;
    }

    bool present(const SoundSource &source)
    {
        if (source.kind == SoundSource::Kind::DefaultInput)
            return true;   // the reader finds out
        // Lists the sources anew, which may take up to a second with the standard list. Without a
        // list function, a source other than the default input counts as absent.
        return sources && sources().contains(source);
    }

    // Closes the old reader, checks that the source is there, lets the new reader through the
    // gate, then opens it. Every way out sends one answer with the generation, by which opened()
    // recognises a request still wanted.
    void open(std::weak_ptr<Shared> self, quint64 generation, const SoundSource &source)
    {
        closeReader();
        auto answer = [this, generation](bool ok, const QString &why) {
            toOwner([generation, ok, why](SoundCapture &o) { o.opened(generation, ok, why); });
        };
        if (!present(source))
            return answer(false, QStringLiteral("source absente"));
        std::unique_ptr<SoundReader> made = readers ? readers(source.kind) : nullptr;
        if (!made)
            return answer(false, QStringLiteral("aucun lecteur pour cette source"));
        const quint64 serial = ++nextSerial;
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            // Tested under the lock that stop() takes to raise the generation: a stop is either
            // seen here or zeroes the serial afterwards. If start() gave 1 and a stop made it 2
            // before this job ran, 1 differs from 2 and nothing is opened.
            if (gate->generation != generation)
                return answer(false, QString());   // stopped meanwhile
            // Set before the reader opens, because its thread may announce the format and deliver
            // blocks before open() returns.
            gate->serial = serial;
        }
        SoundReader::Events events;
        std::shared_ptr<SoundGate> g = gate;
        events.started = [g, serial](int rate, int channels) {
            std::lock_guard<std::mutex> lock(g->mutex);
            if (g->serial == serial && g->feed.start)
                g->feed.start(rate, channels);
        };
        events.block = [g, serial](const float *samples, int frames, qint64 firstNs) {
            std::lock_guard<std::mutex> lock(g->mutex);
            if (g->serial == serial && g->feed.feed)
                g->feed.feed(samples, frames, firstNs);
        };
        // Runs on the reader's thread, so it posts a job: closing the reader from here would make
        // that thread wait for itself. The pointer is weak because the reader, owned by Shared,
        // holds this callback.
        events.lost = [self, serial](const QString &why) {
            if (std::shared_ptr<Shared> s = self.lock())
                s->postJob([s, serial, why] { s->lost(serial, why); });
        };
        QString why;
        // On failure the gate is shut again, and the new reader is destroyed on return, which
        // closes it.
        if (!made->open(source, events, &why)) {
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                if (gate->serial == serial)
                    gate->serial = 0;
            }
            return answer(false, why.isEmpty() ? QStringLiteral("ouverture refusée") : why);
        }
        // A loss reported while opening is not missed: its job waits in the queue until this one
        // ends, and finds these fields set.
        reader = std::move(made);
        readerSerial = serial;
        readerGeneration = generation;
        readerSource = source;
        answer(true, QString());
    }

    // The reader stopped, or its source went: the owner hears of it before
    // the reader is closed, which may take a while on a stalled server.
    void lost(quint64 serial, const QString &why)
    {
        // Drops a second report for the same reader, or one from a reader since replaced.
        if (!reader || serial != readerSerial)
            return;
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (gate->serial == serial)
                gate->serial = 0;
        }
        const quint64 generation = readerGeneration;
        toOwner([generation, why](SoundCapture &o) { o.handleLost(generation, why); });
        closeReader();
    }

    void checkPresence(quint64 generation)
    {
        if (reader && readerGeneration == generation && !present(readerSource))
            lost(readerSerial, QStringLiteral("source débranchée"));
        // Sent after any loss, so the owner handles the loss first. The generation test keeps an
        // old check from clearing the flag of a newer one.
        toOwner([generation](SoundCapture &o) {
            if (o.m_generation == generation)
                o.m_presencePending = false;
        });
    }
};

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
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->gate->feed = std::move(feed);
    m_shared->readers = std::move(readers);
    m_shared->sources = std::move(sources);
    std::shared_ptr<Shared> shared = m_shared;
    // The fields above are set without locks because the thread starts here. Its copy of the
    // pointer keeps the state alive after this object.
    m_thread = std::thread([shared] { shared->run(); });

    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &SoundCapture::tryOpen);
    // The sound server moves the streams of a source that goes to another
    // one (PulseAudio's rescue), so the reader may never see it go: the
    // source is looked for while it is read.
    m_presence.setInterval(kRetryMs);
    connect(&m_presence, &QTimer::timeout, this, &SoundCapture::checkPresence);
}

SoundCapture::~SoundCapture()
{
    // The order matters: the owner is cleared so no more results are queued to it, the gate is
    // shut so no further block reaches the feed, and only then is the thread asked to end and
    // waited for.
    m_retry.stop();
    m_presence.stop();
    {
        std::lock_guard<std::mutex> lock(m_shared->ownerMutex);
        m_shared->owner = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->gate->mutex);
        ++m_shared->gate->generation;
        m_shared->gate->serial = 0;
    }
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(m_shared->queueMutex);
        m_shared->quitting = true;
        m_shared->wake.notify_one();
        // Waits on finished because a std::thread join has no time limit.
        ended = m_shared->settled.wait_for(lock, std::chrono::milliseconds(kCloseBoundMs),
                                           [this] { return m_shared->finished; });
    }
    if (ended)
        m_thread.join();
    else
        m_thread.detach();   // stuck on the server: it ends on its own, holding its state
}

void SoundCapture::setSeams(SoundReaderFactory readers, std::function<QList<SoundSource>()> sources)
{
    // Run as a job, so the functions are replaced on the one thread that uses them. The raw
    // pointer stays valid because the running thread holds Shared; a shared one stored in Shared's
    // own queue would refer back to it.
    post([shared = m_shared.get(), readers, sources] {
        shared->readers = readers;
        shared->sources = sources;
    });
}

void SoundCapture::post(std::function<void()> job)
{
    m_shared->postJob(std::move(job));
}

SoundSource SoundCapture::defaultSource()
{
    SoundSource byDefault;
    byDefault.description = QStringLiteral("Entrée par défaut");
    return byDefault;
}

QList<SoundSource> SoundCapture::availableSources()
{
    QList<SoundSource> sources;
    sources.append(defaultSource());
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

void SoundCapture::listSources()
{
    post([shared = m_shared.get()] {
        QList<SoundSource> found = shared->sources ? shared->sources() : QList<SoundSource>();
        // Puts the default input first even when the list function left it out or failed to find
        // anything.
        if (found.isEmpty() || !(found.first() == defaultSource()))
            found.prepend(defaultSource());
        shared->toOwner([found](SoundCapture &o) { emit o.sourcesListed(found); });
    });
}

void SoundCapture::start(const SoundSource &source)
{
    // Raises the generation, so answers to an earlier choice are ignored. The state must then
    // leave Idle before tryOpen(), which does nothing in Idle.
    stop();
    m_source = source;
    setState(State::Opening);
    tryOpen();
}

void SoundCapture::stop()
{
    m_retry.stop();
    m_presence.stop();
    {
        std::lock_guard<std::mutex> lock(m_shared->gate->mutex);
        // Once the lock is obtained, any block in progress has ended, and the zero serial refuses
        // the next ones. Closing the reader can then be left to a job.
        m_generation = ++m_shared->gate->generation;
        m_shared->gate->serial = 0;
    }
    // Answers still on their way carry the old generation and will be ignored; left set, these
    // flags would block the next opening or check for good.
    m_openPending = false;
    m_presencePending = false;
    post([shared = m_shared.get()] { shared->closeReader(); });
    const bool wasCapturing = m_state == State::Capturing;
    if (m_state != State::Idle) {
        setState(State::Idle);
        setStatus(QString());
    }
    if (wasCapturing)
        emit capturingChanged(false);
}

void SoundCapture::tryOpen()
{
    // The retry timer keeps ticking while an opening is under way; the pending flag keeps slow
    // openings from piling up in the queue.
    if (m_state == State::Idle || m_state == State::Capturing || m_openPending)
        return;
    m_openPending = true;
    std::weak_ptr<Shared> weak = m_shared;
    // The generation and source are copied now, since this thread may change them before the job
    // runs.
    post([shared = m_shared.get(), weak, generation = m_generation, source = m_source] {
        shared->open(weak, generation, source);
    });
}

void SoundCapture::checkPresence()
{
    // The default input is not looked for, as present() takes it to be there.
    if (m_state != State::Capturing || m_presencePending || m_source.kind == SoundSource::Kind::DefaultInput)
        return;
    m_presencePending = true;
    post([shared = m_shared.get(), generation = m_generation] { shared->checkPresence(generation); });
}

void SoundCapture::opened(quint64 generation, bool ok, const QString &why)
{
    if (generation != m_generation || m_state == State::Idle)
        return;
    m_openPending = false;
    const QString label = soundSourceLabel(m_source);
    if (ok) {
        m_retry.stop();
        m_presence.start();
        setState(State::Capturing);
        setStatus(QStringLiteral("Son capté : %1").arg(label));
        emit capturingChanged(true);
        return;
    }
    // A source lost keeps saying so while it is waited for.
    if (m_state != State::Lost) {
        setState(State::Waiting);
        setStatus(QStringLiteral("Son : source « %1 » indisponible (%2), nouvel essai chaque seconde").arg(label, why));
    }
    // Restarts the interval if the timer is running, so the next try comes a full kRetryMs after
    // this answer.
    m_retry.start();
}

void SoundCapture::handleLost(quint64 generation, const QString &why)
{
    // A loss can be reported only after its opening was answered, and calls arrive in order, so a
    // genuine one finds the state at Capturing. Anything else is old news.
    if (generation != m_generation || m_state != State::Capturing)
        return;
    m_presence.stop();
    m_presencePending = false;
    setState(State::Lost);
    setStatus(QStringLiteral("Son : source « %1 » perdue (%2), la capture reprendra à son retour")
                  .arg(soundSourceLabel(m_source), why));
    emit capturingChanged(false);
    // The generation is unchanged, so the retries belong to the same start() and a stop() still
    // cancels them.
    m_retry.start();
}

void SoundCapture::setState(State state)
{
    m_state = state;
}

void SoundCapture::setStatus(const QString &text)
{
    // Failed retries often produce the same text every second; it is signalled once.
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

} // namespace jdl
