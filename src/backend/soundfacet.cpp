#include "backend/soundfacet.h"

#include "backend/consoleparts.h"
#include "backend/deskfacet.h"
#include "backend/showfacet.h"
#include "console/taptempo.h"
#include "core/platformseams.h"
#include "core/steadyclock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cmath>
#include <optional>

namespace jdl {

static_assert(int(SoundFacet::SoundBand::Bass) == int(SoundHop::Bass)
              && int(SoundFacet::SoundBand::Middle) == int(SoundHop::Middle)
              && int(SoundFacet::SoundBand::Treble) == int(SoundHop::Treble));

struct SoundFacet::SoundState {
    SoundMode mode = SoundMode::Off;
    QList<SoundSource> sources;
    int sourceIndex = -1;
    QString status;
    QString statusShort;
    // The source went away: the mode is kept but drives nothing (the lamps
    // and the period are the show's) until sound flows again.
    bool suspended = false;
    // The meter as last published.
    std::array<int, 3> shownLevels{};
    bool shownBeat = false;
    int shownBpmTenths = 0;
    QTimer meter;
};

namespace {

SoundToLight::Mode lightMode(SoundFacet::SoundMode mode)
{
    switch (mode) {
    case SoundFacet::SoundMode::Beat: return SoundToLight::Mode::Beat;
    case SoundFacet::SoundMode::Modulator: return SoundToLight::Mode::Modulator;
    case SoundFacet::SoundMode::FlashOnOnset: return SoundToLight::Mode::FlashOnOnset;
    case SoundFacet::SoundMode::Off: break;
    }
    return SoundToLight::Mode::Off;
}

SoundHop::Band hopBand(SoundFacet::SoundBand band)
{
    return static_cast<SoundHop::Band>(int(band));
}

// "Son : " and a name, cut to the short status's length.
QString briefStatus(const QString &what)
{
    const QString text = QStringLiteral("Son : ") + what;
    if (text.size() <= SoundFacet::kSoundStatusShortChars)
        return text;
    return text.left(SoundFacet::kSoundStatusShortChars - 1).trimmed() + QChar(0x2026);
}

// A source's name in a few words: a monitor by its output's name.
QString briefSourceName(const SoundSource &source)
{
    if (source.kind == SoundSource::Kind::Monitor) {
        const QString what = source.monitoredOutput.isEmpty() ? source.description : source.monitoredOutput;
        return what.isEmpty() ? source.id : what;
    }
    return soundSourceLabel(source);
}

} // namespace

SoundFacet::SoundFacet(ConsoleParts &parts, DeskFacet &desk, ShowFacet &show, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
    , m_show(show)
    , m_sound(std::make_unique<SoundState>())
{
    SoundLink &sound = m_parts.sound();
    // The lamps take the sound's patterns only while the console is on.
    sound.setConsoleOn(desk.isSwitchedOn());
    connect(&desk, &DeskFacet::switchedOnChanged, this, [this](bool on) { m_parts.sound().setConsoleOn(on); });

    m_sound->sources.append(SoundCapture::defaultSource());
    SoundCapture &capture = sound.capture();
    connect(&capture, &SoundCapture::statusChanged, this, [this](const QString &text) {
        const SoundCapture &c = m_parts.sound().capture();
        QString brief;
        switch (c.state()) {
        case SoundCapture::State::Capturing: brief = briefStatus(briefSourceName(c.source())); break;
        case SoundCapture::State::Lost: brief = briefStatus(QStringLiteral("source perdue")); break;
        case SoundCapture::State::Waiting: brief = briefStatus(QStringLiteral("source absente")); break;
        case SoundCapture::State::Opening:
        case SoundCapture::State::Idle: break;
        }
        setSoundStatus(text, text.isEmpty() ? QString() : brief);
    });
    // The source went (and is waited for) or came back.
    connect(&capture, &SoundCapture::capturingChanged, this, [this](bool capturing) {
        if (capturing)
            resumeSoundMode();
        else if (m_parts.sound().capture().isActive())
            suspendSoundMode();
        emit soundSourceChanged();
    });
    connect(&capture, &SoundCapture::sourcesListed, this, [this](const QList<SoundSource> &listed) {
        // The choice follows its source in the new list (or is lost with it).
        SoundSource chosen;
        const bool hadChoice = m_sound->sourceIndex >= 0;
        if (hadChoice)
            chosen = m_sound->sources.value(m_sound->sourceIndex);
        m_sound->sources = listed;
        if (m_sound->sources.isEmpty())
            m_sound->sources.append(SoundCapture::defaultSource());
        m_sound->sourceIndex = hadChoice ? int(m_sound->sources.indexOf(chosen)) : -1;
        if (hadChoice && m_sound->sourceIndex < 0) {
            // Still captured (and waited for if gone): kept at the end.
            m_sound->sources.append(chosen);
            m_sound->sourceIndex = int(m_sound->sources.size()) - 1;
        }
        emit soundSourceChanged();
    });
    connect(&sound.file(), &SoundFilePlayer::finished, this, [this](const QString &message) {
        m_sound->meter.stop();
        // Nothing more is heard: the lamps and the period are the show's.
        suspendSoundMode();
        if (message.isEmpty())
            setSoundStatus(QStringLiteral("Son : fin du fichier"), briefStatus(QStringLiteral("fin du fichier")));
        else
            setSoundStatus(message, briefStatus(QStringLiteral("fichier interrompu")));
        emit soundSourceChanged();
        publishSoundMeter();
    });

    m_sound->meter.setInterval(LampEngine::kPublishPeriodMs);
    connect(&m_sound->meter, &QTimer::timeout, this, &SoundFacet::publishSoundMeter);
}

SoundFacet::~SoundFacet() = default;

SoundFacet::SoundMode SoundFacet::soundMode() const
{
    return m_sound->mode;
}

QStringList SoundFacet::soundSources() const
{
    QStringList labels;
    for (const SoundSource &source : m_sound->sources)
        labels << soundSourceLabel(source);
    return labels;
}

int SoundFacet::soundSourceIndex() const
{
    return m_sound->sourceIndex;
}

QString SoundFacet::soundFile() const
{
    return m_parts.sound().file().path();
}

bool SoundFacet::isSoundRunning() const
{
    return m_parts.sound().capture().isActive() || m_parts.sound().file().isPlaying();
}

QString SoundFacet::soundStatus() const
{
    return m_sound->status;
}

QString SoundFacet::soundStatusShort() const
{
    return m_sound->statusShort;
}

void SoundFacet::setSoundStatus(const QString &text, const QString &brief)
{
    if (text == m_sound->status && brief == m_sound->statusShort)
        return;
    m_sound->status = text;
    m_sound->statusShort = brief;
    emit soundStatusChanged(text);
}

QString SoundFacet::soundAnalysisProblem() const
{
    const QString why = SoundAnalyzer::unavailableReason();
    return why.isEmpty() ? QString() : QStringLiteral("Analyse du son indisponible : %1").arg(why);
}

bool SoundFacet::refuseWithoutSoundAnalysis(QString *error)
{
    const QString problem = soundAnalysisProblem();
    if (problem.isEmpty())
        return false;
    setSoundStatus(problem, briefStatus(QStringLiteral("analyse indisponible")));
    if (error)
        *error = problem;
    return true;
}

// The source went: the sound's pattern is released and the player gets its
// period back at once; the mode stays chosen.
void SoundFacet::suspendSoundMode()
{
    if (m_sound->suspended)
        return;
    m_sound->suspended = true;
    LampEngine::Batch batch(m_parts.engine());
    SoundToLight &light = m_parts.sound().light();
    light.setMode(SoundToLight::Mode::Off);
    light.endOfStream();
    if (m_sound->mode == SoundMode::Beat)
        m_show.holdPeriodForBeats(false);
    publishSoundMeter();
}

// Sound flows again: the mode drives the lamps again.
void SoundFacet::resumeSoundMode()
{
    if (!m_sound->suspended)
        return;
    m_sound->suspended = false;
    LampEngine::Batch batch(m_parts.engine());
    if (m_sound->mode == SoundMode::Beat)
        m_show.holdPeriodForBeats(true);
    m_parts.sound().light().setMode(lightMode(m_sound->mode));
}

double SoundFacet::soundBpm() const
{
    return m_parts.sound().light().bpm();
}

double SoundFacet::soundBandLevel(SoundBand band) const
{
    return m_parts.sound().light().bandLevel(hopBand(band));
}

double SoundFacet::soundBandThreshold(SoundBand band) const
{
    return m_parts.sound().light().bandThreshold(hopBand(band));
}

bool SoundFacet::soundBeatMark() const
{
    const qint64 last = m_parts.sound().light().lastBeatNs();
    return last > 0 && steadyClockNs() - last < qint64(kSoundBeatMarkMs) * 1000000;
}

int SoundFacet::soundBandChannels(SoundBand band) const
{
    return m_parts.sound().light().bandChannels(hopBand(band));
}

int SoundFacet::soundOnsetChannels() const
{
    return m_parts.sound().light().onsetChannels();
}

void SoundFacet::refreshSoundSources()
{
    refuseWithoutSoundAnalysis();
    // Listed on the sound's own thread: soundSourceChanged when it answers.
    m_parts.sound().capture().listSources();
}

void SoundFacet::chooseSoundSource(int index)
{
    if (index < 0 || index >= m_sound->sources.size())
        return;
    if (refuseWithoutSoundAnalysis())
        return;
    m_parts.sound().file().stop();
    m_sound->sourceIndex = index;
    // Suspended (if a mode is chosen) until the new source's sound flows.
    if (m_parts.sound().capture().isCapturing() || m_parts.sound().file().isPlaying())
        suspendSoundMode();
    m_parts.sound().capture().start(m_sound->sources.at(index));
    m_sound->meter.start();
    emit soundSourceChanged();
}

bool SoundFacet::playSoundFile(const QString &path, QString *error)
{
    if (refuseWithoutSoundAnalysis(error)) {
        emit soundSourceChanged();
        return false;
    }
    QString why;
    m_parts.sound().capture().stop();
    m_sound->sourceIndex = -1;
    const bool ok = m_parts.sound().file().play(path, &why);
    if (ok) {
        m_sound->meter.start();
        resumeSoundMode();
        const QString name = QFileInfo(path).fileName();
        setSoundStatus(QStringLiteral("Son : lecture de « %1 »").arg(name), briefStatus(name));
    } else {
        m_sound->meter.stop();
        setSoundStatus(why, briefStatus(QStringLiteral("fichier illisible")));
        if (error)
            *error = why;
    }
    emit soundSourceChanged();
    return ok;
}

bool SoundFacet::chooseSoundFile(QString *error)
{
    // The music folder when the desktop has one; a folder that does not
    // exist would open its parent with its name typed in as a file's.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const std::optional<QString> path =
        m_parts.fileDialogs().chooseSoundFile(!music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath());
    if (!path || path->isEmpty())
        return false;
    return playSoundFile(*path, error);
}

void SoundFacet::stopSound()
{
    setSoundMode(SoundMode::Off);
    m_parts.sound().stopSound();
    m_sound->suspended = false;
    m_parts.sound().light().endOfStream();
    m_sound->sourceIndex = -1;
    m_sound->meter.stop();
    setSoundStatus(QString(), QString());
    emit soundSourceChanged();
    publishSoundMeter();
}

void SoundFacet::setSoundMode(SoundMode mode)
{
    if (mode == m_sound->mode)
        return;
    if (mode != SoundMode::Off && refuseWithoutSoundAnalysis()) {
        emit soundModeChanged(m_sound->mode);   // the views show the mode kept
        return;
    }
    LampEngine::Batch batch(m_parts.engine());
    // Suspended, the mode is only noted: the show keeps the lamps and the
    // period until the sound is back.
    const bool driving = !m_sound->suspended;
    const bool leavesBeat = driving && m_sound->mode == SoundMode::Beat;
    if (driving && mode == SoundMode::Beat)
        m_show.holdPeriodForBeats(true);   // the beats step the player in place of its period
    m_sound->mode = mode;
    if (driving)
        m_parts.sound().light().setMode(lightMode(mode));
    if (leavesBeat)
        m_show.holdPeriodForBeats(false);
    emit soundModeChanged(mode);
    emit soundTempoChanged(soundBpm());
}

void SoundFacet::setSoundBandChannels(int bass, int middle, int treble)
{
    m_parts.sound().light().setBandChannels(quint8(bass & 0xFF), quint8(middle & 0xFF), quint8(treble & 0xFF));
    emit soundChannelsChanged();
}

void SoundFacet::setSoundOnsetChannels(int channels)
{
    m_parts.sound().light().setOnsetChannels(quint8(channels & 0xFF));
    emit soundChannelsChanged();
}

void SoundFacet::useSoundTempo()
{
    m_show.adoptTempo(soundBpm());
}

void SoundFacet::publishSoundMeter()
{
    const SoundToLight &light = m_parts.sound().light();
    bool moved = false;
    for (int b = 0; b < 3; ++b) {
        const int level = int(std::lround(light.bandLevel(static_cast<SoundHop::Band>(b)) * 100.0f));
        if (level != m_sound->shownLevels[size_t(b)]) {
            m_sound->shownLevels[size_t(b)] = level;
            moved = true;
        }
    }
    const bool beat = soundBeatMark();
    if (beat != m_sound->shownBeat) {
        m_sound->shownBeat = beat;
        moved = true;
    }
    if (moved)
        emit soundMeterChanged();
    const int tenths = int(std::lround(light.bpm() * 10.0f));
    if (tenths != m_sound->shownBpmTenths) {
        m_sound->shownBpmTenths = tenths;
        emit soundTempoChanged(tenths / 10.0);
    }
}

} // namespace jdl
