#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

// Sounds generated in code for the sound-to-light tests and benchmarks: no
// recording. Mono buffers of float samples (-1..1) at a given rate, and the
// helpers that turn them into interleaved streams fed block by block.
namespace jdl::soundfixtures {

using Samples = std::vector<float>;

constexpr qint64 kSecondNs = 1'000'000'000;

Samples silence(int rate, double seconds);

// A click: a burst of noise (with a short thump under it) that dies out in
// about 15 ms, as a drum machine's rim shot would. Its energy spreads over
// the three bands.
Samples click(int rate, float amplitude);

// Clicks at bpm for the given duration, the first one at firstSeconds.
Samples clickTrack(int rate, double bpm, double seconds, float amplitude = 0.7f, double firstSeconds = 0.0);
// The frame of every click of clickTrack().
std::vector<qint64> clickFrames(int rate, double bpm, double seconds, double firstSeconds = 0.0);

// A steady sine.
Samples tone(int rate, double hz, double seconds, float amplitude);
// Bursts of a sine: onSeconds of tone then offSeconds of silence, again and
// again for the given duration, each burst's edges smoothed over 20 ms so
// it does not click.
Samples toneBursts(int rate, double hz, double seconds, double onSeconds, double offSeconds,
                   float amplitude = 0.5f);

// Samples of b added to a from the frame at offset (a grows as needed).
void mixInto(Samples &a, const Samples &b, qint64 offset = 0);
Samples concat(const Samples &a, const Samples &b);
// The samples times a gain in decibels (-30: a quiet copy).
Samples withGainDb(const Samples &samples, double db);

// Interleaved stereo from two mono buffers (the shorter padded with
// silence), or the same mono buffer on every channel.
std::vector<float> interleaveStereo(const Samples &left, const Samples &right);
std::vector<float> onChannels(const Samples &mono, int channels);

// Calls feed(block, frames, firstFrameNs) for consecutive blocks of at most
// blockFrames frames, the first frame at startNs and each block's time
// counted at the rate, as a capture clock would.
using FeedFunction = std::function<void(const float *block, int frames, qint64 firstFrameNs)>;
void feedInBlocks(const std::vector<float> &interleaved, int channels, int rate, int blockFrames,
                  qint64 startNs, const FeedFunction &feed);

// The steady-clock time of a frame of a stream that started at startNs.
inline qint64 frameTimeNs(qint64 frame, int rate, qint64 startNs = 0)
{
    return startNs + frame * kSecondNs / rate;
}

} // namespace jdl::soundfixtures
