#pragma once

#include <array>
#include <cstdint>

namespace jdl {

// A time code and its rate, as MIDI Time Code carries it.
struct Timecode
{
    enum class Rate { Fps24 = 0, Fps25 = 1, Fps2997Drop = 2, Fps30 = 3 };
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    Rate rate = Rate::Fps25;

    bool operator==(const Timecode &o) const
    {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds && frames == o.frames
            && rate == o.rate;
    }
    // The fields lie in range for the rate, and a drop-frame code does not
    // name the frames 0 and 1 it skips each minute but every tenth.
    bool valid() const;
    // The number of frames from 00:00:00:00.
    std::int64_t frameNumber() const;
};

int nominalFramesPerSecond(Timecode::Rate rate);
// A frame's length: 1/24, 1/25, 1001/30000 or 1/30 of a second.
double frameSeconds(Timecode::Rate rate);

// Follows MIDI Time Code from the bytes of one input, each with the
// steady-clock time of its arrival in nanoseconds: quarter frames (0xF1 and
// a data byte, eight pieces a code, four a frame) and the full-frame SysEx
// F0 7F <device> 01 01 hh mm ss ff F7 (the rate in bits 5 and 6 of hh).
//
// Quarter frames come forward as pieces 0 to 7 and backward, when the
// source runs in reverse, as 7 to 0. Piece k of a code tc stands at tc plus
// k quarter frames either way: a forward code is complete at its piece 7,
// 1¾ frames after the frame it names, a backward one at its piece 0, on
// that frame. Between codes each quarter frame moves the position a quarter
// frame in the direction of travel; a completed code that disagrees with
// the count is a jump and takes over. A piece out of order drops the code
// being assembled. A full frame locates: the position is its code, held
// until quarter frames run again.
//
// Through a dropout the position freewheels at the nominal speed for up to
// four frames; past that the code stopped and the position holds where the
// last quarter frame put it. A quarter frame after a dropout within those
// four frames, of the piece the time elapsed says, carries the count on by
// the quarter frames missed. Nothing is allocated; each byte costs the same.
class MidiTimecodeReader
{
public:
    enum class State { Waiting, Running, Freewheeling, Stopped };
    enum class Event { None, Locked, Jump, FullFrame, Refused };
    static constexpr int kFreewheelFrames = 4;

    Event feed(std::int64_t ns, std::uint8_t byte);

    State state(std::int64_t ns) const;
    // The position in seconds from 00:00:00:00 at ns (0 while waiting).
    double secondsAt(std::int64_t ns) const;
    // +1 forward, -1 backward, 0 not known (after a full frame).
    int direction() const { return m_direction; }
    // The last code completed or located.
    Timecode lastCode() const { return m_code; }
    Timecode::Rate rate() const { return m_code.rate; }

private:
    Event quarterFrame(std::int64_t ns, std::uint8_t data);
    Event fullFrame(std::int64_t ns);
    Event take(const Timecode &code, std::int64_t quarterFrames, std::int64_t ns);
    double quarterFrameNs() const;

    enum class Pending { None, QuarterFrame, SysEx };
    Pending m_pending = Pending::None;
    std::array<std::uint8_t, 10> m_sysex{};
    int m_sysexLength = 0;
    bool m_sysexOverflow = false;

    std::array<std::uint8_t, 8> m_pieces{};
    unsigned m_mask = 0;
    int m_lastPiece = -1;
    int m_direction = 0;

    bool m_anchored = false;
    bool m_located = false;
    std::int64_t m_position = 0; // in quarter frames
    std::int64_t m_lastNs = 0;
    Timecode m_code;
};

// The bytes of MIDI Time Code for a code, to send or to test with.
std::uint8_t quarterFrameData(const Timecode &code, int piece);
std::array<std::uint8_t, 10> fullFrameMessage(const Timecode &code, std::uint8_t device = 0x7F);

} // namespace jdl
