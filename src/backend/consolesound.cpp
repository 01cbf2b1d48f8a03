// The console's sound-to-light actions and published state (declared in
// consolebackend.h), on the parts' SoundLink.

#include "backend/consolebackend.h"

#include "backend/consoleparts.h"
#include "console/taptempo.h"
#include "core/steadyclock.h"

#include <QFileInfo>

#include <array>
#include <cmath>

namespace jdl {

static_assert(int(ConsoleBackend::SoundBand::Bass) == int(SoundHop::Bass)
              && int(ConsoleBackend::SoundBand::Middle) == int(SoundHop::Middle)
              && int(ConsoleBackend::SoundBand::Treble) == int(SoundHop::Treble));

struct ConsoleBackend::SoundState {
    SoundMode mode = SoundMode::Off;
    QList<SoundSource> sources;
    int sourceIndex = -1;
    QString status;
    int keptPeriod = 0;   // the player's period to give back when Beat is left
    // The meter as last published.
    std::array<int, 3> shownLevels{};
    bool shownBeat = false;
    int shownBpmTenths = 0;
    QTimer meter;
};

void ConsoleBackend::SoundStateDeleter::operator()(SoundState *state) const
{
    delete state;
}

namespace {

SoundToLight::Mode lightMode(ConsoleBackend::SoundMode mode)
{
    switch (mode) {
    case ConsoleBackend::SoundMode::Beat: return SoundToLight::Mode::Beat;
    case ConsoleBackend::SoundMode::Modulator: return SoundToLight::Mode::Modulator;
    case ConsoleBackend::SoundMode::FlashOnOnset: return SoundToLight::Mode::FlashOnOnset;
    case ConsoleBackend::SoundMode::Off: break;
    }
    return SoundToLight::Mode::Off;
}

SoundHop::Band hopBand(ConsoleBackend::SoundBand band)
{
    return static_cast<SoundHop::Band>(int(band));
}

} // namespace

void ConsoleBackend::wireSound()
{
    m_sound.reset(new SoundState);
    SoundLink &sound = m_parts.sound();
    // The lamps take the sound's patterns only while the console is on.
    sound.setConsoleOn(isSwitchedOn());
    connect(this, &ConsoleBackend::switchedOnChanged, this, [this](bool on) { m_parts.sound().setConsoleOn(on); });

    auto showStatus = [this](const QString &text) {
        if (text == m_sound->status)
            return;
        m_sound->status = text;
        if (!text.isEmpty())
            m_parts.panels().setText(6, text);
        emit soundStatusChanged(text);
    };
    connect(&sound.capture(), &SoundCapture::statusChanged, this, showStatus);
    connect(&sound.file(), &SoundFilePlayer::finished, this, [this, showStatus](const QString &message) {
        m_sound->meter.stop();
        showStatus(message.isEmpty() ? QStringLiteral("Son : fin du fichier") : message);
        emit soundSourceChanged();
        publishSoundMeter();
    });

    m_sound->meter.setInterval(LampEngine::kPublishPeriodMs);
    connect(&m_sound->meter, &QTimer::timeout, this, &ConsoleBackend::publishSoundMeter);
}

ConsoleBackend::SoundMode ConsoleBackend::soundMode() const
{
    return m_sound->mode;
}

QStringList ConsoleBackend::soundSources() const
{
    QStringList labels;
    for (const SoundSource &source : m_sound->sources)
        labels << soundSourceLabel(source);
    return labels;
}

int ConsoleBackend::soundSourceIndex() const
{
    return m_sound->sourceIndex;
}

QString ConsoleBackend::soundFile() const
{
    return m_parts.sound().file().path();
}

bool ConsoleBackend::isSoundRunning() const
{
    return m_parts.sound().capture().isCapturing() || m_parts.sound().file().isPlaying();
}

QString ConsoleBackend::soundStatus() const
{
    return m_sound->status;
}

double ConsoleBackend::soundBpm() const
{
    return m_parts.sound().light().bpm();
}

double ConsoleBackend::soundBandLevel(SoundBand band) const
{
    return m_parts.sound().light().bandLevel(hopBand(band));
}

double ConsoleBackend::soundBandThreshold(SoundBand band) const
{
    return m_parts.sound().light().bandThreshold(hopBand(band));
}

bool ConsoleBackend::soundBeatMark() const
{
    const qint64 last = m_parts.sound().light().lastBeatNs();
    return last > 0 && steadyClockNs() - last < qint64(kSoundBeatMarkMs) * 1000000;
}

int ConsoleBackend::soundBandChannels(SoundBand band) const
{
    return m_parts.sound().light().bandChannels(hopBand(band));
}

int ConsoleBackend::soundOnsetChannels() const
{
    return m_parts.sound().light().onsetChannels();
}

void ConsoleBackend::refreshSoundSources()
{
    // The choice follows its source in the new list (or is lost with it).
    SoundSource chosen;
    const bool hadChoice = m_sound->sourceIndex >= 0;
    if (hadChoice)
        chosen = m_sound->sources.value(m_sound->sourceIndex);
    m_sound->sources = SoundCapture::availableSources();
    m_sound->sourceIndex = hadChoice ? int(m_sound->sources.indexOf(chosen)) : -1;
    if (hadChoice && m_sound->sourceIndex < 0) {
        // Still captured (and waited for if gone): kept at the end.
        m_sound->sources.append(chosen);
        m_sound->sourceIndex = int(m_sound->sources.size()) - 1;
    }
    emit soundSourceChanged();
}

void ConsoleBackend::chooseSoundSource(int index)
{
    if (m_sound->sources.isEmpty())
        refreshSoundSources();
    if (index < 0 || index >= m_sound->sources.size())
        return;
    m_parts.sound().file().stop();
    m_sound->sourceIndex = index;
    m_parts.sound().capture().start(m_sound->sources.at(index));
    m_sound->meter.start();
    emit soundSourceChanged();
}

bool ConsoleBackend::playSoundFile(const QString &path, QString *error)
{
    QString why;
    m_parts.sound().capture().stop();
    m_sound->sourceIndex = -1;
    const bool ok = m_parts.sound().file().play(path, &why);
    if (ok) {
        m_sound->meter.start();
        const QString text = QStringLiteral("Son : lecture de « %1 »").arg(QFileInfo(path).fileName());
        m_sound->status = text;
        m_parts.panels().setText(6, text);
        emit soundStatusChanged(text);
    } else {
        m_sound->meter.stop();
        m_sound->status = why;
        m_parts.panels().setText(6, why);
        emit soundStatusChanged(why);
        if (error)
            *error = why;
    }
    emit soundSourceChanged();
    return ok;
}

void ConsoleBackend::stopSound()
{
    setSoundMode(SoundMode::Off);
    m_parts.sound().stopSound();
    m_sound->sourceIndex = -1;
    m_sound->meter.stop();
    if (!m_sound->status.isEmpty()) {
        m_sound->status.clear();
        emit soundStatusChanged(QString());
    }
    emit soundSourceChanged();
    publishSoundMeter();
}

void ConsoleBackend::setSoundMode(SoundMode mode)
{
    if (mode == m_sound->mode)
        return;
    LampEngine::Batch batch(m_parts.engine());
    const bool leavesBeat = m_sound->mode == SoundMode::Beat;
    if (mode == SoundMode::Beat) {
        // The beats step the player in place of its period.
        m_sound->keptPeriod = m_parts.driver().playerPeriod();
        m_parts.driver().setPlayerPeriod(0);
    }
    m_sound->mode = mode;
    m_parts.sound().light().setMode(lightMode(mode));
    if (leavesBeat)
        m_parts.driver().setPlayerPeriod(m_sound->keptPeriod);
    emit soundModeChanged(mode);
    emit soundTempoChanged(soundBpm());
}

bool ConsoleBackend::keepPeriodForBeat(int ms)
{
    if (!m_sound || m_sound->mode != SoundMode::Beat)
        return false;
    m_sound->keptPeriod = ms;
    return true;
}

void ConsoleBackend::setSoundBandChannels(int bass, int middle, int treble)
{
    m_parts.sound().light().setBandChannels(quint8(bass & 0xFF), quint8(middle & 0xFF), quint8(treble & 0xFF));
    emit soundChannelsChanged();
}

void ConsoleBackend::setSoundOnsetChannels(int channels)
{
    m_parts.sound().light().setOnsetChannels(quint8(channels & 0xFF));
    emit soundChannelsChanged();
}

void ConsoleBackend::useSoundTempo()
{
    const double bpm = soundBpm();
    if (bpm <= 0.0)
        return;
    m_tapTempo->reset();
    m_tempoBpm = bpm;
    applyTempoPeriod();
    emit tempoChanged(m_tempoBpm);
}

void ConsoleBackend::publishSoundMeter()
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
