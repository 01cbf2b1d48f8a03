#pragma once

#include "backend/consolebackend.h"

#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <array>

class QAction;
class QLabel;
class QPushButton;
class QShortcut;
class QSlider;

namespace jdl {

class ControlSurface;
class FaceButton;
class FaderPanel;
class KeyboardMapWindow;
struct KeyShortcut;
class MidiDialog;
class AudioDialog;
class DmxDialog;
class PictureControl;
class SettingsDialog;
class TerminationSignals;
class HeldKeys;
class StatusBarView;
class LinkStatusView;

// The main window: a view over the console's façade. It places every
// widget, forwards the operator's actions and shows the console's state.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static const QString kTitle;
    static constexpr int kClientWidth = 695;
    static constexpr int kClientHeight = 514;

    explicit MainWindow(ConsoleBackend &console, QWidget *parent = nullptr);
    ~MainWindow() override;

    ConsoleBackend &console() { return m_console; }
    FaderPanel *faderPanel() const { return m_faderPanel; }
    PictureControl *masterSwitch() const { return m_masterSwitch; }
    PictureControl *powerLight() const { return m_powerLight; }
    PictureControl *auxLever() const { return m_auxLever; }
    PictureControl *tableLever() const { return m_tableLever; }
    QWidget *pointerStrip() const { return m_pointerStrip; }
    QLabel *temperatureBanner() const { return m_temperatureBanner; }
    QWidget *cover() const { return m_cover; }
    PictureControl *plate() const { return m_auxPlate; }
    FaceButton *animationButton(int index) const { return m_animationButtons[static_cast<size_t>(index)]; }
    QPushButton *versionButton() const { return m_versionButton; }
    QPushButton *temperatureButton() const { return m_temperatureButton; }
    QPushButton *lampTestButton() const { return m_lampTestButton; }
    QSlider *groupSelector() const { return m_groupSelector; }
    QSlider *sequencePauseSlider() const { return m_sequencePause; }
    StatusBarView *statusView() const { return m_status; }
    LinkStatusView *linkStatusView() const { return m_linkStatus; }
    SettingsDialog *settingsDialog() const { return m_settingsDialog; }
    QAction *settingsAction() const { return m_settingsAction; }
    QAction *aboutAction() const { return m_aboutAction; }
    QAction *quitAction() const { return m_quitAction; }
    // Ends the console as "Quitter" does, then the event loop, when one of
    // the termination signals arrives (a logout, a shutdown, `kill`).
    void quitOnTermination(TerminationSignals &termination);
    QMenu *boardMenu() const { return m_boardMenu; }

