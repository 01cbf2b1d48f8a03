#include "console/lampengine.h"

#include "console/lampbank.h"
#include "core/realtimescheduling.h"
#include "core/steadyclock.h"
#include "core/threadname.h"
#include "device/lampoutput.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <future>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

namespace jdl {

namespace {

constexpr qint64 kNsPerMs = 1'000'000;

} // namespace

LampSource::~LampSource() = default;

LampEngine::LampEngine(LampBank &lamps, QObject *parent)
    : QObject(parent)
    , m_lamps(lamps)
{
    m_publishPace.setSingleShot(true);
    m_publishPace.setInterval(kPublishPeriodMs);
    connect(&m_publishPace, &QTimer::timeout, this, &LampEngine::endPublishPace);
    // Readers find the bank's real state even before the first publish.
    m_lampBits.store(m_lamps.bits());
}

LampEngine::~LampEngine()
{
    // The thread uses the members, so it must be joined before they are destroyed.
    stopThread();
}

void LampEngine::setSources(LampSource *flasher, LampSource *player)
{
    // The engine thread reads these pointers without a lock, so set them before it starts. A null
    // source just never ticks.
    m_flasher = flasher;
    m_player = player;
}

QString LampEngine::schedulingName(Scheduling scheduling)
{
    switch (scheduling) {
    case Scheduling::Manual: return QStringLiteral("horloge manuelle");
    case Scheduling::Normal: return QStringLiteral("ordinaire (SCHED_OTHER)");
    case Scheduling::RealtimeFifo: return QStringLiteral("temps réel (SCHED_FIFO %1)").arg(kRealtimePriority);
    case Scheduling::RealtimeKit: return QStringLiteral("temps réel (rtkit)");
    }
    return QString();
}

LampEngine::Scheduling LampEngine::probeScheduling()
{
    // A throwaway engine on its own lamps asks for real-time scheduling. The answer is read before
    // stopThread, which sets it back to Manual.
    LampBank lamps;
    LampEngine engine(lamps);
    engine.startThread(true);
    const Scheduling granted = engine.scheduling();
    engine.stopThread();
    return granted;
}

// --- commands ------------------------------------------------------------------

void LampEngine::enableFlasher() { post({CommandKind::EnableFlasher, 0, {}}); }
void LampEngine::disableFlasher() { post({CommandKind::DisableFlasher, 0, {}}); }
void LampEngine::enablePlayer() { post({CommandKind::EnablePlayer, 0, {}}); }
void LampEngine::disablePlayer() { post({CommandKind::DisablePlayer, 0, {}}); }
void LampEngine::setPlayerPeriod(int ms) { post({CommandKind::PlayerPeriod, ms, {}}); }
void LampEngine::sendPattern(quint8 pattern) { post({CommandKind::SendPattern, pattern, {}}); }
void LampEngine::toggleLamp(int index) { post({CommandKind::ToggleLamp, index, {}}); }
void LampEngine::darkenLamps() { post({CommandKind::DarkenLamps, 0, {}}); }
void LampEngine::setOverride(Override mode) { post({CommandKind::SetOverride, int(mode), {}}); }
// The source rides in the command's value above the pattern's byte.
void LampEngine::holdExternalPattern(ExternalSource source, quint8 pattern)
{
    post({CommandKind::HoldExternal, (int(source) << 8) | pattern, {}});
}
void LampEngine::releaseExternalPattern(ExternalSource source)
{
    post({CommandKind::ReleaseExternal, int(source) << 8, {}});
}
void LampEngine::startPreview(std::shared_ptr<LampSource> source)
{
    if (!source)
        return;
    Command command{CommandKind::StartPreview, 0, {}};
    command.source = std::move(source);
    post(std::move(command));
}
void LampEngine::stopPreview() { post({CommandKind::StopPreview, 0, {}}); }
void LampEngine::tickNow(Driver source) { post({CommandKind::TickNow, int(source), {}}); }
void LampEngine::run(std::function<void()> task) { post({CommandKind::Task, 0, std::move(task)}); }

// Takes one of three routes: applied in place without a thread, collected when the calling thread
// has a batch open, otherwise queued and the engine woken.
void LampEngine::post(Command command)
{
    if (!isThreaded()) {
        // Manual: nothing else runs the engine; apply at the manual time.
        apply(command, m_manualNowNs);
        publish();
        return;
    }
    if (m_batchThread.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        m_batch.push_back(std::move(command));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(std::move(command));
        // Counted under the queue's lock, so the count waitUntilApplied reads matches the order of
        // the queue.
        ++m_posted;
        // The portable wait tests this flag, so a command queued between a drain and the following
        // sleep is not slept through.
        m_woken = true;
    }
    wake();
}

void LampEngine::openBatch()
{
    const std::thread::id self = std::this_thread::get_id();
    if (m_batchThread.load(std::memory_order_acquire) == self) {
        ++m_batchDepth;
        return;
    }
    if (m_batchThread.load(std::memory_order_acquire) != std::thread::id())
        return;   // another thread's batch is open: this one posts directly
    m_batchThread.store(self, std::memory_order_release);
    m_batchDepth = 1;
}

void LampEngine::closeBatch()
{
    if (m_batchThread.load(std::memory_order_acquire) != std::this_thread::get_id())
        return;
    // Nested opens are only counted; the outermost close hands the commands over.
    if (--m_batchDepth > 0)
        return;
    m_batchThread.store(std::thread::id(), std::memory_order_release);
    pushBatch();
}

void LampEngine::pushBatch()
{
    if (m_batch.empty())
        return;
    if (!isThreaded()) {
        for (Command &command : m_batch)
            apply(command, m_manualNowNs);
        m_batch.clear();
        publish();
        return;
    }
    {
        // The whole batch enters the queue under one lock, so a single drain applies it, with no
        // periodic tick in between and one publish at the end.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (Command &command : m_batch)
            m_queue.push_back(std::move(command));
        m_posted += m_batch.size();
        m_woken = true;
    }
    m_batch.clear();
    wake();
}

// Waits by count: with 5 commands posted and 3 applied, it returns once m_applied reaches 5,
// whatever is posted later. Must not be called from a task on the engine thread, because the count
// rises only after the whole drain and the wait would never end.
void LampEngine::waitUntilApplied()
{
    if (m_batchThread.load(std::memory_order_acquire) == std::this_thread::get_id())
        pushBatch();   // what this thread's open batch holds goes first
    quint64 target = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        target = m_posted;
    }
    std::unique_lock<std::mutex> lock(m_appliedMutex);
    m_appliedWake.wait(lock, [&] { return !isThreaded() || m_applied.load() >= target; });
}

