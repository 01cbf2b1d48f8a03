#pragma once

#include "console/lampengine.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>

namespace jdl {

// The preview of an animation being edited: its lines played on the board
// and the desk as the animation player would play the file, from a chosen
// step, at the player's period (the general fader's, or the tapped tempo's;
// on the beat in Beat), looping at END. The lamp engine steps it and shows
// it in place of the show (LampEngine::startPreview()), so the show goes on
// underneath, untouched: stopped, the board and the desk get the show back
// at once, where it stands. It plays only while the console is on.
class AnimationPreview : public QObject
{
    Q_OBJECT
public:
    explicit AnimationPreview(LampEngine &engine, QObject *parent = nullptr);
    ~AnimationPreview() override;

    // lines: the file's lines, line 1 first (as the player's table holds
    // them); fromStep: 1..255. Refused (false) while the console is off.
    bool play(const QStringList &lines, int fromStep);
    void stop();
    bool isPlaying() const { return m_playing; }
    // The line shown now (0-based), -1 when not playing.
    int playingRow() const;

    // The lamps the board shows now, as an animation step: the pattern last
    // handed to the outputs (0 before any).
    quint8 capture() const;

    // The console's master switch: off stops the preview.
    void setConsoleOn(bool on);
    bool isConsoleOn() const { return m_consoleOn; }

signals:
    void playingChanged(bool playing);
    void playingRowChanged(int row);

private:
    class Steps;
    void followEngine();

    LampEngine &m_engine;
    std::shared_ptr<Steps> m_steps;
    bool m_playing = false;
    bool m_consoleOn = false;
    int m_shownRow = -1;
};

} // namespace jdl
