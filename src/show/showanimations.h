#pragma once

#include "animation/animationfiles.h"

#include <QString>
#include <array>
#include <vector>

namespace jdl {

// The patterns an animation plays, step after step, from a fresh start:
// steps[k] for the first steps, then the steps from loopFrom on over and
// over. Looking a step up allocates nothing.
struct ShowStepTable
{
    std::vector<quint8> steps;   // never empty
    int loopFrom = 0;

    quint8 at(qint64 step) const;
};

// What each of the console's animations plays, numbered as its animation
// buttons are (AnimationButtons::Index): the six built-in ones (3..8) and
// the six user animations (0, 1, 2, 12, 13, 14), worked out once by the
// console's own animation player from a fresh start. A user animation plays
// its file's table (setUserAnimation); until one is given it plays dark.
class ShowAnimations
{
public:
    ShowAnimations();

    static bool isAnimation(int index);
    // The names a show file gives them: "animation1".."animation6",
    // "interieur-exterieur", "exterieur-interieur", "aleatoire",
    // "chenillard", "double-chenillard", "aller-simple". -1 / empty when none.
    static int indexOfName(const QString &name);
    static QString nameOf(int index);

    void setUserAnimation(int index, const AnimationTable &table);
    // The pattern at step (from 0) of animation index; 0 for no animation.
    quint8 pattern(int index, qint64 step) const;
    const ShowStepTable &table(int index) const { return m_tables[static_cast<size_t>(index)]; }

private:
    std::array<ShowStepTable, 15> m_tables;
};

} // namespace jdl
