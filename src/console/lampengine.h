#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace jdl {

class LampBank;
class LampOutput;

// What the lamp engine ticks: the channel flasher and the animation player.
class LampSource
{
public:
    virtual ~LampSource();
    // One tick, run by the engine: updates the lamps this source drives and
    // returns true with the pattern for the outputs, or false when this tick
    // sends nothing.
    virtual bool tickPattern(quint8 &pattern) = 0;
};

// The lamp engine: runs the two lamp drivers (the channel flasher every
// 10 ms, the animation player at the period the general fader sets) and
// hands every pattern they compute to the lamp outputs, on a thread of its
// own that sleeps to absolute deadlines on the monotonic clock, so that
// whatever the window does (a repaint, a fader drag, a dialog) the lamps
// keep time.
//
// Ownership.
// - The engine owns, and only its thread touches while it runs: the lamp
//   indicators (LampBank), the two sources and what they keep (the
//   flasher's countdowns, the player's pattern, step, random series and its
//   copy of the chosen animation and table), which driver runs, the
//   player's period and both deadlines.
// - The GUI owns everything else (faders, knobs, levels, gauges, buttons,
//   sequence player, temperature, HID notifications). It reaches the engine
//   only through commands (enableFlasher() ... run()): each is pushed on a
//   queue whose lock is held for the push or the pop alone, then the engine
//   is woken; the engine applies the commands in the order they were
//   posted, before the ticks due at its wake-up. No lock the GUI takes is
//   ever held across a tick.
// - The engine publishes what the GUI reads as atomics: the lamp
//   indicators, the last pattern sent, the driver and period in effect,
//   the time of the last tick and the tick counts. published() tells the
//   GUI thread that they changed, at most once every kPublishPeriodMs,
//   coalescing everything in between.
// - What the screen shows. With its thread, the engine paces the lamp
//   indicators to what the eye can follow: a frame every kPublishPeriodMs
//   (30 a second), timed on the engine's clock, with no timer on the GUI
//   thread. A frame shows an indicator lit when it was lit at any moment
//   since the frame before (a lamp flipping faster than the frames shows
//   lit, as the eye sees a lamp flickering faster than it can follow,
//   instead of a sample of its flips at a wrong, slower rhythm), and dark
//   when it stayed dark for the whole frame; a state that lasts two frames
//   or more always shows. The GUI thread is told only of a frame that
//   differs from the one before (or in which the preview stepped): a tick
//   that changes nothing the screen shows wakes nobody. An operator's
//   command that changes the indicators (a click on a lamp, the lamp test,
//   blackout) shows them at once, exactly; its notice still keeps the
//   frames' pace. The frames are checked at the show's ticks (at most one
//   flasher period late), so they cost the engine no wake-up of their own
//   while the show runs.
// - The outputs list is shared: the engine holds its lock while it hands a
//   pattern over (a copy into each output's writer queue, never I/O), the
//   GUI holds it to replace a pointer, so an output the GUI removes is never
//   in use once replaceOutput() returns. Outputs must accept sendPattern()
//   from the engine's thread.
//
// Time. Each deadline is the previous one plus the period: a late tick does
// not move the ones after it. A wake-up more than one period late runs one
// tick for the deadline that passed, skips the other deadlines that passed
// meanwhile (counted in skippedTicks()) and stays on the grid. Enabling a
// driver, or giving the player a new non-zero period while it runs, starts
// the count from that moment: the first tick comes one period later. A
// player period of 0 gives no ticks (the player stays enabled); a negative
// period, or the period already in effect, changes nothing.
//
// Pace. Blackout, flash and the external patterns change the outputs at
// once, but never more often than the flasher's period: a change that comes
// less than kFlasherPeriodMs after the last report waits for the slot one
// period after it, and the newest state is what goes out then (a bouncing
// pad or a universe changing a thousand times a second costs the board one
// report a tick, and no change waits more than one period). A tick of the
// show that falls first carries the change itself.
//
// Exactly one driver at a time by construction: one value says which runs,
// and only its deadline is kept.
//
// Without startThread() the engine is manual: commands are applied at once,
// on the caller's thread, at the manual clock's time, and advanceTo() runs
// the ticks due up to a given time. Tests drive it that way.
class LampEngine : public QObject
{
    Q_OBJECT
public:
    enum class Driver { None, Flasher, Player };
    Q_ENUM(Driver)
    // What the outputs and the indicators show over the running show:
    // blackout, every output at 0 and every indicator dark; flash, while a
    // driver runs, every output at 255 and the eight channel indicators lit.
    // The sources keep ticking underneath; back to None, the outputs get at
    // once the pattern the show handed last, and the show goes on from there.
    enum class Override { None, Blackout, Flash };
    Q_ENUM(Override)
    // How the engine's thread is scheduled.
    enum class Scheduling {
        Manual,         // no thread: the caller drives the clock
        Normal,         // the ordinary time-sharing class
        RealtimeFifo,   // SCHED_FIFO, granted to the process itself
        RealtimeKit,    // real-time through the desktop's service (rtkit)
    };
    Q_ENUM(Scheduling)

