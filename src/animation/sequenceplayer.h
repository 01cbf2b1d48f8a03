#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace jdl {

class AnimationButtons;
class FaderBank;
class LampDriver;

// joue_sequence: plays table_sequence one step after another, each step
// followed by a pause of Slider2 seconds, until arret_sequence is found set
// at the start of a step. It runs on the event loop as a small state
// machine: a step is played at once, then a single-shot timer waits for the
// pause's deadline (re-armed whenever Slider2 moves), and the next step
// follows. Starting it again while it runs replaces the running sequence.
class SequencePlayer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;   // monotonic milliseconds

    static constexpr int kSlider2Min = 1;
    static constexpr int kSlider2Max = 30;
    static constexpr int kSlider2Start = 5;

    SequencePlayer(AnimationButtons &buttons, LampDriver &driver, FaderBank &faders,
                   QObject *parent = nullptr);

    // Replaces the monotonic clock the pauses are measured on.
    void setClock(Clock nowMs);

    // Starts from step 1 with arret_sequence cleared; plays the first step at once.
    void joue_sequence();

    bool isRunning() const { return m_running; }
    int position() const { return m_position; }       // entry of the next step
    QString currentStep() const { return m_step; }

    // Slider2, the pause of every step in seconds (1..30). A change applies
    // to the pause under way at once.
    int slider2() const { return m_slider2; }
    void setSlider2(int seconds);

    // Time left in the pause under way, in ms (0 when not pausing).
    qint64 pauseRemainingMs() const;

    // Ends the pause if its time has come and plays the next step. The pause
    // timer calls it; tests drive it together with a fake clock.
    void poll();

signals:
    void panelText(int panel, const QString &text);
    void slider2Changed(int seconds);
    void finished();

private:
    void playStep();
    void cycleStep(const QString &text);
    void armPauseTimer();
    qint64 pauseDeadline() const { return m_pauseStart + qint64(m_slider2) * 1000; }

    AnimationButtons &m_buttons;
    LampDriver &m_driver;
    FaderBank &m_faders;
    Clock m_now;
    QTimer m_pauseTimer;
    bool m_running = false;
    int m_position = 1;
    QString m_step;
    qint64 m_pauseStart = 0;
    int m_slider2 = kSlider2Start;
};

} // namespace jdl
