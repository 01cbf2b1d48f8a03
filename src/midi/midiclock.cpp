#include "midi/midiclock.h"

#include <algorithm>
#include <cmath>

namespace jdl {

namespace {

constexpr double kNsPerMinute = 60e9;

double bpmOfPeriod(double periodNs)
{
    return kNsPerMinute / (periodNs * MidiClockReader::kClocksPerBeat);
}

} // namespace

MidiClockReader::Event MidiClockReader::feed(std::int64_t ns, std::uint8_t byte)
{
    if (byte >= 0xF8) { // real time: may come between the bytes of any message
        switch (byte) {
        case 0xF8:
            return clock(ns);
        case 0xFA:
            m_running = true;
            m_anchorPending = true;
            m_nextSongClock = 0;
            return Event::Started;
        case 0xFB:
            m_running = true;
            m_anchorPending = true;
            return Event::Continued;
        case 0xFC:
            m_running = false;
            return Event::Stopped;
        default:
            return Event::None;
        }
    }
    if (byte & 0x80) { // any other status ends a song position being read
        m_sppBytes = byte == 0xF2 ? 0 : -1;
        return Event::None;
    }
    if (m_sppBytes < 0)
        return Event::None; // data of a message this reader does not follow
    if (m_sppBytes == 0) {
        m_sppLow = byte;
        m_sppBytes = 1;
        return Event::None;
    }
    m_sppBytes = -1;
    const std::int64_t sixteenths = m_sppLow | (std::int64_t(byte) << 7);
    m_nextSongClock = sixteenths * 6;
    if (m_running && !m_anchorPending)
        m_songOffset = m_nextSongClock - (m_index + 1);
    return Event::SongPosition;
}

MidiClockReader::Event MidiClockReader::poll(std::int64_t ns)
{
    if (m_haveClock && !m_lostReported && ns - m_lastAcceptedNs > kLossNs) {
        m_lostReported = true;
        resetFit();
        m_reportedState = State::Lost;
        return Event::Lost;
    }
    return Event::None;
}

MidiClockReader::Event MidiClockReader::clock(std::int64_t ns)
{
    // Too soon: before the middle of the gap to the clock the line expects
    // (two clocks bunched by a late one both count), or, with no line yet,
    // sooner than half a 300 BPM period after the last byte of clock.
    const bool tooSoon = m_count >= kClocksToLock
                             ? double(ns) < fitTimeOf(double(m_index + 1)) - fitPeriodNs() / 2
                             : m_haveClock && ns - m_lastReceivedNs < kMinIntervalNs;
    if (tooSoon) {
        m_lastReceivedNs = ns;
        ++m_dropped;
        const bool changed = m_refusal != Refusal::ClockTooSoon;
        m_refusal = Refusal::ClockTooSoon;
        return changed ? Event::Refused : Event::None;
    }
    Event event = poll(ns);
    m_haveClock = true;
    m_lostReported = false;
    m_lastReceivedNs = ns;
    m_lastAcceptedNs = ns;
    ++m_index;

    if (m_count >= kClocksToLock) {
        const double period = fitPeriodNs();
        const double residual = double(ns) - fitTimeOf(double(m_index));
        if (std::abs(residual) > period / 4) {
            if (++m_outliers >= 3) { // the tempo changed: start again from here
                resetFit();
                addToFit(m_index, ns);
            }
        } else {
            m_outliers = 0;
            if (m_count == kWindow)
                removeOldest();
            addToFit(m_index, ns);
        }
    } else {
        if (m_count == kWindow)
            removeOldest();
        addToFit(m_index, ns);
    }

    if (m_running) {
        if (m_anchorPending) {
            m_songOffset = m_nextSongClock - m_index;
            m_anchorIndex = m_index;
            m_anchorPending = false;
        }
        m_nextSongClock = m_index + m_songOffset + 1;
    }

    const State now = fitState();
    if (now != m_reportedState) {
        m_reportedState = now;
        if (now == State::Locked) {
            m_refusal = Refusal::None;
            if (event == Event::None)
                event = Event::Locked;
        } else if (now == State::OutOfRange) {
            const double bpm = bpmOfPeriod(fitPeriodNs());
            m_refusedBpm = bpm;
            m_refusal = bpm < kMinBpm ? Refusal::TempoTooLow : Refusal::TempoTooHigh;
            if (event == Event::None)
                event = Event::Refused;
        }
    }
    return event;
}

void MidiClockReader::resetFit()
{
    m_head = 0;
    m_count = 0;
    m_outliers = 0;
    m_sx = m_sy = m_sxx = m_sxy = 0;
}

void MidiClockReader::addToFit(std::int64_t index, std::int64_t ns)
{
    if (m_count == 0) {
        m_baseIndex = index;
        m_baseNs = ns;
    }
    const ClockFitSum x = index - m_baseIndex;
    const ClockFitSum y = ns - m_baseNs;
    m_sx += x;
    m_sy += y;
    m_sxx += x * x;
    m_sxy += x * y;
    m_ring[(m_head + m_count) % kWindow] = Entry{index, ns};
    ++m_count;
}

void MidiClockReader::removeOldest()
{
    const Entry &e = m_ring[m_head];
    const ClockFitSum x = e.index - m_baseIndex;
    const ClockFitSum y = e.ns - m_baseNs;
    m_sx -= x;
    m_sy -= y;
    m_sxx -= x * x;
    m_sxy -= x * y;
    m_head = (m_head + 1) % kWindow;
    --m_count;
}

double MidiClockReader::fitPeriodNs() const
{
    const ClockFitSum n = m_count;
    const ClockFitSum d = n * m_sxx - m_sx * m_sx;
    return double(n * m_sxy - m_sx * m_sy) / double(d);
}

double MidiClockReader::fitTimeOf(double index) const
{
    const ClockFitSum n = m_count;
    const ClockFitSum d = n * m_sxx - m_sx * m_sx;
    const double intercept = double(m_sxx * m_sy - m_sx * m_sxy) / double(d);
    return double(m_baseNs) + intercept + fitPeriodNs() * (index - double(m_baseIndex));
}

double MidiClockReader::fittedIndexAt(std::int64_t ns) const
{
    const double atBase = fitTimeOf(double(m_baseIndex));
    return double(m_baseIndex) + (double(ns) - atBase) / fitPeriodNs();
}

MidiClockReader::State MidiClockReader::fitState() const
{
    if (m_count < kClocksToLock)
        return State::Locking;
    const double bpm = bpmOfPeriod(fitPeriodNs());
    return bpm < kMinBpm || bpm > kMaxBpm ? State::OutOfRange : State::Locked;
}

MidiClockReader::State MidiClockReader::state(std::int64_t ns) const
{
    if (!m_haveClock)
        return State::Waiting;
    if (ns - m_lastAcceptedNs > kLossNs || m_count == 0)
        return State::Lost;
    return fitState();
}

double MidiClockReader::bpm(std::int64_t ns) const
{
    return state(ns) == State::Locked ? bpmOfPeriod(fitPeriodNs()) : 0.0;
}

double MidiClockReader::beatsAt(std::int64_t ns) const
{
    if (!m_running || m_anchorPending)
        return double(m_nextSongClock) / kClocksPerBeat;
    switch (state(ns)) {
    case State::Locked: {
        const double index = std::clamp(fittedIndexAt(ns), double(m_anchorIndex), double(m_index + 1));
        return (index + double(m_songOffset)) / kClocksPerBeat;
    }
    case State::Lost:
    case State::OutOfRange:
        return double(m_nextSongClock) / kClocksPerBeat;
    default:
        return double(std::max<std::int64_t>(0, m_nextSongClock - 1)) / kClocksPerBeat;
    }
}

MidiClockSender::MidiClockSender(double bpm, std::int64_t startNs)
    : m_valid(bpm >= MidiClockReader::kMinBpm && bpm <= MidiClockReader::kMaxBpm)
    , m_periodNs(m_valid ? bpmOfPeriod(bpm) : 0)
    , m_startNs(startNs)
{
}

std::int64_t MidiClockSender::clockTime(std::int64_t index) const
{
    return m_startNs + std::llround(double(index) * m_periodNs);
}

std::int64_t MidiClockSender::firstClockAtOrAfter(std::int64_t ns) const
{
    if (!m_valid || ns <= m_startNs)
        return 0;
    auto k = std::int64_t(std::ceil(double(ns - m_startNs) / m_periodNs));
    while (k > 0 && clockTime(k - 1) >= ns)
        --k;
    while (clockTime(k) < ns)
        ++k;
    return k;
}

int MidiClockSender::clocksBetween(std::int64_t fromNs, std::int64_t untilNs, std::int64_t *out, int max) const
{
    if (!m_valid)
        return 0;
    int written = 0;
    for (std::int64_t k = firstClockAtOrAfter(fromNs); written < max; ++k) {
        const std::int64_t t = clockTime(k);
        if (t >= untilNs)
            break;
        out[written++] = t;
    }
    return written;
}

} // namespace jdl
