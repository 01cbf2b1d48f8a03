#pragma once

#include "backend/coverslide.h"
#include "backend/dmxsettings.h"
#include "backend/statuspanels.h"
#include "core/boardrole.h"
#include "core/deskgeometry.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <vector>

namespace jdl {

class BoardRoster;
class ConsoleParts;
class DmxLink;
class DocumentOpener;
class EditorPlayback;
class FileDialogs;
class HidApi;
class LampOutput;
class TapTempo;

// The pictures that dress the console, each loaded from the program folder
// at the moment it is applied.
enum class PictureSlot {
    Desk,         // the fader panel
    Switch,       // the master switch
    Indicator,    // the power light beside it
    Plate,        // the auxiliaries plate inside the cover
    AuxLever,     // the auxiliaries lever that slides the cover
    TableLever,   // the table lever that swaps the desk's pictures
};

// Who holds a blackout or a flash: the keyboard, or one MIDI input, by the
// name its transport lists. Each source holds and lets go on its own; the
// blackout or the flash is on while any source holds it, so a key and a pad
// never fight, and an input that goes away gives back what it held.
struct HoldSource
{
    enum class Kind { Keyboard, MidiInput };
    Kind kind = Kind::Keyboard;
    QString name;   // the MIDI input's; empty for the keyboard

    static HoldSource keyboard() { return {}; }
    static HoldSource midiInput(const QString &input) { return {Kind::MidiInput, input}; }
    bool operator==(const HoldSource &o) const { return kind == o.kind && name == o.name; }
    bool operator!=(const HoldSource &o) const { return !(*this == o); }
};

// What releaseHolds() let go.
struct ReleasedHolds
{
    bool blackout = false;
    bool flash = false;
    bool any() const { return blackout || flash; }
};

// The console's one face to every front end: its subsystems (settings,
// faders, lamps, lamp drivers, board, animation buttons and players,
// temperature monitor, cover, status panels) wired together, driven through
// intent-named actions and read through published state with change
// signals. The main window is one front end; a keyboard, MIDI or remote
// front end would call the same actions. No subsystem is handed out: the
// subsystems are built apart (ConsoleParts) and handed in.
class ConsoleBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool switchedOn READ isSwitchedOn NOTIFY switchedOnChanged)
    Q_PROPERTY(int groupSelection READ groupSelection WRITE selectFaderGroup NOTIFY groupSelectionChanged)
    Q_PROPERTY(int sequencePause READ sequencePause WRITE setSequencePause NOTIFY sequencePauseChanged)
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerCaption READ bannerCaption NOTIFY bannerChanged)
    Q_PROPERTY(int coverHeight READ coverHeight NOTIFY coverHeightChanged)
    Q_PROPERTY(int auxLeverState READ auxLeverState NOTIFY auxLeverChanged)
    Q_PROPERTY(int tableLeverState READ tableLeverState NOTIFY tableLeverChanged)
    Q_PROPERTY(bool upArrowPointer READ upArrowPointer NOTIFY pointerChanged)
    Q_PROPERTY(int playerPeriod READ playerPeriod NOTIFY playerPeriodChanged)
    Q_PROPERTY(double measuredTemperature READ measuredTemperature NOTIFY temperatureMeasured)
