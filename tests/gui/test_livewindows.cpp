/*
 * Exercises the keyboard map, the window that prints it and the MIDI dialog, with only the MIDI
 * transport faked. Two tests read the shortcut table as plain data, one for reach on an AZERTY
 * keyboard and one for clashes, and a third compares the window with that table row by row. The
 * last one writes midi.txt, loads it into a control surface and then plays one long scenario,
 * where each step starts from the bindings and the learn state left by the step before. Changes go
 * in through the dialog and are read from the surface, and the other way round.
 */
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTest>

#include "backend/deskcontrols.h"

#include "gui/keyboardmap.h"
#include "gui/keyboardmapwindow.h"
#include "gui/mididialog.h"
#include "live/controlsurface.h"
#include "midi/midihub.h"
#include "support/consolefixture.h"
#include "support/midifakes.h"

using jdl::KeyEffect;
using jdl::KeyTarget;
using jdl::KeyShortcut;

namespace {

// The keys a French AZERTY keyboard gives without Shift or AltGr: letters,
// the top row (& é " ' ( - è _ ç à ) =), the punctuation of the bottom
// rows, and the keys that have no character.
bool azertyWithoutShift(QKeyCombination combination)
{
    const Qt::Key key = combination.key();
    // The comparison is exact: a keypad key held with Ctrl does not match here and is turned down
    // by the next test.
    if (combination.keyboardModifiers() == Qt::KeypadModifier)
        return (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Enter;
    if (combination.keyboardModifiers() != Qt::NoModifier)
        return false;
    // The top-row digits are left out because AZERTY needs Shift for them: Key_5 gives false here,
    // while the keypad's 5 was accepted above.
    static const QSet<int> others = {
        Qt::Key_Ampersand, Qt::Key_Eacute, Qt::Key_QuoteDbl, Qt::Key_Apostrophe, Qt::Key_ParenLeft,
        Qt::Key_Minus, Qt::Key_Egrave, Qt::Key_Underscore, Qt::Key_Ccedilla, Qt::Key_Agrave,
        Qt::Key_ParenRight, Qt::Key_Equal, Qt::Key_Comma, Qt::Key_Semicolon, Qt::Key_Colon,
        Qt::Key_Exclam, Qt::Key_Ugrave, Qt::Key_Asterisk, Qt::Key_Space, Qt::Key_Return,
        Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,
    };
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
    // Every control of the desk has at least one key that an AZERTY
    // keyboard reaches without Shift (a lamp through K on its chosen
    // fader), and so has every way a key acts.
    QSet<QString> reachable;
    QSet<int> targets, effects;
    for (const KeyShortcut &s : jdl::keyboardMap()) {
        // Asked of every entry, even those the AZERTY filter then skips, so a shortcut with Shift
        // or Ctrl fails whatever its key.
        QVERIFY2(s.key.keyboardModifiers() == Qt::NoModifier || s.key.keyboardModifiers() == Qt::KeypadModifier,
                 qPrintable(s.keyName));
        QVERIFY2(!s.keyName.isEmpty() && !s.description.isEmpty(), qPrintable(s.description));
        // A key out of reach on AZERTY is allowed; it just proves nothing, so the control needs
        // another entry.
        if (!azertyWithoutShift(s.key))
            continue;
        if (s.target == KeyTarget::Control || s.target == KeyTarget::ChooseFader)
            reachable.insert(s.control);
        // One such key serves all the lamps, since it acts on the fader chosen beforehand.
        if (s.target == KeyTarget::ChosenLamp)
            for (int i = 0; i < jdl::desk::kChannelCount; ++i)
                reachable.insert(jdl::deskcontrol::lamp(i));
        targets.insert(int(s.target));
        effects.insert(int(s.effect));
    }
    for (const jdl::Control::Spec &spec : jdl::deskcontrol::specs())
        QVERIFY2(reachable.contains(spec.name), qPrintable(spec.name));
    // Both sets hold only what reachable keys gave, so a new target or effect with such a key
    // changes these counts.
    QCOMPARE(targets.size(), 6);
    QCOMPARE(effects.size(), 6);
    // The keyboard map opens with F1.
    const auto &map = jdl::keyboardMap();
    QVERIFY(std::any_of(map.begin(), map.end(), [](const KeyShortcut &s) {
        return s.target == KeyTarget::KeyboardMap && s.key == QKeyCombination(Qt::Key_F1);
    }));
}

void TestLiveWindows::noKeyIsUsedTwice()
{
    QHash<int, QString> seen;   // key -> what it does
    for (const KeyShortcut &s : jdl::keyboardMap()) {
        // The modifiers are part of the number, so 5 on the keypad and 5 on the top row are two
        // different keys.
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
    // Rows follow the order of the map. A wrong count ends the test here, before the loop indexes
    // both by row.
    QCOMPARE(window.table()->rowCount(), map.size());
    for (int row = 0; row < map.size(); ++row) {
        QCOMPARE(window.table()->item(row, 0)->text(), map.at(row).keyName);
        QCOMPARE(window.table()->item(row, 1)->text(), map.at(row).description);
    }
    // Two rows spot-checked against the desk's own captions.
    const auto chase = std::find_if(map.begin(), map.end(), [](const KeyShortcut &s) {
        return s.control == QStringLiteral("bouton 7");
    });
    // A failed check returns from the test, so the end iterator is not dereferenced below.
    QVERIFY(chase != map.end());
    QCOMPARE(chase->description, QStringLiteral("Bouton « Chennillard »"));
    const auto general = std::find_if(map.begin(), map.end(), [](const KeyShortcut &s) {
        return s.target == KeyTarget::ChooseFader && s.control == QStringLiteral("general")
            && s.key == QKeyCombination(Qt::Key_Ccedilla);
    });
    QVERIFY(general != map.end());
    QCOMPARE(general->keyName, QStringLiteral("ç"));
}

void TestLiveWindows::midiDialogShowsInputsAndClearsBindings()
{
    jdl::e2e::ConsoleFixture console;
    // Must be on disk before loadBindings() reads it. The channel comes first in the file and last
    // in the table: "note 10 36" is shown as "Note 36, canal 10".
    jdl::e2e::writeLines(console.file(QStringLiteral("midi.txt")),
                         {QStringLiteral("fader 2 = cc 1 7"), QStringLiteral("bouton 7 = note 10 36"),
                          QStringLiteral("blackout = note 1 1")});
    // Declared first so that it is destroyed last, after the dialog, the surface and the hub built
    // on it. It starts with no port.
    jdl::testing::FakeMidiTransport transport;
    jdl::MidiHub hub(transport);
    jdl::ControlSurface surface(*console.console, &hub);
    QVERIFY(surface.loadBindings().isEmpty());

    jdl::MidiDialog dialog(surface);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("MIDI"));
    // An empty list still has one row, the message, so the count is 1 before and after plugging
    // and only the text tells them apart.
    QCOMPARE(dialog.inputList()->count(), 1);
    QCOMPARE(dialog.inputList()->item(0)->text(), QStringLiteral("Aucune entrée MIDI trouvée"));

    // A controller plugged in shows up.
    transport.inputPorts = {kPadsIn};
    // Nothing waits after this call, so start() itself has to bring the new port to the dialog.
    hub.start(60 * 1000);
    QCOMPARE(dialog.inputList()->count(), 1);
    QCOMPARE(dialog.inputList()->item(0)->text(), kPadsIn.name);

    // Every control of the desk is listed, from the registry, bound or not.
    QTableWidget *table = dialog.bindingTable();
    const QList<jdl::Control *> controls = console.console->controls().controls();
    QCOMPARE(table->rowCount(), controls.size());
    auto rowOf = [&](const QString &caption) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == caption)
                return row;
        return -1;
    };
    // Columns 0 to 3 are the caption, the binding, the learn button and the clear button.
    QCOMPARE(table->item(rowOf(QStringLiteral("Fader 2")), 1)->text(), QStringLiteral("CC 7, canal 1"));
    QCOMPARE(table->item(rowOf(QStringLiteral("Chennillard")), 1)->text(), QStringLiteral("Note 36, canal 10"));
    QCOMPARE(table->item(rowOf(QStringLiteral("Blackout")), 1)->text(), QStringLiteral("Note 1, canal 1"));
    for (const char *unbound : {"Son vers lumière", "La carte obéit au DMX", "Vitesse Séquence", "Levier de la table"}) {
        const int row = rowOf(QString::fromUtf8(unbound));
        // Needed before the row is used: QTableWidget gives a null item for row -1.
        QVERIFY2(row >= 0, unbound);
        QVERIFY(table->item(row, 1)->text().isEmpty());
        QVERIFY(!qobject_cast<QPushButton *>(table->cellWidget(row, 3))->isEnabled());
    }

