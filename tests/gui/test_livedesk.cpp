// The main window played live: its keys, the hold keys, the focus rules,
// the keyboard map and MIDI entries, the tempo display, the blackout mark
// and learn mode's clicks.
#include "support/midifakes.h"
#include "support/windowfixture.h"

#include "backend/deskcontrols.h"
#include "gui/audiodialog.h"
#include "gui/boardsdialog.h"
#include "gui/dmxdialog.h"
#include "gui/editormenu.h"
#include "gui/faderpanel.h"
#include "gui/heldkeys.h"
#include "gui/keyboardmapwindow.h"
#include "gui/mididialog.h"
#include "gui/settingsdialog.h"
#include "gui/widgets.h"
#include "live/controlsurface.h"
#include "midi/midihub.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QWindow>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

constexpr int kChase = 6;   // "Chennillard", on the key P

struct LiveDesk : WindowFixture
{
    bool startActive() { return start() && activate(window.get()); }
    // Activates a window and waits until the keyboard is its (a dialog
    // counts as active as soon as the window it belongs to is).
    static bool activate(QWidget *w)
    {
        w->activateWindow();
        return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; });
    }
    void key(QKeyCombination combination)
    {
        QTest::keyClick(window.get(), combination.key(), combination.keyboardModifiers());
    }
    // A key event through the window system, as the keyboard's auto-repeat
    // sends it.
    void repeat(Qt::Key key)
    {
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    }
    // A key pressed and let go through the window system: it reaches the
    // widget that has the focus, or the window's shortcuts, as a typed key.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString())
    {
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyPress, key, modifiers, text);
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::processEvents();
    }
    // The same as X11 often sends it: the release not marked as a repeat,
    // the press right after it.
    void x11Repeat(Qt::Key key)
    {
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyRelease, key, Qt::NoModifier, QString(), false);
        QCoreApplication::processEvents();
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyPress, key, Qt::NoModifier, QString(), false);
    }
};

} // namespace

class TestLiveDesk : public QObject
{
    Q_OBJECT
private slots:
    void keysPlayTheDesk();
    void chosenFaderMovesByKeys_data();
    void chosenFaderMovesByKeys();
    void focusedSliderKeepsItsKeys();
    void dialogsKeepTheirKeys();
    void holdKeysActWhileHeld();
    void holdKeysHoldThroughTheX11AutoRepeat();
    void menuEntriesAfterTheOriginalOnes();
    void tempoShowsBesideTheGeneralFader();
    void learnModeArmsInsteadOfActing();
    void focusedButtonTakesSpace();
    void heldSpaceActsOnce();
    void tabGoesThroughTheDeskInReadingOrder();
    void focusMarksInTheHighlightColour_data();
    void focusMarksInTheHighlightColour();
    void menusOpenFromTheKeyboard_data();
    void menusOpenFromTheKeyboard();
    void menuShortcutsOpenTheWindows();
};

void TestLiveDesk::keysPlayTheDesk()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;

    f.key(Qt::Key_Return);
    QVERIFY(c.desk()->isSwitchedOn());
    f.key(Qt::Key_P);
    QVERIFY(c.show()->isAnimationButtonActive(kChase));
    f.key(Qt::Key_L);
    QVERIFY(c.desk()->isLampTestOn());
    f.key(Qt::Key_W);
    QCOMPARE(c.desk()->tableLeverState(), 1);
    f.key(Qt::Key_M);
    QCOMPARE(c.desk()->groupSelection(), 1);
    f.key(Qt::Key_M);
    QCOMPARE(c.desk()->groupSelection(), 2);

    // Blackout: B toggles it and the mark on the desk follows.
    QVERIFY(f.window->blackoutMark()->isHidden());
    f.key(Qt::Key_B);
    QVERIFY(c.desk()->isBlackoutOn());
    QVERIFY(f.window->blackoutMark()->isVisible());
    f.key(Qt::Key_B);
    QVERIFY(!c.desk()->isBlackoutOn());
    QVERIFY(f.window->blackoutMark()->isHidden());

    // The comma steps through 1, 2 and 4 player steps a beat.
    f.key(Qt::Key_Comma);
    QCOMPARE(c.show()->stepsPerBeat(), 2);
    f.key(Qt::Key_Comma);
    f.key(Qt::Key_Comma);
    QCOMPARE(c.show()->stepsPerBeat(), 1);

    // The controls that had no key: the sequence's pause (= and ), repeated
    // while held), the sound mode (C), the DMX input (F2).
    const int pause = c.show()->sequencePause();
    f.key(Qt::Key_Equal);
    f.key(Qt::Key_Equal);
    QCOMPARE(c.show()->sequencePause(), pause + 2);
    f.key(Qt::Key_ParenRight);
    QCOMPARE(c.show()->sequencePause(), pause + 1);
    QCOMPARE(f.window->findChild<QSlider *>(QStringLiteral("sequencePause"))->value(), pause + 1);
    f.key(Qt::Key_C);
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Beat);
    f.key(Qt::Key_F2);
    QVERIFY(c.dmx()->dmxSettings().inputOn);
    f.key(Qt::Key_F2);
    QVERIFY(!c.dmx()->dmxSettings().inputOn);

    // F1 opens the keyboard map, outside the desk.
    QVERIFY(!f.window->keyboardMapWindow());
    f.key(Qt::Key_F1);
    QVERIFY(f.window->keyboardMapWindow() && f.window->keyboardMapWindow()->isVisible());

    // Enter on the numeric keypad switches off as Return does.
    QVERIFY(f.activate(f.window.get()));
    f.key(Qt::KeypadModifier | Qt::Key_Enter);
    QVERIFY(!c.desk()->isSwitchedOn());
}