public:

    static constexpr int kFaderCount = desk::kFaderCount;
    // The nine indicators above the faders: one for each of the board's
    // eight lamp channels, the ninth the tick light.
    static constexpr int kIndicatorCount = desk::kFaderCount;
    static constexpr int kPanelCount = StatusPanels::kCount;
    static constexpr int kAnimationButtonCount = 15;
    static constexpr int kMinSequencePause = 1;     // seconds
    static constexpr int kMaxSequencePause = 30;
    static constexpr int kStartSequencePause = 5;

    // What a knob shows: the picture stored with the program, "bout_off.dib"
    // or "bout_on.dib".
    enum class KnobPicture { Stored, Off, On };
    Q_ENUM(KnobPicture)
    // The mouse button pressed on a knob or the panel. Only the right button
    // has a meaning of its own; the others select a knob alike.
    enum class PointerButton { Left, Right, Middle };
    Q_ENUM(PointerButton)
    // The ten settings of "Paramètres" (param.ini). Picture names and
    // temperatures are texts, the ticks booleans, the interval an entry
    // 0..4 or kNoIntervalEntry.
    enum class Setting {
        DeskPicture, SwitchOffPicture, SwitchOnPicture, PlatePicture,
        AutoMeasure, IntervalEntry, AlarmEnabled, AlarmTemperature, StopEnabled, StopTemperature,
    };
    Q_ENUM(Setting)
    static constexpr int kNoIntervalEntry = -1;

    // The console on parts the caller built and keeps; they must outlive it.
    explicit ConsoleBackend(ConsoleParts &parts, QObject *parent = nullptr);
    // The console on parts of its own, built from the HID layer, the
    // platform seams and the program folder.
    ConsoleBackend(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
                   const QString &programFolder, QObject *parent = nullptr);
    ~ConsoleBackend() override;

    QString programFolder() const;
    // The path of a file of the program folder, found whatever the case of
    // its name (resolveFolderFile()).
    QString programFile(const QString &name) const;
    QString settingsPath() const { return programFile(QStringLiteral("param.ini")); }
    // What the animation and sequence editors play on the console.
    EditorPlayback &editorPlayback();

    // Master switch, levers, cover.
    bool isSwitchedOn() const { return m_systemOn != 0; }
    int tableLeverState() const { return m_tableLever; }
    int auxLeverState() const;
    int coverHeight() const;   // in CoverSlide units

    // Lamps: the lamp indicators and the pattern the board was last sent,
    // as the lamp engine last published them. lampChanged follows them at
    // the screen's pace (at most once a frame), not at every tick.
    bool isLampLit(int i) const;
    bool isLampTestOn() const { return m_lampTest != 0; }   // "Test lampes" lit all lamps
    int lastLampPattern() const;   // -1 before any

    // Faders, in desk units (core/deskgeometry.h).
    QRect knobRect(int k) const;
    int knobTop(int k) const;
    KnobPicture knobPicture(int k) const;
    int selectedKnob() const;
    int level(int j) const;
    int gaugeValue(int j) const;
    int groupSelection() const;
    bool upArrowPointer() const;
    int playerPeriod() const;   // ms between two steps of the animation player

    // Tap tempo. While a tapped tempo sets the player's period, tempoBpm()
    // is that tempo; it is 0 before any and once the general fader has
    // taken the period back (moving it does). The player steps once, twice
    // or four times a beat (stepsPerBeat(), 1 at start).
    double tempoBpm() const { return m_tempoBpm; }
    int stepsPerBeat() const { return m_stepsPerBeat; }

    // Blackout (toggled, or held while a key is down): every output gets
    // pattern 0 and the lamps show off. Flash (while held, the console on):
    // every output gets 255 and the lamps show lit. Blackout wins over flash.
    // The flasher or player keeps running underneath: released, the outputs
    // get at once the pattern the show stands at (LampEngine::Override).
    // A blackout or flash held stays on while any source holds it
    // (HoldSource).
    bool isBlackoutOn() const { return m_blackoutToggled || !m_blackoutHolds.isEmpty(); }
    bool isFlashOn() const { return !m_flashHolds.isEmpty(); }
    bool isBlackoutHeldBy(const HoldSource &source) const { return m_blackoutHolds.contains(source); }
    bool isFlashHeldBy(const HoldSource &source) const { return m_flashHolds.contains(source); }

    // Animation buttons and sequence.
    static QString animationButtonCaption(int i);
    static QRect animationButtonArea(int i);   // desk units
    bool isAnimationButtonActive(int i) const;        // italic caption
    bool isAnimationButtonUnderlined(int i) const;    // a sequence file is chosen
    QString animationButtonToolTip(int i) const;
    int currentAnimation() const;
    int sequencePause() const;

    // Board identity and presence, clock, messages: the status panels 1..8.
    QString panelText(int panel) const;
    double measuredTemperature() const;

    // The temperature banner across the fader panel.
    bool bannerVisible() const;
    QString bannerCaption() const;

    // Settings, as the dialog shows and edits them.
    QVariant setting(Setting which) const;
    bool intervalChoiceEnabled() const;

    QString aboutTitle() const { return m_aboutTitle; }
    static QString aboutText();
    // The longest a close waits for the lamps-off report to reach the board.
    static constexpr int kCloseFlushMs = 400;

    // Every lamp pattern goes to each output present at that moment: the
    // USB boards first (one output for all of them), then the outputs
    // added, in order. The console does not own what is added.
    void addOutput(LampOutput *output);
    std::vector<LampOutput *> outputs() const;

    // The light-show boards: every board found since the start, present or
    // not, in the order found. Each is in mirror (the desk's pattern) or
    // off (sent nothing, darkened with the pattern 0 when set off); the
    // main board answers "Version PIC" and "Température" and shows in the
    // status bar. The choices are kept per serial number in cartes.ini in
    // the program folder (read by start()); a save that fails is told
    // through errorMessage, the choice holding for this session all the same.
    struct BoardListing {
        QString name;
        QString serial;
        BoardRole role = BoardRole::Mirror;
        bool main = false;
        bool present = false;
    };
    QList<BoardListing> boards() const;
    // What start() found wrong in cartes.ini, in French, each naming the
    // file (the file unreadable, or each entry skipped); empty when it was
    // read whole or is missing.
    QStringList boardRolesProblems() const;
    // What start() found wrong in the console's own files of the program
    // folder (param.ini, cartes.ini, dmx.ini), in French, each naming its
    // file: the window says them all at once, in one notice.
    QStringList fileProblems() const;

    // DMX through OLA, kept in dmx.ini in the program folder and started
    // by start(): the console's pattern sent to a universe (an output among
    // the others, blackout included), and the board following a universe
    // ("under DMX control" while the input is on: the DMX band is up). The
    // input's rule: the board plays the show until frames arrive; while
    // they arrive the universe drives the board; after no frame for 2.5 s
    // the board goes back to the show and the band says "DMX perdu"; when
    // frames come back the universe takes the board again. Nothing connects
    // to olad until enabled; while olad is absent both links try again by
    // themselves. A link whose own entries in dmx.ini are unreadable or out
    // of range does not start (dmxFileProblems() names them).
    // dmxStatusText() says where they stand, whole (empty with both off and
    // nothing wrong); dmxStatusShort() the same in at most 28 characters.
    DmxSettings dmxSettings() const;
    QString dmxStatusText() const;
    QString dmxStatusShort() const;
    QStringList dmxFileProblems() const;
    bool isUnderDmxControl() const;
    // The DMX band's caption: "DMX", "DMX en attente", "DMX perdu".
    QString dmxBandText() const;
    bool isDmxOutputConnected() const;
    bool isDmxInputConnected() const;
    bool isDmxOutputRunning() const;   // started (connected or trying)
    // Refused (false, the reason in French in *error): a number out of its
    // range, an input and an output on one universe (a loop), olad's port
    // faulty in dmx.ini. Applied for this session only when dmx.ini cannot
    // be read or written: true, and *error says so.
    bool enableDmxOutput(int universe, int address, int onLevel, QString *error = nullptr);
    void disableDmxOutput();
    bool enableDmxInput(int universe, int address, QString *error = nullptr);
    void disableDmxInput();

    // Sound to light. The console listens to a source (an input, the
    // monitor of what the computer plays) or follows a sound file, and the
    // mode says what the sound does: Beat, each beat steps the running
    // animation in place of its period (the fader's or the tapped period is
    // kept and takes over again once Beat is left); Modulator, bass, middle
    // and treble light their groups of channels; FlashOnOnset, strong onsets
    // flash the chosen channels. Off gives the lamps back to the show as
    // they were. The levels, the beat and the tempo are read while a source
    // runs, whatever the mode. A source that goes away gives the lamps and
    // the period back to the show at once, the mode kept: it drives them
    // again when the source is back.
    enum class SoundMode { Off, Beat, Modulator, FlashOnOnset };
    Q_ENUM(SoundMode)
    enum class SoundBand { Bass, Middle, Treble };
    Q_ENUM(SoundBand)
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
    static constexpr int kSoundStatusShortChars = 28;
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
    static constexpr int kSoundBeatMarkMs = 120;

