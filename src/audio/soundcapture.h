#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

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
        Monitor,        // what an output plays, through PulseAudio
    };
    Kind kind = Kind::DefaultInput;
    QString id;            // the device's id (empty for the default input)
    QString description;   // for the user (a monitor's as the server words it)
    // A monitor's output (the sink it is the monitor of), by the sink's own
    // description; empty when the server did not say.
    QString monitoredOutput;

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
        // The source is gone or failed: the reader stops reading (close()
        // is still called, never from this callback).
        std::function<void(const QString &why)> lost;
    };
    virtual ~SoundReader() = default;
    // Starts reading; false with why when the source cannot be opened.
    virtual bool open(const SoundSource &source, const Events &events, QString *why) = 0;
    // Stops reading; no callback runs once it returns. Bounded: a thread
    // blocked in the server is left to end on its own.
    virtual void close() = 0;
};

// Makes the reader for a source kind: the seam tests use to stand for a
// device that disappears.
using SoundReaderFactory = std::function<std::unique_ptr<SoundReader>(SoundSource::Kind)>;

// Captures a chosen source and hands its blocks to a SoundFeed, without the
// GUI thread ever waiting on a sound server. Inputs go through Qt Multimedia
// (QAudioSource on a thread of its own, "jdl-sound"); monitors of what the
// computer plays, which Qt 6.4 does not list on PulseAudio, are read through
// PulseAudio's own client library (which PipeWire's PulseAudio server serves
// as well), on a "jdl-sound" thread too. The format asked: 48 kHz (or the
// device's), 32-bit float, one or two channels, blocks of about 5 ms.
//
// Everything that may wait on the sound server (listing the sources,
// opening and closing a reader) runs on a thread of this object's own,
// "jdl-sound-list"; its results come back queued to this object's thread.
// start(), stop() and listSources() return at once, and once stop()
// returns no block reaches the feed. The destructor waits for that thread at
// most kCloseBoundMs, then leaves it to end on its own, its state kept alive
// by the thread itself.
//
// A source that disappears (unplugged, its sink removed, the sound server
// restarted or stalled) is reported in statusChanged and capturingChanged,
// and looked for again every kRetryMs: capture resumes by itself once it is
// back. While it is read, the chosen source is looked for every kRetryMs as
// well, since the sound server may move the stream of a source that goes to
// another source.
class SoundCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryMs = 1000;
    static constexpr int kBlockFrames = 256;
    // The longest the destructor waits for the sound thread.
    static constexpr int kCloseBoundMs = 1000;

    enum class State {
        Idle,        // nothing chosen (or stopped)
        Opening,     // chosen, being opened
        Capturing,   // blocks flow
        Waiting,     // chosen but absent or refused: tried again every kRetryMs
        Lost,        // was captured, went away: tried again every kRetryMs
    };

    explicit SoundCapture(SoundFeed feed, QObject *parent = nullptr);
    // For tests: readers and the list of sources present come from outside
    // (both are called on the sound thread).
    SoundCapture(SoundFeed feed, SoundReaderFactory readers, std::function<QList<SoundSource>()> sources,
                 QObject *parent = nullptr);
    ~SoundCapture() override;

    // For tests: new readers and sources from the next opening or listing on.
    void setSeams(SoundReaderFactory readers, std::function<QList<SoundSource>()> sources);

    // The sources present now: the default input first, then Qt's inputs,
    // then the monitors the sound server offers. Waits on the sound server
    // (up to a second): never on the GUI thread; listSources() is the GUI's.
    static QList<SoundSource> availableSources();
    // The desktop's default input, always offered.
    static SoundSource defaultSource();

    // Lists the sources on the sound thread: sourcesListed comes back.
    void listSources();
    // Starts capturing source (stopping what ran); a source that is not
    // there yet is waited for.
    void start(const SoundSource &source);
    void stop();
    bool isActive() const { return m_state != State::Idle; }
    bool isCapturing() const { return m_state == State::Capturing; }
    State state() const { return m_state; }
    SoundSource source() const { return m_source; }
    QString status() const { return m_status; }

signals:
    // French, for the status bar; empty once stopped.
    void statusChanged(const QString &text);
    // Blocks began to flow (true), or stopped flowing while the source is
    // still chosen or not (false).
    void capturingChanged(bool capturing);
    void sourcesListed(const QList<SoundSource> &sources);

private:
    struct Shared;
    void post(std::function<void()> job);
    void tryOpen();
    void checkPresence();
    void opened(quint64 generation, bool ok, const QString &why);
    void handleLost(quint64 generation, const QString &why);
    void setState(State state);
    void setStatus(const QString &text);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;       // the sound thread, "jdl-sound-list"
    SoundSource m_source;
    State m_state = State::Idle;
    QTimer m_retry;
    QTimer m_presence;
    QString m_status;
    quint64 m_generation = 0;   // this thread's copy of the start/stop count
    bool m_openPending = false;
    bool m_presencePending = false;
};

// The readers behind SoundCapture, for tests that want a real one.
std::unique_ptr<SoundReader> makeQtSoundReader();
std::unique_ptr<SoundReader> makePulseMonitorReader();
QList<SoundSource> pulseMonitorSources();

// A source as the user reads it: "Entrée par défaut", the description, or
// "Écoute de <output>" for a monitor (the monitor's own description when
// its output is not known).
QString soundSourceLabel(const SoundSource &source);

} // namespace jdl