    static constexpr int kFlasherPeriodMs = 10;
    static constexpr int kPlayerStartPeriodMs = 20;
    static constexpr int kPublishPeriodMs = 33;
    static constexpr qint64 kFrameNs = 1'000'000'000 / 30;
    static constexpr int kRealtimePriority = 20;

    explicit LampEngine(LampBank &lamps, QObject *parent = nullptr);
    // Stops the thread.
    ~LampEngine() override;

    LampEngine(const LampEngine &) = delete;
    LampEngine &operator=(const LampEngine &) = delete;

    // The two sources; set before the thread starts.
    void setSources(LampSource *flasher, LampSource *player);

    // --- runners -----------------------------------------------------------
    // Starts the engine's thread; with askRealtime it asks for real-time
    // scheduling (SCHED_FIFO when allowed, else the desktop's real-time
    // service, else none, silently).
    void startThread(bool askRealtime = true);
    // Stops the thread once the commands already posted are applied; the
    // engine is manual again.
    void stopThread();
    bool isThreaded() const { return m_threaded.load(std::memory_order_acquire); }
    Scheduling scheduling() const { return m_scheduling.load(std::memory_order_acquire); }
    static QString schedulingName(Scheduling scheduling);   // for diagnostics
    // What an engine started now would get: starts one and stops it.
    static Scheduling probeScheduling();

    // Manual clock (only without a thread; times in steady-clock
    // nanoseconds, never going back). advanceTo() wakes at every deadline
    // up to nowNs, as a punctual thread does; wakeAt() wakes once at nowNs,
    // however late, as a thread held up does.
    void advanceTo(qint64 nowNs);
    void wakeAt(qint64 nowNs);
    qint64 manualNowNs() const { return m_manualNowNs; }

    // --- commands (any thread; never block the engine) ----------------------
    void enableFlasher();   // the flasher drives the lamps, the player stops
    void disableFlasher();  // stops the flasher; the player is left as it is
    void enablePlayer();    // the player drives the lamps, the flasher stops
    void disablePlayer();   // stops the player; the flasher is left as it is
    void setPlayerPeriod(int ms);
    // Hands one pattern to the outputs (the lamp test, switching off).
    void sendPattern(quint8 pattern);
    void toggleLamp(int index);   // a click on an indicator: nothing is sent
    void darkenLamps();
    void setOverride(Override mode);
    // A pattern from outside the show (the sound, a DMX universe) shown in
    // place of the show's: while held, every pattern handed to the outputs
    // and the eight channel indicators come from it (blackout still wins,
    // flash still lights everything); the flasher or player keeps ticking
    // underneath. Holding it again with a new pattern sends that one at once.
    // Each source holds its own; when both do, DMX wins (the board was given
    // to the DMX console), and releasing one shows the other's at once.
    // Released by all, the outputs get at once the show's last pattern (0
    // when the show never handed one).
    // The preview of an edited animation is a third source, which wins over
    // both (the operator asked for it at the console, and stops it): the
    // engine itself steps it (startPreview()), and its pattern shows on the
    // indicators as the animation player shows its own, bit 7 on the first.
    enum class ExternalSource { Sound, Dmx, Preview };
    Q_ENUM(ExternalSource)
    void holdExternalPattern(ExternalSource source, quint8 pattern);
    void releaseExternalPattern(ExternalSource source);
    // Steps source on the engine at the player's period (whatever driver
    // runs, and on every tickNow(Driver::Player), as the beat steps the
    // player), the first step at once, and holds each pattern it gives as
    // the preview's. The show keeps ticking underneath, untouched. A new
    // start replaces the source; stopPreview() drops it and releases the
    // preview's pattern, the outputs getting the show's back at once. The
    // source is the engine's from then on: only the engine's thread ticks it.
    void startPreview(std::shared_ptr<LampSource> source);
    void stopPreview();
    bool isPreviewing() const { return m_appliedPreview.load(std::memory_order_acquire); }
    // One tick of the given source now, whichever driver runs.
    void tickNow(Driver source);
    // Runs task on the engine, in order with the other commands: for state
    // the engine owns (a source's settings).
    void run(std::function<void()> task);
    // Blocks the caller (never the engine) until every command it posted
    // before has been applied.
    void waitUntilApplied();

