#include <QTest>

#include "audio/soundanalyzer.h"
#include "soundfixtures.h"

#include <algorithm>
#include <cmath>
#include <vector>

using jdl::SoundAnalyzer;
using jdl::SoundHop;
using namespace jdl::soundfixtures;

namespace {

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kStartNs = 7 * kSecondNs;   // any steady-clock origin

struct HopLog : SoundAnalyzer::Listener
{
    void hopAnalysed(const SoundHop &hop) override { hops.push_back(hop); }
    std::vector<SoundHop> hops;
};

HopLog analyse(SoundAnalyzer &analyzer, const std::vector<float> &interleaved, int channels, int rate,
               int blockFrames = 480)
{
    HopLog log;
    feedInBlocks(interleaved, channels, rate, blockFrames, kStartNs,
                 [&](const float *block, int frames, qint64 t) { analyzer.feed(block, frames, t, log); });
    return log;
}

// The clicks' times, and for each one the events found within tolerance.
struct Matches
{
    int clicksWithOne = 0;      // clicks with exactly one event near them
    int clicksWithOther = 0;    // clicks with none or more than one
    int strays = 0;             // events near no click
};

Matches matchToClicks(const std::vector<qint64> &eventNs, const std::vector<qint64> &clickNs, qint64 fromNs,
                      qint64 toleranceNs)
{
    Matches m;
    std::vector<int> counts(clickNs.size(), 0);
    for (const qint64 e : eventNs) {
        if (e < fromNs - toleranceNs)
            continue;
        bool near = false;
        for (size_t c = 0; c < clickNs.size(); ++c) {
            if (std::llabs(e - clickNs[c]) <= toleranceNs) {
                ++counts[c];
                near = true;
            }
        }
        if (!near)
            ++m.strays;
    }
    for (size_t c = 0; c < clickNs.size(); ++c) {
        if (clickNs[c] < fromNs)
            continue;
        (counts[c] == 1 ? m.clicksWithOne : m.clicksWithOther)++;
    }
    return m;
}

// How long after musicNs the analysis locked on a click track at bpm: from
// then on every click has exactly one beat within 25 ms, no beat falls
// elsewhere, and the tempo stays within 1 BPM.
double lockInSeconds(const HopLog &log, const std::vector<qint64> &clickNs, qint64 musicNs, double bpm)
{
    const qint64 tolerance = 25 * kMs;
    qint64 lastBadNs = musicNs;
    const qint64 endNs = log.hops.empty() ? 0 : log.hops.back().timeNs;
    std::vector<qint64> beats;
    for (const SoundHop &hop : log.hops) {
        if (hop.timeNs < musicNs)
            continue;
        if (std::abs(hop.bpm - bpm) > 1.0)
            lastBadNs = std::max(lastBadNs, hop.timeNs);
        if (hop.beat)
            beats.push_back(hop.beatNs);
    }
    for (const qint64 b : beats) {
        const bool near = std::any_of(clickNs.begin(), clickNs.end(),
                                      [&](qint64 c) { return std::llabs(b - c) <= tolerance; });
        if (!near && b < endNs - tolerance)   // the last click's successor is no stray
            lastBadNs = std::max(lastBadNs, b);
    }
    for (const qint64 c : clickNs) {
        if (c < musicNs || c > endNs - tolerance)
            continue;
        const auto count = std::count_if(beats.begin(), beats.end(),
                                         [&](qint64 b) { return std::llabs(b - c) <= tolerance; });
        if (count != 1)
            lastBadNs = std::max(lastBadNs, c);
    }
    return double(lastBadNs - musicNs) / kSecondNs;
}

} // namespace

