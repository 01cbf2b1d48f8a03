#pragma once

#include "soundfixtures.h"

#include <QString>

#include <vector>

// Songs generated in code for the song analysis's tests and benchmark: the
// beat times of a steady or changing tempo, click tracks and a drum
// pattern on them, and sound files written with libsndfile.
namespace jdl::songfixtures {

using soundfixtures::Samples;

// Beats at bpm from firstSeconds to the end.
std::vector<double> steadyBeats(double bpm, double seconds, double firstSeconds = 0.0);
// Beats at bpm, then from changeSeconds at the second tempo.
std::vector<double> changingBeats(double bpm, double laterBpm, double changeSeconds, double seconds,
                                  double firstSeconds = 0.0);

// A click on every beat.
Samples clicks(int rate, const std::vector<double> &beats, double seconds);
// A rock pattern on the beats: a kick on 1 (the loudest) and 3, a snare on
// 2 and 4, a closed hi-hat on every half beat; beat 0 is a downbeat.
Samples drums(int rate, const std::vector<double> &beats, double seconds);

// Writes the samples (channels interleaved) as a file of libsndfile's
// format (SF_FORMAT_WAV | SF_FORMAT_FLOAT...); false when it cannot.
bool writeSound(const QString &path, const std::vector<float> &interleaved, int channels, int rate, int format);

} // namespace jdl::songfixtures