void TestLiveDesk::chosenFaderMovesByKeys_data()
{
    // Keys choosing a fader, then keys moving it; the levels it passes.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("fader");
    QTest::addColumn<QList<int>>("levels");   // after each moving key

    const int keypad = int(Qt::KeypadModifier);
    QTest::newRow("AZERTY é: fader 2 up, up, down")
        << QList<int>{Qt::Key_Eacute, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down} << 1 << QList<int>{-1, -2, -1};
    QTest::newRow("keypad 9: the general fader to its ends")
        << QList<int>{keypad | Qt::Key_9, Qt::Key_PageUp, Qt::Key_PageDown} << 8 << QList<int>{0, 20};
    QTest::newRow("ç then & : the last choice wins")
        << QList<int>{Qt::Key_Ccedilla, Qt::Key_Ampersand, Qt::Key_PageDown, Qt::Key_Up} << 0 << QList<int>{20, 19};
    QTest::newRow("at the top, up stays at 0")
        << QList<int>{Qt::Key_ParenLeft, Qt::Key_PageUp, Qt::Key_Up} << 4 << QList<int>{0, 0};
}

void TestLiveDesk::chosenFaderMovesByKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, fader);
    QFETCH(QList<int>, levels);   // negative: relative to the start level

    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    const int start = desk::levelForTop(c.desk()->knobTop(fader));   // the levels shown wait for the switch
    QList<int> seen;
    for (int key : keys) {
        f.key(QKeyCombination::fromCombined(key));
        const Qt::Key k = Qt::Key(key & ~Qt::KeyboardModifierMask);
        if (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown)
            seen.append(c.desk()->level(fader));
    }
    QList<int> expected;
    for (int level : levels)
        expected.append(level < 0 ? start + level : level);
    QCOMPARE(c.desk()->selectedKnob(), fader);
    QCOMPARE(seen, expected);
    // The knob stands where a drag to that level leaves it; no other moved.
    QCOMPARE(desk::levelForTop(c.desk()->knobTop(fader)), expected.last());
    for (int k = 0; k < DeskFacet::kFaderCount; ++k)
        if (k != fader)
            QCOMPARE(c.desk()->knobTop(k), desk::kKnobStartTops[static_cast<size_t>(k)]);
}

void TestLiveDesk::focusedSliderKeepsItsKeys()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    f.key(Qt::Key_Eacute);   // fader 2 chosen
    f.key(Qt::Key_Up);
    const int level = c.desk()->level(1);

    QSlider *pause = f.window->sequencePauseSlider();
    pause->setFocus();
    QVERIFY(pause->hasFocus());
    const int seconds = c.show()->sequencePause();
    QTest::keyClick(pause, Qt::Key_Up);
    QTest::keyClick(pause, Qt::Key_Up);
    QTest::keyClick(pause, Qt::Key_Down);
    QCOMPARE(c.show()->sequencePause(), seconds + 1);
    QTest::keyClick(pause, Qt::Key_End);
    QCOMPARE(c.show()->sequencePause(), ShowFacet::kMaxSequencePause);
    QCOMPARE(c.desk()->level(1), level);   // the fader did not move

    // The other keys still play the desk; choosing a fader takes the focus
    // back, and the arrows move the fader again.
    QTest::keyClick(pause, Qt::Key_Return);
    QVERIFY(c.desk()->isSwitchedOn());
    QTest::keyClick(pause, Qt::Key_Eacute);
    QVERIFY(!pause->hasFocus());
    f.key(Qt::Key_Down);
    QCOMPARE(c.desk()->level(1), level + 1);
    QCOMPARE(c.show()->sequencePause(), ShowFacet::kMaxSequencePause);
}

