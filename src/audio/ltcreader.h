#pragma once

#include <cstddef>
#include <cstdint>

struct LTCDecoder;

namespace jdl {

// Reads linear time code from sound: float samples (-1..1, one channel) in
// buffers, each with the steady-clock time of its first sample in
// nanoseconds; libltc's decoder finds the frames, and each comes out with
// its code, its rate and the times of its first and last sample. It holds
// no clock of its own and starts no thread: whoever captures the sound
// feeds it on the capture's thread.
//
// The rate: a frame with the drop-frame bit is 29.97 drop frame; any other
// is 24, 25 or 30 fps, whichever frame length its samples are nearest; a
// frame too long or short for any (the last before a dropout, whose end is
// seen only when the sound comes back) keeps the rate of the frame before
// and ends a frame's length after its start.
// Frames decoded but not yet read wait in a queue of 32 (the oldest go
// when it is full); nothing is allocated after construction.
class LtcReader
{
public:
    struct Frame
    {
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        int frames = 0;
        bool dropFrame = false;
        int framesPerSecond = 25; // nominal: 24, 25 or 30 (29.97 when dropFrame)
        bool reverse = false;     // the sound runs backward
        std::int64_t startNs = 0; // the frame's first sample
        std::int64_t endNs = 0;   // its last
        // The position from 00:00:00:00 at the frame's start, in seconds.
        double position() const;
    };

    static constexpr int kQueue = 32;

    // expectedFps gives the decoder its first idea of a frame's length; it
    // follows the code's own speed after that.
    LtcReader(int sampleRate, double expectedFps = 25.0);
    ~LtcReader();
    LtcReader(const LtcReader &) = delete;
    LtcReader &operator=(const LtcReader &) = delete;

    bool valid() const { return m_decoder != nullptr; }
    void write(const float *samples, std::size_t count, std::int64_t firstSampleNs);
    // Takes the oldest frame decoded; false when there is none.
    bool read(Frame &frame);

private:
    std::int64_t timeOfSample(std::int64_t sample) const;

    LTCDecoder *m_decoder = nullptr;
    int m_sampleRate;
    int m_framesPerSecond;          // the rate of the last frame of a plausible length
    std::int64_t m_written = 0;     // samples written so far
    std::int64_t m_anchorSample = 0; // the first sample of the last buffer
    std::int64_t m_anchorNs = 0;     // and its time
};

} // namespace jdl
