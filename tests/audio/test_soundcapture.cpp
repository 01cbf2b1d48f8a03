// Sound files refused or followed at the pace they are heard, and capture
// that survives its source going away, on a PulseAudio daemon of the
// test's own: a monitor (read through PulseAudio) and an input Qt lists.
#include "audio/soundcapture.h"
#include "audio/soundfile.h"
#include "core/steadyclock.h"
#include "privatepulse.h"
#include "soundfixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

using namespace jdl;
namespace sf = jdl::soundfixtures;

namespace {

// Writes a float WAV; sample i of channel c is value(i, c).
bool writeWav(const QString &path, int rate, int channels, int frames, const std::function<float(int, int)> &value)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = value(i, c);
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// What a feed received, from whichever thread.
struct FeedLog
{
    std::mutex mutex;
    int rate = 0;
    int channels = 0;
    int starts = 0;
    qint64 frames = 0;
    std::vector<float> firstFrame;
    struct Block { qint64 heardNs; qint64 fedNs; int frames; };
    std::vector<Block> blocks;
    std::atomic<qint64> blockCount{0};

    SoundFeed feed()
    {
        SoundFeed f;
        f.start = [this](int r, int c) {
            std::lock_guard<std::mutex> lock(mutex);
            rate = r;
            channels = c;
            ++starts;
        };
        f.feed = [this](const float *samples, int n, qint64 t) {
            const qint64 now = steadyClockNs();
            std::lock_guard<std::mutex> lock(mutex);
            if (firstFrame.empty())
                firstFrame.assign(samples, samples + channels);
            frames += n;
            blocks.push_back({t, now, n});
            blockCount.fetch_add(1);
        };
        return f;
    }
};

QString g_noPulse;      // why the daemon tests cannot run here
bool g_pulseFailed = false;
testing::PrivatePulse *g_pulse = nullptr;

} // namespace

class TestSoundCapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fileRefused_data();
    void fileRefused();
    void fileFollowedAtThePaceItIsHeard_data();
    void fileFollowedAtThePaceItIsHeard();
    void sourceLostIsReportedAndResumed_data();
    void sourceLostIsReportedAndResumed();
};

void TestSoundCapture::initTestCase()
{
    // Before any client of Qt Multimedia or PulseAudio starts.
    g_pulse = new testing::PrivatePulse;
    if (!g_pulse->start(&g_noPulse, &g_pulseFailed)) {
        delete g_pulse;
        g_pulse = nullptr;
    }
}

void TestSoundCapture::cleanupTestCase()
{
    delete g_pulse;
    g_pulse = nullptr;
}

void TestSoundCapture::fileRefused_data()
{
    QTest::addColumn<QString>("make");   // what the path is
    QTest::addColumn<QString>("why");    // in the message

    QTest::newRow("missing") << "missing" << "introuvable";
    QTest::newRow("a folder") << "folder" << "pas un fichier ordinaire";
    // A pipe opened for reading would wait for a writer forever.
    QTest::newRow("a pipe") << "fifo" << "pas un fichier ordinaire";
    QTest::newRow("empty") << "empty" << "vide";
    QTest::newRow("a text file") << "text" << "pas un son lisible";
    QTest::newRow("a WAV header cut short") << "cut" << "pas un son lisible";
    QTest::newRow("nine channels") << "channels" << "9 voies";
    QTest::newRow("a rate of 4 kHz") << "rate" << "4000 Hz";
}