    // "Effacer" on the animation button's row clears that one, for good.
    auto *clear = qobject_cast<QPushButton *>(table->cellWidget(rowOf(QStringLiteral("Chennillard")), 3));
    QVERIFY(clear);
    QCOMPARE(clear->text(), QStringLiteral("Effacer"));
    clear->click();
    // No event loop runs here, so whatever the click queued is delivered by hand.
    QCoreApplication::sendPostedEvents();
    QVERIFY(table->item(rowOf(QStringLiteral("Chennillard")), 1)->text().isEmpty());
    // The code counts buttons from 0 and the file from 1: animationButton(6) is "bouton 7".
    QVERIFY(!surface.bindings().control(jdl::deskcontrol::animationButton(6)).has_value());
    const auto lines = jdl::readTextLines(surface.bindingsPath());
    QVERIFY(lines && !lines->contains(QStringLiteral("bouton 7 = note 10 36")));

    // The learn box and the surface follow each other; the dialog says what
    // the next MIDI control binds to.
    QVERIFY(dialog.armedLabel()->isHidden());
    dialog.learnBox()->setChecked(true);
    QVERIFY(surface.isLearning());
    // The dialog is never shown, so isVisible() would be false either way; isHidden() tells the
    // label's own state.
    QVERIFY(!dialog.armedLabel()->isHidden());
    QVERIFY(dialog.armedLabel()->text().startsWith(QStringLiteral("Cliquez la commande du pupitre")));
    QVERIFY(surface.armTarget(jdl::deskcontrol::fader(2)));
    QVERIFY(dialog.armedLabel()->text().startsWith(QStringLiteral("« Fader 3 » : bougez ou pressez")));
    // A control with no place on the desk is armed from its line.
    auto *learn = qobject_cast<QPushButton *>(table->cellWidget(rowOf(QStringLiteral("Son vers lumière")), 2));
    QVERIFY(learn && learn->isEnabled());
    learn->click();
    // The line's button replaces Fader 3 as the target, and the surface answers with the control's
    // name, not its caption.
    QCOMPARE(surface.armedTarget(), QStringLiteral("mode-son"));
    surface.setLearning(false);
    QVERIFY(!dialog.learnBox()->isChecked());
    QVERIFY(dialog.armedLabel()->isHidden());

    // Fader 2 and Blackout are still bound, so there is something left to clear.
    QVERIFY(dialog.clearAllButton()->isEnabled());
    dialog.clearAllButton()->click();
    QCOMPARE(table->rowCount(), controls.size());
    QVERIFY(surface.bindings().isEmpty());
    QVERIFY(!dialog.clearAllButton()->isEnabled());
}

// The moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestLiveWindows)
#include "test_livewindows.moc"
