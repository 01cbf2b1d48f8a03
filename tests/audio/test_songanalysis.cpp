// The analysis of a whole song: songs generated here (click tracks, a drum
// pattern, a tempo change) written as WAV, FLAC, OGG and MP3 files.
#include "audio/songanalysis.h"
#include "songfixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <cmath>

using namespace jdl;
using namespace jdl::songfixtures;

namespace {

// In seconds, on either side of a true beat. The fastest tempo here, 174 BPM, has beats 0.345 s
// apart, so one found beat cannot match two true ones.
constexpr double kTolerance = 0.020;

// The share of the true beats a found beat is within kTolerance of.
double shareFound(const std::vector<double> &truth, const std::vector<double> &found)
{
    int hit = 0;
    for (const double t : truth) {
        // The binary search needs the found beats in ascending order. It gives the first one not
        // before the window, and the next test checks that it is not past the window either.
        // Surplus beats do not lower the share, so callers that care must check the count
        // themselves.
        const auto it = std::lower_bound(found.begin(), found.end(), t - kTolerance);
        if (it != found.end() && *it <= t + kTolerance)
            ++hit;
    }
    // An empty truth scores 0 rather than 1, so a fixture without beats fails the callers'
    // threshold.
    return truth.empty() ? 0 : double(hit) / double(truth.size());
}

// The index of the true beat within kTolerance of seconds, -1 if none.
int trueBeatAt(const std::vector<double> &truth, double seconds)
{
    for (size_t i = 0; i < truth.size(); ++i) {
        if (std::abs(truth[i] - seconds) <= kTolerance)
            return int(i);
    }
    return -1;
}

// Reads the names of this process's live threads from Linux's /proc, which is how the job tests
// see the worker appear and go. Elsewhere the list is empty.
QStringList threadNames()
{
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // A thread may end between the listing and this open; it is then left out. The kernel ends
        // the name with a newline, hence the trim.
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

} // namespace

// Each test makes its songs from a known beat list or known tones, writes them to disk and runs
// the real analysis on the path, either directly with analyseSong or through SongAnalysisJob. The
// bar test alone needs no file: it works on a hand-made list of accents.
class TestSongAnalysis : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and removed with its contents when the test object goes. A file name
    // used twice overwrites the earlier file.
    QTemporaryDir m_dir;
    QString write(const QString &name, const Samples &mono, int rate, int channels = 1,
                  int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
    {
        // The mono sound is copied to every channel. A failed write gives an empty path, which
        // callers check so that it is not mistaken for a failure of the analysis.
        const QString path = m_dir.filePath(name);
        const bool ok = writeSound(path, soundfixtures::onChannels(mono, channels), channels, rate, format);
        if (!ok)
            qWarning("cannot write %s", qPrintable(path));
        return ok ? path : QString();
    }

private slots:
    void beatsTempoAndDownbeats_data();
    void beatsTempoAndDownbeats();
    void readsEveryFormat_data();
    void readsEveryFormat();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void barsFollowTheUsersChoice();
    void silenceHasNoBeats();
    void waveformPyramidBandsAndOnsets();
    void jobRunsOnItsThreadWithProgress();
    void cancelIsBounded();
};

void TestSongAnalysis::beatsTempoAndDownbeats_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("bpm");
    QTest::addColumn<double>("laterBpm");   // 0: steady
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // The rows mix tempos with sample rates from 22050 to 96000 Hz and with mono and stereo,
    // rather than trying every combination. The row's name also becomes the name of its WAV file.
    QTest::newRow("clicks 90") << "clicks" << 90.0 << 0.0 << 44100 << 1;
    QTest::newRow("clicks 120") << "clicks" << 120.0 << 0.0 << 48000 << 2;
    QTest::newRow("clicks 128") << "clicks" << 128.0 << 0.0 << 44100 << 2;
    QTest::newRow("clicks 174") << "clicks" << 174.0 << 0.0 << 22050 << 1;
    QTest::newRow("drums 90") << "drums" << 90.0 << 0.0 << 44100 << 2;
    QTest::newRow("drums 120") << "drums" << 120.0 << 0.0 << 48000 << 1;
    QTest::newRow("drums 128") << "drums" << 128.0 << 0.0 << 44100 << 2;
    QTest::newRow("drums 174") << "drums" << 174.0 << 0.0 << 96000 << 2;
    QTest::newRow("drums 120 then 140") << "drums" << 120.0 << 140.0 << 44100 << 2;
}