void TestLiveDesk::dialogsKeepTheirKeys()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    SettingsDialog *dialog = f.window->settingsDialog();
    f.window->settingsAction()->trigger();
    QVERIFY(f.activate(dialog));
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("deskPictureEdit"));
    QVERIFY(edit);
    edit->setFocus();
    edit->clear();
    // Letters, space, the AZERTY top row, arrows, F1: the text box's or the
    // dialog's, never the desk's.
    QTest::keyClicks(edit, QStringLiteral("pb v&"));
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_PageDown);
    QTest::keyClick(edit, Qt::Key_F1);
    QCOMPARE(edit->text(), QStringLiteral("pb v&é"));
    QVERIFY(!c.show()->isAnimationButtonActive(kChase));
    QVERIFY(!c.desk()->isBlackoutOn());
    QCOMPARE(c.show()->tempoBpm(), 0.0);
    QCOMPARE(c.desk()->knobPicture(1), DeskFacet::KnobPicture::Stored);   // é chose no fader
    QVERIFY(!f.window->keyboardMapWindow());
}

void TestLiveDesk::holdKeysActWhileHeld()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    QSignalSpy blackouts(c.desk(), &DeskFacet::blackoutChanged);

    // V: blackout while held; the keyboard's auto-repeat changes nothing.
    QTest::keyPress(f.window.get(), Qt::Key_V);
    QVERIFY(c.desk()->isBlackoutOn());
    QVERIFY(f.window->blackoutMark()->isVisible());
    f.repeat(Qt::Key_V);
    f.repeat(Qt::Key_V);
    QVERIFY(c.desk()->isBlackoutOn());
    QCOMPARE(blackouts.count(), 1);
    // The release reaches whatever has the focus: it still ends the hold
    // (once it is sure to be no repeat: a few milliseconds).
    f.window->sequencePauseSlider()->setFocus();
    QTest::keyRelease(f.window->sequencePauseSlider(), Qt::Key_V);
    QTRY_VERIFY_WITH_TIMEOUT(!c.desk()->isBlackoutOn(), 1000);
    QVERIFY(f.window->blackoutMark()->isHidden());
    QCOMPARE(blackouts.count(), 2);

    // N: flash while held; with V held too, both are on (blackout wins at
    // the outputs); releasing V leaves the flash.
    QTest::keyPress(f.window.get(), Qt::Key_N);
    QVERIFY(c.desk()->isFlashOn());
    f.repeat(Qt::Key_N);
    QTest::keyPress(f.window.get(), Qt::Key_V);
    QVERIFY(c.desk()->isFlashOn() && c.desk()->isBlackoutOn());
    QTest::keyRelease(f.window.get(), Qt::Key_V);
    QTRY_VERIFY_WITH_TIMEOUT(!c.desk()->isBlackoutOn(), 1000);
    QVERIFY(c.desk()->isFlashOn());
    QTest::keyRelease(f.window.get(), Qt::Key_N);
    QTRY_VERIFY_WITH_TIMEOUT(!c.desk()->isFlashOn(), 1000);

    // A toggled blackout outlasts a held one.
    f.key(Qt::Key_B);
    QTest::keyPress(f.window.get(), Qt::Key_V);
    QTest::keyRelease(f.window.get(), Qt::Key_V);
    QTest::qWait(3 * HeldKeys::kReleaseGraceMs);
    QVERIFY(c.desk()->isBlackoutOn());
    f.key(Qt::Key_B);
    QVERIFY(!c.desk()->isBlackoutOn());

    // N held while the focus goes to a dialog of the console: its release
    // still ends the flash.
    QTest::keyPress(f.window.get(), Qt::Key_N);
    f.window->settingsAction()->trigger();
    QVERIFY(f.activate(f.window->settingsDialog()));
    QTest::keyRelease(f.window->settingsDialog(), Qt::Key_N);
    QTRY_VERIFY_WITH_TIMEOUT(!c.desk()->isFlashOn(), 1000);
    f.window->settingsDialog()->hide();

    // The console loses the keyboard to another window while N is held:
    // the release goes elsewhere, the flash ends now.
    QVERIFY(f.activate(f.window.get()));
    QTest::keyPress(f.window.get(), Qt::Key_N);
    QVERIFY(c.desk()->isFlashOn());
    QWidget elsewhere;
    elsewhere.show();
    QVERIFY(f.activate(&elsewhere));
    QVERIFY(!c.desk()->isFlashOn());
}

