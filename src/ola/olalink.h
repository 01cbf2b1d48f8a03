#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace jdl {

// Where a link to olad (the OLA daemon) stands.
enum class OlaLinkState {
    Off,          // not started
    Connecting,   // started, first attempt under way
    Connected,    // olad answers
    Absent,       // olad is not there (or went away): a new attempt every kOlaRetryMs
};

// olad's RPC port when nothing else is said.
constexpr quint16 kOlaDefaultPort = 9010;
// Between two attempts to reach olad while it is absent.
constexpr int kOlaRetryMs = 1000;
// The eight channels of the board, from a start address within 1..512.
constexpr int kDmxChannelCount = 8;
constexpr int kDmxUniverseSize = 512;
constexpr int kDmxMaxAddress = kDmxUniverseSize - kDmxChannelCount + 1;   // 505
// The universes the console offers (OLA numbers them from 0).
constexpr int kDmxMaxUniverse = 65535;

// A French name of the state, for diagnostics.
QString olaLinkStateName(OlaLinkState state);

struct OlaClientModule;
// OLA's client (ola/olaclient.h), its module opened on the first call (from
// the link's own thread); null when it cannot be, why saying so in a
// warning, once.
const OlaClientModule *olaClientModule();

// Blocks SIGPIPE for the calling thread: a write to olad's socket after
// olad died then fails with EPIPE instead of ending the program.
void blockBrokenPipeSignal();

} // namespace jdl

Q_DECLARE_METATYPE(jdl::OlaLinkState)
