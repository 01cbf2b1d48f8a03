/*
 * Checks the keyboard shortcut table, the window that lists it and the dialog that edits MIDI
 * bindings. The keyboard tests walk jdl::keyboardMap() itself, so a new shortcut is covered as
 * soon as it enters that table. The MIDI test starts from a bindings file and a fake transport,
 * then works through the dialog's own widgets and compares what the dialog shows with the state of
 * the control surface and the saved file. There the bindings must be loaded before the dialog is
 * built, and the dialog and surface then have to stay in step in both directions.
 */
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTest>

#include "gui/keyboardmap.h"
#include "gui/keyboardmapwindow.h"
#include "gui/mididialog.h"
#include "live/controlsurface.h"
#include "midi/midihub.h"
#include "support/consolefixture.h"
#include "support/midifakes.h"

using jdl::KeyAction;
using jdl::KeyShortcut;
using jdl::LiveTarget;

namespace {

// The keys a French AZERTY keyboard gives without Shift or AltGr: letters,
// the top row (& é " ' ( - è _ ç à ) =), the punctuation of the bottom
// rows, and the keys that have no character.
bool azertyWithoutShift(QKeyCombination combination)
{
    const Qt::Key key = combination.key();
    // Keypad digits carry the same key codes as the top row, and only the modifier tells them
    // apart. Keypad 5 is accepted here, while a plain Key_5 falls through to the last test and is
    // refused, because AZERTY needs Shift for it.
    if (combination.keyboardModifiers() == Qt::KeypadModifier)
        return (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Enter;
    if (combination.keyboardModifiers() != Qt::NoModifier)
        return false;
    static const QSet<int> others = {
        Qt::Key_Ampersand, Qt::Key_Eacute, Qt::Key_QuoteDbl, Qt::Key_Apostrophe, Qt::Key_ParenLeft,
        Qt::Key_Minus, Qt::Key_Egrave, Qt::Key_Underscore, Qt::Key_Ccedilla, Qt::Key_Agrave,
        Qt::Key_ParenRight, Qt::Key_Equal, Qt::Key_Comma, Qt::Key_Semicolon, Qt::Key_Colon,
        Qt::Key_Exclam, Qt::Key_Ugrave, Qt::Key_Asterisk, Qt::Key_Space, Qt::Key_Return,
        Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,
    };
    // The range tests rely on Qt numbering A to Z and F1 to F12 without gaps.
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        || others.contains(key);
}

const jdl::MidiPortInfo kPadsIn{QStringLiteral("pads:out (JACK)"), QStringLiteral("JACK pads")};

} // namespace

class TestLiveWindows : public QObject
{
    Q_OBJECT
private slots:
    void everyControlHasAKeyWithoutShift();
    void noKeyIsUsedTwice();
    void keyboardMapWindowListsEveryShortcut();
    void midiDialogShowsInputsAndClearsBindings();
};

void TestLiveWindows::everyControlHasAKeyWithoutShift()
{
    // Each action (and each fader and animation button) has at least one
    // key that an AZERTY keyboard reaches without Shift.
    QSet<QPair<int, int>> reachable;
    // A set, so a button with two keys counts once and the size below is the number of different
    // buttons.
    QSet<int> animationButtons;
    for (const KeyShortcut &s : jdl::keyboardMap()) {
        // This holds for the whole table, including keys that AZERTY cannot reach: Shift, Ctrl or
        // Alt in an entry fails the test.
        QVERIFY2(s.key.keyboardModifiers() == Qt::NoModifier || s.key.keyboardModifiers() == Qt::KeypadModifier,
                 qPrintable(s.keyName));
        QVERIFY2(!s.keyName.isEmpty() && !s.description.isEmpty(), qPrintable(s.description));
        if (azertyWithoutShift(s.key))
            reachable.insert({int(s.action), s.index});
        if (s.action == KeyAction::AnimationButton)
            animationButtons.insert(s.index);
    }
    for (int i = 0; i < LiveTarget::kAnimationButtonCount; ++i)
        QVERIFY2(reachable.contains({int(KeyAction::AnimationButton), i}), qPrintable(QString::number(i)));
    // The loop above has found each index from 0 to the count minus one, so an equal size means
    // that no entry names a button outside that range.
    QCOMPARE(animationButtons.size(), LiveTarget::kAnimationButtonCount);
    for (int k = 0; k < LiveTarget::kFaderCount; ++k)
        QVERIFY2(reachable.contains({int(KeyAction::ChooseFader), k}), qPrintable(QString::number(k)));
    // Actions that have no numbered target are looked up with index 0, so their table entries must
    // keep 0 there.
    for (KeyAction action : {KeyAction::ToggleMasterSwitch, KeyAction::ToggleLampTest, KeyAction::ToggleTableLever,
                             KeyAction::ToggleAuxLever, KeyAction::RequestFirmwareVersion,
                             KeyAction::RequestTemperature, KeyAction::NextFaderGroup, KeyAction::FaderUp,
                             KeyAction::FaderDown, KeyAction::FaderToTop, KeyAction::FaderToBottom,
                             KeyAction::ToggleChosenLamp, KeyAction::ToggleBlackout, KeyAction::HoldBlackout,
                             KeyAction::HoldFlash, KeyAction::TapTempo, KeyAction::NextStepsPerBeat,
                             KeyAction::ShowKeyboardMap})
        QVERIFY2(reachable.contains({int(action), 0}), qPrintable(QString::number(int(action))));
    // The keyboard map opens with F1.
    const auto &map = jdl::keyboardMap();
    QVERIFY(std::any_of(map.begin(), map.end(), [](const KeyShortcut &s) {
        return s.action == KeyAction::ShowKeyboardMap && s.key == QKeyCombination(Qt::Key_F1);
    }));
}

void TestLiveWindows::noKeyIsUsedTwice()
{
    // The combined value packs key and modifiers into one int, so 5 on the keypad and 5 on the top
    // row are two different keys here.
    QHash<int, QString> seen;   // key -> what it does
    for (const KeyShortcut &s : jdl::keyboardMap()) {
        const int combined = s.key.toCombined();
        QVERIFY2(!seen.contains(combined),
                 qPrintable(s.keyName + QStringLiteral(" : ") + seen.value(combined) + QStringLiteral(" / ") + s.description));
        seen.insert(combined, s.description);
    }
}

void TestLiveWindows::keyboardMapWindowListsEveryShortcut()
{
    jdl::KeyboardMapWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Raccourcis clavier"));
    const auto &map = jdl::keyboardMap();
    // Compared before the loop because item() returns null for a row that does not exist, and the
    // loop dereferences it.
    QCOMPARE(window.table()->rowCount(), map.size());
    for (int row = 0; row < map.size(); ++row) {
        QCOMPARE(window.table()->item(row, 0)->text(), map.at(row).keyName);
        QCOMPARE(window.table()->item(row, 1)->text(), map.at(row).description);
    }
    // Two rows spot-checked against the desk's own captions.
    const auto chase = std::find_if(map.begin(), map.end(), [](const KeyShortcut &s) {
        // Indexes start at 0 in the code and at 1 in the bindings file: index 6 is "bouton 7" in
        // the MIDI test below.
        return s.action == KeyAction::AnimationButton && s.index == 6;
    });
    QVERIFY(chase != map.end());
    QCOMPARE(chase->description, QStringLiteral("Bouton « Chennillard »"));
    const auto general = std::find_if(map.begin(), map.end(), [](const KeyShortcut &s) {
        // The key is part of the search because a fader may have several keys and find_if stops at
        // the first match.
        return s.action == KeyAction::ChooseFader && s.index == 8 && s.key == QKeyCombination(Qt::Key_Ccedilla);
    });
    QVERIFY(general != map.end());
    QCOMPARE(general->keyName, QStringLiteral("ç"));
}

void TestLiveWindows::midiDialogShowsInputsAndClearsBindings()
{
    jdl::e2e::ConsoleFixture console;
    // Written before loadBindings() reads it. The channel comes first in the file, so "cc 1 7" is
    // shown as "CC 7, canal 1" in the table.
    jdl::e2e::writeLines(console.file(QStringLiteral("midi.txt")),
                         {QStringLiteral("fader 2 = cc 1 7"), QStringLiteral("bouton 7 = note 10 36"),
                          QStringLiteral("blackout = note 1 1")});
    jdl::testing::FakeMidiTransport transport;
    jdl::MidiHub hub(transport);
    jdl::ControlSurface surface(*console.console, &hub);
    QVERIFY(surface.loadBindings().isEmpty());

    jdl::MidiDialog dialog(surface);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("MIDI"));
    // With no port the list still holds one row, the message, so the count alone cannot tell the
    // two states apart and the text is compared as well.
    QCOMPARE(dialog.inputList()->count(), 1);
    QCOMPARE(dialog.inputList()->item(0)->text(), QStringLiteral("Aucune entrée MIDI trouvée"));