// Under X11 a held key repeats as a release then a press, the release
// often not marked as a repeat: V and N hold through it, never blinking, and
// end within a few milliseconds of the real release.
void TestLiveDesk::holdKeysHoldThroughTheX11AutoRepeat()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    c.desk()->toggleSwitch();
    QSignalSpy blackouts(c.desk(), &DeskFacet::blackoutChanged);
    QSignalSpy flashes(c.desk(), &DeskFacet::flashChanged);

    QTest::keyPress(f.window.get(), Qt::Key_V);
    QTest::keyPress(f.window.get(), Qt::Key_N);
    for (int i = 0; i < 20; ++i) {
        f.x11Repeat(i % 2 ? Qt::Key_V : Qt::Key_N);
        QTest::qWait(HeldKeys::kReleaseGraceMs / 3);
        QVERIFY(c.desk()->isBlackoutOn() && c.desk()->isFlashOn());
    }
    QTest::qWait(2 * HeldKeys::kReleaseGraceMs);
    QCOMPARE(blackouts.count(), 1);
    QCOMPARE(flashes.count(), 1);

    // The real release: no press follows, the hold ends.
    QElapsedTimer clock;
    clock.start();
    qt_handleKeyEvent(f.window->windowHandle(), QEvent::KeyRelease, Qt::Key_V, Qt::NoModifier, QString(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!c.desk()->isBlackoutOn(), 1000);
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(c.desk()->isFlashOn());
    QCOMPARE(blackouts.count(), 2);
    qt_handleKeyEvent(f.window->windowHandle(), QEvent::KeyRelease, Qt::Key_N, Qt::NoModifier, QString(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!c.desk()->isFlashOn(), 1000);
    QCOMPARE(flashes.count(), 2);
}

void TestLiveDesk::menuEntriesAfterTheOriginalOnes()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    auto *fileMenu = f.window->menuBar()->findChild<QMenu *>(QStringLiteral("fileMenu"));
    QVERIFY(fileMenu);
    QStringList texts;
    for (QAction *action : fileMenu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("--") : action->text().remove(QLatin1Char('&')));
    QCOMPARE(texts, (QStringList{QStringLiteral("Paramètres"), QStringLiteral("à propos de ..."),
                                 QStringLiteral("Quitter"), QStringLiteral("--"),
                                 QStringLiteral("Raccourcis clavier\tF1"), QStringLiteral("Contrôleur MIDI...")}));
    QVERIFY(f.window->menuBar()->actions().at(1)->menu() == f.window->boardMenu());

    // Without a control surface the MIDI entry is disabled; with one it
    // opens the dialog.
    QVERIFY(!f.window->midiAction()->isEnabled());
    testing::FakeMidiTransport transport;
    MidiHub hub(transport);
    ControlSurface surface(*f.console, &hub);
    f.window->attachControlSurface(&surface);
    QVERIFY(f.window->midiAction()->isEnabled());
    f.window->midiAction()->trigger();
    QVERIFY(f.window->midiDialog() && f.window->midiDialog()->isVisible());
    f.window->keyboardMapAction()->trigger();
    QVERIFY(f.window->keyboardMapWindow()->isVisible());
    f.window->attachControlSurface(nullptr);
}

void TestLiveDesk::tempoShowsBesideTheGeneralFader()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    QLabel *tempo = f.window->tempoDisplay();
    QVERIFY(tempo->isVisible());
    QCOMPARE(tempo->text(), QStringLiteral("TAP"));
    // Beside the general fader's level, inside the panel.
    const QRect general = f.window->faderPanel()->levelLabel(8)->geometry();
    QVERIFY(tempo->geometry().left() >= general.left() && tempo->geometry().right() < f.window->faderPanel()->width());
    QVERIFY(tempo->geometry().intersects(QRect(0, general.top(), 10000, general.height())));

    const qint64 t0 = 9'000'000'000'000;
    c.show()->tapTempoAt(t0);
    QCOMPARE(tempo->text(), QStringLiteral("TAP"));
    c.show()->tapTempoAt(t0 + 600'000'000);
    QCOMPARE(tempo->text(), QStringLiteral("100 BPM\n1 pas"));
    QCOMPARE(c.show()->playerPeriod(), 600);
    // A right click: two steps a beat.
    QTest::mouseClick(tempo, Qt::RightButton);
    QCOMPARE(tempo->text(), QStringLiteral("100 BPM\n2 pas"));
    QCOMPARE(c.show()->playerPeriod(), 300);
    // Space taps too (in steady-clock time: a new count starts long after t0).
    f.key(Qt::Key_Space);
    QCOMPARE(c.show()->tempoBpm(), 100.0);
    // The general fader takes the period back.
    c.desk()->setFaderLevel(desk::kGeneralFader, 4);
    QCOMPARE(tempo->text(), QStringLiteral("TAP"));
    QCOMPARE(c.show()->playerPeriod(), 60);
    // A click on it taps: one tap sets no tempo yet.
    QTest::mouseClick(tempo, Qt::LeftButton);
    QCOMPARE(c.show()->tempoBpm(), 0.0);
}

