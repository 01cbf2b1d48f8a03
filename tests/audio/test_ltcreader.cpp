#include <QTest>

#include "audio/ltcreader.h"

#include <ltc.h>

#include <cmath>
#include <vector>

using jdl::LtcReader;

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kStart = 3'000'000'000; // an arbitrary steady-clock origin

struct Code { int h, m, s, f; };

// LTC made by libltc's own encoder: `frames` frames from `first`, as float
// samples, with the sample each frame starts at.
struct Generated
{
    std::vector<float> samples;
    std::vector<std::int64_t> frameStarts;
    std::vector<Code> codes;
};

Generated generate(double fps, Code first, int frames)
{
    const bool ntsc = std::abs(fps - 29.97) < 0.01 || fps == 30.0;
    const auto standard = fps == 25.0 ? LTC_TV_625_50 : ntsc ? LTC_TV_525_60 : LTC_TV_FILM_24;
    LTCEncoder *encoder = ltc_encoder_create(kRate, fps, standard, 0);
    Generated out;
    SMPTETimecode code{};
    code.hours = std::uint8_t(first.h);
    code.mins = std::uint8_t(first.m);
    code.secs = std::uint8_t(first.s);
    code.frame = std::uint8_t(first.f);
    ltc_encoder_set_timecode(encoder, &code);
    for (int i = 0; i < frames; ++i) {
        ltc_encoder_get_timecode(encoder, &code);
        out.codes.push_back({code.hours, code.mins, code.secs, code.frame});
        out.frameStarts.push_back(std::int64_t(out.samples.size()));
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t *buffer = nullptr;
        const int n = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        for (int j = 0; j < n; ++j)
            out.samples.push_back((float(buffer[j]) - 128.0f) / 127.0f);
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    return out;
}

std::int64_t nsOfSample(std::int64_t sample)
{
    return kStart + sample * 1'000'000'000 / kRate;
}

// Feeds the samples in buffers of 1024, each with the time of its first sample.
std::vector<LtcReader::Frame> decode(LtcReader &reader, const std::vector<float> &samples)
{
    std::vector<LtcReader::Frame> frames;
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, samples.size() - at);
        reader.write(samples.data() + at, n, nsOfSample(std::int64_t(at)));
        LtcReader::Frame frame;
        while (reader.read(frame))
            frames.push_back(frame);
    }
    return frames;
}

} // namespace

class TestLtcReader : public QObject
{
    Q_OBJECT
private slots:
    void readsFramesAtEachRate_data();
    void readsFramesAtEachRate();
    void resumesAfterADropout();
    void readsNothingFromSilenceOrNoise();
};

void TestLtcReader::readsFramesAtEachRate_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("nominal");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<int>("minute");
    QTest::newRow("24 fps") << 24.0 << 24 << false << 3;
    QTest::newRow("25 fps") << 25.0 << 25 << false << 3;
    QTest::newRow("29.97 df across a dropped minute") << 29.97 << 30 << true << 0;
    QTest::newRow("30 fps") << 30.0 << 30 << false << 0;
}

