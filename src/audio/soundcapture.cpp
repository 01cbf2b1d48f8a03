/*
 * Keeps one chosen sound source open and passes its blocks to a SoundFeed, trying again on a timer
 * when the source cannot be opened or goes away. Calls on the owner's thread post jobs to a queue;
 * one sound thread runs them in order, opens and closes the readers, and sends results back as
 * queued calls. Two numbers sort out stale work: the generation, raised by stop(), discards
 * answers to earlier requests, and the serial, new for each reader, decides whose blocks reach the
 * feed. An opening goes from start() through tryOpen() and Shared::open() to opened(); a loss ends
 * in handleLost(), which starts the retries.
 */
#include "audio/soundcapture.h"

#include "audio/soundmodule.h"
#include "core/programmodule.h"
#include "core/steadyclock.h"
#include "core/threadname.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>
#include <QThread>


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

// The sound module (audio/soundmodule.h), opened on first use; null when
// it cannot be, and why.
const SoundModule *sound(QString *why)
{
    // Outlives the first call so that later callers get the same reason; it is written only while
    // the module's initializer runs, which C++ does once even when several threads arrive
    // together.
    static QString problem;
    static const SoundModule *const module = [] () -> const SoundModule * {
        const auto entry = reinterpret_cast<SoundModuleEntry>(
            programModuleSymbol(QString::fromLatin1(kSoundModuleName), kSoundModuleEntry, &problem));
        const SoundModule *found = entry ? entry() : nullptr;
        // A table of another version may be laid out differently, so nothing but its version is
        // read before it is refused.
        if (found && found->version != SoundModule::kVersion) {
            problem = QStringLiteral("module %1 d'une autre version").arg(QString::fromLatin1(kSoundModuleName));
            found = nullptr;
        }
        // Printed once: a failure is remembered like a success, and the module is not looked for
        // again while the program runs.
        if (!found)
            qWarning("Son : %s", qUtf8Printable(problem));
        return found;
    }();
    if (!module && why)
        *why = problem;
    return module;
}

// Stands for a reader when the sound module is missing: every opening fails, saying why.
class MissingReader : public SoundReader
{
public:
    // Asks sound() again only for the remembered reason, so the failure reaches the user through
    // the same path as a source that refuses to open.
    bool open(const SoundSource &, const Events &, QString *why) override
    {
        sound(why);
        return false;
    }
    void close() override {}
};

} // namespace

const SoundModule *soundModule(QString *why)
{
    return sound(why);
}

// Never null for want of the module: the caller gets a reader whose open() fails with the reason.
// The caller owns the reader.
std::unique_ptr<SoundReader> makeQtSoundReader()
{
    const SoundModule *module = sound(nullptr);
    if (!module)
        return std::make_unique<MissingReader>();
    return std::unique_ptr<SoundReader>(module->newQtReader());
}

std::unique_ptr<SoundReader> makePulseMonitorReader()
{
    const SoundModule *module = sound(nullptr);
    if (!module)
        return std::make_unique<MissingReader>();
    return std::unique_ptr<SoundReader>(module->newPulseMonitorReader());
}

// Empty when the module cannot be loaded.
QList<SoundSource> pulseMonitorSources()
{
    QList<SoundSource> found;
    if (const SoundModule *module = sound(nullptr))
        module->listPulseMonitors(&found);
    return found;
}


// A monitor is named after the output it listens to, or by its own description when that output's
// name is empty.
QString soundSourceLabel(const SoundSource &source)
{
    switch (source.kind) {
    case SoundSource::Kind::DefaultInput: return QStringLiteral("Entrée par défaut");
    case SoundSource::Kind::Monitor:
        return QStringLiteral("Écoute de %1")
            .arg(source.monitoredOutput.isEmpty() ? source.description : source.monitoredOutput);
    case SoundSource::Kind::Input: break;
    }
    return source.description;
}

// --- SoundCapture -------------------------------------------------------------

// Which reader's blocks may reach the feed: shared by the readers' callbacks
// (on their threads), the sound thread and the owner's thread. Held around
// every call to the feed, so once the owner closes it no block is fed.
struct SoundGate {
    std::mutex mutex;
    quint64 generation = 0;   // the owner's start/stop count
    // Serials are counted from 1, so 0 matches no reader.
    quint64 serial = 0;       // the reader that may feed, 0 none
    SoundFeed feed;
};