// At least 98 % of the beats within 20 ms, the tempo, and the downbeats on
// the drums' first beats.
void TestSongAnalysis::beatsTempoAndDownbeats()
{
    QFETCH(QString, kind);
    QFETCH(double, bpm);
    QFETCH(double, laterBpm);
    QFETCH(int, rate);
    QFETCH(int, channels);
    const double seconds = 40;
    // Starting off zero keeps the beats away from the very start of the file. At 120 BPM this
    // gives 80 beats, from 0.37 to 39.87 s.
    const double first = 0.37;
    const std::vector<double> truth = laterBpm > 0 ? changingBeats(bpm, laterBpm, 20.0, seconds, first)
                                                   : steadyBeats(bpm, seconds, first);
    const Samples mono = kind == "clicks" ? clicks(rate, truth, seconds) : drums(rate, truth, seconds);
    const QString path = write(QStringLiteral("%1.wav").arg(QTest::currentDataTag()), mono, rate, channels);
    QVERIFY(!path.isEmpty());

    SongAnalysis song;
    QString error;
    QVERIFY2(analyseSong(path, &song, &error), qPrintable(error));
    QCOMPARE(song.sampleRate, rate);
    QCOMPARE(song.channels, channels);
    QVERIFY(std::abs(song.durationSeconds - seconds) < 0.01);

    const double share = shareFound(truth, song.beats);
    qInfo("%s: %.1f %% of %zu beats within 20 ms, %zu found, %.2f BPM", QTest::currentDataTag(), share * 100,
          truth.size(), song.beats.size(), song.bpm);
    // Printed before the check below, because a failed QVERIFY2 leaves the function at once. The
    // found beats from 19 to 26 s show how the tracker behaved around the tempo change at 20 s.
    if (share < 0.98) {
        QString missed;
        for (const double t : truth) {
            const auto it = std::lower_bound(song.beats.begin(), song.beats.end(), t - kTolerance);
            if (it == song.beats.end() || *it > t + kTolerance)
                missed += QString::number(t, 'f', 3) + QLatin1Char(' ');
        }
        QString near;
        for (const double t : song.beats) {
            if (t > 19 && t < 26)
                near += QString::number(t, 'f', 3) + QLatin1Char(' ');
        }
        qInfo("missed: %s; found 19..26 s: %s", qPrintable(missed), qPrintable(near));
    }
    // With 80 true beats, 79 must be found (98.75 %), as 78 would be 97.5 %. The integer division
    // in the next check then allows one surplus beat, 81 in all.
    QVERIFY2(share >= 0.98, qPrintable(QStringLiteral("%1 %").arg(share * 100)));
    // Nothing found between the beats either.
    QVERIFY2(song.beats.size() <= truth.size() + truth.size() / 50, qPrintable(QString::number(song.beats.size())));
    const double expectedBpm = laterBpm > 0 ? std::max(bpm, laterBpm) : bpm;
    // A steady song must come within 1 %, which rules out half or double the tempo. A changing one
    // may report either of its tempos within 2 %: for 120 then 140 BPM, 117.6 to 122.4 or 137.2 to
    // 142.8.
    if (laterBpm == 0)
        QVERIFY2(std::abs(song.bpm - expectedBpm) < 0.01 * expectedBpm, qPrintable(QString::number(song.bpm)));
    else
        QVERIFY2(std::abs(song.bpm - bpm) < 0.02 * bpm || std::abs(song.bpm - laterBpm) < 0.02 * laterBpm,
                 qPrintable(QString::number(song.bpm)));

    QCOMPARE(song.beatsPerBar, 4);
    QCOMPARE(song.beatAccents.size(), song.beats.size());
    // The clicks all sound the same, so nothing in them marks the first beat of a bar; only the
    // drums have downbeats to check.
    if (kind == "drums") {
        QVERIFY(song.downbeats.size() >= song.beats.size() / 4);
        int right = 0;
        for (const int d : song.downbeats) {
            // A downbeat is an index into the found beats, which may have one more or one fewer
            // than the truth. Going through its time gives the index in the true list, where every
            // fourth beat from 0 is a downbeat.
            const int beat = trueBeatAt(truth, song.beats[size_t(d)]);
            right += beat >= 0 && beat % 4 == 0;
        }
        // In whole numbers: of 20 downbeats at least 19 must be right.
        QVERIFY2(right >= int(song.downbeats.size()) * 95 / 100,
                 qPrintable(QStringLiteral("%1 of %2").arg(right).arg(song.downbeats.size())));
    }
}

