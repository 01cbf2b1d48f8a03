#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace jdl {

class AnimationButtons;
class FaderBank;
class LampDriver;

// The sequence player: plays the steps of the last sequence file one after
// another, each step followed by a pause of pauseSeconds(), until a stop is
// found requested at the start of a step. It runs on the event loop as a
// small state machine: a step is played at once, then a single-shot timer
// waits for the pause's deadline (re-armed whenever the pause length
// changes), and the next step follows. Starting it again while it runs
// replaces the running sequence.
//
// A click that opens a file dialog while the sequence plays ("Lancer
// Séquence", "Enregistre cycle") holds the sequence until the dialog
// closes (hold(), release()): no step plays meanwhile, though the dialog's
// own loop runs the timers, and the pause under way stands where it was,
// going on from there once released.
class SequencePlayer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;   // monotonic milliseconds

    static constexpr int kMinPauseSeconds = 1;
    static constexpr int kMaxPauseSeconds = 30;
    static constexpr int kStartPauseSeconds = 5;

    SequencePlayer(AnimationButtons &buttons, LampDriver &driver, FaderBank &faders,
                   QObject *parent = nullptr);

    // Replaces the monotonic clock the pauses are measured on.
    void setClock(Clock nowMs);

    // Starts from step 1 (or the entry given, 1..255) with the stop request
    // cleared; plays that step at once.
    void start(int fromStep = 1);

    bool isRunning() const { return m_running; }
    int position() const { return m_position; }       // entry of the next step
    int playingEntry() const { return m_playingEntry; }   // entry of the step under way
    QString currentStep() const { return m_step; }

    // The pause of every step in seconds (1..30), set on the speed slider. A
    // change applies to the pause under way at once.
    int pauseSeconds() const { return m_pauseSeconds; }
    void setPauseSeconds(int seconds);

    // Time left in the pause under way, in ms (0 when not pausing).
    qint64 pauseRemainingMs() const;

    // Ends the pause if its time has come and plays the next step. The pause
    // timer calls it; tests drive it together with a fake clock. Held, it
    // does nothing.
    void poll();

    // Holds the sequence (counted: each hold() is matched by a release()).
    void hold();
    void release();
    bool isHeld() const { return m_holds > 0; }

    // Holds the sequence for the life of the object.
    class Hold
    {
    public:
        explicit Hold(SequencePlayer &player) : m_player(player) { m_player.hold(); }
        ~Hold() { m_player.release(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        SequencePlayer &m_player;
    };

signals:
    void panelText(int panel, const QString &text);
    void pauseSecondsChanged(int seconds);
    void finished();

private:
    void playStep();
    void cycleStep(const QString &text);
    void armPauseTimer();
    qint64 pauseDeadline() const { return m_pauseStart + qint64(m_pauseSeconds) * 1000; }

    AnimationButtons &m_buttons;
    LampDriver &m_driver;
    FaderBank &m_faders;
    Clock m_now;
    QTimer m_pauseTimer;
    bool m_running = false;
    int m_position = 1;
    int m_playingEntry = 0;
    QString m_step;
    qint64 m_pauseStart = 0;
    int m_pauseSeconds = kStartPauseSeconds;
    int m_holds = 0;
    qint64 m_heldAt = 0;   // clock time of the first hold
};

} // namespace jdl