void TestSoundCapture::fileRefused()
{
    QFETCH(QString, make);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("son %1.wav").arg(make));
    auto writeBytes = [&](const QByteArray &bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    if (make == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
    else if (make == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (make == QLatin1String("empty"))
        writeBytes(QByteArray());
    else if (make == QLatin1String("text"))
        writeBytes("fader 1 = cc 1 7\r\nceci n'est pas du son\r\n");
    else if (make == QLatin1String("cut")) {
        QVERIFY(writeWav(path, 48000, 2, 4800, [](int, int) { return 0.1f; }));
        QFile f(path);
        QVERIFY(f.resize(20));
    } else if (make == QLatin1String("channels"))
        QVERIFY(writeWav(path, 48000, 9, 480, [](int, int) { return 0.0f; }));
    else if (make == QLatin1String("rate"))
        QVERIFY(writeWav(path, 4000, 1, 400, [](int, int) { return 0.0f; }));

    FeedLog log;
    SoundFilePlayer player(log.feed());
    player.setPlayToOutput(false);
    QString error;
    QVERIFY(!player.play(path, &error));
    QVERIFY(!player.isPlaying());
    QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));   // names the file
    QVERIFY2(error.contains(why), qPrintable(error));
    QCOMPARE(log.starts, 0);
}

void TestSoundCapture::fileFollowedAtThePaceItIsHeard_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("fedChannels");
    QTest::addColumn<QList<float>>("firstFrame");   // as fed
    // Channel c of the file holds 0.1 * (c + 1).
    QTest::newRow("mono") << 1 << 1 << QList<float>{0.1f};
    QTest::newRow("stereo") << 2 << 2 << QList<float>{0.1f, 0.2f};
    // Six channels: odd ones to the left, even ones to the right.
    QTest::newRow("six channels mixed down") << 6 << 2 << QList<float>{0.3f, 0.4f};
}

void TestSoundCapture::fileFollowedAtThePaceItIsHeard()
{
    QFETCH(int, channels);
    QFETCH(int, fedChannels);
    QFETCH(QList<float>, firstFrame);
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate * 6 / 10;   // 0.6 s
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("morceau.wav"));
    QVERIFY(writeWav(path, kRate, channels, kFrames, [](int, int c) { return 0.1f * float(c + 1); }));

    FeedLog log;
    SoundFilePlayer player(log.feed());
    player.setPlayToOutput(false);
    QSignalSpy finished(&player, &SoundFilePlayer::finished);
    QString error;
    const qint64 startNs = steadyClockNs();
    QVERIFY2(player.play(path, &error), qPrintable(error));
    QVERIFY(player.isPlaying());
    QVERIFY(finished.wait(5000));
    const qint64 tookMs = (steadyClockNs() - startNs) / 1000000;
    QCOMPARE(finished.first().at(0).toString(), QString());
    QVERIFY(!player.isPlaying());

    std::unique_lock<std::mutex> lock(log.mutex);
    QCOMPARE(log.starts, 1);
    QCOMPARE(log.rate, kRate);
    QCOMPARE(log.channels, fedChannels);
    QCOMPARE(log.frames, qint64(kFrames));
    QCOMPARE(int(log.firstFrame.size()), fedChannels);
    for (int c = 0; c < fedChannels; ++c)
        QVERIFY(qAbs(log.firstFrame[size_t(c)] - firstFrame.at(c)) < 1e-5f);
    // Real time: not faster than the sound, and each block fed when it is
    // heard, its time counted in frames from the first.
    QVERIFY2(tookMs >= 550 && tookMs < 2000, qPrintable(QStringLiteral("%1 ms").arg(tookMs)));
    qint64 frame = 0;
    for (const FeedLog::Block &b : log.blocks) {
        QCOMPARE(b.heardNs - log.blocks.front().heardNs, frame * 1000000000LL / kRate);
        QVERIFY(b.fedNs >= b.heardNs);
        QVERIFY2(b.fedNs - b.heardNs < 50 * 1000000LL, "a block fed late");
        frame += b.frames;
    }
    lock.unlock();
    // Stopped midway: no more blocks.
    QVERIFY(player.play(path, &error));
    QTest::qWait(100);
    player.stop();
    const qint64 fedAtStop = log.blockCount.load();
    QTest::qWait(60);
    QCOMPARE(log.blockCount.load(), fedAtStop);
}

void TestSoundCapture::sourceLostIsReportedAndResumed_data()
{
    QTest::addColumn<bool>("monitor");
    QTest::newRow("the monitor of an output (PulseAudio)") << true;
    QTest::newRow("an input Qt lists") << false;
}

