#include "midi/miditimecode.h"

#include <cmath>

namespace jdl {

int nominalFramesPerSecond(Timecode::Rate rate)
{
    switch (rate) {
    case Timecode::Rate::Fps24: return 24;
    case Timecode::Rate::Fps25: return 25;
    default: return 30;
    }
}

double frameSeconds(Timecode::Rate rate)
{
    return rate == Timecode::Rate::Fps2997Drop ? 1001.0 / 30000.0 : 1.0 / nominalFramesPerSecond(rate);
}

bool Timecode::valid() const
{
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59
        || frames < 0 || frames >= nominalFramesPerSecond(rate))
        return false;
    return !(rate == Rate::Fps2997Drop && seconds == 0 && frames < 2 && minutes % 10 != 0);
}

std::int64_t Timecode::frameNumber() const
{
    const std::int64_t totalMinutes = std::int64_t(hours) * 60 + minutes;
    std::int64_t n = (totalMinutes * 60 + seconds) * nominalFramesPerSecond(rate) + frames;
    if (rate == Rate::Fps2997Drop)
        n -= 2 * (totalMinutes - totalMinutes / 10);
    return n;
}

MidiTimecodeReader::Event MidiTimecodeReader::feed(std::int64_t ns, std::uint8_t byte)
{
    if (byte >= 0xF8)
        return Event::None; // real time comes between the bytes of anything
    if (byte & 0x80) {
        if (byte == 0xF7 && m_pending == Pending::SysEx) {
            m_pending = Pending::None;
            return m_sysexOverflow ? Event::None : fullFrame(ns);
        }
        m_pending = byte == 0xF1 ? Pending::QuarterFrame : byte == 0xF0 ? Pending::SysEx : Pending::None;
        m_sysexLength = 0;
        m_sysexOverflow = false;
        if (byte == 0xF0)
            m_sysex[m_sysexLength++] = byte;
        return Event::None;
    }
    switch (m_pending) {
    case Pending::QuarterFrame:
        m_pending = Pending::None;
        return quarterFrame(ns, byte);
    case Pending::SysEx:
        if (m_sysexLength < int(m_sysex.size()) - 1)
            m_sysex[m_sysexLength++] = byte;
        else
            m_sysexOverflow = true; // longer than a full frame: not one
        return Event::None;
    default:
        return Event::None;
    }
}

MidiTimecodeReader::Event MidiTimecodeReader::quarterFrame(std::int64_t ns, std::uint8_t data)
{
    const int piece = data >> 4;
    int direction = 0;
    std::int64_t steps = 1;
    if (m_anchored && m_direction != 0 && m_lastPiece >= 0) {
        // After a dropout within the freewheel, the piece the time says.
        const double gap = double(ns - m_lastNs) / quarterFrameNs();
        if (gap > 1.5 && gap <= kFreewheelFrames * 4 + 0.5) {
            const std::int64_t missed = std::llround(gap);
            if (((m_lastPiece + m_direction * missed) % 8 + 8) % 8 == piece) {
                direction = m_direction;
                steps = missed;
            }
        }
    }
    if (direction == 0 && m_lastPiece >= 0) {
        if (piece == (m_lastPiece + 1) % 8)
            direction = 1;
        else if (piece == (m_lastPiece + 7) % 8)
            direction = -1;
    }
    m_lastPiece = piece;
    if (direction == 0 || steps > 1 || (m_direction != 0 && direction != m_direction))
        m_mask = 0; // out of order, through a dropout or turned round: the code being read is lost
    m_direction = direction;
    if (direction == 0) {
        m_pieces[piece] = data & 0x0F;
        m_mask = 1u << piece;
        return Event::None;
    }

    if (m_anchored) {
        m_position += direction * steps;
        m_lastNs = ns;
        m_located = false;
    }
    const int first = direction > 0 ? 0 : 7;
    if (piece == first)
        m_mask = 0;
    m_pieces[piece] = data & 0x0F;
    m_mask |= 1u << piece;
    if (piece != 7 - first || m_mask != 0xFF)
        return Event::None;

    m_mask = 0;
    Timecode code;
    code.frames = m_pieces[0] | (m_pieces[1] & 0x1) << 4;
    code.seconds = m_pieces[2] | (m_pieces[3] & 0x3) << 4;
    code.minutes = m_pieces[4] | (m_pieces[5] & 0x3) << 4;
    code.hours = m_pieces[6] | (m_pieces[7] & 0x1) << 4;
    code.rate = Timecode::Rate((m_pieces[7] >> 1) & 0x3);
    if (!code.valid())
        return Event::Refused;
    return take(code, code.frameNumber() * 4 + piece, ns);
}