void TestLiveDesk::learnModeArmsInsteadOfActing()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    testing::FakeMidiTransport transport;
    MidiHub hub(transport);
    ControlSurface surface(*f.console, &hub);
    f.window->attachControlSurface(&surface);
    f.key(Qt::Key_Return);
    QVERIFY(c.desk()->isSwitchedOn());
    surface.setLearning(true);

    auto armed = [&surface] { return surface.armedTarget().value_or(QString()); };

    // Clicks on the desk's controls arm them and do nothing else.
    FaderPanel *panel = f.window->faderPanel();
    const int selected = c.desk()->selectedKnob();
    QTest::mouseClick(panel->knob(3), Qt::LeftButton);
    QCOMPARE(armed(), jdl::deskcontrol::fader(3));
    QCOMPARE(c.desk()->selectedKnob(), selected);
    const int top = c.desk()->knobTop(selected);
    QTest::mouseMove(panel, QPoint(panel->knob(3)->geometry().center().x(), 60));
    QCOMPARE(c.desk()->knobTop(selected), top);   // the pointer drags nothing meanwhile

    QTest::mouseClick(f.window->animationButton(kChase), Qt::LeftButton);
    QCOMPARE(armed(), jdl::deskcontrol::animationButton(kChase));
    QVERIFY(!c.show()->isAnimationButtonActive(kChase));
    QTest::mouseClick(f.window->masterSwitch(), Qt::LeftButton);
    QCOMPARE(armed(), QStringLiteral("interrupteur"));
    QVERIFY(c.desk()->isSwitchedOn());
    QTest::mouseClick(f.window->lampTestButton(), Qt::LeftButton);
    QCOMPARE(armed(), QStringLiteral("test-lampes"));
    QVERIFY(!c.desk()->isLampTestOn());
    QTest::mouseClick(f.window->tempoDisplay(), Qt::LeftButton);
    QCOMPARE(armed(), QStringLiteral("tap"));

    // So do the keys of the controls that have no place on the desk.
    f.key(Qt::Key_V);
    QCOMPARE(armed(), QStringLiteral("blackout-maintenu"));   // the hold, not the toggle (B)
    f.key(Qt::Key_B);
    QCOMPARE(armed(), QStringLiteral("blackout"));
    QTest::keyRelease(f.window.get(), Qt::Key_V);
    f.key(Qt::Key_N);
    QCOMPARE(armed(), QStringLiteral("flash"));
    f.key(Qt::Key_Space);
    QCOMPARE(armed(), QStringLiteral("tap"));
    f.key(Qt::Key_Ccedilla);
    QCOMPARE(armed(), jdl::deskcontrol::fader(8));
    QVERIFY(!c.desk()->isBlackoutOn() && !c.desk()->isFlashOn());

    // A MIDI control then binds the armed target.
    transport.inputPorts = {{QStringLiteral("pads:out (JACK)"), QStringLiteral("pads")}};
    hub.start(60 * 1000);
    QVERIFY(transport.play(QStringLiteral("pads:out (JACK)"), midiControlChange(0, 9, 10)));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(surface.bindings().control(jdl::deskcontrol::fader(8)),
             (MidiControl{MidiControl::Kind::ControlChange, 0, 9}));

    // Space on a focused button or lamp arms it, as a click does.
    f.window->animationButton(kChase)->setFocus(Qt::TabFocusReason);
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(armed(), jdl::deskcontrol::animationButton(kChase), 1000);
    QVERIFY(!c.show()->isAnimationButtonActive(kChase));
    c.desk()->toggleSwitch();   // off: the lamps stay as they are
    QTRY_VERIFY(!c.desk()->isLampLit(2));
    f.window->faderPanel()->lampKey(2)->setFocus(Qt::TabFocusReason);
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(armed(), jdl::deskcontrol::lamp(2), 1000);
    QTest::qWait(3 * HeldKeys::kReleaseGraceMs);
    QVERIFY(!c.desk()->isLampLit(2));
    c.desk()->toggleSwitch();
    f.window->setFocus();
    // Out of learn mode, the clicks act again.
    surface.setLearning(false);
    QTest::mouseClick(f.window->animationButton(kChase), Qt::LeftButton);
    QVERIFY(c.show()->isAnimationButtonActive(kChase));
    f.window->attachControlSurface(nullptr);
}