    // The commands one thread posts while a batch is open reach the engine
    // together when the outermost batch closes, and the engine applies them
    // together, with no tick between them: a GUI action (switching off,
    // the lamp test, a click on an animation) is seen whole, as one.
    class Batch
    {
    public:
        explicit Batch(LampEngine &engine) : m_engine(engine) { m_engine.openBatch(); }
        ~Batch() { m_engine.closeBatch(); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        LampEngine &m_engine;
    };

    // --- outputs -------------------------------------------------------------
    // Every pattern goes to each output present at that moment, in order.
    void addOutput(LampOutput *output);
    // Replaces old by now in place; once it returns, old is no longer used.
    void replaceOutput(LampOutput *old, LampOutput *now);
    std::vector<LampOutput *> outputs() const;

    // --- published state (any thread) ---------------------------------------
    quint16 lampBits() const { return m_lampBits.load(std::memory_order_acquire); }
    bool isLampLit(int index) const { return (lampBits() >> index) & 1; }
    int lastPattern() const { return m_lastPattern.load(std::memory_order_acquire); }   // -1 before any
    Override override() const { return m_appliedOverride.load(std::memory_order_acquire); }
    // The external pattern shown (the winning source's), -1 when none is held.
    int externalPattern() const { return m_appliedExternal.load(std::memory_order_acquire); }
    Driver driver() const { return m_appliedDriver.load(std::memory_order_acquire); }
    int playerPeriod() const { return m_appliedPeriod.load(std::memory_order_acquire); }
    // Steady-clock time of the last tick, stamped just before the source
    // runs (0 before any).
    qint64 lastTickNs() const { return m_lastTickNs.load(std::memory_order_acquire); }
    quint64 tickCount() const { return m_tickCount.load(std::memory_order_acquire); }
    quint64 skippedTicks() const { return m_skipped.load(std::memory_order_acquire); }

signals:
    // The published state changed; on the engine object's (GUI) thread, at
    // most once every kPublishPeriodMs.
    void published();

private:
    enum class CommandKind {
        EnableFlasher, DisableFlasher, EnablePlayer, DisablePlayer, PlayerPeriod,
        SendPattern, ToggleLamp, DarkenLamps, TickNow, Task, Stop, SetOverride,
        HoldExternal, ReleaseExternal, StartPreview, StopPreview,
    };
    struct Command {
        CommandKind kind = CommandKind::Task;
        int value = 0;
        std::function<void()> task;
        std::shared_ptr<LampSource> source = {};   // StartPreview's
    };

    void post(Command command);
    void openBatch();
    void closeBatch();
    void pushBatch();
    void apply(Command &command, qint64 nowNs);
    void switchTo(Driver driver, qint64 nowNs);
    void runDue(qint64 nowNs);
    void tickSource(LampSource *source, qint64 nowNs);
    void handOff(quint8 pattern, qint64 nowNs);
    void holdFor(int source, int pattern, qint64 nowNs);   // -1 releases
    void tickPreview(qint64 nowNs);
    void sendToOutputs(quint8 pattern, qint64 nowNs);
    bool flashShows() const
    {
        return m_override == Override::Flash && (m_driver != Driver::None || m_external >= 0);
    }
    // An override or the external pattern changed: the outputs follow at
    // once, or at the next slot of the lamps' pace when a report went out
    // less than kFlasherPeriodMs ago.
    void showChanged(qint64 nowNs);
    void sendShown(qint64 nowNs);
    quint8 shownPattern(quint8 showPattern) const;
    quint16 shownLampBits() const;
    qint64 nextDeadline() const;
    // The screen's frames, on the engine's thread (see the class comment).
    void noteShown(qint64 nowNs, bool exact);
    void frameDue(qint64 nowNs);
    void notifyScreen();
    void publish();
    void deliverPublished();
    void endPublishPace();

