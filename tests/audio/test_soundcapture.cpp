// Sound files refused or followed at the pace they are heard, and capture
// that survives its source going away, on a PulseAudio daemon of the
// test's own: a monitor (read through PulseAudio) and an input Qt lists.
#include "audio/soundcapture.h"
#include "audio/soundfile.h"
#include "core/steadyclock.h"
#include "privatepulse.h"
#include "soundfixtures.h"
#include "support/privateserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <pulse/ext-device-manager.h>
#include <pulse/pulseaudio.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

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

// Ten seconds of a tone with a little noise (so that no codec makes it
// trivially small), in a format libsndfile writes.
bool writeSong(const QString &path, int format, double seconds = 10.0)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const int frames = int(seconds * info.samplerate);
    std::vector<float> samples(size_t(frames) * 2);
    quint32 noise = 12345;
    for (int i = 0; i < frames; ++i) {
        noise = noise * 1103515245u + 12345u;
        const float v = 0.3f * std::sin(float(i) * 0.05f) + 0.05f * (float(noise >> 16) / 32768.f - 1.f);
        samples[size_t(2 * i)] = v;
        samples[size_t(2 * i + 1)] = v;
    }
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The threads of this process by name.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names;
}

// A sound server that takes its time: the readers and the list of sources
// of a SoundCapture, each call as slow as the test says; a reader sends a
// block every 5 ms from a thread of its own until it is closed.
struct SlowServer
{
    std::atomic<int> listMs{0};
    std::atomic<int> openMs{0};
    std::atomic<int> closeMs{0};
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    SoundSource source{SoundSource::Kind::Input, QStringLiteral("usb"), QStringLiteral("Micro USB")};

    static void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    class Reader : public SoundReader
    {
    public:
        explicit Reader(std::shared_ptr<SlowServer> server) : m_server(std::move(server)) {}
        ~Reader() override { close(); }
        bool open(const SoundSource &, const Events &events, QString *) override
        {
            sleepMs(m_server->openMs);
            m_stop = false;
            m_thread = std::thread([this, events] {
                events.started(48000, 1);
                std::vector<float> block(240, 0.1f);
                while (!m_stop) {
                    events.block(block.data(), 240, steadyClockNs());
                    sleepMs(5);
                }
            });
            ++m_server->opened;
            return true;
        }
        void close() override
        {
            if (!m_thread.joinable())
                return;
            // Stalled in the server: the blocks go on meanwhile.
            sleepMs(m_server->closeMs);
            m_stop = true;
            m_thread.join();
            ++m_server->closed;
        }

    private:
        std::shared_ptr<SlowServer> m_server;
        std::thread m_thread;
        std::atomic<bool> m_stop{false};
    };

    static SoundReaderFactory readers(std::shared_ptr<SlowServer> server)
    {
        return [server](SoundSource::Kind) { return std::make_unique<Reader>(server); };
    }
    static std::function<QList<SoundSource>()> sources(std::shared_ptr<SlowServer> server)
    {
        return [server] {
            sleepMs(server->listMs);
            return QList<SoundSource>{SoundCapture::defaultSource(), server->source};
        };
    }
};

qint64 msTaken(const std::function<void()> &call)
{
    QElapsedTimer t;
    t.start();
    call();
    return t.elapsed();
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
    void monitorNamedAfterItsOutput();
    void damagedFilePlayedSaysSo_data();
    void damagedFilePlayedSaysSo();
    void slowServerNeverBlocksTheCaller();
    void frozenServerNeverBlocksTheCaller();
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
    QTest::newRow("a rate of 4 kHz") << "rate" << QLocale(QLocale::French).toString(4000) + QStringLiteral(" Hz");
    // Damaged files say so, never that they are too long.
    QTest::newRow("an OGG cut 300 bytes into a middle page") << "ogg cut" << "abîmé ou coupé avant la fin";
    QTest::newRow("a WAV whose data is cut") << "wav cut" << "coupé avant la fin (il en manque 5";
    QTest::newRow("a FLAC cut") << "flac cut" << "abîmé ou coupé avant la fin";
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
    else if (make == QLatin1String("ogg cut")) {
        QVERIFY(writeSong(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
        const QByteArray whole = readAll(path);
        const int page = whole.indexOf("OggS", whole.size() / 2);
        QVERIFY(page > 0 && page + 300 < whole.size());
        QVERIFY(writeAll(path, whole.left(page + 300)));
    } else if (make == QLatin1String("wav cut")) {
        QVERIFY(writeSong(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        const QByteArray whole = readAll(path);
        QVERIFY(writeAll(path, whole.left(whole.size() / 2)));
    } else if (make == QLatin1String("flac cut")) {
        QVERIFY(writeSong(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
        const QByteArray whole = readAll(path);
        QVERIFY(writeAll(path, whole.left(whole.size() / 2)));
    }

    FeedLog log;
    SoundFilePlayer player(log.feed());
    player.setPlayToOutput(false);
    QString error;
    QVERIFY(!player.play(path, &error));
    QVERIFY(!player.isPlaying());
    QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));   // names the file
    QVERIFY2(error.contains(why), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("3 heures")), qPrintable(error));
    QCOMPARE(log.starts, 0);
}

// A file with bad bytes in its middle (an OGG, a FLAC with a bad frame)
// says it is damaged: refused at once when the inspection reaches the
// damage, else played up to it, then stopped saying where.
void TestSoundCapture::damagedFilePlayedSaysSo_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::newRow("an OGG with bad bytes") << int(SF_FORMAT_OGG | SF_FORMAT_VORBIS) << "abîmé.ogg";
    QTest::newRow("a FLAC with a bad frame") << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << "abîmé.flac";
}

void TestSoundCapture::damagedFilePlayedSaysSo()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeSong(path, format, 2.0));
    QByteArray whole = readAll(path);
    for (int i = whole.size() / 2; i < whole.size() / 2 + 1500; ++i)
        whole[i] = char(i * 37);
    QVERIFY(writeAll(path, whole));
    FeedLog log;
    SoundFilePlayer player(log.feed());
    player.setPlayToOutput(false);
    QSignalSpy finished(&player, &SoundFilePlayer::finished);
    QString error;
    if (!player.play(path, &error)) {
        QVERIFY2(error.contains(QStringLiteral("« %1 » ne peut pas être lu : il est abîmé").arg(name)),
                 qPrintable(error));
        return;
    }
    QVERIFY(finished.wait(5000));
    const QString message = finished.first().at(0).toString();
    QVERIFY2(message.contains(QStringLiteral("« %1 » est abîmé").arg(name)), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("lecture arrêtée à ")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("sur 2,0 s")), qPrintable(message));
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