// The sound thread ("jdl-sound-list") and what it alone touches: the seams
// and the reader. It holds this state itself, so a thread left behind by
// the destructor never reaches into freed memory.
struct SoundCapture::Shared {
    // Guards jobs, quitting and finished; the condition variables wake and settled both wait on
    // it.
    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable settled;
    std::deque<std::function<void()>> jobs;
    bool quitting = false;
    bool finished = false;

    // The owner, for results; null once it is gone.
    std::mutex ownerMutex;
    SoundCapture *owner = nullptr;

    // Shared with the readers' callbacks, so a callback that comes late still finds a live mutex
    // and a serial to compare.
    std::shared_ptr<SoundGate> gate = std::make_shared<SoundGate>();

    // The sound thread's own.
    SoundReaderFactory readers;
    std::function<QList<SoundSource>()> sources;
    std::unique_ptr<SoundReader> reader;
    quint64 readerSerial = 0;
    // The generation the open reader was asked for under; it goes back with a loss so that the
    // owner can tell whether it still matters.
    quint64 readerGeneration = 0;
    SoundSource readerSource;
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
        // Held until the call is queued: the destructor takes the same mutex to clear owner, so
        // the object cannot go away between the test and the post. f itself runs later, without
        // this lock.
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
                // Quitting alone does not end the loop; jobs already queued are run first, and the
                // thread leaves once the queue is empty.
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Run without queueMutex, so other threads can go on posting during a slow opening or
            // closing.
            job();
        }
        // Done before finished is set, so a destructor that joins the thread knows the reader is
        // closed.
        closeReader();
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            finished = true;
        }
        settled.notify_all();
    }

    // Shuts the gate to this reader first, then closes it, so blocks that arrive during a slow
    // close are dropped. The gate's lock is released before close(): a close that waited for a
    // callback blocked on the gate would otherwise never end.
    void closeReader()
    {
        if (!reader)
            return;
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (gate->serial == readerSerial)
                gate->serial = 0;
        }
        reader->close();
        reader.reset();
        readerSerial = 0;
    }

    // Takes a new listing at each call for anything but the default input; without a listing
    // function such a source counts as absent.
    bool present(const SoundSource &source)
    {
        if (source.kind == SoundSource::Kind::DefaultInput)
            return true;   // the reader finds out
        return sources && sources().contains(source);
    }

    // Replaces the current reader, if there is one, and reports the outcome to the owner's
    // opened() with the generation it was asked under. Runs on the sound thread.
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
            // Checked under the lock stop() takes to raise the generation. If a job for generation
            // 3 finds 4 here, it gives up; if stop() comes just after, it zeroes the serial set
            // below. Either way no stopped reader feeds.
            if (gate->generation != generation)
                return answer(false, QString());   // stopped meanwhile
            // Set before the reader is opened, since a started or block call made during open()
            // would otherwise be dropped.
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
        // A weak pointer, because the reader belongs to Shared and may keep this callback: a
        // strong one would keep both alive. The loss is posted rather than handled here, as the
        // reader must be closed on the sound thread, not from its own callback.
        events.lost = [self, serial](const QString &why) {
            if (std::shared_ptr<Shared> s = self.lock())
                s->postJob([s, serial, why] { s->lost(serial, why); });
        };
        QString why;
        if (!made->open(source, events, &why)) {
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                if (gate->serial == serial)
                    gate->serial = 0;
            }
            return answer(false, why.isEmpty() ? QStringLiteral("ouverture refusée") : why);
        }
        // A loss reported during open() waits in the queue until this job ends, so lost() finds
        // the serial recorded and the owner hears of the success first.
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
        // Ignores a loss from a reader already replaced or closed, and a second report of the same
        // loss, since the first one leaves no reader.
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
        // Sent whether or not the source was found, or no further check would be posted. After a
        // stop() the flag may belong to a newer check, hence the generation test.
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
    // All of this is set before the thread starts, so it needs no lock here.
    m_shared->owner = this;
    m_shared->gate->feed = std::move(feed);
    m_shared->readers = std::move(readers);
    m_shared->sources = std::move(sources);
    // The thread's own reference keeps Shared alive even if the destructor has to detach it.
    std::shared_ptr<Shared> shared = m_shared;
    m_thread = std::thread([shared] { shared->run(); });

    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &SoundCapture::tryOpen);
    // The sound server moves the streams of a source that goes to another
    // one (PulseAudio's rescue), so the reader may never see it go: the
    // source is looked for while it is read.
    m_presence.setInterval(kRetryMs);
    connect(&m_presence, &QTimer::timeout, this, &SoundCapture::checkPresence);
}