// A button that has the focus (Tab gave it) takes Space as on every
// desktop; Space taps elsewhere, and ";" taps always.
void TestLiveDesk::focusedButtonTakesSpace()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    f.key(Qt::Key_Return);
    QVERIFY(c.desk()->isSwitchedOn());
    FaceButton *chase = f.window->animationButton(kChase);
    chase->setFocus(Qt::TabFocusReason);
    QVERIFY(chase->hasFocus());

    // Two presses of Space, as far apart as two taps: the button starts,
    // then stops; no tempo is tapped.
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_VERIFY_WITH_TIMEOUT(c.show()->isAnimationButtonActive(kChase), 1000);
    QTest::qWait(300);
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_VERIFY_WITH_TIMEOUT(!c.show()->isAnimationButtonActive(kChase), 1000);
    QCOMPARE(c.show()->tempoBpm(), 0.0);

    // ";" taps the tempo, the button keeping the focus and its state.
    f.type(Qt::Key_Semicolon, Qt::NoModifier, QStringLiteral(";"));
    QTest::qWait(300);
    f.type(Qt::Key_Semicolon, Qt::NoModifier, QStringLiteral(";"));
    QTRY_VERIFY_WITH_TIMEOUT(c.show()->tempoBpm() > 0.0, 1000);
    QVERIFY(chase->hasFocus());
    QVERIFY(!c.show()->isAnimationButtonActive(kChase));

    // The focus on a fader (no button): Space taps again.
    c.desk()->setFaderLevel(desk::kGeneralFader, 4);   // the fader takes the speed back
    QCOMPARE(c.show()->tempoBpm(), 0.0);
    f.window->faderPanel()->knob(2)->setFocus(Qt::TabFocusReason);
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTest::qWait(300);
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_VERIFY_WITH_TIMEOUT(c.show()->tempoBpm() > 0.0, 1000);

    // The switch, a lever and a lamp take Space as the buttons do.
    f.window->masterSwitch()->setFocus(Qt::TabFocusReason);
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_VERIFY_WITH_TIMEOUT(!c.desk()->isSwitchedOn(), 1000);
    f.window->tableLever()->setFocus(Qt::TabFocusReason);
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(c.desk()->tableLeverState(), 1, 1000);
    f.key(Qt::Key_Return);
    const bool lit = c.desk()->isLampLit(4);
    f.window->faderPanel()->lampKey(4)->setFocus(Qt::TabFocusReason);
    f.type(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_VERIFY_WITH_TIMEOUT(c.desk()->isLampLit(4) != lit, 1000);
}

