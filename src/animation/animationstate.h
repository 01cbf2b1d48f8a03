#pragma once

#include "animation/animationfiles.h"

namespace jdl {

// What the animation engine shares between its handlers for the whole run:
// the buttons write it, the animation player and the sequence player read it.
struct AnimationState
{
    int currentAnimation = 0;             // index of the button last clicked, never reset
    bool sequenceStopRequested = false;   // the sequence player ends at its next step
    AnimationTable animationLines;        // the last animation file read
    SequenceTable sequenceSteps;          // the last sequence file read; entry 0 stays empty
    CycleTable cycleLines;                // the last cycle file read
};

} // namespace jdl
