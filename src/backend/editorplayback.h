#pragma once

#include "backend/animationpreview.h"

#include <QObject>
#include <QStringList>

namespace jdl {

class DeskFacet;
class ConsoleParts;

// What the animation and sequence editors play on the console: the
// animation preview, and a sequence's steps played by the sequence player
// from a chosen step, as "Lancer  Séquence" plays a file.
class EditorPlayback : public QObject
{
    Q_OBJECT
public:
    EditorPlayback(ConsoleParts &parts, DeskFacet &desk, QObject *parent = nullptr);
    ~EditorPlayback() override;

    AnimationPreview &preview() { return m_preview; }

    // Hands steps (the player's table from entry 1; the entries after them
    // emptied) to the sequence player and starts it at fromStep (1..255).
    void playSequence(const QStringList &steps, int fromStep);
    // The stop of a right click on an animation button: the animation
    // stops at once, the sequence at the end of its pause.
    void stopSequence();
    bool isSequenceRunning() const;
    // The entry the sequence player plays now (1..255; 0 for the empty
    // entry after END or after entry 255), -1 when it does not run.
    int sequenceStep() const;

signals:
    void sequenceRunningChanged(bool running);
    void sequenceStepChanged(int step);

private:
    ConsoleParts &m_parts;
    AnimationPreview m_preview;
};

} // namespace jdl
