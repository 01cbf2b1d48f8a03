#pragma once

#include "audio/soundcapture.h"

#include <QObject>
#include <QString>

#include <memory>

namespace jdl {

class SoundFileWorker;

// What a sound file holds, read from its header.
struct SoundFileInfo {
    int sampleRate = 0;
    int channels = 0;       // in the file
    qint64 frames = 0;
};

// Opens a sound file (WAV, FLAC, OGG and the other formats libsndfile
// reads) far enough to know it can be played: true with its info, or false
// with a French message naming the file and saying why (missing, not a
// regular file, unreadable, too big or too long, not sound).
bool inspectSoundFile(const QString &path, SoundFileInfo *info, QString *error);

// Plays a sound file and follows it: decodes it on a thread of its own,
// plays it to the default output through QAudioSink when there is one (so
// the room hears it) and hands each block to the feed when it is heard:
// at the pace of the output, stamped with the steady-clock time it leaves
// for the speakers; without an output, at the pace of the steady clock.
// More than two channels are mixed down to two.
class SoundFilePlayer : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileBytes = qint64(2) << 30;   // 2 GiB
    static constexpr int kMaxSeconds = 3 * 3600;
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 192000;
    static constexpr int kMaxChannels = 8;
    static constexpr int kBlockFrames = 256;
    static constexpr int kOutputBufferMs = 40;

    explicit SoundFilePlayer(SoundFeed feed, QObject *parent = nullptr);
    ~SoundFilePlayer() override;

    // Without the output, the file is only followed, at the clock's pace
    // (tests; a machine without speakers has none anyway).
    void setPlayToOutput(bool on) { m_toOutput = on; }

    // Stops what plays, then starts path; false with a French message when
    // the file cannot be played.
    bool play(const QString &path, QString *error);
    void stop();
    bool isPlaying() const { return m_worker != nullptr; }
    QString path() const { return m_path; }

signals:
    // The file played to its end (or its decoding failed midway: message
    // says why, else it is empty); on the GUI thread.
    void finished(const QString &message);

private:
    SoundFeed m_feed;
    bool m_toOutput = true;
    QString m_path;
    std::unique_ptr<SoundFileWorker> m_worker;
    quint64 m_generation = 0;
};

} // namespace jdl