// The owner is cleared first so no more results are queued, then the gate is shut, then the thread
// is told to quit and given kCloseBoundMs to finish. Taking the gate's lock waits for a block
// being fed, so the feed is not called after that.
SoundCapture::~SoundCapture()
{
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
        // Set under the lock, so the sound thread cannot miss it between testing its condition and
        // going to sleep.
        m_shared->quitting = true;
        m_shared->wake.notify_one();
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
    // Changed by a job, so never in the middle of another one; jobs posted earlier still use the
    // old functions. The raw pointer is enough because the thread running the job holds Shared.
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

// The default input always comes first, and is the only entry when the module cannot be loaded.
QList<SoundSource> SoundCapture::availableSources()
{
    QList<SoundSource> sources;
    sources.append(defaultSource());
    if (const SoundModule *module = sound(nullptr)) {
        module->listQtInputs(&sources);
        module->listPulseMonitors(&sources);
    }
    return sources;
}

void SoundCapture::listSources()
{
    post([shared = m_shared.get()] {
        QList<SoundSource> found = shared->sources ? shared->sources() : QList<SoundSource>();
        // An injected listing may lack the default input or put it elsewhere; the list sent out
        // has it first in every case.
        if (found.isEmpty() || !(found.first() == defaultSource()))
            found.prepend(defaultSource());
        shared->toOwner([found](SoundCapture &o) { emit o.sourcesListed(found); });
    });
}

void SoundCapture::start(const SoundSource &source)
{
    // Needed even when idle: it raises the generation, so answers to an earlier start() are
    // ignored.
    stop();
    m_source = source;
    // Must come before tryOpen(), which does nothing while the state is Idle.
    setState(State::Opening);
    tryOpen();
}

void SoundCapture::stop()
{
    m_retry.stop();
    m_presence.stop();
    {
        std::lock_guard<std::mutex> lock(m_shared->gate->mutex);
        // From here the old reader feeds nothing, even though it is closed later on the sound
        // thread; stop() does not wait for that.
        m_generation = ++m_shared->gate->generation;
        m_shared->gate->serial = 0;
    }
    // Answers of the old generation are discarded before they clear these flags; left set, they
    // would block the next opening or check.
    m_openPending = false;
    m_presencePending = false;
    post([shared = m_shared.get()] { shared->closeReader(); });
    // Read before the state changes; the signal goes out last, so its receivers already see Idle.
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
    // One opening at a time: retry ticks during a slow one add no jobs to the queue.
    if (m_state == State::Idle || m_state == State::Capturing || m_openPending)
        return;
    m_openPending = true;
    std::weak_ptr<Shared> weak = m_shared;
    post([shared = m_shared.get(), weak, generation = m_generation, source = m_source] {
        shared->open(weak, generation, source);
    });
}

void SoundCapture::checkPresence()
{
    // The default input is skipped because present() accepts it without looking.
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
    // Starting the timer again counts the interval from this failure, not from the moment the
    // attempt began.
    m_retry.start();
}

// The generation stays the same, so the retries belong to the same start() and a success brings
// the state back to Capturing through opened().
void SoundCapture::handleLost(quint64 generation, const QString &why)
{
    if (generation != m_generation || m_state != State::Capturing)
        return;
    m_presence.stop();
    m_presencePending = false;
    setState(State::Lost);
    setStatus(QStringLiteral("Son : source « %1 » perdue (%2), la capture reprendra à son retour")
                  .arg(soundSourceLabel(m_source), why));
    emit capturingChanged(false);
    m_retry.start();
}

void SoundCapture::setState(State state)
{
    m_state = state;
}

void SoundCapture::setStatus(const QString &text)
{
    // Retries that fail for the same reason build the same text, so the signal is sent once rather
    // than at each attempt.
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

} // namespace jdl
