#include "audio/soundfile.h"

#include "core/steadyclock.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <sndfile.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace jdl {

namespace {

QString fileLabel(const QString &path)
{
    return QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
}

quint32 littleEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// A WAV file whose data chunk says more than the file holds was cut short
// (libsndfile quietly plays what is there): the share missing, in percent,
// or 0 when the data is whole or cannot be told.
int missingWavData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    const QByteArray head = file.read(64 * 1024);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return 0;
    qint64 pos = 12;
    while (pos + 8 <= head.size()) {
        const quint32 chunk = littleEndian32(head.constData() + pos + 4);
        if (head.mid(int(pos), 4) == "data") {
            const qint64 available = size - (pos + 8);
            if (chunk == 0xFFFFFFFFu || qint64(chunk) <= available || chunk == 0)
                return 0;   // whole (or a stream that never said its length)
            return int(std::max<qint64>(1, (qint64(chunk) - std::max<qint64>(0, available)) * 100 / chunk));
        }
        pos += 8 + qint64(chunk) + (chunk & 1);
    }
    return 0;
}

} // namespace

bool inspectSoundFile(const QString &path, SoundFileInfo *info, QString *error)
{
    const QString name = fileLabel(path);
    auto refuse = [&](const QString &why) {
        *error = QStringLiteral("Le fichier son « %1 » ne peut pas être lu : %2.").arg(name, why);
        return false;
    };
    const QFileInfo file(path);
    if (!file.exists())
        return refuse(QStringLiteral("il est introuvable"));
    // A folder, a pipe or a device would hang or make no sense.
    if (!file.isFile())
        return refuse(QStringLiteral("ce n'est pas un fichier ordinaire"));
    if (!file.isReadable())
        return refuse(QStringLiteral("accès refusé"));
    if (file.size() > SoundFilePlayer::kMaxFileBytes)
        return refuse(QStringLiteral("il dépasse 2 Go"));
    if (file.size() == 0)
        return refuse(QStringLiteral("il est vide"));

    SF_INFO sf{};
    SNDFILE *handle = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sf);
    if (!handle)
        return refuse(QStringLiteral("ce n'est pas un son lisible (WAV, FLAC ou OGG attendu)"));
    // A file cut short or damaged: its end is unknown (an OGG cut in a
    // page), it announces more than it holds (a WAV's data chunk), or its
    // last frame cannot be reached (a FLAC cut or with a bad frame).
    bool damaged = sf.frames == SF_COUNT_MAX;
    if (!damaged && sf.frames > 0 && sf.channels >= 1 && sf.channels <= SoundFilePlayer::kMaxChannels) {
        std::vector<float> last(size_t(sf.channels));
        damaged = sf_seek(handle, sf.frames - 1, SEEK_SET) != sf.frames - 1
                  || sf_readf_float(handle, last.data(), 1) != 1;
    }
    sf_close(handle);
    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int missing = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ? missingWavData(path) : 0;
    if (missing > 0)
        return refuse(QStringLiteral("il est coupé avant la fin (il en manque %1 %)").arg(missing));
    if (damaged)
        return refuse(QStringLiteral("il est abîmé ou coupé avant la fin"));
    if (sf.channels < 1 || sf.channels > SoundFilePlayer::kMaxChannels)
        return refuse(QStringLiteral("%1 voies (8 au plus)").arg(sf.channels));
    if (sf.samplerate < SoundFilePlayer::kMinRate || sf.samplerate > SoundFilePlayer::kMaxRate)
        return refuse(QStringLiteral("fréquence de %1 Hz (8 000 à 192 000 Hz)").arg(sf.samplerate));
    if (sf.frames <= 0)
        return refuse(QStringLiteral("il ne contient aucun son"));
    if (sf.frames / sf.samplerate > SoundFilePlayer::kMaxSeconds)
        return refuse(QStringLiteral("il dure plus de 3 heures"));
    if (info) {
        info->sampleRate = sf.samplerate;
        info->channels = sf.channels;
        info->frames = sf.frames;
    }
    return true;
}

// Decodes and paces on its own thread: a timer pumps every few
// milliseconds, filling the output and feeding the blocks whose time has
// come.
class SoundFilePlayer::Worker
{
public:
    Worker(SoundFeed feed, std::function<void(const QString &)> finished)
        : m_feed(std::move(feed)), m_finished(std::move(finished))
    {
    }