void LampEngine::apply(Command &command, qint64 nowNs)
{
    switch (command.kind) {
    case CommandKind::EnableFlasher:
        switchTo(Driver::Flasher, nowNs);
        break;
    case CommandKind::DisableFlasher:
        if (m_driver == Driver::Flasher)
            switchTo(Driver::None, nowNs);
        break;
    case CommandKind::EnablePlayer:
        switchTo(Driver::Player, nowNs);
        break;
    case CommandKind::DisablePlayer:
        if (m_driver == Driver::Player)
            switchTo(Driver::None, nowNs);
        break;
    case CommandKind::PlayerPeriod: {
        const int ms = command.value;
        if (ms < 0 || ms == m_playerPeriodMs)
            break;
        m_playerPeriodMs = ms;
        m_appliedPeriod.store(ms, std::memory_order_release);
        // A new period starts counting now; 0 stops the ticks.
        m_playerDueNs = m_driver == Driver::Player && ms > 0 ? nowNs + ms * kNsPerMs : 0;
        if (m_preview)
            m_previewDueNs = ms > 0 ? nowNs + ms * kNsPerMs : 0;
        break;
    }
    case CommandKind::SendPattern:
        handOff(static_cast<quint8>(command.value), nowNs);
        break;
    case CommandKind::ToggleLamp:
        if (command.value >= 0 && command.value < LampBank::kCount)
            m_lamps.toggle(command.value);
        break;
    case CommandKind::DarkenLamps:
        m_lamps.darkenAll();
        break;
    case CommandKind::TickNow:
        tickSource(Driver(command.value) == Driver::Flasher ? m_flasher : m_player, nowNs);
        if (Driver(command.value) == Driver::Player && m_preview)
            tickPreview(nowNs);
        break;
    case CommandKind::StartPreview:
        m_preview = std::move(command.source);
        m_appliedPreview.store(true, std::memory_order_release);
        m_previewDueNs = m_playerPeriodMs > 0 ? nowNs + m_playerPeriodMs * kNsPerMs : 0;
        tickPreview(nowNs);
        break;
    case CommandKind::StopPreview:
        if (!m_preview)
            break;
        m_preview.reset();
        m_previewDueNs = 0;
        m_appliedPreview.store(false, std::memory_order_release);
        holdFor(int(ExternalSource::Preview), -1, nowNs);
        break;
    case CommandKind::Task:
        if (command.task)
            command.task();
        break;
    case CommandKind::SetOverride: {
        const auto mode = static_cast<Override>(command.value);
        if (mode == m_override)
            break;
        m_override = mode;
        m_appliedOverride.store(mode, std::memory_order_release);
        showChanged(nowNs);
        break;
    }
    case CommandKind::HoldExternal:
    case CommandKind::ReleaseExternal:
        holdFor((command.value >> 8) & 3,
                command.kind == CommandKind::HoldExternal ? command.value & 0xFF : -1, nowNs);
        break;
    case CommandKind::Stop:
        break;
    }
}