class TestSoundAnalyzer : public QObject
{
    Q_OBJECT
private slots:
    void unusableFormatsAnalyseNothing_data();
    void unusableFormatsAnalyseNothing();
    void clickTrackGivesTempoBeatsAndOnsets_data();
    void clickTrackGivesTempoBeatsAndOnsets();
    void floorSilencesAndGainLiftsQuietSound_data();
    void floorSilencesAndGainLiftsQuietSound();
    void timesFollowTheCallersStamps();
    void brokenSamplesAreNeutralised();
    void silenceIsNoTempo_data();
    void silenceIsNoTempo();
    void silenceBeforeMusicDoesNotSlowTheLockIn_data();
    void silenceBeforeMusicDoesNotSlowTheLockIn();
    void missingAubioIsSaid();
};

void TestSoundAnalyzer::unusableFormatsAnalyseNothing_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("no channel") << 48000 << 0;
    QTest::newRow("rate too low") << 4000 << 1;
    QTest::newRow("rate too high") << 384000 << 2;
}

void TestSoundAnalyzer::unusableFormatsAnalyseNothing()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    SoundAnalyzer analyzer;
    QVERIFY(analyzer.start(48000, 1));
    QVERIFY(!analyzer.start(rate, channels));
    QVERIFY(!analyzer.isStarted());
    const HopLog log = analyse(analyzer, onChannels(tone(48000, 1000, 0.5, 0.5f), 1), 1, 48000);
    QVERIFY(log.hops.empty());
}

// A click track: the tempo within 1 BPM after 5 s of sound, then one beat
// and one onset on each click and nowhere else; any rate, any channels,
// the analysis hop within 5.8 ms.
void TestSoundAnalyzer::clickTrackGivesTempoBeatsAndOnsets_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("bpm");
    QTest::newRow("120 BPM, 44.1 kHz mono") << 44100 << 1 << 120.0;
    QTest::newRow("120 BPM, 48 kHz stereo") << 48000 << 2 << 120.0;
    QTest::newRow("100 BPM, 44.1 kHz stereo") << 44100 << 2 << 100.0;
    QTest::newRow("140 BPM, 96 kHz mono") << 96000 << 1 << 140.0;
}

void TestSoundAnalyzer::clickTrackGivesTempoBeatsAndOnsets()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, bpm);
    const double seconds = 12;
    const double firstClick = 0.25;
    SoundAnalyzer analyzer;
    QVERIFY(analyzer.start(rate, channels));
    QVERIFY(analyzer.hopDurationNs() <= 256 * kSecondNs / 44100);
    const HopLog log = analyse(analyzer, onChannels(clickTrack(rate, bpm, seconds, 0.7f, firstClick), channels),
                               channels, rate);

    const qint64 fiveSeconds = kStartNs + 5 * kSecondNs;
    std::vector<qint64> clickNs;
    for (const qint64 frame : clickFrames(rate, bpm, seconds, firstClick))
        clickNs.push_back(frameTimeNs(frame, rate, kStartNs));
    std::vector<qint64> beats, onsets;
    float bpmAtFive = 0;
    for (const SoundHop &hop : log.hops) {
        if (hop.timeNs < fiveSeconds)
            bpmAtFive = hop.bpm;
        if (hop.beat)
            beats.push_back(hop.beatNs);
        if (hop.onset) {
            onsets.push_back(hop.onsetNs);
            QVERIFY2(hop.onsetStrength > 0.5f, qPrintable(QString::number(hop.onsetStrength)));
        }
    }
    QVERIFY2(std::abs(bpmAtFive - bpm) <= 1.0, qPrintable(QString::number(bpmAtFive)));
    QVERIFY2(std::abs(analyzer.bpm() - bpm) <= 1.0, qPrintable(QString::number(analyzer.bpm())));

    const Matches beatMatches = matchToClicks(beats, clickNs, fiveSeconds, 25 * kMs);
    QCOMPARE(beatMatches.clicksWithOther, 0);
    QCOMPARE(beatMatches.strays, 0);
    QVERIFY(beatMatches.clicksWithOne >= int(7 * bpm / 60) - 1);

    const Matches onsetMatches = matchToClicks(onsets, clickNs, kStartNs, 10 * kMs);
    QCOMPARE(onsetMatches.clicksWithOther, 0);
    QCOMPARE(onsetMatches.strays, 0);
    QCOMPARE(onsetMatches.clicksWithOne, int(clickNs.size()));
}

