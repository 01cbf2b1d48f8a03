#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

namespace jdl {

class ConsoleParts;
class TapTempo;

// The show: the fifteen animation buttons and the animation player, the
// sequence and its pause, the player's period (the general fader's, or a
// tapped tempo's, or the sound's beats in its place). GUI thread only.
class ShowFacet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int sequencePause READ sequencePause WRITE setSequencePause NOTIFY sequencePauseChanged)
    Q_PROPERTY(int playerPeriod READ playerPeriod NOTIFY playerPeriodChanged)
public:
    static constexpr int kAnimationButtonCount = 15;
    static constexpr int kMinSequencePause = 1;     // seconds
    static constexpr int kMaxSequencePause = 30;
    static constexpr int kStartSequencePause = 5;

    explicit ShowFacet(ConsoleParts &parts, QObject *parent = nullptr);
    ~ShowFacet() override;

    // Animation buttons and sequence.
    static QString animationButtonCaption(int i);
    static QRect animationButtonArea(int i);   // desk units
    bool isAnimationButtonActive(int i) const;        // italic caption
    bool isAnimationButtonUnderlined(int i) const;    // a sequence file is chosen
    QString animationButtonToolTip(int i) const;
    int currentAnimation() const;
    int sequencePause() const;

    int playerPeriod() const;   // ms between two steps of the animation player

    // Tap tempo. While a tapped tempo sets the player's period, tempoBpm()
    // is that tempo; it is 0 before any and once the general fader has
    // taken the period back (moving it does). The player steps once, twice
    // or four times a beat (stepsPerBeat(), 1 at start).
    double tempoBpm() const { return m_tempoBpm; }
    int stepsPerBeat() const { return m_stepsPerBeat; }

    // While the sound's beats step the player, its period is 0 and a
    // period the fader or the tapped tempo sets is kept, given to the
    // player when the beats let go.
    void holdPeriodForBeats(bool held);
    // A tempo from elsewhere (the sound's) becomes the tapped tempo.
    void adoptTempo(double bpm);

public slots:
    void clickAnimationButton(int i);
    void rightClickAnimationButton(int i);
    void hoverAnimationButton(int i);
    void setSequencePause(int seconds);

    // A tap of the tempo, now or at a steady-clock time (core/steadyclock.h),
    // such as a MIDI message's arrival. From the second tap of a count the
    // tempo sets the player's period: one minute over the tempo times the
    // steps per beat.
    void tapTempo();
    void tapTempoAt(qint64 timeNs);
    // 1, 2 or 4 (other values are ignored); a tapped tempo in effect gives
    // the player its new period at once.
    void setStepsPerBeat(int steps);
    void cycleStepsPerBeat();   // 1, 2, 4, 1...

signals:
    void animationButtonChanged(int i);   // caption marks, face or tooltip
    void sequencePauseChanged(int seconds);
    void playerPeriodChanged(int ms);
    void tempoChanged(double bpm);        // 0: the general fader has the period
    void stepsPerBeatChanged(int steps);

private:
    void followFaderPeriod(int ms);
    void handPeriodBackToFader();
    void applyTempoPeriod();
    void setPeriod(int ms);

    ConsoleParts &m_parts;
    std::unique_ptr<TapTempo> m_tapTempo;
    double m_tempoBpm = 0.0;
    int m_stepsPerBeat = 1;
    bool m_beatsHoldPeriod = false;
    int m_keptPeriod = 0;   // while the beats hold the period: the one to give back
};

} // namespace jdl