MidiTimecodeReader::Event MidiTimecodeReader::fullFrame(std::int64_t ns)
{
    const auto &m = m_sysex;
    if (m_sysexLength != 9 || m[1] != 0x7F || m[3] != 0x01 || m[4] != 0x01)
        return Event::None; // another SysEx
    Timecode code;
    code.hours = m[5] & 0x1F;
    code.rate = Timecode::Rate((m[5] >> 5) & 0x3);
    code.minutes = m[6];
    code.seconds = m[7];
    code.frames = m[8];
    if (!code.valid())
        return Event::Refused;
    take(code, code.frameNumber() * 4, ns);
    m_located = true;
    m_direction = 0;
    m_lastPiece = -1;
    m_mask = 0;
    return Event::FullFrame;
}

MidiTimecodeReader::Event MidiTimecodeReader::take(const Timecode &code, std::int64_t quarterFrames, std::int64_t ns)
{
    Event event = Event::None;
    if (!m_anchored)
        event = Event::Locked;
    else if (quarterFrames != m_position || code.rate != m_code.rate)
        event = Event::Jump;
    m_anchored = true;
    m_code = code;
    m_position = quarterFrames;
    m_lastNs = ns;
    m_located = false;
    return event;
}

double MidiTimecodeReader::quarterFrameNs() const
{
    return frameSeconds(m_code.rate) * 1e9 / 4;
}

MidiTimecodeReader::State MidiTimecodeReader::state(std::int64_t ns) const
{
    if (!m_anchored)
        return State::Waiting;
    if (m_located)
        return State::Stopped;
    const double elapsed = double(ns - m_lastNs);
    if (elapsed <= 2 * quarterFrameNs())
        return State::Running;
    return elapsed <= kFreewheelFrames * 4 * quarterFrameNs() ? State::Freewheeling : State::Stopped;
}

double MidiTimecodeReader::secondsAt(std::int64_t ns) const
{
    if (!m_anchored)
        return 0.0;
    double quarterFrames = double(m_position);
    const State now = state(ns);
    if ((now == State::Running || now == State::Freewheeling) && ns > m_lastNs)
        quarterFrames += m_direction * double(ns - m_lastNs) / quarterFrameNs();
    return quarterFrames / 4 * frameSeconds(m_code.rate);
}

std::uint8_t quarterFrameData(const Timecode &code, int piece)
{
    int value = 0;
    switch (piece) {
    case 0: value = code.frames & 0xF; break;
    case 1: value = code.frames >> 4 & 0x1; break;
    case 2: value = code.seconds & 0xF; break;
    case 3: value = code.seconds >> 4 & 0x3; break;
    case 4: value = code.minutes & 0xF; break;
    case 5: value = code.minutes >> 4 & 0x3; break;
    case 6: value = code.hours & 0xF; break;
    default: value = (code.hours >> 4 & 0x1) | int(code.rate) << 1; break;
    }
    return std::uint8_t((piece & 0x7) << 4 | value);
}

std::array<std::uint8_t, 10> fullFrameMessage(const Timecode &code, std::uint8_t device)
{
    return {0xF0, 0x7F, std::uint8_t(device & 0x7F), 0x01, 0x01,
            std::uint8_t(int(code.rate) << 5 | (code.hours & 0x1F)), std::uint8_t(code.minutes),
            std::uint8_t(code.seconds), std::uint8_t(code.frames), 0xF7};
}

} // namespace jdl