namespace {

// Gives a sink a new description the way a desktop's sound settings do,
// through the server's device manager; false when it did not answer.
bool renameSink(const char *sink, const char *description)
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "jdl-test");
    struct Answer { bool done = false; bool ok = false; } answer;
    bool asked = false;
    QElapsedTimer waited;
    waited.start();
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (!answer.done && waited.elapsed() < 5000) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                const QByteArray device = QByteArray("sink:") + sink;
                pa_operation *op = pa_ext_device_manager_set_device_description(
                    context, device.constData(), description,
                    [](pa_context *, int success, void *data) {
                        auto *a = static_cast<Answer *>(data);
                        a->done = true;
                        a->ok = success != 0;
                    },
                    &answer);
                if (op)
                    pa_operation_unref(op);
            }
            pa_mainloop_iterate(loop, 0, nullptr);
            QThread::msleep(1);
        }
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return answer.ok;
}

} // namespace

// A monitor is named after its output's own description, whatever words
// the server puts around it in the monitor's ("Monitor Source of ..." once
// the output was renamed, in the server's language).
void TestSoundCapture::monitorNamedAfterItsOutput()
{
    if (!g_pulse) {
        if (g_pulseFailed)
            QFAIL(qPrintable(QStringLiteral("PulseAudio is installed but did not run: ") + g_noPulse));
        JDL_SERVER_UNAVAILABLE(g_noPulse);
    }
    // An output of its own, and the device manager, both unloaded after.
    QByteArray manager;
    QByteArray sink;
    const auto unload = qScopeGuard([&] {
        for (const QByteArray &index : {sink, manager}) {
            if (!index.trimmed().isEmpty())
                g_pulse->pactl({QStringLiteral("unload-module"), QString::fromLatin1(index.trimmed())});
        }
    });
    QVERIFY(g_pulse->pactl({QStringLiteral("load-module"), QStringLiteral("module-device-manager")}, &manager));
    QVERIFY(g_pulse->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                            QStringLiteral("sink_name=jdlsalle")}, &sink));
    QVERIFY(renameSink("jdlsalle", "Sortie de la salle"));

    SoundSource found;
    QVERIFY(QTest::qWaitFor([&] {
        for (const SoundSource &s : SoundCapture::availableSources()) {
            if (s.kind == SoundSource::Kind::Monitor && s.id == QLatin1String("jdlsalle.monitor")
                && s.description.endsWith(QLatin1String("Sortie de la salle"))) {
                found = s;
                return true;
            }
        }
        return false;
    }, 5000));
    QCOMPARE(found.description, QStringLiteral("Monitor Source of Sortie de la salle"));   // the server's words
    QCOMPARE(found.monitoredOutput, QStringLiteral("Sortie de la salle"));
    QCOMPARE(soundSourceLabel(found), QStringLiteral("Écoute de Sortie de la salle"));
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
        JDL_SERVER_UNAVAILABLE(g_noPulse);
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
    QVERIFY2(QTest::qWaitFor([&] { return capture.isCapturing(); }, 5000), qPrintable(capture.status()));
    QVERIFY2(capture.status().contains(QStringLiteral("Son capté : ")), qPrintable(capture.status()));
    QVERIFY2(threadNames().contains(QStringLiteral("jdl-sound")), qPrintable(threadNames().join(u',')));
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

