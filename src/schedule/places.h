#pragma once

#include "schedule/schedule.h"

#include <QString>
#include <vector>

namespace jdl {

// A place the user may pick by name for the sun's times.
struct NamedPlace
{
    QString name;
    Place place;
};

// The préfectures of mainland France's regions and Corsica, from their
// public coordinates (the town centre, to about a kilometre).
const std::vector<NamedPlace> &regionalPrefectures();

} // namespace jdl