namespace {

quint8 reversedBits(quint8 pattern)
{
    quint8 out = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (pattern & (1 << bit))
            out |= quint8(0x80 >> bit);
    }
    return out;
}

} // namespace

void LampEngine::holdFor(int source, int pattern, qint64 nowNs)
{
    if (source < 0 || source > int(ExternalSource::Preview))
        return;
    m_heldBy[source] = pattern;
    // The preview wins, then DMX, then the sound.
    const int preview = m_heldBy[int(ExternalSource::Preview)];
    const int dmx = m_heldBy[int(ExternalSource::Dmx)];
    const int shown = preview >= 0 ? preview : dmx >= 0 ? dmx : m_heldBy[int(ExternalSource::Sound)];
    const quint8 lamps = preview >= 0 ? reversedBits(quint8(preview)) : quint8(qMax(shown, 0));
    if (shown == m_external && lamps == m_externalLamps)
        return;
    m_external = shown;
    m_externalLamps = lamps;
    m_appliedExternal.store(m_external, std::memory_order_release);
    showChanged(nowNs);
}

void LampEngine::tickPreview(qint64 nowNs)
{
    if (!m_preview)
        return;
    quint8 pattern = 0;
    if (m_preview->tickPattern(pattern))
        holdFor(int(ExternalSource::Preview), pattern, nowNs);
    ++m_previewTicks;
}

void LampEngine::showChanged(qint64 nowNs)
{
    // The outputs change at once, not at the next tick: on release they get
    // the show's last pattern, where the show stands now. Before the show
    // handed any, an external pattern released leaves the outputs dark.
    if (m_showPattern < 0 && m_external < 0 && m_lastPattern.load(std::memory_order_acquire) < 0)
        return;
    const qint64 periodNs = kFlasherPeriodMs * kNsPerMs;
    // The earliest time a report may leave: one flasher period after the last one, or now if none
    // was sent yet.
    const qint64 slotNs = m_lastPattern.load(std::memory_order_relaxed) >= 0 ? m_lastSendNs + periodNs : nowNs;
    // A step of the show due within a period carries the change itself
    // (under the flasher every report is a tick's); the refresh stands by
    // for a step that sends nothing. Either way the change is out within a
    // period.
    const qint64 showDueNs = m_driver == Driver::Flasher ? m_flasherDueNs
        : m_driver == Driver::Player && m_playerPeriodMs > 0 ? m_playerDueNs : 0;
    if (showDueNs != 0 && showDueNs <= nowNs + periodNs) {
        // With a 10 ms period, a last report at 100 ms and a change at 104 ms, the slot is 110 ms;
        // a player tick due at 112 ms is near enough, so the refresh waits for 112 ms too. runDue
        // ticks first, and a tick that sends clears the refresh.
        m_refreshDueNs = std::max(slotNs, showDueNs);
        return;
    }
    // Same figures with the player due at 150 ms: the refresh goes out alone at 110 ms. A change
    // at 125 ms would find its slot past and be sent at once.
    if (slotNs > nowNs) {
        // Too soon after the last report: the newest state goes out at the
        // next slot of the pace.
        m_refreshDueNs = slotNs;
        return;
    }
    m_refreshDueNs = 0;
    sendShown(nowNs);
}