void TestSoundCapture::sourceLostIsReportedAndResumed()
{
    QFETCH(bool, monitor);
    if (!g_pulse) {
        if (g_pulseFailed)
            QFAIL(qPrintable(QStringLiteral("PulseAudio is installed but did not run: ") + g_noPulse));
        QSKIP(qPrintable(g_noPulse));
    }
    // The input: a source remapped from the sink's monitor, which Qt lists
    // as it would a microphone.
    const QString remap = QStringLiteral("module-remap-source");
    auto loadInput = [&] {
        return g_pulse->pactl({QStringLiteral("load-module"), remap, QStringLiteral("master=jdltest.monitor"),
                               QStringLiteral("source_name=jdlinput"),
                               QStringLiteral("source_properties=device.description=Entree_de_test")});
    };
    auto loadSink = [&] {
        return g_pulse->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=jdltest"), QStringLiteral("rate=48000")});
    };
    if (!monitor)
        QVERIFY(loadInput());
    auto findSource = [&](SoundSource *found) {
        for (const SoundSource &s : SoundCapture::availableSources()) {
            if (monitor ? (s.kind == SoundSource::Kind::Monitor && s.id == QLatin1String("jdltest.monitor"))
                        : (s.kind == SoundSource::Kind::Input && s.id == QLatin1String("jdlinput"))) {
                *found = s;
                return true;
            }
        }
        return false;
    };
    SoundSource source;
    QVERIFY(QTest::qWaitFor([&] { return findSource(&source); }, 5000));
    if (monitor)
        QCOMPARE(soundSourceLabel(source), QStringLiteral("Écoute de Null Output"));

    FeedLog log;
    SoundCapture capture(log.feed());
    QSignalSpy statuses(&capture, &SoundCapture::statusChanged);
    capture.start(source);
    QVERIFY(capture.isCapturing());
    QVERIFY2(capture.status().contains(QStringLiteral("Son capté : ")), qPrintable(capture.status()));
    QVERIFY(QTest::qWaitFor([&] { return log.blockCount.load() > 20; }, 5000));
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        QCOMPARE(log.rate, 48000);
        QVERIFY(log.channels == 1 || log.channels == 2);
        // Blocks small enough for the latency aimed at.
        for (const FeedLog::Block &b : log.blocks)
            QVERIFY2(b.frames <= 2048, qPrintable(QString::number(b.frames)));
    }

    // The source goes: reported, in French, naming it.
    const int module = monitor ? g_pulse->moduleIndex(QStringLiteral("module-null-sink"))
                               : g_pulse->moduleIndex(remap);
    QVERIFY(module >= 0);
    QVERIFY(g_pulse->pactl({QStringLiteral("unload-module"), QString::number(module)}));
    QVERIFY2(QTest::qWaitFor([&] { return capture.status().contains(QStringLiteral("perdue")); }, 8000),
             qPrintable(capture.status()));
    QVERIFY(capture.status().contains(soundSourceLabel(source)));
    QVERIFY(!capture.isCapturing());
    QVERIFY(capture.isActive());

    // Back: the capture resumes by itself.
    if (monitor) {
        QVERIFY(loadSink());
    } else {
        QVERIFY(loadInput());
    }
    const qint64 before = log.blockCount.load();
    QVERIFY2(QTest::qWaitFor([&] { return capture.isCapturing(); }, 8000), qPrintable(capture.status()));
    QVERIFY(capture.status().contains(QStringLiteral("Son capté : ")));
    QVERIFY(QTest::qWaitFor([&] { return log.blockCount.load() > before + 20; }, 5000));
    QVERIFY(log.starts >= 2);   // the analysis was told of the new stream
    capture.stop();
    QVERIFY(!capture.isActive());
    if (!monitor) {
        const int again = g_pulse->moduleIndex(remap);
        QVERIFY(g_pulse->pactl({QStringLiteral("unload-module"), QString::number(again)}));
    }
}

QTEST_GUILESS_MAIN(TestSoundCapture)
#include "test_soundcapture.moc"
