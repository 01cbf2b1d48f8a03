/*
 * Builds the table that ties each shortcut key of the desk to what it acts on, how it acts and the
 * French texts that present it. buildMap() fills the list in display order, taking missing
 * descriptions from the control registry, and keyboardMap() keeps the one result for the whole
 * program. MainWindow::buildShortcuts() makes a QShortcut from each entry and KeyboardMapWindow
 * shows the same entries as rows, so a key added here reaches both. No action runs here:
 * MainWindow works it out from the target and the effect.
 */
#include "gui/keyboardmap.h"

#include "backend/consolebackend.h"
#include "backend/deskcontrols.h"

namespace jdl {

namespace {

// The animation buttons on the letters of the top row, then the home row.
struct ButtonKey
{
    int button;
    Qt::Key key;
};
// The button numbers do not follow the keyboard: 12, 13 and 14 sit between 2 and 3 on the top row,
// so R presses button 12 and U button 3. Each number from 0 to 14 appears once.
constexpr ButtonKey kButtonKeys[] = {
    {0, Qt::Key_A},  {1, Qt::Key_Z},  {2, Qt::Key_E},  {12, Qt::Key_R}, {13, Qt::Key_T},
    {14, Qt::Key_Y}, {3, Qt::Key_U},  {4, Qt::Key_I},  {5, Qt::Key_O},  {6, Qt::Key_P},
    {7, Qt::Key_Q},  {8, Qt::Key_S},  {9, Qt::Key_D},  {10, Qt::Key_F}, {11, Qt::Key_G},
};

// The top row of an AZERTY keyboard without Shift: & é " ' ( - è _ ç.
constexpr Qt::Key kAzertyDigitRow[DeskFacet::kFaderCount] = {
    Qt::Key_Ampersand, Qt::Key_Eacute, Qt::Key_QuoteDbl, Qt::Key_Apostrophe, Qt::Key_ParenLeft,
    Qt::Key_Minus,     Qt::Key_Egrave, Qt::Key_Underscore, Qt::Key_Ccedilla,
};

// Works because Qt gives these keys the Unicode value of their character: Qt::Key_Eacute is 0xC9,
// É, shown as é, while & and ( have no small form and stay as they are. Keys without a character,
// such as the arrows, have codes too large for 16 bits and need a written name instead.
QString characterName(Qt::Key key)
{
    // Qt names letters by their capital; the accented keys show small.
    const QChar c(static_cast<char16_t>(key));
    return key >= Qt::Key_A && key <= Qt::Key_Z ? QString(c) : QString(c.toLower());
}

// The caption of a control of the desk, as the registry has it.
QString captionOf(const QString &control)
{
    for (const Control::Spec &spec : deskcontrol::specs())
        if (spec.name == control)
            return spec.caption;
    // A name the registry does not have comes back unchanged, so the row still shows which control
    // it is about.
    return control;
}

QList<KeyShortcut> buildMap()
{
    using namespace deskcontrol;
    QList<KeyShortcut> map;
    auto add = [&map](KeyTarget target, const QString &control, KeyEffect effect, QKeyCombination key,
                      const QString &name, const QString &description = QString()) {
        // The braces fill KeyShortcut in the order of its fields and leave oncePerPress at false;
        // an entry that needs it sets it afterwards.
        map.append({target, control, effect, key, name, description.isEmpty() ? captionOf(control) : description});
    };
    auto control = [&add](const char *control, KeyEffect effect, QKeyCombination key, const QString &name,
                          const QString &description = QString()) {
        add(KeyTarget::Control, QString::fromLatin1(control), effect, key, name, description);
    };

    control(kSwitch, KeyEffect::Press, Qt::Key_Return, QStringLiteral("Entrée"),
            QStringLiteral("Marche / arrêt de la console (START/STOP)"));
    // Qt has separate codes for the two keys, Key_Return for the main one and Key_Enter for the
    // keypad's, so each needs its own entry.
    control(kSwitch, KeyEffect::Press, Qt::KeypadModifier | Qt::Key_Enter, QStringLiteral("Entrée (pavé numérique)"),
            QStringLiteral("Marche / arrêt de la console (START/STOP)"));

    for (const ButtonKey &b : kButtonKeys)
        add(KeyTarget::Control, animationButton(b.button), KeyEffect::Press, b.key, characterName(b.key),
            QStringLiteral("Bouton « %1 »").arg(captionOf(animationButton(b.button))));

    control(kBlackout, KeyEffect::Press, Qt::Key_B, QStringLiteral("B"),
            QStringLiteral("Blackout : tout éteint, ou le spectacle reprend"));
    // MainWindow::applyHold() sets a Hold control to 1 at the press and to 0 at the real release.
    // It finds the entry by the key alone, without modifiers, so a keypad entry with the same key
    // code would act along with it.
    control(kBlackoutHold, KeyEffect::Hold, Qt::Key_V, QStringLiteral("V"),
            QStringLiteral("Blackout tant que la touche est enfoncée"));
    control(kFlash, KeyEffect::Hold, Qt::Key_N, QStringLiteral("N"),
            QStringLiteral("Flash : toutes les lampes allumées tant que la touche est enfoncée"));
    // Space is also every desktop's key of a focused button: there it
    // presses the button, and the semicolon taps always.
    control(kTap, KeyEffect::Press, Qt::Key_Space, QStringLiteral("Espace"),
            QStringLiteral("Taper le tempo (2 à 8 frappes) ; sur un bouton qui a le focus : le presser"));
    // Must come right after its control() call, since it marks the entry just added. The flag
    // sends the press through HeldKeys, though the effect is Press.
    map.last().oncePerPress = true;
    control(kTap, KeyEffect::Press, Qt::Key_Semicolon, QStringLiteral(";"),
            QStringLiteral("Taper le tempo, même quand un bouton a le focus"));
    map.last().oncePerPress = true;
    control(kStepsPerBeat, KeyEffect::Press, Qt::Key_Comma, QStringLiteral(","),
            QStringLiteral("Pas de l'animation par temps : 1, 2 ou 4"));

    // The place in the row is the fader's index: é, at index 1, chooses fader(1).
    for (int k = 0; k < DeskFacet::kFaderCount; ++k)
        add(KeyTarget::ChooseFader, fader(k), KeyEffect::Press, kAzertyDigitRow[k], characterName(kAzertyDigitRow[k]),
            QStringLiteral("Choisir « %1 »").arg(captionOf(fader(k))));
    // Qt's digit codes are consecutive, so k = 0 gives Key_1 and k = 8 gives Key_9; a tenth fader
    // would run past the digits.
    for (int k = 0; k < DeskFacet::kFaderCount; ++k)
        add(KeyTarget::ChooseFader, fader(k), KeyEffect::Press, Qt::KeypadModifier | Qt::Key(Qt::Key_1 + k),
            QStringLiteral("%1 (pavé numérique)").arg(k + 1), QStringLiteral("Choisir « %1 »").arg(captionOf(fader(k))));
    // The control's name stays empty because the fader is known only when the key is pressed:
    // runKeyAction() then asks the desk for its selected knob, and does nothing when there is
    // none.
    add(KeyTarget::ChosenFader, QString(), KeyEffect::Up, Qt::Key_Up, QStringLiteral("Flèche haut"),
        QStringLiteral("Monter le fader choisi d'un cran (clignotement plus rapide)"));
    add(KeyTarget::ChosenFader, QString(), KeyEffect::Down, Qt::Key_Down, QStringLiteral("Flèche bas"),
        QStringLiteral("Descendre le fader choisi d'un cran (clignotement plus lent)"));
    add(KeyTarget::ChosenFader, QString(), KeyEffect::ToTop, Qt::Key_PageUp, QStringLiteral("Page précédente"),
        QStringLiteral("Fader choisi tout en haut (niveau 0 : voie éteinte)"));
    add(KeyTarget::ChosenFader, QString(), KeyEffect::ToBottom, Qt::Key_PageDown, QStringLiteral("Page suivante"),
        QStringLiteral("Fader choisi tout en bas (niveau 20)"));
    control(kFaderGroup, KeyEffect::Press, Qt::Key_M, QStringLiteral("M"),
            QStringLiteral("Sélection multiple des faders : position suivante"));
    // Does nothing when the chosen knob's index is not below desk::kChannelCount, as only the
    // channels have a lamp.
    add(KeyTarget::ChosenLamp, QString(), KeyEffect::Press, Qt::Key_K, QStringLiteral("K"),
        QStringLiteral("Allumer ou éteindre la lampe du fader choisi"));

    // With no description given, these rows show the registry's caption.
    control(kLampTest, KeyEffect::Press, Qt::Key_L, QStringLiteral("L"));
    control(kTableLever, KeyEffect::Press, Qt::Key_W, QStringLiteral("W"));
    control(kAuxLever, KeyEffect::Press, Qt::Key_X, QStringLiteral("X"));
    control(kFirmwareVersion, KeyEffect::Press, Qt::Key_H, QStringLiteral("H"));
    control(kTemperature, KeyEffect::Press, Qt::Key_J, QStringLiteral("J"));
    const QString longer = QStringLiteral("Séquence : une seconde de plus entre deux pas");
    const QString shorter = QStringLiteral("Séquence : une seconde de moins entre deux pas");
    control(kSequencePause, KeyEffect::Up, Qt::Key_Equal, QStringLiteral("="), longer);
    control(kSequencePause, KeyEffect::Down, Qt::Key_ParenRight, QStringLiteral(")"), shorter);
    control(kSequencePause, KeyEffect::Up, Qt::KeypadModifier | Qt::Key_Plus, QStringLiteral("+ (pavé numérique)"), longer);
    // The modifier keeps this key apart from the main row's minus, which chooses fader(5).
    control(kSequencePause, KeyEffect::Down, Qt::KeypadModifier | Qt::Key_Minus, QStringLiteral("- (pavé numérique)"), shorter);
    control(kSoundMode, KeyEffect::Press, Qt::Key_C, QStringLiteral("C"),
            QStringLiteral("Son vers lumière : mode suivant"));
    control(kDmxInput, KeyEffect::Press, Qt::Key_F2, QStringLiteral("F2"),
            QStringLiteral("La carte obéit au DMX, ou au pupitre"));
    add(KeyTarget::KeyboardMap, QString(), KeyEffect::Press, Qt::Key_F1, QStringLiteral("F1"),
        QStringLiteral("Raccourcis clavier"));
    add(KeyTarget::MenuBar, QString(), KeyEffect::Press, Qt::Key_F10, QStringLiteral("F10"),
        QStringLiteral("Ouvrir les menus (ou Alt et la lettre soulignée)"));
    return map;
}

} // namespace

// Built at the first call and kept until the program ends. MainWindow's shortcuts hold pointers to
// the entries, so the list must stay unchanged once built.
const QList<KeyShortcut> &keyboardMap()
{
    static const QList<KeyShortcut> map = buildMap();
    return map;
}

} // namespace jdl
