#pragma once

#include <QKeyCombination>
#include <QList>
#include <QString>

namespace jdl {

// What a key does on the desk.
enum class KeyAction {
    ToggleMasterSwitch,
    ToggleLampTest,
    ToggleTableLever,
    ToggleAuxLever,
    RequestFirmwareVersion,
    RequestTemperature,
    NextFaderGroup,       // the group selector one position on (0, 1, 2, 3, 0...)
    ChooseFader,          // index 0..8
    FaderUp,              // the chosen fader's knob one level up (level - 1)
    FaderDown,            // one level down (level + 1)
    FaderToTop,           // level 0
    FaderToBottom,        // level 20
    ToggleChosenLamp,     // the lamp of the chosen channel by hand
    AnimationButton,      // index 0..14
    ToggleBlackout,
    HoldBlackout,         // while the key is held
    HoldFlash,            // while the key is held
    TapTempo,
    NextStepsPerBeat,     // the player steps 1, 2 or 4 times a beat
    ShowKeyboardMap,
};

// One shortcut: the key (with Qt::KeypadModifier for the numeric keypad,
// no other modifier), its name on the keyboard, in French, and what it does.
// The keys are meant for the main window only (window-wide shortcuts), so a
// text box of the settings dialog keeps its own keys.
struct KeyShortcut
{
    KeyAction action;
    int index;   // fader or animation button; 0 otherwise
    QKeyCombination key;
    QString keyName;
    QString description;
    bool whileHeld;   // acts on press and release, not as a shortcut
};

// Every shortcut of the desk, in the order the "Raccourcis clavier" window
// lists them. Keys a French AZERTY keyboard reaches without Shift come
// first; some actions have a second key (the numeric keypad, the digits of
// other layouts).
const QList<KeyShortcut> &keyboardMap();

} // namespace jdl
