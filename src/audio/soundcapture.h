#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace jdl {

// Where the analysis gets its sound: start() once before the first block
// (the rate and channel count of what follows), then feed() for each block
// of interleaved float samples with the steady-clock time
// (core/steadyclock.h) of its first frame. Both are called on the thread
// that reads the sound, never the GUI's.
struct SoundFeed {
    std::function<void(int sampleRate, int channels)> start;
    std::function<void(const float *interleaved, int frames, qint64 firstFrameNs)> feed;
};

// A sound source the console can listen to.
struct SoundSource {
    enum class Kind {
        DefaultInput,   // the desktop's default input (whatever it is now)
        Input,          // a microphone or line input Qt Multimedia lists
        Monitor,        // what an output plays ("Monitor of ..."), through PulseAudio
    };
    Kind kind = Kind::DefaultInput;
    QString id;            // the device's id (empty for the default input)
    QString description;   // for the user

    bool operator==(const SoundSource &o) const { return kind == o.kind && id == o.id; }
};

// Blocks of sound read on a thread of their own. A reader reports through
// the callbacks it is given, on its own thread.
class SoundReader
{
public:
    struct Events {
        std::function<void(int sampleRate, int channels)> started;
        std::function<void(const float *interleaved, int frames, qint64 firstFrameNs)> block;
        // The source is gone or failed: the reader stops by itself.
        std::function<void(const QString &why)> lost;
    };
    virtual ~SoundReader();
    // Starts reading; false with why when the source cannot be opened.
    virtual bool open(const SoundSource &source, const Events &events, QString *why) = 0;
    // Stops and joins the reading thread; no callback runs once it returns.
    virtual void close() = 0;
};

// Makes the reader for a source kind: the seam tests use to stand for a
// device that disappears.
using SoundReaderFactory = std::function<std::unique_ptr<SoundReader>(SoundSource::Kind)>;

// Captures a chosen source off the GUI thread and hands its blocks to a
// SoundFeed. Inputs go through Qt Multimedia (QAudioSource on a thread of
// its own); monitors of what the computer plays, which Qt 6.4 does not list
// on PulseAudio, are read through PulseAudio's own client library (which
// PipeWire's PulseAudio server serves as well). The format asked: 48 kHz
// (or the device's), 32-bit float, one or two channels, blocks of about
// 5 ms.
//
// A source that disappears (unplugged, its sink removed, the sound server
// restarted) is reported in statusChanged and looked for again every
// kRetryMs: capture resumes by itself once it is back. While it is read,
// the chosen source is looked for every kRetryMs as well, since the sound
// server may move the stream of a source that goes to another source. Everything here runs
// on the GUI thread except the feed.
class SoundCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryMs = 1000;
    static constexpr int kBlockFrames = 256;

    explicit SoundCapture(SoundFeed feed, QObject *parent = nullptr);
    // For tests: readers and the list of sources present come from outside.
    SoundCapture(SoundFeed feed, SoundReaderFactory readers, std::function<QList<SoundSource>()> sources,
                 QObject *parent = nullptr);
    ~SoundCapture() override;

    // The sources present now: the default input first, then Qt's inputs,
    // then the monitors the sound server offers.
    static QList<SoundSource> availableSources();

    // Starts capturing source (stopping what ran); a source that is not
    // there yet is waited for.
    void start(const SoundSource &source);
    void stop();
    bool isActive() const { return m_active; }
    bool isCapturing() const { return m_reader != nullptr; }
    SoundSource source() const { return m_source; }
    QString status() const { return m_status; }

signals:
    // French, for the status bar.
    void statusChanged(const QString &text);

private:
    void tryOpen();
    void handleLost(const QString &why);
    void setStatus(const QString &text);
    bool sourcePresent() const;

    SoundFeed m_feed;
    SoundReaderFactory m_readers;
    std::function<QList<SoundSource>()> m_sources;
    SoundSource m_source;
    bool m_active = false;
    std::unique_ptr<SoundReader> m_reader;
    QTimer m_retry;
    QTimer m_presence;
    QString m_status;
    quint64 m_generation = 0;   // a lost report of an older reader is ignored
};

// The readers behind SoundCapture, for tests that want a real one.
std::unique_ptr<SoundReader> makeQtSoundReader();
std::unique_ptr<SoundReader> makePulseMonitorReader();
QList<SoundSource> pulseMonitorSources();

// A source as the user reads it: "Entrée par défaut", the description, or
// "Écoute de <output>" for a monitor.
QString soundSourceLabel(const SoundSource &source);

} // namespace jdl
