#pragma once

#include <aubio/aubio.h>

#include <QString>

#include <memory>

namespace jdl {

// aubio is opened the first time an analysis starts, not with the program:
// it brings in FFmpeg's codecs and what they need (libjxl, libhwy), whose
// loading costs every start-up and whose start-up code runs an instruction
// valgrind does not know, which would end the soak under valgrind of a
// console that never listens. The live analysis (soundanalyzer.h) and the
// analysis of a whole song (songanalysis.h) share it.
#define JDL_AUBIO_FUNCTIONS(X)                                                                             \
    X(new_fvec) X(del_fvec) X(new_cvec) X(del_cvec) X(new_aubio_fft) X(aubio_fft_do) X(del_aubio_fft)       \
    X(new_aubio_tempo) X(aubio_tempo_do) X(aubio_tempo_get_last) X(aubio_tempo_get_bpm)                    \
    X(aubio_tempo_set_silence) X(del_aubio_tempo) X(new_aubio_onset) X(aubio_onset_do)                     \
    X(aubio_onset_get_last) X(aubio_onset_get_descriptor) X(aubio_onset_set_silence) X(del_aubio_onset)

struct AubioLibrary
{
#define JDL_AUBIO_POINTER(name) decltype(&::name) name = nullptr;
    JDL_AUBIO_FUNCTIONS(JDL_AUBIO_POINTER)
#undef JDL_AUBIO_POINTER
    QString error;   // empty when every function was found
};

// The library as last opened (from any thread); its error says, in French,
// why it cannot be used. An analysis keeps the library it started with.
std::shared_ptr<const AubioLibrary> aubioLibrary();
// The name it is opened by (empty: "libaubio.so.5"); the next use opens it
// anew. For tests that stand for a machine without it.
void setAubioLibraryName(const QString &name);

// The aubio objects an analysis steps through: the hop, the weighted window
// and its spectrum, a beat tracker and an onset detector. The library must
// outlive them.
struct AubioTrackers
{
    const AubioLibrary &lib;
    fvec_t *hop = nullptr;         // the hop being analysed (mono)
    fvec_t *windowed = nullptr;    // the last window, weighted, for the bands
    cvec_t *spectrum = nullptr;
    aubio_fft_t *fft = nullptr;
    aubio_tempo_t *tempo = nullptr;
    fvec_t *tempoOut = nullptr;
    aubio_onset_t *onset = nullptr;
    fvec_t *onsetOut = nullptr;

    AubioTrackers(const AubioLibrary &library, int window, int hopSize, int rate);
    ~AubioTrackers();
    AubioTrackers(const AubioTrackers &) = delete;
    AubioTrackers &operator=(const AubioTrackers &) = delete;
    bool complete() const;
};

} // namespace jdl
