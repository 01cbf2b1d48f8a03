#pragma once

#include <array>
#include <cstdint>

namespace jdl {

// Exact sums of the clock fit (GCC and Clang have the type).
__extension__ typedef __int128 ClockFitSum;

// Follows a MIDI clock from the bytes of one input, each with the
// steady-clock time of its arrival in nanoseconds: 0xF8 clock (24 a quarter
// note), 0xFA Start, 0xFB Continue, 0xFC Stop and the Song Position Pointer
// (0xF2 and two data bytes, in sixteenth notes). Real-time bytes may come
// between the bytes of a song position, as MIDI allows. It holds no clock of
// its own: every answer is for the timestamp asked.
//
// Smoothing: a least-squares line of clock time against clock number over
// the last 48 accepted clocks (two beats). Its sums are kept exactly in
// 128-bit integers and updated as a clock enters and leaves the window, so
// each message costs the same few operations and nothing is allocated. A
// line fit weighs every clock of the window alike: the ±1 ms jitter of a
// USB MIDI input averages out to well under 0.1 BPM in two beats, and it
// settles in a known number of clocks where a phase-locked loop's settling
// depends on its gains. A clock more than a quarter of a period off the
// line is kept out of the fit (one late clock moves neither tempo nor
// phase); three such clocks in a row mean the tempo changed, and the fit
// starts again from the last of them.
//
// Sane range: 20 to 300 BPM. A clock that comes before the middle of the
// gap to the clock the line expects, or with no line yet sooner than half a
// 300 BPM period after the one before (a flood, a doubled byte, 1 000 BPM),
// is dropped; a steady
// clock whose fitted tempo lies outside the range is followed but its tempo
// and phase are refused (State::OutOfRange) until it comes back in. With no
// accepted clock for 500 ms the clock is lost.
class MidiClockReader
{
public:
    enum class State { Waiting, Locking, Locked, OutOfRange, Lost };
    enum class Refusal { None, ClockTooSoon, TempoTooLow, TempoTooHigh };
    // What one byte (or a poll) changed, for whoever reports it.
    enum class Event { None, Started, Continued, Stopped, SongPosition, Locked, Refused, Lost };

    static constexpr double kMinBpm = 20.0;
    static constexpr double kMaxBpm = 300.0;
    static constexpr int kClocksPerBeat = 24;
    static constexpr int kWindow = 48;
    static constexpr int kClocksToLock = 12;
    static constexpr std::int64_t kLossNs = 500'000'000;
    // Half the period of a 300 BPM clock.
    static constexpr std::int64_t kMinIntervalNs = 60'000'000'000LL / (kClocksPerBeat * 300) / 2;

    Event feed(std::int64_t ns, std::uint8_t byte);
    // Reports the loss once when no clock came for 500 ms before ns.
    Event poll(std::int64_t ns);

    State state(std::int64_t ns) const;
    // The fitted tempo while locked, else 0.
    double bpm(std::int64_t ns) const;
    // The song position in quarter notes at ns: it moves while the
    // transport runs and the clock is locked, and holds otherwise.
    double beatsAt(std::int64_t ns) const;
    bool running() const { return m_running; }
    Refusal lastRefusal() const { return m_refusal; }
    // The tempo that was refused as out of range, for the report.
    double refusedBpm() const { return m_refusedBpm; }
    std::int64_t droppedClocks() const { return m_dropped; }

private:
    struct Entry { std::int64_t index; std::int64_t ns; };

    Event clock(std::int64_t ns);
    void resetFit();
    void addToFit(std::int64_t index, std::int64_t ns);
    void removeOldest();
    bool fitted() const { return m_count >= 2; }
    double fitPeriodNs() const;
    double fitTimeOf(double index) const;
    double fittedIndexAt(std::int64_t ns) const;
    State fitState() const;

    // The transport and the song position, in clocks.
    bool m_running = false;
    bool m_anchorPending = false;
    std::int64_t m_nextSongClock = 0;
    std::int64_t m_songOffset = 0; // song clock = fit index + offset
    std::int64_t m_anchorIndex = 0; // the first clock since Start or Continue

    // Song position pointer being read.
    int m_sppBytes = -1; // -1: none; 0, 1: data bytes read
    int m_sppLow = 0;

    // The clocks.
    bool m_haveClock = false;
    bool m_lostReported = true;
    std::int64_t m_lastReceivedNs = 0;
    std::int64_t m_lastAcceptedNs = 0;
    std::int64_t m_index = -1;    // of the last accepted clock
    int m_outliers = 0;
    State m_reportedState = State::Waiting;

    // The fit's window and its exact sums (x relative to m_baseIndex, y to m_baseNs).
    std::array<Entry, kWindow> m_ring{};
    int m_head = 0;
    int m_count = 0;
    std::int64_t m_baseIndex = 0;
    std::int64_t m_baseNs = 0;
    ClockFitSum m_sx = 0, m_sy = 0, m_sxx = 0, m_sxy = 0;

    Refusal m_refusal = Refusal::None;
    double m_refusedBpm = 0;
    std::int64_t m_dropped = 0;
};

// The clocks to send for a tempo from a start instant (the time of the
// first clock, right after Start): clock k falls at start + k periods,
// rounded to the nanosecond from the start, so no error builds up.
class MidiClockSender
{
public:
    MidiClockSender(double bpm, std::int64_t startNs);

    bool valid() const { return m_valid; } // the tempo lies in 20..300 BPM
    double periodNs() const { return m_periodNs; }
    std::int64_t clockTime(std::int64_t index) const;
    // The number of the first clock at or after ns (0 before the start).
    std::int64_t firstClockAtOrAfter(std::int64_t ns) const;
    // Writes the times of the clocks in [fromNs, untilNs), at most max of
    // them, and returns how many.
    int clocksBetween(std::int64_t fromNs, std::int64_t untilNs, std::int64_t *out, int max) const;

private:
    bool m_valid = false;
    double m_periodNs = 0;
    std::int64_t m_startNs = 0;
};

} // namespace jdl