void LampEngine::sendShown(qint64 nowNs)
{
    // The show's pattern is negative until it hands one over; that counts as dark here.
    const quint8 shown = shownPattern(static_cast<quint8>(qMax(m_showPattern, 0)));
    // A change undone while it waited for its slot leaves nothing new to send.
    if (int(shown) != m_lastPattern.load(std::memory_order_acquire))
        sendToOutputs(shown, nowNs);
}

void LampEngine::switchTo(Driver driver, qint64 nowNs)
{
    // Enabling the running driver again must not push its next tick back.
    if (driver == m_driver)
        return;
    m_driver = driver;
    // The first tick comes one full period after the switch: enabled at 500 ms, the flasher ticks
    // at 510 ms. The driver being left loses its deadline. Nothing is sent, so the outputs keep
    // their last pattern.
    m_flasherDueNs = driver == Driver::Flasher ? nowNs + kFlasherPeriodMs * kNsPerMs : 0;
    m_playerDueNs = driver == Driver::Player && m_playerPeriodMs > 0
        ? nowNs + m_playerPeriodMs * kNsPerMs : 0;
    m_appliedDriver.store(driver, std::memory_order_release);
}

// --- ticks ---------------------------------------------------------------------

namespace {

// Runs a due deadline once and moves it on along its grid, past nowNs:
// the deadlines that also passed are skipped. Returns whether it was due.
bool takeDeadline(qint64 &dueNs, qint64 periodNs, qint64 nowNs, quint64 &skipped)
{
    if (dueNs == 0 || nowNs < dueNs)
        return false;
    // Due at 100 ms with a 10 ms period and run at 127 ms: late is 2, two ticks are skipped and
    // the next is due at 130 ms, still on the grid. The period must not be 0, which runDue checks
    // for the player before calling.
    const qint64 late = (nowNs - dueNs) / periodNs;   // whole periods passed beyond this deadline
    skipped += static_cast<quint64>(late);
    dueNs += (late + 1) * periodNs;
    return true;
}

} // namespace

void LampEngine::runDue(qint64 nowNs)
{
    quint64 skipped = 0;
    // The preview first: a tick of the show due at the same time carries
    // its new pattern.
    if (m_preview && m_playerPeriodMs > 0
        && takeDeadline(m_previewDueNs, m_playerPeriodMs * kNsPerMs, nowNs, skipped))
        tickPreview(nowNs);
    if (m_driver == Driver::Flasher
        && takeDeadline(m_flasherDueNs, kFlasherPeriodMs * kNsPerMs, nowNs, skipped))
        tickSource(m_flasher, nowNs);
    else if (m_driver == Driver::Player && m_playerPeriodMs > 0
             && takeDeadline(m_playerDueNs, m_playerPeriodMs * kNsPerMs, nowNs, skipped))
        tickSource(m_player, nowNs);
    if (skipped)
        m_skipped.fetch_add(skipped, std::memory_order_acq_rel);
    // A change from outside the show whose slot came, and that no tick of
    // the show carried meanwhile.
    if (m_refreshDueNs != 0 && nowNs >= m_refreshDueNs) {
        m_refreshDueNs = 0;
        sendShown(nowNs);
    }
}

void LampEngine::tickSource(LampSource *source, qint64 nowNs)
{
    if (!source)
        return;
    m_lastTickNs.store(nowNs, std::memory_order_release);
    quint8 pattern = 0;
    const bool send = source->tickPattern(pattern);
    // Counted even when the source sends nothing, since the tick may have changed the lamps and
    // threadMain publishes on this count.
    m_tickCount.fetch_add(1, std::memory_order_acq_rel);
    if (send)
        handOff(pattern, nowNs);
}

void LampEngine::handOff(quint8 pattern, qint64 nowNs)
{
    // The uncovered pattern is kept. If the show hands over 0x05 during a blackout, 0 is sent, and
    // 0x05 is what returns when the blackout ends.
    m_showPattern = pattern;
    sendToOutputs(shownPattern(pattern), nowNs);
}