    ~Worker()
    {
        if (!m_thread)
            return;
        QMetaObject::invokeMethod(m_context.get(), [this] { shutDown(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        m_context.reset();
        if (m_file)
            sf_close(m_file);
    }

    bool start(const QString &path, const SoundFileInfo &info, bool toOutput, QString *error)
    {
        m_file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &m_info);
        if (!m_file) {
            *error = QStringLiteral("Le fichier son « %1 » ne peut pas être lu : %2.")
                         .arg(fileLabel(path), QString::fromUtf8(sf_strerror(nullptr)));
            return false;
        }
        m_rate = info.sampleRate;
        m_fileChannels = info.channels;
        m_channels = qMin(info.channels, 2);
        m_label = fileLabel(path);

        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("jdl-sound-file"));
        m_context = std::make_unique<QObject>();
        m_context->moveToThread(m_thread.get());
        m_thread->start();
        QMetaObject::invokeMethod(m_context.get(), [this, toOutput] { begin(toOutput); }, Qt::QueuedConnection);
        return true;
    }

private:
    struct Block {
        std::vector<float> samples;
        int frames = 0;
        qint64 heardNs = 0;
    };

    void begin(bool toOutput)
    {
        if (m_feed.start)
            m_feed.start(m_rate, m_channels);
        const QAudioDevice device = toOutput ? QMediaDevices::defaultAudioOutput() : QAudioDevice();
        if (!device.isNull()) {
            QAudioFormat format;
            format.setSampleRate(m_rate);
            format.setChannelCount(m_channels);
            format.setSampleFormat(QAudioFormat::Float);
            if (!device.isFormatSupported(format))
                format.setSampleFormat(QAudioFormat::Int16);
            if (device.isFormatSupported(format)) {
                m_format = format;
                m_sink = new QAudioSink(device, format, m_context.get());
                m_sink->setBufferSize(format.bytesForDuration(kOutputBufferMs * 1000));
                m_out = m_sink->start();
                if (!m_out || m_sink->error() != QAudio::NoError) {
                    delete m_sink;
                    m_sink = nullptr;
                    m_out = nullptr;
                }
            }
        }
        m_startNs = steadyClockNs();
        m_pump = new QTimer(m_context.get());
        m_pump->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_pump, &QTimer::timeout, m_context.get(), [this] { pump(); });
        m_pump->start(2);
        pump();
    }

    void shutDown()
    {
        if (m_pump)
            m_pump->stop();
        if (m_sink) {
            m_sink->stop();
            delete m_sink;
            m_sink = nullptr;
        }
    }

    // Reads the next block, mixed down to at most two channels; false at the
    // end of the file.
    bool decode(Block &block)
    {
        m_read.resize(size_t(kBlockFrames) * size_t(m_fileChannels));
        const sf_count_t got = sf_readf_float(m_file, m_read.data(), kBlockFrames);
        if (got <= 0)
            return false;
        block.frames = int(got);
        block.samples.resize(size_t(got) * size_t(m_channels));
        for (sf_count_t f = 0; f < got; ++f) {
            const float *in = m_read.data() + f * m_fileChannels;
            float *out = block.samples.data() + f * m_channels;
            if (m_fileChannels <= 2) {
                for (int c = 0; c < m_channels; ++c)
                    out[c] = in[c];
            } else {
                // Odd channels left, even right.
                float left = 0, right = 0;
                for (int c = 0; c < m_fileChannels; ++c)
                    (c % 2 ? right : left) += in[c];
                out[0] = left / float((m_fileChannels + 1) / 2);
                out[1] = right / float(m_fileChannels / 2);
            }
        }
        m_framesRead += got;
        return true;
    }

    qint64 durationNs(qint64 frames) const { return frames * 1000000000LL / m_rate; }