    // A controller plugged in shows up.
    transport.inputPorts = {kPadsIn};
    hub.start(60 * 1000);
    QCOMPARE(dialog.inputList()->count(), 1);
    QCOMPARE(dialog.inputList()->item(0)->text(), kPadsIn.name);

    QTableWidget *table = dialog.bindingTable();
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Fader 2"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("CC 7, canal 1"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Chennillard"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Note 36, canal 10"));
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("Blackout"));

    // "Effacer" on the animation button's row clears that one, for good.
    auto *clear = qobject_cast<QPushButton *>(table->cellWidget(1, 2));
    QVERIFY(clear);
    QCOMPARE(clear->text(), QStringLiteral("Effacer"));
    clear->click();
    // Delivers whatever the click left in the event queue before the rows are counted. The clear
    // pointer is not used after this point, since its row is gone.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(table->rowCount(), 2);
    QVERIFY(!surface.bindings().control({LiveTarget::Kind::AnimationButton, 6}).has_value());
    const auto lines = jdl::readTextLines(surface.bindingsPath());
    QVERIFY(lines && !lines->contains(QStringLiteral("bouton 7 = note 10 36")));

    // The learn box and the surface follow each other; the dialog says what
    // the next MIDI control binds to.
    QVERIFY(dialog.armedLabel()->isHidden());
    // The dialog is never shown in this test, so isVisible() would be false throughout. isHidden()
    // reports whether the label itself was hidden, which is what changes here.
    dialog.learnBox()->setChecked(true);
    QVERIFY(surface.isLearning());
    QVERIFY(!dialog.armedLabel()->isHidden());
    QVERIFY(dialog.armedLabel()->text().startsWith(QStringLiteral("Cliquez la commande du pupitre")));
    // Index 2 is the third fader, hence "Fader 3" in the label.
    QVERIFY(surface.armTarget({LiveTarget::Kind::Fader, 2}));
    QVERIFY(dialog.armedLabel()->text().startsWith(QStringLiteral("« Fader 3 » : bougez ou pressez")));
    // The other direction: learning is ended on the surface, and the box has to untick itself.
    surface.setLearning(false);
    QVERIFY(!dialog.learnBox()->isChecked());
    QVERIFY(dialog.armedLabel()->isHidden());

    QVERIFY(dialog.clearAllButton()->isEnabled());
    dialog.clearAllButton()->click();
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(surface.bindings().isEmpty());
    QVERIFY(!dialog.clearAllButton()->isEnabled());
}

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_MAIN(TestLiveWindows)
#include "test_livewindows.moc"
