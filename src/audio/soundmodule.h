#pragma once

#include "audio/soundcapture.h"
#include "audio/soundfile.h"

#include <QList>
#include <QString>

#include <functional>

namespace jdl {

// The sound's libraries behind a small interface: Qt Multimedia (inputs and
// the output a file plays to), PulseAudio's client (the monitors) and
// libsndfile (with the codecs it loads) cost about 1.4 MiB resident when
// loaded with the program, so they live in a module of their own,
// jdl-sound.so (soundmodule.cpp), opened the first time the sound is
// listed, captured or a file played (core/programmodule.h).

// Plays a file to the output and the feed, on a thread of its own (see
// SoundFilePlayer); deleting it stops it.
class SoundFileWorker
{
public:
    virtual ~SoundFileWorker() = default;
    // Opens path (inspected as info) and starts; false with a French message.
    virtual bool start(const QString &path, const SoundFileInfo &info, bool toOutput, QString *error) = 0;
};

// Decodes a sound file from its start, for an analysis of the whole file
// (songanalysis.h): float frames, interleaved, as many channels as the file.
// One thread at a time; deleting it closes the file.
class SoundFileDecoder
{
public:
    virtual ~SoundFileDecoder() = default;
    // Opens path (checked as inspectSoundFile() does); false with a French
    // message.
    virtual bool open(const QString &path, SoundFileInfo *info, QString *error) = 0;
    // Up to frames frames into interleaved; the frames read, 0 at the end
    // or on a decoding error (then error() is true).
    virtual qint64 read(float *interleaved, qint64 frames) = 0;
    virtual bool error() const = 0;
};

struct SoundModule {
    static constexpr int kVersion = 3;   // 2: a monitor's output in SoundSource; 3: the file decoder
    int version = kVersion;
    SoundReader *(*newQtReader)() = nullptr;
    SoundReader *(*newPulseMonitorReader)() = nullptr;
    // Appends Qt Multimedia's inputs, or the sound server's monitors; both
    // may wait on the sound server.
    void (*listQtInputs)(QList<SoundSource> *sources) = nullptr;
    void (*listPulseMonitors)(QList<SoundSource> *sources) = nullptr;
    // inspectSoundFile() (soundfile.h).
    bool (*inspectSoundFile)(const QString &path, SoundFileInfo *info, QString *error) = nullptr;
    // finished is called on the worker's thread.
    SoundFileWorker *(*newFileWorker)(SoundFeed feed, std::function<void(const QString &)> finished) = nullptr;
    SoundFileDecoder *(*newFileDecoder)() = nullptr;
};

extern "C" {
using SoundModuleEntry = const SoundModule *(*)();
}
constexpr const char *kSoundModuleName = "jdl-sound";
constexpr const char *kSoundModuleEntry = "jdl_sound_module";

// The module, opened on the first call (from any thread); null when it
// cannot be, why saying so.
const SoundModule *soundModule(QString *why = nullptr);

} // namespace jdl