quint8 LampEngine::shownPattern(quint8 showPattern) const
{
    // Order of precedence: blackout, then flashShows(), then a held pattern, then the show.
    // shownLampBits follows the same order and must stay in step with it.
    if (m_override == Override::Blackout)
        return 0;
    if (flashShows())
        return 0xFF;
    return m_external >= 0 ? static_cast<quint8>(m_external) : showPattern;
}

quint16 LampEngine::shownLampBits() const
{
    if (m_override == Override::Blackout)
        return 0;
    constexpr quint16 kChannelLamps = 0xFF;
    quint16 bits = m_lamps.bits();
    if (m_external >= 0)
        bits = quint16((bits & ~kChannelLamps) | quint16(m_externalLamps));
    return flashShows() ? quint16(bits | kChannelLamps) : bits;
}

void LampEngine::sendToOutputs(quint8 pattern, qint64 nowNs)
{
    // Whatever goes out carries the newest state: a change waiting for its
    // slot is served by it.
    m_refreshDueNs = 0;
    m_lastSendNs = nowNs;
    {
        // Held through the sends, so once replaceOutput returns the engine is no longer sending to
        // the old output.
        std::lock_guard<std::mutex> lock(m_outputsMutex);
        for (LampOutput *output : m_outputs) {
            if (output->isPresent())
                output->sendPattern(pattern);
        }
    }
    // Records what was handed on even if no output was present.
    m_lastPattern.store(pattern, std::memory_order_release);
}

qint64 LampEngine::nextDeadline() const
{
    qint64 due = 0;
    if (m_driver == Driver::Flasher)
        due = m_flasherDueNs;
    else if (m_driver == Driver::Player)
        due = m_playerDueNs;
    if (m_refreshDueNs != 0 && (due == 0 || m_refreshDueNs < due))
        due = m_refreshDueNs;
    if (m_previewDueNs != 0 && (due == 0 || m_previewDueNs < due))
        due = m_previewDueNs;
    // A frame waits for the next tick when one comes within a flasher
    // period of it: no wake-up of its own while the show runs.
    if (m_frameDueNs != 0 && (due == 0 || m_frameDueNs + kFlasherPeriodMs * kNsPerMs < due))
        due = m_frameDueNs;
    return due;
}

void LampEngine::advanceTo(qint64 nowNs)
{
    if (isThreaded())
        return;
    // Deadline by deadline, so each tick runs at the time it was due, as a
    // thread waking on time would run it.
    for (;;) {
        // With the flasher enabled at 0, advanceTo(35 ms) ticks at 10, 20 and 30 ms and leaves the
        // clock at 35 ms. The loop ends because runDue moves or clears the deadline it serves.
        const qint64 due = nextDeadline();
        if (due == 0 || due > nowNs)
            break;
        m_manualNowNs = std::max(m_manualNowNs, due);
        runDue(m_manualNowNs);
    }
    m_manualNowNs = std::max(m_manualNowNs, nowNs);
    publish();
}

void LampEngine::wakeAt(qint64 nowNs)
{
    if (isThreaded())
        return;
    // Plays a late wake-up instead: with the flasher due at 10 ms, a wake at 35 ms gives one tick,
    // two skipped, and the next due at 40 ms.
    m_manualNowNs = std::max(m_manualNowNs, nowNs);
    runDue(m_manualNowNs);
    publish();
}

// --- outputs -------------------------------------------------------------------

void LampEngine::addOutput(LampOutput *output)
{
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    // A second entry for the same output would send it each pattern twice.
    if (output && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end())
        m_outputs.push_back(output);
}

void LampEngine::replaceOutput(LampOutput *old, LampOutput *now)
{
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    std::replace(m_outputs.begin(), m_outputs.end(), old, now);
}

std::vector<LampOutput *> LampEngine::outputs() const
{
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    return m_outputs;
}

// --- publishing ----------------------------------------------------------------