public slots:
    // Start-up: settings and pictures from the program folder, clock on.
    void start();
    // The window closes: the clock and both lamp drivers stop; if the
    // console was on, every output is sent the pattern 0 and the close waits
    // at most kCloseFlushMs for it to be written; then the board is released.
    void shutdown();
    // "Quitter": releases the board (the front end then closes).
    void quit();
    void tickClock();   // the clock in panel 4

    void toggleMasterSwitch();
    void toggleLampTest();     // "Test lampes"
    void toggleTableLever();
    void toggleAuxLever();

    // "Version PIC" and "Température": the requests to the board bound now.
    void requestFirmwareVersion();
    void requestTemperature();

    void toggleLamp(int i);
    void pressKnob(int k, jdl::ConsoleBackend::PointerButton button);
    void pressPanel(jdl::ConsoleBackend::PointerButton button);   // on the panel outside the knobs
    void dragPointer(double x, double y);   // the pointer moved over the panel, desk units
    void restorePointer();                  // the strip: ordinary pointer back
    void selectFaderGroup(int position);    // the operator put the group selector at position
    // Puts fader k's knob in the middle of the travel that gives level
    // (0..20, bounded), with a drag's consequences: every level refreshed,
    // the channels' countdowns restarted, the player's period set from the
    // general fader. For a keyboard or a MIDI fader.
    void setFaderLevel(int k, int level);

    // A tap of the tempo, now or at a steady-clock time (core/steadyclock.h),
    // such as a MIDI message's arrival. From the second tap of a count the
    // tempo sets the player's period: one minute over the tempo times the
    // steps per beat.
    void tapTempo();
    void tapTempoAt(qint64 timeNs);
    // 1, 2 or 4 (other values are ignored); a tapped tempo in effect gives
    // the player its new period at once.
    void setStepsPerBeat(int steps);
    void cycleStepsPerBeat();   // 1, 2, 4, 1...

    void toggleBlackout();
    // Held and let go by one source; without a source, the keyboard's.
    void holdBlackout(bool held);
    void holdFlash(bool held);
    void holdBlackout(bool held, const jdl::HoldSource &source);
    void holdFlash(bool held, const jdl::HoldSource &source);
    // Lets go every hold of source (a MIDI input gone, the keyboard lost):
    // what it held is off unless another source holds it too.
    jdl::ReleasedHolds releaseHolds(const jdl::HoldSource &source);

    void clickAnimationButton(int i);
    void rightClickAnimationButton(int i);
    void hoverAnimationButton(int i);
    void setSequencePause(int seconds);

    void hideBanner();
    // "Valider" in the settings dialog.
    void applyTemperatureSettings();
    // "Enregistrer" in the settings dialog.
    bool saveSettings(QString *error);
    void setSetting(jdl::ConsoleBackend::Setting which, const QVariant &value);

    void sendLampPattern(quint8 pattern);

    void setBoardRole(const QString &serial, jdl::BoardRole role);
    void chooseMainBoard(const QString &serial);

    // The board is present but cannot be opened (no access rights, busy):
    // says why in status panel 5 instead of staying silent.
    void showDeviceProblem(const QString &reason);

    // Sound to light (see soundMode()).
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
    void setSoundMode(jdl::ConsoleBackend::SoundMode mode);
    void setSoundBandChannels(int bass, int middle, int treble);
    void setSoundOnsetChannels(int channels);
    // The sound's tempo becomes the tapped tempo (when one is known).
    void useSoundTempo();

