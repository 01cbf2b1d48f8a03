// The whole sound-to-light path without hardware: a PulseAudio daemon of
// the test's own with a null sink; a generated 120 BPM click track played
// into the sink by paplay; the console, in Beat with "Chennillard" running,
// listening to the sink's monitor; the virtual board receiving one step of
// the animation a click, in time. The clicks' instants are taken from the
// monitor by a reader of the test's own, so the lag measured is the
// console's, from the sound's arrival to the board.
#include "audio/soundcapture.h"
#include "core/steadyclock.h"
#include "support/consolefixture.h"
#include "support/privateserver.h"
#include "privatepulse.h"
#include "soundfixtures.h"

#include <QProcess>
#include <QtTest>

#include <sndfile.h>

#include <algorithm>
#include <mutex>

using namespace jdl;
using namespace jdl::e2e;
namespace sf = jdl::soundfixtures;

namespace {

constexpr int kRate = 48000;
constexpr double kBpm = 120.0;
constexpr double kSeconds = 14.0;
constexpr double kFirstClick = 0.5;
constexpr qint64 kMs = 1'000'000;
// The beat tracker has locked on by then; from there every click counts.
constexpr double kLockSeconds = 6.0;
// A step belongs to the click it follows within this (the console's lag,
// with room for a loaded machine) or precedes by kEarlyMs (the tracker
// predicts the beat).
constexpr qint64 kLateMs = 150;
constexpr qint64 kEarlyMs = 60;

QString g_noPulse;
bool g_pulseFailed = false;
testing::PrivatePulse *g_pulse = nullptr;

bool writeClickTrack(const QString &path)
{
    const sf::Samples mono = sf::clickTrack(kRate, kBpm, kSeconds, 0.7f, kFirstClick);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const bool ok = sf_writef_float(file, mono.data(), sf_count_t(mono.size())) == sf_count_t(mono.size());
    sf_close(file);
    return ok;
}

// The instants clicks reach the sink's monitor: a sound after a quiet
// spell, the time of its first loud frame.
struct ClickWatch
{
    std::mutex mutex;
    std::vector<qint64> clicks;
    qint64 quietSinceNs = 0;
    bool loud = false;

    void block(const float *samples, int frames, qint64 firstNs, int channels)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int f = 0; f < frames; ++f) {
            const qint64 t = firstNs + qint64(f) * 1000000000LL / kRate;
            const float v = std::fabs(samples[size_t(f * channels)]);
            if (v > 0.2f) {
                if (!loud && t - quietSinceNs > 150 * kMs)
                    clicks.push_back(t);
                loud = true;
                quietSinceNs = t;
            } else if (loud && t - quietSinceNs > 5 * kMs) {
                loud = false;
            }
        }
    }
};

qint64 percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace

class TestSoundEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickTrackStepsTheBoardOnEachBeat();
};

void TestSoundEndToEnd::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()) {
        g_noPulse = QStringLiteral("paplay (package pulseaudio-utils) is not installed");
        return;
    }
    g_pulse = new testing::PrivatePulse;
    if (!g_pulse->start(&g_noPulse, &g_pulseFailed)) {
        delete g_pulse;
        g_pulse = nullptr;
    }
}

void TestSoundEndToEnd::cleanupTestCase()
{
    delete g_pulse;
    g_pulse = nullptr;
}

