#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace jdl {

class ConsoleParts;
class DeskFacet;
class ShowFacet;

// Sound to light. The console listens to a source (an input, the monitor
// of what the computer plays) or follows a sound file, and the mode says
// what the sound does: Beat, each beat steps the running animation in
// place of its period (the fader's or the tapped period is kept and takes
// over again once Beat is left); Modulator, bass, middle and treble light
// their groups of channels; FlashOnOnset, strong onsets flash the chosen
// channels. Off gives the lamps back to the show as they were. The levels,
// the beat and the tempo are read while a source runs, whatever the mode.
// A source that goes away gives the lamps and the period back to the show
// at once, the mode kept: it drives them again when the source is back.
// GUI thread only: the sound server is spoken to on the sound's own thread.
class SoundFacet : public QObject
{
    Q_OBJECT
public:
    enum class SoundMode { Off, Beat, Modulator, FlashOnOnset };
    Q_ENUM(SoundMode)
    enum class SoundBand { Bass, Middle, Treble };
    Q_ENUM(SoundBand)
    static constexpr int kSoundStatusShortChars = 28;
    static constexpr int kSoundBeatMarkMs = 120;

    SoundFacet(ConsoleParts &parts, DeskFacet &desk, ShowFacet &show, QObject *parent = nullptr);
    ~SoundFacet() override;

    SoundMode soundMode() const;
    // The sources as last listed (refreshSoundSources()): the default input
    // first, then the other inputs and the monitors.
    QStringList soundSources() const;
    int soundSourceIndex() const;   // -1: none chosen (or a file plays)
    QString soundFile() const;      // the file followed now, or empty
    bool isSoundRunning() const;    // a source is listened to (or waited for), or a file plays
    QString soundStatus() const;    // French, for the status bar; empty when idle
    // The same in a few words (at most kSoundStatusShortChars): "Son : Null
    // Output", "Son : source perdue"; empty when idle.
    QString soundStatusShort() const;
    // Why sound analysis cannot run here, in French ("Analyse du son
    // indisponible : bibliothèque aubio introuvable ..."), empty when it
    // can: then no mode but Off, no source and no file are taken.
    QString soundAnalysisProblem() const;
    double soundBpm() const;        // 0 until a tempo is found
    double soundBandLevel(SoundBand band) const;   // 0..1 after the automatic gain
    double soundBandThreshold(SoundBand band) const;
    bool soundBeatMark() const;     // a beat in the last kSoundBeatMarkMs
    int soundBandChannels(SoundBand band) const;   // bit 0: channel 1
    int soundOnsetChannels() const;

public slots:
    void refreshSoundSources();
    void chooseSoundSource(int index);   // starts listening to it; the file stops
    // Follows a sound file (and plays it to the default output); false with
    // a French message naming the file when it cannot be played.
    bool playSoundFile(const QString &path, QString *error);
    // "Lire un fichier...": asks for the file through the platform's file
    // dialogs, then follows it; false when cancelled (error left empty) or
    // when it cannot be played (error says why).
    bool chooseSoundFile(QString *error);
    void stopSound();                    // stops the source or file; the mode goes Off
    void setSoundMode(jdl::SoundFacet::SoundMode mode);
    void setSoundBandChannels(int bass, int middle, int treble);
    void setSoundOnsetChannels(int channels);
    // The sound's tempo becomes the tapped tempo (when one is known).
    void useSoundTempo();

signals:
    void soundModeChanged(jdl::SoundFacet::SoundMode mode);
    void soundSourceChanged();             // the list, the choice or the file
    void soundStatusChanged(const QString &text);
    void soundChannelsChanged();
    // The levels or the beat mark moved; at most once a frame while a
    // source runs.
    void soundMeterChanged();
    void soundTempoChanged(double bpm);

private:
    void publishSoundMeter();
    void setSoundStatus(const QString &text, const QString &brief);
    bool refuseWithoutSoundAnalysis(QString *error = nullptr);
    void suspendSoundMode();
    void resumeSoundMode();

    ConsoleParts &m_parts;
    ShowFacet &m_show;
    struct SoundState;
    std::unique_ptr<SoundState> m_sound;
};

} // namespace jdl