void LampEngine::publish()
{
    // Stored before the sequence number rises, so a delivery that sees the new number also sees
    // these lamps or newer ones.
    m_lampBits.store(shownLampBits(), std::memory_order_release);
    m_publishSeq.fetch_add(1, std::memory_order_acq_rel);
    // One delivery in flight at a time; the pace timer coalesces the rest.
    if (!m_publishPending.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(this, &LampEngine::deliverPublished, Qt::QueuedConnection);
}

void LampEngine::noteShown(qint64 nowNs, bool exact)
{
    const quint16 shown = shownLampBits();
    if (exact && shown != m_screenBits) {
        // The operator's own change: shown at once and as it is.
        m_frameLit = shown;
        m_screenBits = shown;
        m_lampBits.store(shown, std::memory_order_release);
        m_noticeOwed = true;
    }
    m_frameLit |= shown;
    if (m_frameDueNs == 0 && (m_noticeOwed || m_previewStepped || m_frameLit != m_screenBits || shown != m_screenBits))
        m_frameDueNs = std::max(nowNs, m_nextFrameNs);
    frameDue(nowNs);
}

void LampEngine::frameDue(qint64 nowNs)
{
    if (m_frameDueNs == 0 || nowNs < m_frameDueNs)
        return;
    m_frameDueNs = 0;
    m_nextFrameNs = nowNs + kFrameNs;
    const quint16 shown = shownLampBits();
    const quint16 frame = m_frameLit;
    m_frameLit = shown;   // the next frame starts from the lamps as they are
    if (frame != m_screenBits) {
        m_screenBits = frame;
        m_lampBits.store(frame, std::memory_order_release);
        m_noticeOwed = true;
    }
    if (m_noticeOwed || m_previewStepped)
        notifyScreen();
    // Lit in this frame, dark now: the next frame shows it dark if it stays so.
    if (shown != m_screenBits)
        m_frameDueNs = m_nextFrameNs;
}

void LampEngine::notifyScreen()
{
    m_noticeOwed = false;
    m_previewStepped = false;
    m_nextFrameNs = std::max(m_nextFrameNs, steadyClockNs() + kFrameNs);
    m_publishSeq.fetch_add(1, std::memory_order_acq_rel);
    // One notice in flight: a GUI thread held up reads the newest frame
    // when it comes to it.
    if (!m_publishPending.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(this, &LampEngine::deliverPublished, Qt::QueuedConnection);
}

void LampEngine::deliverPublished()
{
    if (isThreaded()) {
        // The engine paces the notices itself.
        (void)m_publishPending.exchange(false, std::memory_order_acq_rel);
        m_deliveredSeq = m_publishSeq.load(std::memory_order_acquire);
        emit published();
        return;
    }
    m_deliveredSeq = m_publishSeq.load(std::memory_order_acquire);
    m_publishPace.start();
    emit published();
}

void LampEngine::endPublishPace()
{
    // Cleared before the comparison: a publish arriving in between either shows up in the number
    // or queues its own delivery, and the exchange lets just one of the two go ahead.
    m_publishPending.store(false, std::memory_order_release);
    if (m_publishSeq.load(std::memory_order_acquire) != m_deliveredSeq
        && !m_publishPending.exchange(true, std::memory_order_acq_rel))
        deliverPublished();
}

// --- the thread ----------------------------------------------------------------

void LampEngine::startThread(bool askRealtime)
{
    if (isThreaded())
        return;
#ifdef Q_OS_LINUX
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);   // -1: the portable wait takes over
#endif
    // Deadlines set on the manual clock move to the steady clock.
    const qint64 shift = steadyClockNs() - m_manualNowNs;
    if (m_flasherDueNs)
        m_flasherDueNs += shift;
    if (m_playerDueNs)
        m_playerDueNs += shift;
    if (m_refreshDueNs)
        m_refreshDueNs += shift;
    if (m_previewDueNs)
        m_previewDueNs += shift;
    m_lastSendNs += shift;
    m_screenBits = m_frameLit = shownLampBits();
    m_lampBits.store(m_screenBits, std::memory_order_release);
    m_nextFrameNs = m_frameDueNs = 0;
    m_noticeOwed = m_previewStepped = false;

    std::promise<qint64> started;
    std::future<qint64> threadId = started.get_future();
    m_threaded.store(true, std::memory_order_release);
    m_thread = std::thread([this, &started] {
        started.set_value(currentThreadId());
        threadMain();
    });
    const qint64 tid = threadId.get();
    Scheduling scheduling = Scheduling::Normal;
    if (askRealtime) {
        if (makeThreadFifo(m_thread.native_handle(), kRealtimePriority))
            scheduling = Scheduling::RealtimeFifo;
        else if (makeThreadRealtimeByKit(tid, kRealtimePriority))
            scheduling = Scheduling::RealtimeKit;
    }
    m_scheduling.store(scheduling, std::memory_order_release);
}

void LampEngine::stopThread()
{
    if (!isThreaded())
        return;
    post({CommandKind::Stop, 0, {}});
    if (m_thread.joinable())
        m_thread.join();
    m_threaded.store(false, std::memory_order_release);
    m_scheduling.store(Scheduling::Manual, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_appliedMutex);
    }
    m_appliedWake.notify_all();
    m_manualNowNs = std::max(m_manualNowNs, steadyClockNs());
#ifdef Q_OS_LINUX
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
#endif
}