// Below the floor (-60 dBFS) every hop is silent with every level at 0;
// above it a quiet sound reaches full level in its own band and no other.
void TestSoundAnalyzer::floorSilencesAndGainLiftsQuietSound_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("dbfs");   // the sine's RMS
    QTest::addColumn<int>("band");      // -1: silent
    QTest::newRow("digital silence") << 0.0 << -200.0 << -1;
    QTest::newRow("1 kHz at -70 dBFS") << 1000.0 << -70.0 << -1;
    QTest::newRow("60 Hz at -63 dBFS") << 60.0 << -63.0 << -1;
    QTest::newRow("1 kHz at -45 dBFS") << 1000.0 << -45.0 << int(SoundHop::Middle);
    QTest::newRow("60 Hz at -45 dBFS") << 60.0 << -45.0 << int(SoundHop::Bass);
    QTest::newRow("8 kHz at -45 dBFS") << 8000.0 << -45.0 << int(SoundHop::Treble);
    QTest::newRow("8 kHz at -3 dBFS") << 8000.0 << -3.0 << int(SoundHop::Treble);
}

void TestSoundAnalyzer::floorSilencesAndGainLiftsQuietSound()
{
    QFETCH(double, hz);
    QFETCH(double, dbfs);
    QFETCH(int, band);
    const int rate = 48000;
    const float amplitude = float(std::sqrt(2.0) * std::pow(10.0, dbfs / 20.0));
    SoundAnalyzer analyzer;
    QVERIFY(analyzer.start(rate, 2));
    const Samples sound = hz > 0 ? tone(rate, hz, 2.0, amplitude) : silence(rate, 2.0);
    const HopLog log = analyse(analyzer, interleaveStereo(sound, sound), 2, rate);
    QVERIFY(log.hops.size() > 300);
    // After the first 100 ms (the window filling).
    for (size_t i = 20; i < log.hops.size(); ++i) {
        const SoundHop &hop = log.hops[i];
        QCOMPARE(hop.silent, band < 0);
        QVERIFY(!hop.beat);
        for (int b = 0; b < SoundHop::BandCount; ++b) {
            const float level = hop.levels[size_t(b)];
            if (b == band)
                QVERIFY2(level > 0.9f, qPrintable(QStringLiteral("hop %1 band %2: %3").arg(i).arg(b).arg(level)));
            else
                QVERIFY2(level < 0.15f, qPrintable(QStringLiteral("hop %1 band %2: %3").arg(i).arg(b).arg(level)));
        }
    }
}

// Each hop carries the time of its first frame, counted from the stamp of
// the block its last frame came in, whatever the block sizes; a stamp that
// jumps (the capture lost frames) moves the hops after it.
void TestSoundAnalyzer::timesFollowTheCallersStamps()
{
    const int rate = 44100;
    SoundAnalyzer analyzer;
    QVERIFY(analyzer.start(rate, 1));
    const qint64 hop = analyzer.hopSize();
    const Samples sound = tone(rate, 440, 1.0, 0.5f);
    HopLog log;
    const int sizes[] = {100, 37, 1000, 5, 256, 300};
    const qint64 gapNs = 250 * kMs;
    struct Block { qint64 first; qint64 stampNs; };
    std::vector<Block> blocks;
    for (qint64 frame = 0, i = 0; frame < qint64(sound.size()); ++i) {
        const int frames = int(std::min<qint64>(sizes[i % 6], qint64(sound.size()) - frame));
        const qint64 t = frameTimeNs(frame, rate, kStartNs) + (frame >= rate / 2 ? gapNs : 0);
        blocks.push_back({frame, t});
        analyzer.feed(sound.data() + frame, frames, t, log);
        frame += frames;
    }
    QCOMPARE(log.hops.size(), sound.size() / size_t(hop));
    int afterGap = 0;
    for (size_t h = 0; h < log.hops.size(); ++h) {
        const qint64 first = qint64(h) * hop;
        const qint64 last = first + hop - 1;
        const auto block = std::find_if(blocks.rbegin(), blocks.rend(), [&](const Block &b) { return b.first <= last; });
        const qint64 expected = block->stampNs + (first - block->first) * kSecondNs / rate;
        afterGap += expected > frameTimeNs(first, rate, kStartNs) + gapNs / 2;
        QVERIFY2(std::llabs(log.hops[h].timeNs - expected) <= 1000,
                 qPrintable(QStringLiteral("hop %1: %2 ns off").arg(h).arg(log.hops[h].timeNs - expected)));
    }
    QVERIFY(afterGap > 50);
}