void TestSoundEndToEnd::clickTrackStepsTheBoardOnEachBeat()
{
    if (!g_pulse) {
        if (g_pulseFailed)
            QFAIL(qPrintable(QStringLiteral("PulseAudio is installed but did not run: ") + g_noPulse));
        JDL_SERVER_UNAVAILABLE(g_noPulse);
    }
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("clics 120 bpm.wav"));
    QVERIFY(writeClickTrack(track));

    ConsoleFixture f;
    ConsoleBackend &c = *f.console;
    c.start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    int chaser = -1;
    for (int i = 0; i < ShowFacet::kAnimationButtonCount; ++i) {
        if (ShowFacet::animationButtonCaption(i) == QLatin1String("Chennillard"))
            chaser = i;
    }
    QVERIFY(chaser >= 0);
    c.show()->clickAnimationButton(chaser);
    QVERIFY(QTest::qWaitFor([&] { return f.parts->engine().driver() == LampEngine::Driver::Player; }, 2000));

    // The console listens to the sink's monitor, in Beat.
    // (Listed and opened on the sound's own thread.)
    c.sound()->refreshSoundSources();
    QVERIFY2(QTest::qWaitFor([&] { return c.sound()->soundSources().contains(QStringLiteral("Écoute de Null Output")); }, 5000),
             qPrintable(c.sound()->soundSources().join(QStringLiteral(", "))));
    c.sound()->chooseSoundSource(int(c.sound()->soundSources().indexOf(QStringLiteral("Écoute de Null Output"))));
    QVERIFY(c.sound()->isSoundRunning());
    QVERIFY2(QTest::qWaitFor([&] { return c.sound()->soundStatus().startsWith(QStringLiteral("Son capté")); }, 5000),
             qPrintable(c.sound()->soundStatus()));
    c.sound()->setSoundMode(SoundFacet::SoundMode::Beat);
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Beat);
    f.parts->engine().waitUntilApplied();
    QCOMPARE(f.parts->engine().playerPeriod(), 0);

    // The test's own ear on the monitor.
    ClickWatch watch;
    std::unique_ptr<SoundReader> ear = makePulseMonitorReader();
    int earChannels = 2;
    SoundReader::Events events;
    events.started = [&earChannels](int, int channels) { earChannels = channels; };
    events.block = [&watch, &earChannels](const float *s, int frames, qint64 t) { watch.block(s, frames, t, earChannels); };
    SoundSource sink;
    sink.kind = SoundSource::Kind::Monitor;
    sink.id = QStringLiteral("jdltest.monitor");
    QString why;
    QVERIFY2(ear->open(sink, events, &why), qPrintable(why));

    // Nothing steps the player before the sound comes.
    QTest::qWait(300);
    const qint64 playNs = steadyClockNs();
    QProcess play;
    play.start(QStringLiteral("paplay"), {QStringLiteral("--device=jdltest"), QStringLiteral("--latency-msec=20"), track});
    QVERIFY2(play.waitForStarted(5000), qPrintable(play.errorString()));
    // The tempo as heard while the track plays (the silence after it has
    // none).
    double bpm = 0;
    QVERIFY(QTest::qWaitFor([&] {
        if (c.sound()->soundBpm() > 0)
            bpm = c.sound()->soundBpm();
        return play.state() == QProcess::NotRunning;
    }, int(kSeconds * 1000) + 10000));
    QCOMPARE(play.exitCode(), 0);
    QTest::qWait(300);
    ear->close();
    c.sound()->stopSound();

    std::vector<qint64> clicks;
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        clicks = watch.clicks;
    }
    const int expectedClicks = int(sf::clickFrames(kRate, kBpm, kSeconds, kFirstClick).size());
    QCOMPARE(int(clicks.size()), expectedClicks);

    // The board's lamp reports since the sound began: each a step.
    std::vector<qint64> steps;
    for (const auto &entry : f.board->log()) {
        if (entry.report.size() > 2 && entry.report.at(1) == 1 && entry.timeNs >= playNs)
            steps.push_back(entry.timeNs);
    }
    QVERIFY2(qAbs(bpm - kBpm) <= 1.0, qPrintable(QStringLiteral("%1 BPM").arg(bpm)));

    // Once locked on, every click gives one step, in time, and nothing
    // else steps.
    const qint64 lockNs = clicks.front() + qint64(kLockSeconds * 1e9);
    std::vector<qint64> lags;
    int locked = 0;
    for (size_t k = 0; k < clicks.size(); ++k) {
        if (clicks[k] < lockNs)
            continue;
        ++locked;
        int matched = 0;
        qint64 lag = 0;
        for (const qint64 s : steps) {
            if (s >= clicks[k] - kEarlyMs * kMs && s <= clicks[k] + kLateMs * kMs) {
                ++matched;
                lag = s - clicks[k];
            }
        }
        QVERIFY2(matched == 1, qPrintable(QStringLiteral("click %1: %2 steps").arg(k).arg(matched)));
        lags.push_back(lag);
    }
    const qint64 lastClick = clicks.back();
    const auto stray = std::count_if(steps.begin(), steps.end(), [&](qint64 s) {
        if (s < lockNs - kEarlyMs * kMs || s > lastClick + kLateMs * kMs)
            return false;
        for (const qint64 k : clicks) {
            if (s >= k - kEarlyMs * kMs && s <= k + kLateMs * kMs)
                return false;
        }
        return true;
    });
    QCOMPARE(int(stray), 0);
    QVERIFY(locked >= 10);
    qInfo("%d clicks, %d steps; %.2f BPM; lag from the monitor to the board over the last %d clicks: "
          "median %lld ms, p99 %lld ms, max %lld ms",
          int(clicks.size()), int(steps.size()), bpm, locked, percentile(lags, 0.5) / kMs,
          percentile(lags, 0.99) / kMs, percentile(lags, 1.0) / kMs);

    // Beat left with the sound: the fader's period again.
    f.parts->engine().waitUntilApplied();
    QCOMPARE(f.parts->engine().playerPeriod(), c.show()->playerPeriod());
    QVERIFY(c.show()->playerPeriod() > 0);
}

QTEST_GUILESS_MAIN(TestSoundEndToEnd)
#include "test_soundendtoend.moc"
