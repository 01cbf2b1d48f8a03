// The analysis of a whole song: a 5-minute 44.1 kHz stereo drum pattern
// (generated, written as a WAV file) analysed from the file to the beats,
// bars, onsets, waveform and bands, on the calling thread as the analysis
// job's thread does. scripts/bench runs it on two cores (taskset -c 0,1).
#include "audio/songanalysis.h"
#include "benchsupport.h"
#include "songfixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>

using namespace jdl;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rate = 44100;
    const double seconds = 300;
    const double bpm = 128;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.wav"));
    const std::vector<double> beats = songfixtures::steadyBeats(bpm, seconds, 0.25);
    const soundfixtures::Samples mono = songfixtures::drums(rate, beats, seconds);
    if (!songfixtures::writeSound(path, soundfixtures::onChannels(mono, 2), 2, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    // The median of three analyses of path, in seconds; the fastest and
    // slowest beside it.
    SongAnalysis song;
    auto timed = [&](const QString &file, std::vector<double> *runs) {
        for (int run = 0; run < 3; ++run) {
            QString error;
            QElapsedTimer took;
            took.start();
            if (!analyseSong(file, &song, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return false;
            }
            runs->push_back(took.nsecsElapsed() / 1e9);
        }
        std::sort(runs->begin(), runs->end());
        return true;
    };
    auto figures = [](const std::vector<double> &runs) {
        return QStringLiteral("%1 s (fastest %2, slowest %3)")
            .arg(bench::fixed(runs[1], 2), bench::fixed(runs.front(), 2), bench::fixed(runs.back(), 2));
    };
    std::vector<double> wav, mp3;
    if (!timed(path, &wav))
        return 1;
    bench::printRow(QStringLiteral("Song analysis, 5 min 44.1 kHz stereo WAV (median of 3)"), figures(wav),
                    QStringLiteral("< 4 s on two cores"), bench::verdict(wav[1] < 4.0));
    bench::printRow(QStringLiteral("Song analysis: beats found / in the song, tempo"),
                    QStringLiteral("%1 / %2, %3 BPM").arg(song.beats.size()).arg(beats.size()).arg(bench::fixed(song.bpm, 2)),
                    QStringLiteral("-"), bench::Verdict::Info);
    // The same song as an MP3 (libsndfile's decoder, mpg123).
    const QString mp3Path = dir.filePath(QStringLiteral("song.mp3"));
    if (!songfixtures::writeSound(mp3Path, soundfixtures::onChannels(mono, 2), 2, rate,
                                  SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)
        || !timed(mp3Path, &mp3))
        return 1;
    bench::printRow(QStringLiteral("Song analysis, the same as MP3 (median of 3)"), figures(mp3),
                    QStringLiteral("< 4 s on two cores"), bench::verdict(mp3[1] < 4.0));
    bench::printRow(QStringLiteral("Song analysis: peak resident memory"),
                    QStringLiteral("%1 MiB").arg(bench::peakResidentKiB() / 1024), QStringLiteral("-"), bench::Verdict::Info);
    return 0;
}