signals:
    void pictureApplied(jdl::PictureSlot slot, const QString &fileName);
    void switchedOnChanged(bool on);
    // A critical message to show without blocking the lamps or the board.
    void stopMessage(const QString &title, const QString &text);
    void errorMessage(const QString &text);

    void panelTextChanged(int panel, const QString &text);
    void lampChanged(int i, bool lit);
    void lampTestChanged(bool on);
    void knobMoved(int k);
    void knobPictureChanged(int k);
    void levelChanged(int j, int level);
    void gaugeChanged(int j, int value);
    void pointerChanged(bool upArrow);
    void groupSelectionChanged(int position);
    void playerPeriodChanged(int ms);
    void tempoChanged(double bpm);        // 0: the general fader has the period
    void stepsPerBeatChanged(int steps);
    void blackoutChanged(bool on);
    void flashChanged(bool on);
    void animationButtonChanged(int i);   // caption marks, face or tooltip
    void sequencePauseChanged(int seconds);
    void bannerChanged();
    void coverHeightChanged(int height);
    void auxLeverChanged(int state);
    void tableLeverChanged(int state);
    void temperatureMeasured(double celsius);
    void settingsChanged();
    void boardsChanged();   // boards(): a board came, went, or its role or the main board changed
    void dmxChanged();                          // DMX settings or link states
    void dmxStatusChanged(const QString &text);
    void dmxControlChanged(bool underDmx);
    void dmxBandTextChanged(const QString &text);
    void dmxFileProblemsChanged(const QStringList &problems);
    void soundModeChanged(jdl::ConsoleBackend::SoundMode mode);
    void soundSourceChanged();             // the list, the choice or the file
    void soundStatusChanged(const QString &text);
    void soundChannelsChanged();
    // The levels or the beat mark moved; at most once a frame while a
    // source runs.
    void soundMeterChanged();
    void soundTempoChanged(double bpm);