void TestSongAnalysis::readsEveryFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("WAV 16 bits") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "wav";
    QTest::newRow("FLAC") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << "flac";
    QTest::newRow("OGG Vorbis") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << "ogg";
    // This row needs a libsndfile that can encode MP3; without it the write fails and so does the
    // check on the path.
    QTest::newRow("MP3") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << "mp3";
}

// Each format the console reads gives the same beats (the lossy ones
// within the same 20 ms: their decoders keep the timing).
void TestSongAnalysis::readsEveryFormat()
{
    QFETCH(int, format);
    QFETCH(QString, suffix);
    const int rate = 44100;
    const double seconds = 20;
    // These are 39 beats, and 38 of them would be only 97.4 %, so here every beat has to be found.
    const std::vector<double> truth = steadyBeats(120, seconds, 0.5);
    const QString path = write(QStringLiteral("drums.%1").arg(suffix), drums(rate, truth, seconds), rate, 2, format);
    QVERIFY(!path.isEmpty());
    SongAnalysis song;
    QString error;
    QVERIFY2(analyseSong(path, &song, &error), qPrintable(error));
    QCOMPARE(song.channels, 2);
    // Looser than the 10 ms allowed for the WAV songs, since lossy coders work in blocks and may
    // pad the ends.
    QVERIFY2(std::abs(song.durationSeconds - seconds) < 0.1, qPrintable(QString::number(song.durationSeconds)));
    const double share = shareFound(truth, song.beats);
    QVERIFY2(share >= 0.98, qPrintable(QStringLiteral("%1 %").arg(share * 100)));
    QVERIFY(std::abs(song.bpm - 120) < 1.2);
}

void TestSongAnalysis::refusesWhatItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The reasons are pieces of the French message shown to the user, so rewording a message means
    // changing its row here too.
    QTest::newRow("missing") << "missing" << "il est introuvable";
    QTest::newRow("a folder") << "folder" << "ce n'est pas un fichier ordinaire";
    QTest::newRow("empty") << "empty" << "il est vide";
    QTest::newRow("a text file") << "text" << "ce n'est pas un son lisible (WAV, FLAC, OGG ou MP3 attendu)";
    QTest::newRow("longer than 30 minutes") << "long" << "il dure plus de 30 minutes";
    // Numbers the French way (QLocale's thin spaces between thousands).
    const QLocale french(QLocale::French);
    // The numbers go through the same locale rules as the expected text describes, because the
    // separator is not a plain space and would be easy to mistype.
    QTest::newRow("a rate out of range") << "rate"
        << QStringLiteral("fréquence de %1 Hz (%2 à %3 Hz)")
               .arg(french.toString(4000), french.toString(8000), french.toString(192000));
    QTest::newRow("sixteen channels") << "channels" << "16 voies (8 au plus)";
    QTest::newRow("a WAV cut short") << "cut" << "il est coupé avant la fin";
}

