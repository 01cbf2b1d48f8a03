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
    std::vector<double> runs;
    SongAnalysis song;
    for (int run = 0; run < 3; ++run) {
        QString error;
        QElapsedTimer took;
        took.start();
        if (!analyseSong(path, &song, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        runs.push_back(took.nsecsElapsed() / 1e9);
    }
    std::sort(runs.begin(), runs.end());
    const double median = runs[runs.size() / 2];
    bench::printRow(QStringLiteral("Song analysis, 5 min 44.1 kHz stereo WAV (median of 3)"),
                    QStringLiteral("%1 s (fastest %2, slowest %3)")
                        .arg(bench::fixed(median, 2), bench::fixed(runs.front(), 2), bench::fixed(runs.back(), 2)),
                    QStringLiteral("< 4 s on two cores"), bench::verdict(median < 4.0));
    bench::printRow(QStringLiteral("Song analysis: beats found / in the song, tempo"),
                    QStringLiteral("%1 / %2, %3 BPM").arg(song.beats.size()).arg(beats.size()).arg(bench::fixed(song.bpm, 2)),
                    QStringLiteral("-"), bench::Verdict::Info);
    bench::printRow(QStringLiteral("Song analysis: peak resident memory"),
                    QStringLiteral("%1 MiB").arg(bench::peakResidentKiB() / 1024), QStringLiteral("-"), bench::Verdict::Info);
    return 0;
}