private:
    ConsoleBackend(std::unique_ptr<ConsoleParts> ownParts, ConsoleParts *borrowedParts, QObject *parent);

    void wire();
    void applyPicture(PictureSlot slot, const QString &fileName);
    // Runs the threshold check on a completed measurement while monitoring
    // is on.
    void checkMeasuredTemperature(double celsius);
    // Emits lampChanged for each indicator the engine's published state
    // changed since the last time.
    void showPublishedLamps();

    std::unique_ptr<ConsoleParts> m_ownParts;   // null when the caller keeps the parts
    ConsoleParts &m_parts;
    int m_systemOn = 0;
    int m_lampTest = 0;
    int m_tableLever = 0;
    quint16 m_shownLamps = 0;   // the indicators as lampChanged last told them
    // Tap tempo: the taps, the tempo in effect (0: the fader's period).
    void applyTempoPeriod();
    void followFaderPeriod(int ms);
    void handPeriodBackToFader();
    std::unique_ptr<TapTempo> m_tapTempo;
    double m_tempoBpm = 0.0;
    int m_stepsPerBeat = 1;
    // Blackout and flash.
    void setLiveOverride(bool blackoutToggled, const QList<HoldSource> &blackoutHolds,
                         const QList<HoldSource> &flashHolds);
    bool m_blackoutToggled = false;
    QList<HoldSource> m_blackoutHolds;   // the sources holding it now
    QList<HoldSource> m_flashHolds;
    QString m_aboutTitle;
    // Sound to light (consolesound.cpp).
    struct SoundState;
    struct SoundStateDeleter { void operator()(SoundState *state) const; };
    std::unique_ptr<SoundState, SoundStateDeleter> m_sound;
    void wireSound();
    void publishSoundMeter();
    void setSoundStatus(const QString &text, const QString &brief);
    bool refuseWithoutSoundAnalysis(QString *error = nullptr);
    void suspendSoundMode();
    void resumeSoundMode();
    // While Beat holds the player's period at 0, a period the fader or the
    // tapped tempo sets is kept for later: true when kept.
    bool keepPeriodForBeat(int ms);
    std::unique_ptr<DmxLink> m_dmx;
    std::unique_ptr<BoardRoster> m_boardRoster;

    QTimer m_clock;
    QString m_settingsProblem;   // param.ini as start() read it
    std::unique_ptr<EditorPlayback> m_editorPlayback;   // made on first use
};

} // namespace jdl

Q_DECLARE_METATYPE(jdl::PictureSlot)