    void pump()
    {
        const qint64 now = steadyClockNs();
        if (m_sink) {
            // What the output takes now is heard once what it holds is.
            const int frameBytes = m_format.bytesPerFrame();
            while (!m_ended) {
                const qint64 free = m_sink->bytesFree();
                if (free < qint64(kBlockFrames) * frameBytes)
                    break;
                Block block;
                if (!decode(block)) {
                    m_ended = true;
                    break;
                }
                const qint64 queued = (m_sink->bufferSize() - free) / frameBytes;
                block.heardNs = now + durationNs(queued);
                writeToOutput(block);
                m_waiting.push_back(std::move(block));
            }
        } else {
            // Decoded just in time, heard on the clock's grid from the start.
            while (!m_ended && m_startNs + durationNs(m_framesRead) <= now) {
                Block block;
                block.heardNs = m_startNs + durationNs(m_framesRead);
                if (!decode(block)) {
                    m_ended = true;
                    break;
                }
                m_waiting.push_back(std::move(block));
            }
        }
        while (!m_waiting.empty() && m_waiting.front().heardNs <= now) {
            Block &block = m_waiting.front();
            if (m_feed.feed)
                m_feed.feed(block.samples.data(), block.frames, block.heardNs);
            m_waiting.pop_front();
        }
        if (m_ended && m_waiting.empty() && !m_finishedSent) {
            m_finishedSent = true;
            m_pump->stop();
            QString message;
            if (m_framesRead < m_info.frames) {
                // Damaged past what the inspection reached (a bad frame in
                // the middle), or cut: said as it is.
                const QLocale french(QLocale::French);
                const QString at = french.toString(double(m_framesRead) / m_rate, 'f', 1);
                const QString of = french.toString(double(m_info.frames) / m_rate, 'f', 1);
                message = sf_error(m_file) != SF_ERR_NO_ERROR
                    ? QStringLiteral("Le fichier son « %1 » est abîmé : lecture arrêtée à %2 s sur %3 s.")
                          .arg(m_label, at, of)
                    : QStringLiteral("Le fichier son « %1 » est abîmé ou coupé avant la fin : "
                                     "lecture arrêtée à %2 s sur %3 s.")
                          .arg(m_label, at, of);
            }
            if (m_finished)
                m_finished(message);
        }
    }

    void writeToOutput(const Block &block)
    {
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            m_out->write(reinterpret_cast<const char *>(block.samples.data()),
                         qint64(block.samples.size() * sizeof(float)));
            return;
        }
        m_int16.resize(block.samples.size());
        for (size_t i = 0; i < block.samples.size(); ++i)
            m_int16[i] = qint16(qBound(-32768.0f, block.samples[i] * 32767.0f, 32767.0f));
        m_out->write(reinterpret_cast<const char *>(m_int16.data()), qint64(m_int16.size() * sizeof(qint16)));
    }

    SoundFeed m_feed;
    std::function<void(const QString &)> m_finished;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
    // The thread's from here on.
    SNDFILE *m_file = nullptr;
    SF_INFO m_info{};
    int m_rate = 0;
    int m_fileChannels = 0;
    int m_channels = 0;
    QString m_label;
    QAudioSink *m_sink = nullptr;
    QIODevice *m_out = nullptr;
    QAudioFormat m_format;
    QTimer *m_pump = nullptr;
    qint64 m_startNs = 0;
    qint64 m_framesRead = 0;
    bool m_ended = false;
    bool m_finishedSent = false;
    std::vector<float> m_read;
    std::vector<qint16> m_int16;
    std::deque<Block> m_waiting;
};

SoundFilePlayer::SoundFilePlayer(SoundFeed feed, QObject *parent)
    : QObject(parent), m_feed(std::move(feed))
{
}

SoundFilePlayer::~SoundFilePlayer()
{
    stop();
}

bool SoundFilePlayer::play(const QString &path, QString *error)
{
    stop();
    SoundFileInfo info;
    if (!inspectSoundFile(path, &info, error))
        return false;
    const quint64 generation = ++m_generation;
    QPointer<SoundFilePlayer> self(this);
    auto worker = std::make_unique<Worker>(m_feed, [self, generation](const QString &message) {
        QMetaObject::invokeMethod(self, [self, generation, message] {
            if (!self || self->m_generation != generation)
                return;
            self->stop();
            emit self->finished(message);
        }, Qt::QueuedConnection);
    });
    if (!worker->start(path, info, m_toOutput, error))
        return false;
    m_worker = std::move(worker);
    m_path = path;
    return true;
}

void SoundFilePlayer::stop()
{
    ++m_generation;
    m_worker.reset();
    m_path.clear();
}

} // namespace jdl