// Held, Space is one press: the X11 auto-repeat's release and press pairs
// neither click a focused button again nor tap again.
void TestLiveDesk::heldSpaceActsOnce()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    f.key(Qt::Key_Return);
    FaceButton *chase = f.window->animationButton(kChase);
    QSignalSpy clicks(chase, &QAbstractButton::clicked);
    chase->setFocus(Qt::TabFocusReason);
    qt_handleKeyEvent(f.window->windowHandle(), QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QVERIFY(chase->isDown());
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(HeldKeys::kReleaseGraceMs / 3);
        f.x11Repeat(Qt::Key_Space);
    }
    qt_handleKeyEvent(f.window->windowHandle(), QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 1, 1000);
    QTest::qWait(3 * HeldKeys::kReleaseGraceMs);
    QCOMPARE(clicks.count(), 1);
    QVERIFY(!chase->isDown());
    QVERIFY(c.show()->isAnimationButtonActive(kChase));

    // No button focused: a Space held for a second, repeating as slowly
    // as taps would come, is one tap (no tempo).
    f.window->setFocus();
    qt_handleKeyEvent(f.window->windowHandle(), QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(150);
        f.x11Repeat(Qt::Key_Space);
    }
    qt_handleKeyEvent(f.window->windowHandle(), QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTest::qWait(3 * HeldKeys::kReleaseGraceMs);
    QCOMPARE(c.show()->tempoBpm(), 0.0);
    QCOMPARE(clicks.count(), 1);

    // Space down on the button, then Tab away before it is let go: no
    // click, and a flash held with N meanwhile goes on.
    QTest::keyPress(f.window.get(), Qt::Key_N);
    QVERIFY(c.desk()->isFlashOn());
    chase->setFocus(Qt::TabFocusReason);
    qt_handleKeyEvent(f.window->windowHandle(), QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    f.type(Qt::Key_Tab);
    QVERIFY(!chase->hasFocus());
    qt_handleKeyEvent(f.window->windowHandle(), QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QTest::qWait(3 * HeldKeys::kReleaseGraceMs);
    QCOMPARE(clicks.count(), 1);
    QVERIFY(!chase->isDown());
    QVERIFY(c.desk()->isFlashOn());
    QTest::keyRelease(f.window.get(), Qt::Key_N);
    QTRY_VERIFY_WITH_TIMEOUT(!c.desk()->isFlashOn(), 1000);
}

// Tab from the desk goes through every control in the order a user reads
// them, then comes round, passing by what the cover hides; a fader reached
// so is the chosen one, and the arrows move it.
void TestLiveDesk::tabGoesThroughTheDeskInReadingOrder()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    MainWindow &w = *f.window;
    FaderPanel *panel = w.faderPanel();

    QList<QWidget *> expected;
    for (int k = 0; k < DeskFacet::kFaderCount; ++k)
        expected << panel->knob(k);
    for (int i = 0; i < desk::kChannelCount; ++i)
        expected << panel->lampKey(i);
    expected << w.masterSwitch() << w.auxLever() << w.tableLever();
    // The band, row by row: "Enregistre cycle", "Lancer  Séquence",
    // "Animation 1", "Intérieur -> Extérieur", "Chennillard"; the group
    // selector; ...
    expected << w.animationButton(11) << w.animationButton(9) << w.animationButton(0) << w.animationButton(3)
             << w.animationButton(6) << w.groupSelector() << w.animationButton(10) << w.animationButton(1)
             << w.animationButton(4) << w.animationButton(7) << w.sequencePauseSlider() << w.animationButton(2)
             << w.animationButton(13) << w.animationButton(5) << w.versionButton() << w.temperatureButton()
             << w.lampTestButton() << w.animationButton(12) << w.animationButton(14) << w.animationButton(8);
    QCOMPARE(w.focusOrder(), expected);

    // The cover on the band, as at start: Tab goes from the table lever
    // round to the first fader.
    QVERIFY(w.cover()->height() > 0);
    w.setFocus();
    for (int i = 0; i < 20; ++i)
        f.type(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.tableLever());
    f.type(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), panel->knob(0));
    // The auxiliaries' lever lifts the cover: the band is reached too.
    f.key(Qt::Key_X);
    QTRY_VERIFY_WITH_TIMEOUT(w.cover()->height() <= 2, 10000);

    w.setFocus();
    QList<QWidget *> reached;
    for (int i = 0; i < expected.size(); ++i) {
        f.type(Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    QCOMPARE(reached, expected);
    // Round again, and back with Shift+Tab.
    f.type(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), expected.first());
    f.type(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), expected.last());

    // Tab onto fader 3: it is chosen, and the arrows move it.
    w.setFocus();
    for (int i = 0; i < 3; ++i)
        f.type(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), panel->knob(2));
    QCOMPARE(c.desk()->selectedKnob(), 2);
    const int level = desk::levelForTop(c.desk()->knobTop(2));
    f.type(Qt::Key_Down);
    QCOMPARE(c.desk()->level(2), level + 1);
    f.type(Qt::Key_PageUp);
    QCOMPARE(c.desk()->level(2), 0);
    QCOMPARE(QApplication::focusWidget(), panel->knob(2));
}

