#pragma once

#include "animation/animationfiles.h"

namespace jdl {

// What the animation engine shares between its handlers for the whole run:
// the buttons write it, the animation player and the sequence player read it.
struct AnimationState
{
    int num_animation = 0;          // index of the button last clicked, never reset
    bool arret_sequence = false;    // the sequence player ends at its next step
    AnimationTable table_animation;
    SequenceTable table_sequence;   // entry 0 stays empty
    CycleTable table_cycle;
};

} // namespace jdl