void TestLtcReader::readsFramesAtEachRate()
{
    QFETCH(double, fps);
    QFETCH(int, nominal);
    QFETCH(bool, dropFrame);
    QFETCH(int, minute);
    // Two seconds from 01:mm:59:00, across the next minute.
    const Generated ltc = generate(fps, {1, minute, 59, 0}, 2 * nominal);
    if (dropFrame) // the encoder counts as drop frame: 01:01:00:02 follows 01:00:59:29
        QCOMPARE(ltc.codes[30].f, 2);

    LtcReader reader(kRate, fps);
    QVERIFY(reader.valid());
    const auto frames = decode(reader, ltc.samples);
    // The decoder gives a frame once its last bit is in: all but maybe the first.
    QVERIFY2(int(frames.size()) >= 2 * nominal - 2, qPrintable(QString::number(frames.size())));
    const double frameSeconds = dropFrame ? 1001.0 / 30000 : 1.0 / nominal;
    // 01:mm:59:00 as frames: drop frame drops none in minute 0 of the hour.
    const double firstPosition = dropFrame ? (107892 + 59 * 30) * frameSeconds : 3600 + minute * 60 + 59;
    int previous = -1;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const LtcReader::Frame &f = frames[k];
        // Which frame it is, by its code.
        int i = 0;
        while (i < int(ltc.codes.size())
               && !(ltc.codes[i].h == f.hours && ltc.codes[i].m == f.minutes && ltc.codes[i].s == f.seconds
                    && ltc.codes[i].f == f.frames))
            ++i;
        QVERIFY2(i < int(ltc.codes.size()), qPrintable(QStringLiteral("%1:%2:%3:%4").arg(f.hours).arg(f.minutes).arg(f.seconds).arg(f.frames)));
        // Consecutive frames are one frame's length apart, across the minute too.
        if (previous >= 0)
            QVERIFY(std::abs(f.position() - frames[k - 1].position() - (i - previous) * frameSeconds) < 1e-9);
        previous = i;
        QCOMPARE(f.dropFrame, dropFrame);
        QCOMPARE(f.framesPerSecond, nominal);
        QVERIFY(!f.reverse);
        // Its place in the sound: start and end within a millisecond.
        QVERIFY2(std::abs(f.startNs - nsOfSample(ltc.frameStarts[i])) < 1'000'000,
                 qPrintable(QString::number(f.startNs - nsOfSample(ltc.frameStarts[i]))));
        const std::int64_t nextStart = i + 1 < int(ltc.frameStarts.size()) ? ltc.frameStarts[i + 1] : std::int64_t(ltc.samples.size());
        QVERIFY(std::abs(f.endNs - nsOfSample(nextStart - 1)) < 1'000'000);
        // The position: the frames counted from the first, in the code's seconds.
        QVERIFY(std::abs(f.position() - (firstPosition + i * frameSeconds)) < 1e-9);
    }
}

void TestLtcReader::resumesAfterADropout()
{
    Generated ltc = generate(25.0, {10, 0, 0, 0}, 100);
    // Half a second of silence in the middle: frames 40 to 52 gone.
    const std::int64_t from = ltc.frameStarts[40];
    const std::int64_t to = ltc.frameStarts[53];
    for (std::int64_t s = from; s < to; ++s)
        ltc.samples[std::size_t(s)] = 0.0f;

    LtcReader reader(kRate, 25.0);
    const auto frames = decode(reader, ltc.samples);
    bool before = false, after = false;
    for (const LtcReader::Frame &f : frames) {
        const int i = f.seconds * 25 + f.frames;
        QVERIFY2(i < 40 || i >= 53, qPrintable(QString::number(i))); // nothing made up in the gap
        QVERIFY(std::abs(f.startNs - nsOfSample(ltc.frameStarts[i])) < 1'000'000);
        QVERIFY(std::abs(f.endNs - nsOfSample(ltc.frameStarts[i + 1] - 1)) < 1'000'000);
        QCOMPARE(f.framesPerSecond, 25);
        QVERIFY2(std::abs(f.position() - (36000 + i / 25.0)) < 1e-9, qPrintable(QStringLiteral("%1 %2 %3").arg(i).arg(f.framesPerSecond).arg(f.endNs - f.startNs)));
        before = before || i == 39;
        after = after || (i >= 53 && i <= 56);
    }
    QVERIFY(before);
    QVERIFY(after); // back within a few frames of the sound's return
}

void TestLtcReader::readsNothingFromSilenceOrNoise()
{
    LtcReader reader(kRate, 25.0);
    std::vector<float> sound(kRate);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        sound[i] = i < sound.size() / 2 ? 0.0f : float(int(x >> 16) % 2001 - 1000) / 1000.0f;
    }
    QVERIFY(decode(reader, sound).empty());
    QVERIFY(!LtcReader(0, 25.0).valid());
}

QTEST_GUILESS_MAIN(TestLtcReader)
#include "test_ltcreader.moc"