// A sound server that takes seconds to list, open or close: the caller's
// thread never waits on it (start, stop, the list, the destructor within
// its bound), and once stop() returns no block reaches the feed.
void TestSoundCapture::slowServerNeverBlocksTheCaller()
{
    auto server = std::make_shared<SlowServer>();
    FeedLog log;
    auto capture = std::make_unique<SoundCapture>(log.feed(), SlowServer::readers(server), SlowServer::sources(server));
    QSignalSpy listed(capture.get(), &SoundCapture::sourcesListed);
    QVERIFY(QTest::qWaitFor([] { return threadNames().contains(QStringLiteral("jdl-sound-list")); }, 2000));

    server->listMs = 2000;
    qint64 took = msTaken([&] { capture->listSources(); });
    QVERIFY2(took < 50, qPrintable(QStringLiteral("listSources: %1 ms").arg(took)));
    took = msTaken([&] { capture->start(server->source); });
    QVERIFY2(took < 50, qPrintable(QStringLiteral("start: %1 ms").arg(took)));
    QCOMPARE(capture->state(), SoundCapture::State::Opening);
    QVERIFY(listed.wait(4000));
    QCOMPARE(listed.first().at(0).value<QList<SoundSource>>().size(), 2);
    QVERIFY(QTest::qWaitFor([&] { return capture->isCapturing(); }, 4000));
    QVERIFY(QTest::qWaitFor([&] { return log.blockCount.load() > 10; }, 2000));

    server->closeMs = 2000;
    took = msTaken([&] { capture->stop(); });
    QVERIFY2(took < 50, qPrintable(QStringLiteral("stop: %1 ms").arg(took)));
    const qint64 fedAtStop = log.blockCount.load();
    QTest::qWait(200);   // the reader still sends, stalled in its close
    QCOMPARE(server->closed.load(), 0);
    QCOMPARE(log.blockCount.load(), fedAtStop);
    QCOMPARE(capture->status(), QString());

    // Opened again, then destroyed while the server stalls in the close.
    capture->start(server->source);
    QVERIFY(QTest::qWaitFor([&] { return capture->isCapturing(); }, 6000));
    took = msTaken([&] { capture.reset(); });
    QVERIFY2(took < SoundCapture::kCloseBoundMs + 300, qPrintable(QStringLiteral("destructor: %1 ms").arg(took)));
    // Left behind, the sound thread ends on its own, its state alive.
    QVERIFY(QTest::qWaitFor([&] { return server->closed.load() == server->opened.load(); }, 8000));
}

// The same with a real server frozen (SIGSTOP) under a capture: the loss
// is said, and the caller never waits on the server.
void TestSoundCapture::frozenServerNeverBlocksTheCaller()
{
    if (!g_pulse) {
        if (g_pulseFailed)
            QFAIL(qPrintable(QStringLiteral("PulseAudio is installed but did not run: ") + g_noPulse));
        JDL_SERVER_UNAVAILABLE(g_noPulse);
    }
    SoundSource monitor;
    QVERIFY(QTest::qWaitFor([&] {
        for (const SoundSource &s : SoundCapture::availableSources()) {
            if (s.kind == SoundSource::Kind::Monitor && s.id == QLatin1String("jdltest.monitor"))
                monitor = s;
        }
        return !monitor.id.isEmpty();
    }, 5000));
    FeedLog log;
    auto capture = std::make_unique<SoundCapture>(log.feed());
    capture->start(monitor);
    QVERIFY2(QTest::qWaitFor([&] { return capture->isCapturing(); }, 5000), qPrintable(capture->status()));
    QVERIFY(QTest::qWaitFor([&] { return log.blockCount.load() > 20; }, 5000));
    QVERIFY(threadNames().contains(QStringLiteral("jdl-sound")));

    QVERIFY(g_pulse->freeze());
    struct Thaw { ~Thaw() { g_pulse->thaw(); } } thaw;
    // The event loop keeps its pace while the source is looked for.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0;
    QTimer pace;
    pace.setInterval(10);
    connect(&pace, &QTimer::timeout, this, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    pace.start();
    QVERIFY2(QTest::qWaitFor([&] { return capture->status().contains(QStringLiteral("perdue")); }, 6000),
             qPrintable(capture->status()));
    QTest::qWait(1500);   // retries against the frozen server
    pace.stop();
    QVERIFY2(longestGap < 250, qPrintable(QStringLiteral("the event loop waited %1 ms").arg(longestGap)));
    QVERIFY(!capture->isCapturing());

    qint64 took = msTaken([&] { capture->stop(); });
    QVERIFY2(took < 100, qPrintable(QStringLiteral("stop: %1 ms").arg(took)));
    took = msTaken([&] { capture->start(monitor); });
    QVERIFY2(took < 100, qPrintable(QStringLiteral("start: %1 ms").arg(took)));
    took = msTaken([&] { capture.reset(); });
    QVERIFY2(took < SoundCapture::kCloseBoundMs + 300, qPrintable(QStringLiteral("destructor: %1 ms").arg(took)));
}

QTEST_GUILESS_MAIN(TestSoundCapture)
#include "test_soundcapture.moc"