    void threadMain();
    bool drainCommands(qint64 nowNs);   // false once told to stop
    void sleepUntil(qint64 deadlineNs);  // 0: until woken
    void wake();

    LampBank &m_lamps;
    LampSource *m_flasher = nullptr;
    LampSource *m_player = nullptr;

    // Engine state: the engine's thread only (the caller's, when manual).
    Driver m_driver = Driver::None;
    int m_playerPeriodMs = kPlayerStartPeriodMs;
    Override m_override = Override::None;
    int m_showPattern = -1;   // the last pattern the show handed over, before the override
    int m_external = -1;      // the external pattern shown, -1 when none
    int m_heldBy[3] = {-1, -1, -1};   // each source's pattern (by ExternalSource), -1 when none
    quint8 m_externalLamps = 0;   // the channel indicators for m_external
    std::shared_ptr<LampSource> m_preview;
    qint64 m_previewDueNs = 0;    // 0: not scheduled
    quint64 m_previewTicks = 0;
    qint64 m_flasherDueNs = 0;   // 0: not scheduled
    qint64 m_playerDueNs = 0;
    // The lamps' pace for changes from outside the show (blackout, flash,
    // the sound, a DMX universe): the time of the last report handed to the
    // outputs (meaningful once m_lastPattern is set), and the deadline of a
    // change waiting for its slot (0: none).
    qint64 m_lastSendNs = 0;
    qint64 m_refreshDueNs = 0;
    qint64 m_manualNowNs = 0;
    std::deque<Command> m_applying;

    // Commands.
    std::mutex m_queueMutex;
    std::condition_variable m_queueWake;   // used without a wake fd
    std::deque<Command> m_queue;
    bool m_woken = false;
    quint64 m_posted = 0;                  // under m_queueMutex
    // The open batch: its thread's commands wait here.
    std::atomic<std::thread::id> m_batchThread{};
    int m_batchDepth = 0;                  // the batch's thread only
    std::vector<Command> m_batch;          // the batch's thread only
    std::atomic<quint64> m_applied{0};
    std::mutex m_appliedMutex;
    std::condition_variable m_appliedWake;

    // Outputs.
    mutable std::mutex m_outputsMutex;
    std::vector<LampOutput *> m_outputs;

    // Published.
    std::atomic<quint16> m_lampBits{0};
    std::atomic<int> m_lastPattern{-1};
    std::atomic<Override> m_appliedOverride{Override::None};
    std::atomic<int> m_appliedExternal{-1};
    std::atomic<bool> m_appliedPreview{false};
    std::atomic<Driver> m_appliedDriver{Driver::None};
    std::atomic<int> m_appliedPeriod{kPlayerStartPeriodMs};
    std::atomic<qint64> m_lastTickNs{0};
    std::atomic<quint64> m_tickCount{0};
    std::atomic<quint64> m_skipped{0};
    std::atomic<quint64> m_publishSeq{0};
    std::atomic<bool> m_publishPending{false};
    quint64 m_deliveredSeq = 0;   // GUI thread
    QTimer m_publishPace;         // GUI thread
    // The screen's frames: the engine's thread.
    quint16 m_frameLit = 0;       // lit at any moment since the last frame
    quint16 m_screenBits = 0;     // what the last frame (or exact command) showed
    bool m_noticeOwed = false;    // the GUI thread has not been told of m_screenBits
    bool m_previewStepped = false;
    qint64 m_nextFrameNs = 0;     // the earliest the next frame may be told
    qint64 m_frameDueNs = 0;      // a frame to look at (0: none)

    // Runner.
    std::thread m_thread;
    std::atomic<bool> m_threaded{false};
    std::atomic<Scheduling> m_scheduling{Scheduling::Manual};
    int m_wakeFd = -1;    // eventfd, Linux
};

} // namespace jdl