    // Playing live. Every key of keyboardMap() is a shortcut of this window
    // (never of its dialogs); a focused slider keeps its arrow, page, home
    // and end keys, and choosing a fader by its key takes the focus back
    // to the desk. The hold keys (blackout, flash) act on press and on
    // release, auto-repeat ignored.
    //
    // From the keyboard alone: Tab goes through the desk's controls in the
    // order focusOrder() gives (the faders, the lamps, the switch, the
    // levers, then the band below the desk row by row, once the cover is
    // off it); each shows a mark of the focus. Space presses the button (or lamp, switch, lever) that has
    // the focus, once per press however the keyboard repeats it; elsewhere
    // Space taps the tempo, and ";" always does. F10 opens the menus.
    QList<QWidget *> focusOrder() const { return m_focusOrder; }
    QAction *keyboardMapAction() const { return m_keyboardMapAction; }
    QAction *midiAction() const { return m_midiAction; }
    KeyboardMapWindow *keyboardMapWindow() const { return m_keyboardMap; }   // null until opened
    MidiDialog *midiDialog() const { return m_midiDialog; }                  // null until opened
    // "Audio" → "Son vers lumière...": the sound-to-light dialog.
    QAction *audioAction() const { return m_audioAction; }
    AudioDialog *audioDialog() const { return m_audioDialog; }               // null until opened
    void showAudioDialog();
    // The tempo beside the general fader: a click taps, a right click
    // changes the steps per beat.
    QLabel *tempoDisplay() const { return m_tempoDisplay; }
    // "BLACKOUT" across the desk's name plate while blackout is on.
    QLabel *blackoutMark() const { return m_blackoutMark; }
    // "DMX" across the desk while the board follows a DMX universe; the
    // links to olad in the status bar; "DMX (OLA)..." in the "Carte" menu.
    QLabel *dmxMark() const { return m_dmxMark; }
    QAction *dmxAction() const { return m_dmxAction; }
    DmxDialog *dmxDialog() const { return m_dmxDialog; }   // null until opened
    // The MIDI control surface: its dialog, and in its learn mode a click on
    // a desk control (or the control's key) arms that control instead of
    // acting. Without one the "MIDI" entry is disabled.
    void attachControlSurface(ControlSurface *surface);
    // Once the console started and the surface read its bindings: every
    // problem met in the console's own files (param.ini, cartes.ini,
    // dmx.ini, midi.txt), each naming its file, in one notice. Nothing when
    // all were read whole.
    void showFileProblems();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMenu();
    void buildPanel(QWidget *central);
    void buildBand(QWidget *central);
    void buildCover(QWidget *central);
    void wire();
    void applyPicture(PictureSlot slot, const QString &fileName);
    void refreshButton(int index);
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text);
    // The desktop opened no editor on path: said once, with the console's
    // own editor for that file offered.
    void offerConsoleEditor(const QString &path);
    void buildShortcuts();
    void buildFocusOrder();
    // Space on a focused button of the desk; true when the event is used.
    bool pressFocusedControl(QObject *watched, QEvent *event);
    void pressControl(QWidget *control);
    void followCover();
    void openMenuBar();
    void runKeyAction(const KeyShortcut &shortcut);
    void pressHoldKey(const KeyShortcut &shortcut);
    void applyHold(int key, bool held);
    void releaseHeldKeys();
    bool armForLearning(const QString &control);
    // Closes the editors' windows, each asking about unsaved work (none
    // when the console ends on a signal); false when one was kept open.
    bool closeEditors();
    // A click on widget in learn mode arms control (a registry name).
    void watchForLearning(QWidget *widget, const QString &control);
    // A control of the desk by its registry name.
    void act(const char *control);
    void showKeyboardMap();
    void showMidiDialog();
    void showDmxDialog();
    void showTempo();

    ConsoleBackend &m_console;
    FaderPanel *m_faderPanel = nullptr;
    PictureControl *m_masterSwitch = nullptr;
    PictureControl *m_powerLight = nullptr;
    PictureControl *m_auxLever = nullptr;
    PictureControl *m_tableLever = nullptr;
    QWidget *m_pointerStrip = nullptr;
    QLabel *m_temperatureBanner = nullptr;
    QWidget *m_cover = nullptr;
    PictureControl *m_auxPlate = nullptr;
    std::array<FaceButton *, ShowFacet::kAnimationButtonCount> m_animationButtons{};
    QPixmap m_faceIdle;
    QPixmap m_faceActive;
    QPushButton *m_versionButton = nullptr;
    QPushButton *m_temperatureButton = nullptr;
    QPushButton *m_lampTestButton = nullptr;
    QSlider *m_groupSelector = nullptr;
    QSlider *m_sequencePause = nullptr;
    StatusBarView *m_status = nullptr;
    LinkStatusView *m_linkStatus = nullptr;
    SettingsDialog *m_settingsDialog = nullptr;
    QAction *m_settingsAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_quitAction = nullptr;
    QMenu *m_boardMenu = nullptr;
    QAction *m_keyboardMapAction = nullptr;
    QAction *m_midiAction = nullptr;
    KeyboardMapWindow *m_keyboardMap = nullptr;
    MidiDialog *m_midiDialog = nullptr;
    QAction *m_audioAction = nullptr;
    AudioDialog *m_audioDialog = nullptr;
    QLabel *m_tempoDisplay = nullptr;
    QLabel *m_blackoutMark = nullptr;
    QLabel *m_dmxMark = nullptr;
    QAction *m_dmxAction = nullptr;
    DmxDialog *m_dmxDialog = nullptr;
    QPointer<ControlSurface> m_surface;
    QList<QShortcut *> m_shortcuts;
    HeldKeys *m_heldKeys = nullptr;          // hold keys down now, the auto-repeat aside
    HeldKeys *m_pressKeys = nullptr;         // Space down on a focused button
    QPointer<QWidget> m_pressTarget;         // the button it went down on
    QList<QWidget *> m_pressables;           // the desk's buttons Space presses
    QList<QWidget *> m_focusOrder;
    QList<QWidget *> m_band;                 // the controls the cover hides at start
    QHash<QObject *, QString> m_learnControls;
    QPointer<QMessageBox> m_editorOffer;
    bool m_endingOnSignal = false;   // the desk's widgets learn mode arms, and their controls
};

} // namespace jdl
