/*
 * Holds a fixed table of French towns with their coordinates, in alphabetical order.
 */
#include "schedule/places.h"

namespace jdl {

const std::vector<NamedPlace> &regionalPrefectures()
{
    // Built at the first call and kept until the program ends, so the reference stays valid.
    // Latitude comes first, then longitude, negative west of Greenwich: Nantes is at -1.5536.
    static const std::vector<NamedPlace> places{
        {QStringLiteral("Ajaccio"), {41.9192, 8.7386}},
        {QStringLiteral("Bordeaux"), {44.8378, -0.5792}},
        {QStringLiteral("Dijon"), {47.3220, 5.0415}},
        {QStringLiteral("Lille"), {50.6292, 3.0573}},
        {QStringLiteral("Lyon"), {45.7640, 4.8357}},
        {QStringLiteral("Marseille"), {43.2965, 5.3698}},
        {QStringLiteral("Nantes"), {47.2184, -1.5536}},
        {QStringLiteral("Orléans"), {47.9030, 1.9093}},
        {QStringLiteral("Paris"), {48.8566, 2.3522}},
        {QStringLiteral("Rennes"), {48.1173, -1.6778}},
        {QStringLiteral("Rouen"), {49.4432, 1.0999}},
        {QStringLiteral("Strasbourg"), {48.5734, 7.7521}},
        {QStringLiteral("Toulouse"), {43.6047, 1.4442}},
    };
    return places;
}

} // namespace jdl