void TestLiveDesk::focusMarksInTheHighlightColour_data()
{
    QTest::addColumn<QString>("control");
    for (const char *name : {"knob", "lamp", "switch", "animation button"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The control that has the focus shows it: a frame in the palette's
// highlight colour, gone once the focus leaves.
void TestLiveDesk::focusMarksInTheHighlightColour()
{
    QFETCH(QString, control);
    LiveDesk f;
    QVERIFY(f.startActive());
    QWidget *w = nullptr;
    if (control == QLatin1String("knob"))
        w = f.window->faderPanel()->knob(4);
    else if (control == QLatin1String("lamp"))
        w = f.window->faderPanel()->lampKey(4);
    else if (control == QLatin1String("switch"))
        w = f.window->masterSwitch();
    else
        w = f.window->animationButton(kChase);
    const QRgb highlight = w->palette().color(QPalette::Highlight).rgb();
    const auto marked = [w, highlight] {
        const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += (shot.pixel(x, y) & 0xFFFFFF) == (highlight & 0xFFFFFF);
        return count;
    };
    QCOMPARE(marked(), 0);
    f.window->setFocus();
    f.type(Qt::Key_Tab);   // the window takes Tab as a user gives it
    w->setFocus(Qt::TabFocusReason);
    QVERIFY(w->hasFocus());
    // All round the control.
    QVERIFY2(marked() >= 2 * (w->width() + w->height()), qPrintable(QString::number(marked())));
    f.window->setFocus();
    QCOMPARE(marked(), 0);
}

void TestLiveDesk::menusOpenFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier) << "fileMenu";
    QTest::newRow("Alt+C") << int(Qt::Key_C) << int(Qt::AltModifier) << "boardMenu";
    QTest::newRow("Alt+U") << int(Qt::Key_U) << int(Qt::AltModifier) << "audioMenu";
    QTest::newRow("Alt+N") << int(Qt::Key_N) << int(Qt::AltModifier) << "editorMenu";
    QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier) << "fileMenu";
}

// Every menu opens from the keyboard, and the desk's key of that letter
// does nothing meanwhile.
void TestLiveDesk::menusOpenFromTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, menu);
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    auto *expected = f.window->menuBar()->findChild<QMenu *>(menu);
    QVERIFY(expected);
    f.type(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), expected, 1000);
    QVERIFY(!c.desk()->isFlashOn());
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Off);
    QVERIFY(!c.show()->isAnimationButtonActive(10));
    expected->close();
    // Every entry of every menu shows a Ctrl shortcut, or opens no window.
    for (QAction *title : f.window->menuBar()->actions()) {
        for (QAction *entry : title->menu()->actions()) {
            if (entry->isSeparator() || entry == f.window->aboutAction() || entry == f.window->keyboardMapAction())
                continue;
            QVERIFY2(entry->shortcut()[0].keyboardModifiers() & Qt::ControlModifier, qPrintable(entry->text()));
        }
    }
}

// The Ctrl shortcuts open the dialogs and the editors' choice; Ctrl+Q ends
// the console as "Quitter" does. No single key of the desk acts meanwhile.
void TestLiveDesk::menuShortcutsOpenTheWindows()
{
    LiveDesk f;
    QVERIFY(f.startActive());
    ConsoleBackend &c = *f.console;
    testing::FakeMidiTransport transport;
    MidiHub hub(transport);
    ControlSurface surface(*f.console, &hub);
    f.window->attachControlSurface(&surface);
    const auto ctrl = [&f](Qt::Key key) {
        QVERIFY(f.activate(f.window.get()));
        f.type(key, Qt::ControlModifier);
    };
    ctrl(Qt::Key_P);
    QVERIFY(f.window->settingsDialog()->isVisible());
    ctrl(Qt::Key_U);
    QVERIFY(f.window->audioDialog() && f.window->audioDialog()->isVisible());
    ctrl(Qt::Key_D);
    QVERIFY(f.window->dmxDialog() && f.window->dmxDialog()->isVisible());
    ctrl(Qt::Key_M);
    QVERIFY(f.window->midiDialog() && f.window->midiDialog()->isVisible());
    ctrl(Qt::Key_B);
    QVERIFY(f.window->findChild<BoardsDialog *>() && f.window->findChild<BoardsDialog *>()->isVisible());
    ctrl(Qt::Key_K);
    QVERIFY(f.boardWindow->isVisible());
    QVERIFY(f.boardWindow->action()->isChecked());
    ctrl(Qt::Key_E);
    QTRY_VERIFY(f.window->findChild<AnimationChoiceDialog *>());
    QVERIFY(f.window->findChild<AnimationChoiceDialog *>()->isVisible());
    f.window->findChild<AnimationChoiceDialog *>()->reject();
    QVERIFY(!c.show()->isAnimationButtonActive(7) && !c.show()->isAnimationButtonActive(9)
            && !c.show()->isAnimationButtonActive(10));
    QVERIFY(!c.desk()->isBlackoutOn());
    f.window->attachControlSurface(nullptr);
    ctrl(Qt::Key_Q);
    QTRY_VERIFY(!f.window->isVisible());
    QVERIFY(!c.show()->isAnimationButtonActive(7));   // Q: "Double Chennillard" did not start
}

QTEST_MAIN(TestLiveDesk)
#include "test_livedesk.moc"
