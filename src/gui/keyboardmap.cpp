/*
 * Builds the one table of the desk's keys, which serves both the shortcuts the main window creates
 * and the rows of the help window. buildMap() appends the entries in display order, taking letters
 * and digit-row keys from two constant tables and naming them through characterName().
 * keyboardMap() runs it on the first call and hands out the same list from then on.
 */
#include "gui/keyboardmap.h"

#include "backend/consolebackend.h"

namespace jdl {

namespace {

// The animation buttons on the letters of the top row, then the home row.
struct ButtonKey
{
    int button;
    Qt::Key key;
};
// Listed in keyboard order, not button order: R, T and Y carry buttons 12 to 14 between 2 and 3.
// Buttons 0 to 14 must each appear once, or a button has no key or two.
constexpr ButtonKey kButtonKeys[] = {
    {0, Qt::Key_A},  {1, Qt::Key_Z},  {2, Qt::Key_E},  {12, Qt::Key_R}, {13, Qt::Key_T},
    {14, Qt::Key_Y}, {3, Qt::Key_U},  {4, Qt::Key_I},  {5, Qt::Key_O},  {6, Qt::Key_P},
    {7, Qt::Key_Q},  {8, Qt::Key_S},  {9, Qt::Key_D},  {10, Qt::Key_F}, {11, Qt::Key_G},
};

// The top row of an AZERTY keyboard without Shift: & é " ' ( - è _ ç.
constexpr Qt::Key kAzertyDigitRow[ConsoleBackend::kFaderCount] = {
    Qt::Key_Ampersand, Qt::Key_Eacute, Qt::Key_QuoteDbl, Qt::Key_Apostrophe, Qt::Key_ParenLeft,
    Qt::Key_Minus,     Qt::Key_Egrave, Qt::Key_Underscore, Qt::Key_Ccedilla,
};

QString faderName(int k)
{
    // Indexes count from 0 and names from 1, so fader 0 reads "1".
    return k == desk::kGeneralFader ? QStringLiteral("Général") : QString::number(k + 1);
}

// Works only for keys whose code is their character code, such as Key_Eacute (0xC9, shown as é).
// Return, the arrows and F1 have codes above 16 bits, which the cast would cut, so buildMap()
// spells their names out.
QString characterName(Qt::Key key)
{
    // Qt names letters by their capital; the accented keys show small.
    const QChar c(static_cast<char16_t>(key));
    return key >= Qt::Key_A && key <= Qt::Key_Z ? QString(c) : QString(c.toLower());
}

// A key combination may occur only once: with two shortcuts on the same keys Qt reports an
// ambiguous activation, and neither action runs. An action may have several keys.
QList<KeyShortcut> buildMap()
{
    QList<KeyShortcut> map;
    auto add = [&map](KeyAction action, int index, QKeyCombination key, const QString &name,
                      const QString &description, bool held = false) {
        map.append({action, index, key, name, description, held});
    };

    add(KeyAction::ToggleMasterSwitch, 0, Qt::Key_Return, QStringLiteral("Entrée"),
        QStringLiteral("Marche / arrêt de la console (START/STOP)"));
    // Qt gives the keypad's Enter its own key code and modifier, so the Return entry above does
    // not catch it.
    add(KeyAction::ToggleMasterSwitch, 0, Qt::KeypadModifier | Qt::Key_Enter,
        QStringLiteral("Entrée (pavé numérique)"), QStringLiteral("Marche / arrêt de la console (START/STOP)"));

    // The caption comes from the same function that labels the buttons on the desk, so the two
    // texts agree.
    for (const ButtonKey &b : kButtonKeys)
        add(KeyAction::AnimationButton, b.button, b.key, characterName(b.key),
            QStringLiteral("Bouton « %1 »").arg(ConsoleBackend::animationButtonCaption(b.button)));

    add(KeyAction::ToggleBlackout, 0, Qt::Key_B, QStringLiteral("B"),
        QStringLiteral("Blackout : tout éteint, ou le spectacle reprend"));
    // The main window finds held entries by key code alone, ignoring modifiers, so two held
    // entries on one key would both act.
    add(KeyAction::HoldBlackout, 0, Qt::Key_V, QStringLiteral("V"),
        QStringLiteral("Blackout tant que la touche est enfoncée"), true);
    add(KeyAction::HoldFlash, 0, Qt::Key_N, QStringLiteral("N"),
        QStringLiteral("Flash : toutes les lampes allumées tant que la touche est enfoncée"), true);
    add(KeyAction::TapTempo, 0, Qt::Key_Space, QStringLiteral("Espace"),
        QStringLiteral("Taper le tempo (2 à 8 frappes)"));
    add(KeyAction::NextStepsPerBeat, 0, Qt::Key_Comma, QStringLiteral(","),
        QStringLiteral("Pas de l'animation par temps : 1, 2 ou 4"));

    for (int k = 0; k < ConsoleBackend::kFaderCount; ++k)
        add(KeyAction::ChooseFader, k, kAzertyDigitRow[k], characterName(kAzertyDigitRow[k]),
            QStringLiteral("Choisir le fader %1").arg(faderName(k)));
    // Qt's digit codes are consecutive: k = 0 gives Key_1 and k = 8 gives Key_9. KeypadModifier
    // keeps these apart from the digits of the top row.
    for (int k = 0; k < ConsoleBackend::kFaderCount; ++k)
        add(KeyAction::ChooseFader, k, Qt::KeypadModifier | Qt::Key(Qt::Key_1 + k),
            QStringLiteral("%1 (pavé numérique)").arg(k + 1), QStringLiteral("Choisir le fader %1").arg(faderName(k)));
    // Acts on the knob selected at that moment, so the index is unused. Up lowers the number: from
    // level 7 the fader goes to 6.
    add(KeyAction::FaderUp, 0, Qt::Key_Up, QStringLiteral("Flèche haut"),
        QStringLiteral("Monter le fader choisi d'un cran (clignotement plus rapide)"));
    add(KeyAction::FaderDown, 0, Qt::Key_Down, QStringLiteral("Flèche bas"),
        QStringLiteral("Descendre le fader choisi d'un cran (clignotement plus lent)"));
    add(KeyAction::FaderToTop, 0, Qt::Key_PageUp, QStringLiteral("Page précédente"),
        QStringLiteral("Fader choisi tout en haut (niveau 0 : voie éteinte)"));
    add(KeyAction::FaderToBottom, 0, Qt::Key_PageDown, QStringLiteral("Page suivante"),
        QStringLiteral("Fader choisi tout en bas (niveau 20)"));
    add(KeyAction::NextFaderGroup, 0, Qt::Key_M, QStringLiteral("M"),
        QStringLiteral("Sélection multiple des faders : position suivante"));
    add(KeyAction::ToggleChosenLamp, 0, Qt::Key_K, QStringLiteral("K"),
        QStringLiteral("Allumer ou éteindre la lampe du fader choisi"));

    add(KeyAction::ToggleLampTest, 0, Qt::Key_L, QStringLiteral("L"), QStringLiteral("Test lampes"));
    add(KeyAction::ToggleTableLever, 0, Qt::Key_W, QStringLiteral("W"), QStringLiteral("Levier de la table"));
    add(KeyAction::ToggleAuxLever, 0, Qt::Key_X, QStringLiteral("X"), QStringLiteral("Levier des auxiliaires"));
    add(KeyAction::RequestFirmwareVersion, 0, Qt::Key_H, QStringLiteral("H"), QStringLiteral("Version PIC"));
    add(KeyAction::RequestTemperature, 0, Qt::Key_J, QStringLiteral("J"), QStringLiteral("Température"));
    // The main window appends this key's name to the menu item, so a second key for this action
    // would be appended as well.
    add(KeyAction::ShowKeyboardMap, 0, Qt::Key_F1, QStringLiteral("F1"), QStringLiteral("Raccourcis clavier"));
    return map;
}

} // namespace

const QList<KeyShortcut> &keyboardMap()
{
    // The main window's shortcuts keep pointers to these entries, so the list must stay unchanged
    // once built.
    static const QList<KeyShortcut> map = buildMap();
    return map;
}

} // namespace jdl