void TestSongAnalysis::refusesWhatItCannotRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The path for the kinds that make their file by hand; the others replace it with what write
    // returns. The missing kind matches no branch below, so nothing exists at its path.
    QString path = m_dir.filePath(kind + QStringLiteral(".wav"));
    if (kind == "folder") {
        // The folder's name ends in .wav too, so its suffix cannot be what gets it refused.
        QVERIFY(QDir(m_dir.path()).mkpath(path));
    } else if (kind == "empty" || kind == "text") {
        // The file closes at the end of this block, so its content is on disk before the analysis
        // opens it. Without a write it stays at zero bytes.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == "text")
            file.write("Ceci n'est pas un son.\n");
    } else if (kind == "long") {
        // 30 minutes and a second at 8 kHz, 8 bits: 14 MB.
        path = write(QStringLiteral("long.wav"), soundfixtures::silence(8000, 30 * 60 + 1), 8000, 1,
                     SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    } else if (kind == "rate") {
        path = write(QStringLiteral("rate.wav"), soundfixtures::silence(4000, 2), 4000);
    } else if (kind == "channels") {
        path = write(QStringLiteral("channels.wav"), soundfixtures::silence(8000, 1), 8000, 16);
    } else if (kind == "cut") {
        // Two seconds of mono float at 8 kHz are 64000 bytes of samples. Keeping the first half of
        // the file leaves a valid header that announces about twice the sound that follows.
        const QString whole = write(QStringLiteral("whole.wav"), soundfixtures::tone(8000, 440, 2, 0.5f), 8000);
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(in.read(in.size() / 2));
    }
    // Without this, a fixture that failed to write would be refused for the wrong reason.
    QVERIFY(!path.isEmpty());
    SongAnalysis song;
    QString error;
    QVERIFY(!analyseSong(path, &song, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Le fichier son « %1 » ne peut pas être lu : ").arg(QFileInfo(path).fileName())),
             qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(song.sampleRate, 0);   // nothing half-filled
}

void TestSongAnalysis::barsFollowTheUsersChoice()
{
    // Accents: the strongest on beats 1, 4, 7...: three beats a bar from the
    // second beat.
    std::vector<float> accents;
    for (int i = 0; i < 13; ++i)
        accents.push_back(i % 3 == 1 ? 1.f : i % 3 == 2 ? 0.3f : 0.5f);
    // With -1 the accents choose the phase. In threes, phase 1 averages 1.0 and wins. In fours the
    // mean counts, not the sum: phase 0 adds up to 2.3 over four beats (0.575), while phases 1 to
    // 3 each add up to 1.8 over three (0.6), and the first of these equals is expected.
    QCOMPARE(downbeatsFor(accents, 3, -1), (std::vector<int>{1, 4, 7, 10}));
    // Four a bar: the phase with the most accent on average.
    QCOMPARE(downbeatsFor(accents, 4, -1).front(), 1);
    // The user's first downbeat; one past the first bar counts back.
    QCOMPARE(downbeatsFor(accents, 4, 2), (std::vector<int>{2, 6, 10}));
    // Beat 5 is the third beat of its bar in threes (5 % 3 = 2), so the downbeats begin at 2.
    QCOMPARE(downbeatsFor(accents, 3, 5), (std::vector<int>{2, 5, 8, 11}));
    // The beats are numbered 0 to 12, so 13 is past the last one. A bar of one beat and an empty
    // list give no downbeats either.
    QVERIFY(downbeatsFor(accents, 4, 13).empty());
    QVERIFY(downbeatsFor(accents, 1, -1).empty());
    QVERIFY(downbeatsFor({}, 4, -1).empty());

    SongAnalysis song;
    // The times can all be zero, as downbeats are indices that follow from the accents and the
    // user's choice.
    song.beats.assign(accents.size(), 0.0);
    song.beatAccents = accents;
    song.setBars(3);
    QCOMPARE(song.beatsPerBar, 3);
    QCOMPARE(song.downbeats.front(), 1);
    // The explicit first downbeat wins over the accents, which would have chosen beat 1 in fours.
    song.setBars(4, 0);
    QCOMPARE(song.downbeats, (std::vector<int>{0, 4, 8, 12}));
}

// Silence, and a song that ends in a long one: no beat where there is no
// sound (the tracker hears a dither there).
void TestSongAnalysis::silenceHasNoBeats()
{
    const int rate = 44100;
    SongAnalysis song;
    QString error;
    QVERIFY2(analyseSong(write(QStringLiteral("silence.wav"), soundfixtures::silence(rate, 20), rate), &song, &error),
             qPrintable(error));
    // No beats also means no tempo: 0, not a default value.
    QVERIFY(song.beats.empty() && song.downbeats.empty() && song.onsets.empty());
    QCOMPARE(song.bpm, 0.0);

    // The beats run from 0.5 to 14.5 s, 29 in all, and the last sound is the half-beat hat at
    // 14.75 s.
    const std::vector<double> truth = steadyBeats(120, 15, 0.5);
    const Samples music = soundfixtures::concat(drums(rate, truth, 15), soundfixtures::silence(rate, 15));
    QVERIFY2(analyseSong(write(QStringLiteral("then-silence.wav"), music, rate), &song, &error), qPrintable(error));
    QVERIFY(shareFound(truth, song.beats) >= 0.98);
    // Leaves room for one beat at 15.0, where the pulse would fall next, but not for another at
    // 15.5. The share checked just before guarantees that the list is not empty.
    QVERIFY2(song.beats.back() < 15.2, qPrintable(QString::number(song.beats.back())));
}

// The waveform's levels hold the right extremes where they are, the bands
// hear a tone in its own band, the onsets come with their strength.
void TestSongAnalysis::waveformPyramidBandsAndOnsets()
{
    const int rate = 44100;
    // 4 s of a 100 Hz tone, 4 s of 1 kHz, 4 s of 8 kHz, then a loud and a soft click.
    Samples mono = soundfixtures::tone(rate, 100, 4, 0.5f);
    mono = soundfixtures::concat(mono, soundfixtures::tone(rate, 1000, 4, 0.5f));
    mono = soundfixtures::concat(mono, soundfixtures::tone(rate, 8000, 4, 0.5f));
    mono = soundfixtures::concat(mono, soundfixtures::silence(rate, 2));
    // Both clicks lie inside the two seconds of silence that end the song, far enough from its end
    // that the length stays at 14 s, or 617400 frames.
    soundfixtures::mixInto(mono, soundfixtures::click(rate, 0.9f), qint64(12.5 * rate));
    soundfixtures::mixInto(mono, soundfixtures::click(rate, 0.1f), qint64(13.2 * rate));
    const QString path = write(QStringLiteral("bands.wav"), mono, rate);
    SongAnalysis song;
    QString error;
    QVERIFY2(analyseSong(path, &song, &error), qPrintable(error));

    QVERIFY(song.peaks.size() >= 3);
    qint64 binFrames = SongAnalysis::kFirstBinFrames;
    for (const SongAnalysis::PeakLevel &level : song.peaks) {
        QCOMPARE(level.samplesPerBin, binFrames);
        // Rounded up, so a last bin that is only partly filled still counts: at 256 frames a bin,
        // 617400 frames make 2412 bins.
        QCOMPARE(qint64(level.min.size()), (qint64(mono.size()) + binFrames - 1) / binFrames);
        QCOMPARE(level.max.size(), level.min.size());
        binFrames *= SongAnalysis::kLevelFactor;
    }
    QVERIFY(song.peaks.back().min.size() <= 16);
    const SongAnalysis::PeakLevel &fine = song.peaks.front();
    // The fixed 256 here and below must match the frames per bin of the finest level. Second 5
    // falls in bin 861, well inside the tone, and a bin this long holds several periods at 1 kHz
    // less than 6 ms wide.
    const size_t toneBin = size_t(5 * rate) / 256;   // in the 1 kHz tone
    QVERIFY(std::abs(fine.max[toneBin] - 0.5f) < 0.01f && std::abs(fine.min[toneBin] + 0.5f) < 0.01f);
    // 0.6 s after the soft click, long after it has died out.
    const size_t silentBin = size_t(13.8 * rate) / 256;
    QVERIFY(fine.max[silentBin] < 0.01f);
    const size_t clickBin = size_t(12.5 * rate) / 256;
    // The click is mostly noise, so its highest peak may be on either side of zero.
    QVERIFY(fine.max[clickBin] > 0.3f || fine.min[clickBin] < -0.3f);
    // The coarsest level's extremes are the song's.
    QCOMPARE(*std::max_element(song.peaks.back().max.begin(), song.peaks.back().max.end()),
             *std::max_element(fine.max.begin(), fine.max.end()));

    // Bands: each tone in its own, at its RMS (0.35).
    const auto at = [&](int band, double seconds) {
        // Turns a time into the index of the analysis hop that contains it.
        return song.bandEnergies[size_t(band)][size_t(seconds * rate / song.bandHopFrames)];
    };
    for (int b = 0; b < SoundHop::BandCount; ++b)
        QCOMPARE(song.bandEnergies[size_t(b)].size(), size_t(mono.size() / size_t(song.bandHopFrames)) + 1);
    // The middle of each 4 s tone, away from the joints, in the order of the bands from low to
    // high.
    const double toneSeconds[] = {2, 6, 10};
    for (int b = 0; b < SoundHop::BandCount; ++b) {
        for (int other = 0; other < SoundHop::BandCount; ++other) {
            // A sine of amplitude 0.5 has an RMS of 0.5 / √2 = 0.354. The other bands must stay
            // below 0.02, about 25 dB under it.
            const float level = at(other, toneSeconds[b]);
            if (other == b)
                QVERIFY2(std::abs(level - 0.354f) < 0.04f, qPrintable(QString::number(level)));
            else
                QVERIFY2(level < 0.02f, qPrintable(QString::number(level)));
        }
    }

    // Onsets: the two clicks, the loud one the strongest.
    const auto near = [&](double seconds) -> const SongAnalysis::Onset * {
        // The pointer leads into the song's own onsets, so it holds only while that list is
        // unchanged. Null means no onset within 30 ms.
        for (const SongAnalysis::Onset &o : song.onsets) {
            if (std::abs(o.seconds - seconds) < 0.03)
                return &o;
        }
        return nullptr;
    };
    const SongAnalysis::Onset *loud = near(12.5), *soft = near(13.2);
    QVERIFY(loud && soft);
    QVERIFY2(loud->strength > soft->strength, qPrintable(QStringLiteral("%1 %2").arg(loud->strength).arg(soft->strength)));
    // This covers every onset, including those the tones may cause where they start or change.
    for (const SongAnalysis::Onset &o : song.onsets)
        QVERIFY(o.strength >= 0 && o.strength <= 1);
}

// The job works on "jdl-analyse", reports progress a few times a second up
// to 100 and hands the analysis over on the job's thread.
void TestSongAnalysis::jobRunsOnItsThreadWithProgress()
{
    const int rate = 44100;
    // Four minutes of sound keep the worker busy long enough for the polling below to see its
    // thread and for progress to come in several steps.
    const double seconds = 240;
    const QString path = write(QStringLiteral("job.wav"), clicks(rate, steadyBeats(120, seconds), seconds), rate, 2,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SongAnalysisJob job;
    // The spies are connected before the start, so that not even the first report is missed.
    QSignalSpy progress(&job, &SongAnalysisJob::progressChanged);
    QSignalSpy finished(&job, &SongAnalysisJob::finished);
    QSignalSpy failed(&job, &SongAnalysisJob::failed);
    QThread *const mine = QThread::currentThread();
    bool onMyThread = true;
    connect(&job, &SongAnalysisJob::progressChanged, this, [&] { onMyThread &= QThread::currentThread() == mine; });
    QElapsedTimer took;
    took.start();
    job.start(path);
    bool named = false;
    // Seeing the thread's name once is enough. The wait also runs the event loop, without which
    // signals queued from another thread would not arrive, and the time limit keeps a stuck job
    // from hanging the test.
    while (finished.isEmpty() && failed.isEmpty() && took.elapsed() < 60000) {
        named |= threadNames().contains(QStringLiteral("jdl-analyse"));
        QTest::qWait(5);
    }
    // Checked before the results are read: after a failure or a timeout, the first finished signal
    // would not exist.
    QVERIFY(failed.isEmpty());
    QCOMPARE(finished.size(), 1);
    QVERIFY(named);
    QVERIFY(onMyThread);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
    int previous = -1;
    // Progress may repeat a value but must not go back; starting from -1 lets a first report of 0
    // pass.
    for (const QList<QVariant> &p : progress) {
        QVERIFY(p.at(0).toInt() >= previous);
        previous = p.at(0).toInt();
    }
    // The first, then at most kProgressPerSecond a second, then 100.
    const double allowed = 2 + took.elapsed() / 1000.0 * SongAnalysisJob::kProgressPerSecond;
    QVERIFY2(progress.size() <= allowed, qPrintable(QStringLiteral("%1 in %2 ms").arg(progress.size()).arg(took.elapsed())));
    const auto song = finished.first().at(0).value<SongAnalysis>();
    QVERIFY(std::abs(song.bpm - 120) < 1);
    QVERIFY(!job.isRunning());

    // A file it cannot read: failed, with the reason.
    job.start(m_dir.filePath(QStringLiteral("absent.wav")));
    // The same job object is used again after a finished run. Its spy was empty until now, so this
    // one failure belongs to the second start.
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY(failed.first().at(0).toString().contains(QStringLiteral("introuvable")));
}

// Cancelling returns within 100 ms, the thread is gone and nothing more
// is signalled; a job deleted while it works cancels the same way.
void TestSongAnalysis::cancelIsBounded()
{
    const int rate = 44100;
    // Long enough that the analysis is still under way when it is cancelled.
    const double seconds = 600;
    const QString path = write(QStringLiteral("ten-minutes.wav"), clicks(rate, steadyBeats(128, seconds), seconds), rate, 1,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const bool deleteIt : {false, true}) {
        // Held by pointer so that the second round can delete it in the middle of its work. The
        // spies outlive it there, which Qt allows: the connections end with the sender.
        auto job = std::make_unique<SongAnalysisJob>();
        QSignalSpy progress(job.get(), &SongAnalysisJob::progressChanged);
        QSignalSpy finished(job.get(), &SongAnalysisJob::finished);
        QSignalSpy failed(job.get(), &SongAnalysisJob::failed);
        job->start(path);
        // Waits for progress above 0, so that the cancel interrupts real work rather than a thread
        // that has barely started.
        QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).toInt() > 0);
        QVERIFY(job->isRunning());
        QElapsedTimer took;
        took.start();
        if (deleteIt)
            job.reset();
        else
            job->cancel();
        QVERIFY2(took.elapsed() < 100, qPrintable(QString::number(took.elapsed())));
        // Looked up right after the call returns, with no wait between: the call itself must have
        // seen the thread end.
        QVERIFY(!threadNames().contains(QStringLiteral("jdl-analyse")));
        // After the deletion the pointer is null, so only the cancelled job can be asked anything
        // more.
        if (!deleteIt) {
            const qsizetype shown = progress.size();
            // Running the event loop for 300 ms gives any signal still queued the time to arrive
            // and be counted.
            QTest::qWait(300);
            QCOMPARE(progress.size(), shown);
            QVERIFY(finished.isEmpty() && failed.isEmpty());
            QVERIFY(!job->isRunning());
        }
    }
}

// Runs without a display, but with the application object whose event loop the job's signals and
// the waits rely on.
QTEST_GUILESS_MAIN(TestSongAnalysis)
#include "test_songanalysis.moc"