// A driver or a file that hands NaN, infinities or samples far out of
// range: they count as silence or full scale, and nothing downstream turns
// into NaN.
void TestSoundAnalyzer::brokenSamplesAreNeutralised()
{
    const int rate = 44100;
    Samples sound = concat(clickTrack(rate, 120, 3.0, 0.7f), tone(rate, 1000, 1.0, 0.5f));
    for (size_t i = 0; i < sound.size(); i += 97)
        sound[i] = (i / 97) % 3 == 0 ? NAN : (i / 97) % 3 == 1 ? INFINITY : -40.f;
    SoundAnalyzer analyzer;
    QVERIFY(analyzer.start(rate, 1));
    const HopLog log = analyse(analyzer, sound, 1, rate);
    QVERIFY(!log.hops.empty());
    for (const SoundHop &hop : log.hops) {
        QVERIFY(std::isfinite(hop.rms) && std::isfinite(hop.bpm) && std::isfinite(hop.onsetStrength));
        for (const float level : hop.levels)
            QVERIFY(std::isfinite(level) && level >= 0.f && level <= 1.f);
    }
    QVERIFY(!log.hops.back().silent);
    QVERIFY(log.hops.back().levels[SoundHop::Middle] > 0.5f);
}

// Under the floor there is no tempo and no beat: exact zeros (a null
// sink's monitor with nothing playing), a hum below -60 dBFS, or the
// silence after the music once the beats' window has passed.
void TestSoundAnalyzer::silenceIsNoTempo_data()
{
    QTest::addColumn<double>("musicSeconds");   // a 120 BPM click track first
    QTest::addColumn<double>("dbfs");           // then this for 8 s (-200: zeros)
    QTest::newRow("digital silence") << 0.0 << -200.0;
    QTest::newRow("1 kHz at -70 dBFS") << 0.0 << -70.0;
    QTest::newRow("digital silence after music") << 8.0 << -200.0;
}

void TestSoundAnalyzer::silenceIsNoTempo()
{
    QFETCH(double, musicSeconds);
    QFETCH(double, dbfs);
    const int rate = 48000;
    const float amplitude = float(std::sqrt(2.0) * std::pow(10.0, dbfs / 20.0));
    const Samples quiet = dbfs > -150 ? tone(rate, 1000, 8.0, amplitude) : silence(rate, 8.0);
    const Samples music = musicSeconds > 0 ? clickTrack(rate, 120.0, musicSeconds) : Samples();
    SoundAnalyzer analyzer;
    QVERIFY(analyzer.start(rate, 2));
    const HopLog log = analyse(analyzer, onChannels(concat(music, quiet), 2), 2, rate);
    const qint64 quietNs = kStartNs + qint64(musicSeconds * kSecondNs);
    if (musicSeconds > 0) {
        const auto heard = std::find_if(log.hops.begin(), log.hops.end(),
                                        [&](const SoundHop &h) { return h.timeNs >= quietNs - 100 * kMs; });
        QVERIFY(heard != log.hops.end());
        QVERIFY2(std::abs(heard->bpm - 120.f) <= 1.f, qPrintable(QString::number(heard->bpm)));
    }
    // The last click's sound and the beats' window (1.25 periods) past.
    const qint64 settledNs = quietNs + (musicSeconds > 0 ? 800 * kMs : 0);
    int hops = 0;
    for (const SoundHop &hop : log.hops) {
        if (hop.timeNs < settledNs)
            continue;
        ++hops;
        QVERIFY(hop.silent);
        QVERIFY2(hop.bpm == 0.f, qPrintable(QStringLiteral("%1 BPM at %2 ms")
                                                .arg(double(hop.bpm))
                                                .arg((hop.timeNs - quietNs) / kMs)));
        QVERIFY(!hop.beat);
        QVERIFY(!hop.onset);
    }
    QVERIFY(hops > 1000);
    QCOMPARE(analyzer.bpm(), 0.f);
}

