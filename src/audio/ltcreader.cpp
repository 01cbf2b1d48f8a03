#include "audio/ltcreader.h"

#include <ltc.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace jdl {

namespace {

int nearestRate(double fps)
{
    int best = 25;
    for (int rate : {24, 25, 30})
        if (std::abs(fps - rate) < std::abs(fps - best))
            best = rate;
    return best;
}

} // namespace

double LtcReader::Frame::position() const
{
    const std::int64_t totalMinutes = std::int64_t(hours) * 60 + minutes;
    if (dropFrame) {
        // Frames 0 and 1 of every minute but each tenth are not counted.
        const std::int64_t n = (totalMinutes * 60 + seconds) * 30 + frames - 2 * (totalMinutes - totalMinutes / 10);
        return double(n) * 1001.0 / 30000.0;
    }
    const std::int64_t n = (totalMinutes * 60 + seconds) * framesPerSecond + frames;
    return double(n) / framesPerSecond;
}

LtcReader::LtcReader(int sampleRate, double expectedFps)
    : m_sampleRate(sampleRate)
    , m_framesPerSecond(expectedFps > 0 ? nearestRate(expectedFps) : 25)
{
    if (sampleRate > 0 && expectedFps > 0)
        m_decoder = ltc_decoder_create(int(std::lround(sampleRate / expectedFps)), kQueue);
}

LtcReader::~LtcReader()
{
    if (m_decoder)
        ltc_decoder_free(m_decoder);
}

void LtcReader::write(const float *samples, std::size_t count, std::int64_t firstSampleNs)
{
    if (!m_decoder || count == 0)
        return;
    m_anchorSample = m_written;
    m_anchorNs = firstSampleNs;
    // libltc only reads the buffer (it converts it in pieces of its own).
    ltc_decoder_write_float(m_decoder, const_cast<float *>(samples), count, m_written);
    m_written += std::int64_t(count);
}

std::int64_t LtcReader::timeOfSample(std::int64_t sample) const
{
    return m_anchorNs + std::llround(double(sample - m_anchorSample) * 1e9 / m_sampleRate);
}

bool LtcReader::read(Frame &frame)
{
    if (!m_decoder)
        return false;
    LTCFrameExt decoded;
    if (ltc_decoder_read(m_decoder, &decoded) != 1)
        return false;
    SMPTETimecode code;
    ltc_frame_to_time(&code, &decoded.ltc, 0);
    frame.hours = code.hours;
    frame.minutes = code.mins;
    frame.seconds = code.secs;
    frame.frames = code.frame;
    frame.dropFrame = decoded.ltc.dfbit != 0;
    frame.reverse = decoded.reverse != 0;
    frame.startNs = timeOfSample(decoded.off_start);
    frame.endNs = timeOfSample(decoded.off_end);
    const double length = double(decoded.off_end - decoded.off_start + 1) / m_sampleRate;
    const bool plausible = length > 0.9 / 30 && length < 1.1 / 24;
    if (frame.dropFrame) {
        m_framesPerSecond = 30;
    } else if (plausible) {
        m_framesPerSecond = nearestRate(1.0 / length);
    }
    frame.framesPerSecond = m_framesPerSecond;
    if (!plausible) {
        // The last edge of a frame before a dropout is only seen when the
        // sound comes back: the frame ends a frame's length after its start.
        const double seconds = frame.dropFrame ? 1001.0 / 30000 : 1.0 / m_framesPerSecond;
        frame.endNs = frame.startNs + std::llround((seconds - 1.0 / m_sampleRate) * 1e9);
    }
    return true;
}

} // namespace jdl
