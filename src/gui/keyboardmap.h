#pragma once

#include <QKeyCombination>
#include <QList>
#include <QString>

namespace jdl {

// What a key acts on: a control of the desk by its registry name
// (backend/deskcontrols.h), the chosen fader or its lamp, or the window.
enum class KeyTarget {
    Control,        // control: the registry's name
    ChooseFader,    // control: the fader to choose ("fader 3", "general")
    ChosenFader,    // the fader chosen last (by a key or a click)
    ChosenLamp,     // the lamp of the chosen channel fader
    KeyboardMap,    // the window of the keys
    MenuBar,        // the window's menu bar, opened on its first menu
};

// How the key acts on its control.
enum class KeyEffect {
    Press,       // a press, a toggle flipped, the next choice
    Hold,        // held while the key is down
    Up,          // a level one notch towards its top
    Down,        // one notch towards its bottom
    ToTop,       // the top of its travel
    ToBottom,    // the bottom
};

// One shortcut: the key (with Qt::KeypadModifier for the numeric keypad,
// no other modifier), its name on the keyboard, in French, what it acts on
// and how, and what it does, in French (the control's caption when no more
// is said). The keys are meant for the main window only (window-wide
// shortcuts), so a text box of the settings dialog keeps its own keys.
struct KeyShortcut
{
    KeyTarget target;
    QString control;
    KeyEffect effect;
    QKeyCombination key;
    QString keyName;
    QString description;
    // A press acts once however long the key is held, the keyboard's
    // auto-repeat aside (the tap: a held key is one tap).
    bool oncePerPress = false;

    bool whileHeld() const { return effect == KeyEffect::Hold; }
    // Up and down repeat while their key is held.
    bool repeats() const { return effect == KeyEffect::Up || effect == KeyEffect::Down; }
};

// Every shortcut of the desk, in the order the "Raccourcis clavier" window
// lists them. Keys a French AZERTY keyboard reaches without Shift come
// first; some actions have a second key (the numeric keypad, the digits of
// other layouts).
const QList<KeyShortcut> &keyboardMap();

} // namespace jdl