// Music after a silent spell locks on as fast as music from the start:
// silence first, or a pause between two songs at other tempos.
void TestSoundAnalyzer::silenceBeforeMusicDoesNotSlowTheLockIn_data()
{
    QTest::addColumn<double>("beforeBpm");   // 0: no music before the silence
    QTest::addColumn<double>("silenceSeconds");
    QTest::newRow("3 s of silence first") << 0.0 << 3.0;
    QTest::newRow("8 s of silence first") << 0.0 << 8.0;
    QTest::newRow("a 4 s pause after a song at 90 BPM") << 90.0 << 4.0;
}

void TestSoundAnalyzer::silenceBeforeMusicDoesNotSlowTheLockIn()
{
    QFETCH(double, beforeBpm);
    QFETCH(double, silenceSeconds);
    const int rate = 48000;
    const double bpm = 120.0;
    const double musicSeconds = 10.0;
    auto lockIn = [&](const Samples &before) {
        SoundAnalyzer analyzer;
        if (!analyzer.start(rate, 2))
            return -1.0;
        const HopLog log = analyse(analyzer, onChannels(concat(before, clickTrack(rate, bpm, musicSeconds)), 2), 2,
                                   rate);
        const qint64 musicNs = kStartNs + qint64(before.size()) * kSecondNs / rate;
        std::vector<qint64> clickNs;
        for (const qint64 frame : clickFrames(rate, bpm, musicSeconds))
            clickNs.push_back(musicNs + frame * kSecondNs / rate);
        return lockInSeconds(log, clickNs, musicNs, bpm);
    };
    const double fresh = lockIn(Samples());
    Samples before = beforeBpm > 0 ? clickTrack(rate, beforeBpm, 8.0) : Samples();
    before = concat(before, silence(rate, silenceSeconds));
    const double afterSilence = lockIn(before);
    QVERIFY(fresh >= 0 && afterSilence >= 0);
    QVERIFY2(fresh <= 3.5, qPrintable(QStringLiteral("%1 s from the start").arg(fresh)));
    QVERIFY2(afterSilence <= fresh + 0.3,
             qPrintable(QStringLiteral("%1 s after the silence, %2 s from the start").arg(afterSilence).arg(fresh)));
}

// aubio's library missing: said in French, with the package to install,
// and no analysis starts; found again, it starts.
void TestSoundAnalyzer::missingAubioIsSaid()
{
    SoundAnalyzer::setLibraryName(QStringLiteral("libaubio-absente.so.5"));
    const QString why = SoundAnalyzer::unavailableReason();
    SoundAnalyzer analyzer;
    const bool started = analyzer.start(48000, 2);
    SoundAnalyzer::setLibraryName(QString());
    QVERIFY2(why.contains(QStringLiteral("bibliothèque aubio introuvable")), qPrintable(why));
    QVERIFY2(why.contains(QStringLiteral("libaubio5")), qPrintable(why));
    QVERIFY(!started);
    QVERIFY(!analyzer.isStarted());
    QCOMPARE(SoundAnalyzer::unavailableReason(), QString());
    QVERIFY(analyzer.start(48000, 2));
}

QTEST_GUILESS_MAIN(TestSoundAnalyzer)
#include "test_soundanalyzer.moc"