void LampEngine::wake()
{
#ifdef Q_OS_LINUX
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        // Repeated only when a signal interrupted the write. Wakes add up in the eventfd's
        // counter, so several before a read cost a single wake-up.
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        return;
    }
#endif
    m_queueWake.notify_one();
}

bool LampEngine::drainCommands(qint64 nowNs)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_applying.swap(m_queue);
        m_woken = false;
    }
    if (m_applying.empty())
        return true;
    bool stop = false;
    quint64 count = 0;
    const quint16 shownBefore = shownLampBits();
    for (Command &command : m_applying) {
        apply(command, nowNs);
        stop = stop || command.kind == CommandKind::Stop;
        ++count;
    }
    m_applying.clear();
    // Commands that changed the indicators show them at once; the others
    // (a fader's levels for the flasher) leave the frames to the ticks.
    noteShown(nowNs, shownLampBits() != shownBefore);
    m_applied.fetch_add(count, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> lock(m_appliedMutex);
    }
    m_appliedWake.notify_all();
    return !stop;
}

void LampEngine::sleepUntil(qint64 deadlineNs)
{
#ifdef Q_OS_LINUX
    if (m_wakeFd >= 0) {
        // One poll on the eventfd, its time-out the way to the deadline on
        // CLOCK_MONOTONIC (the steady clock) in nanoseconds: a system call
        // and a descriptor fewer a tick than arming a timerfd for it.
        // Every deadline is on the grid, so no error builds up.
        pollfd fd{m_wakeFd, POLLIN, 0};
        for (;;) {
            timespec left{};
            if (deadlineNs != 0) {
                const qint64 ns = std::max<qint64>(0, deadlineNs - steadyClockNs());
                left.tv_sec = time_t(ns / 1'000'000'000);
                left.tv_nsec = long(ns % 1'000'000'000);
            }
            if (::ppoll(&fd, 1, deadlineNs != 0 ? &left : nullptr, nullptr) >= 0 || errno != EINTR)
                break;
        }
        if (fd.revents & POLLIN) {
            std::uint64_t value = 0;
            (void)::read(m_wakeFd, &value, sizeof value);
        }
        return;
    }
#endif
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (deadlineNs == 0) {
        m_queueWake.wait(lock, [this] { return m_woken; });
        return;
    }
    const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(deadlineNs)};
    m_queueWake.wait_until(lock, at, [this] { return m_woken; });
}

void LampEngine::threadMain()
{
    nameCurrentThread("jdl-engine");
#ifdef Q_OS_LINUX
    // Wake at the deadline itself, not up to the default 50 us after it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    for (;;) {
        if (!drainCommands(steadyClockNs()))
            return;
        const quint64 previewBefore = m_previewTicks;
        const qint64 nowNs = steadyClockNs();
        runDue(nowNs);
        if (m_previewTicks != previewBefore)
            m_previewStepped = true;   // the preview's row moves on the screen
        // The screen hears only of a frame that shows something new.
        noteShown(nowNs, false);
        const qint64 next = nextDeadline();
        if (next != 0 && next <= steadyClockNs())
            continue;   // already due again: only after a stall
        sleepUntil(next);
    }
}

} // namespace jdl
