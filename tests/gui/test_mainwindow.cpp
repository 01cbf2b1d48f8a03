// The main window over the console: what it shows and what its controls do,
// with the virtual board behind the HID library.

#include "support/windowfixture.h"

#include "animation/animationbuttons.h"
#include "console/faderbank.h"
#include "gui/faderpanel.h"
#include "device/boardwatcher.h"
#include "settings/inifile.h"
#include "console/lampdriver.h"
#include "gui/pictures/pictures.h"
#include "backend/documentediting.h"
#include "gui/sequenceeditor.h"
#include "gui/settingsdialog.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"
#include "gui/widgets.h"
#include "live/controlsurface.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;
using Driver = LampDriver::Driver;

namespace {

// The expected picture, read from the fixture's folder at the window's own pixel ratio so that
// sizes agree. A picture that cannot be loaded gives a null image.
QImage programPicture(const WindowFixture &f, const QString &name)
{
    const auto pixmap = loadPicture(f.folder(), name, f.window->devicePixelRatioF());
    return pixmap ? pixmap->toImage() : QImage();
}

// Searches the whole tree under parent and gives null when no widget has both that type and that
// object name.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Where the slider's knob stands when the slider is at position.
QPoint sliderKnobAt(QSlider *slider, int position)
{
    // QSlider keeps its own initStyleOption() protected, so the option is filled by hand. That
    // also allows asking about a position the slider is not at, without moving it.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = position;
    opt.sliderValue = position;
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    // Qt's rule for a horizontal slider: with a left-to-right layout and no inverted appearance
    // this is false and the minimum stands at the left.
    opt.upsideDown = slider->invertedAppearance() != (opt.direction == Qt::RightToLeft);
    opt.subControls = QStyle::SC_All;
    // The centre of the handle, in the slider's own coordinates, as the simulated mouse events
    // take them.
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

} // namespace

// Every test works on a fresh fixture. Its start() is left to the tests, so that a test can first
// change the files the console will read.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and before each row of the tests that have
    // data.
    void init() { f = std::make_unique<WindowFixture>(); }
    // Destroys the old window and console here. Left to the assignment in init(), the new fixture
    // would be built while the old one was still alive.
    void cleanup() { f.reset(); }

    void windowAtStart();
    void quitterClosesTheConsole();
    void editingWithoutApplicationSaysSo_data();
    void editingWithoutApplicationSaysSo();
    void badFilesAreSaidOnceTogether();
    void controllerGoneIsSaidWithoutABox();
    void groupSelectorClicks_data();
    void groupSelectorClicks();
    void missingPicturesKeepTheStoredOnes();
    void picturesFoundWhateverTheCaseOfTheirNames();
    void animationsThroughTheButtons();
    void enregistrerWritesTheFile();
    void failedSaveKeepsTheDialogOpen();
    void quitterAfterEditsFeedsTheSwitch();
    void tableLeverSwapsTheLook();
    void stripGivesTheOrdinaryPointerBack();
    void virtualBoardEntryPlugsAndFollows();
    void virtualBoardRefusedBesideAnotherBoard();
    void virtualBoardFieldsShowWhatItAnswers();

private:
    std::unique_ptr<WindowFixture> f;
};

void TestMainWindow::windowAtStart()
{
    QVERIFY(f->start());
    MainWindow &w = *f->window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Jeu de lumière commandé par le port USB - Vextronia"));
    QCOMPARE(w.centralWidget()->size(), QSize(695, 514));

    // The panels count from 1 and the list from 0: panel 3 is entry 2, "Version PIC :". Panel 4,
    // the clock's, is empty until the first tick.
    const QStringList start = {QStringLiteral("Connecter la carte"), QStringLiteral("****"),
                               QStringLiteral("Version PIC :"), QString(), QString(), QString(),
                               QString(), QString()};
    for (int i = 1; i <= 8; ++i)
        QCOMPARE(w.statusView()->panel(i)->text(), start.at(i - 1));
    // Ticked by hand so that the test need not wait for the clock. The check that the text is not
    // empty keeps two blank panels from passing as equal.
    f->console->status()->tickClock();
    QCOMPARE(w.statusView()->panel(4)->text(), f->panel(4));
    QVERIFY(!f->panel(4).isEmpty());

    // The pictures param.ini names, loaded from the program folder.
    QVERIFY(samePicture(w.masterSwitch()->picture(), programPicture(*f, QStringLiteral("int3_off.jpg"))));
    QVERIFY(samePicture(w.plate()->picture(), programPicture(*f, QStringLiteral("aux1.jpg"))));
    // The indicator keeps the picture stored with the window until switched.
    QVERIFY(samePicture(w.powerLight()->picture(), storedPicture(StoredPicture::Indicator, w.devicePixelRatioF())));
    QCOMPARE(w.cover()->height(), 125);
    QVERIFY(!w.temperatureBanner()->isVisible());
    QVERIFY(!w.settingsDialog()->isVisible());

    // The box is looked for right after trigger() returns, so it has to open without blocking the
    // caller.
    w.aboutAction()->trigger();
    const QList<QMessageBox *> boxes = WindowFixture::openBoxes(&w);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->icon(), QMessageBox::Information);
    // The number comes from the build's own macro, so a new version needs no change here.
    QCOMPARE(boxes.first()->text(),
             QStringLiteral("Jeu de lumière commandé par le port USB du PC - ver %1").arg(QStringLiteral(JDL_PROJECT_VERSION)));
    QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("À propos de Jeu de lumière"));
}

void TestMainWindow::quitterClosesTheConsole()
{
    QVERIFY(f->start());
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    // Opened so that closing the console has a second window to take along.
    f->window->settingsAction()->trigger();
    QCOMPARE(f->parts->driver().driver(), Driver::Flasher);
    // Plugging and linking may already have let the board go, so only the calls made after this
    // point are counted.
    const int released = f->tap.disconnectCalls;

    f->window->quitAction()->trigger();
    // The board is let go by "Quitter", then once more by the close, which
    // takes the window, the settings dialog and the lamps' timer with it.
    QCOMPARE(f->tap.disconnectCalls, released + 2);
    QVERIFY(!f->parts->boardWatcher().isAttached());
    QVERIFY(!f->hid.isConnected());
    QVERIFY(!f->window->isVisible());
    QVERIFY(!f->window->settingsDialog()->isVisible());
    QCOMPARE(f->parts->driver().driver(), Driver::None);
}

// param.ini, cartes.ini, dmx.ini and midi.txt each unreadable or with a
// bad line: one notice names them all, once, and the files stay as they were.
void TestMainWindow::badFilesAreSaidOnceTogether()
{
    // The files must be bad before anything reads them, so what the fixture built is dropped
    // first: the window, then the console it refers to, then the parts the console refers to.
    f->window.reset();
    f->console.reset();
    f->parts.reset();
    QFile settings(f->file(QStringLiteral("param.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The length is given because the text holds a zero byte; without it the byte array would stop
    // after "fichier=a".
    settings.write(QByteArray("[Fond]\nfichier=a\0b\n", 20));
    settings.close();
    // A folder under the file's name cannot be read as a file. It has no contents to compare, so
    // it is left out of the map below and checked with isDir() at the end.
    QVERIFY(QDir(f->folder()).mkdir(QStringLiteral("cartes.ini")));
    // The address is the line at fault; the link's tooltip has to quote it further down.
    writeLines(f->file(QStringLiteral("dmx.ini")),
               {QStringLiteral("[Sortie DMX]"), QStringLiteral("active=1"), QStringLiteral("adresse=512")});
    writeLines(f->file(QStringLiteral("midi.txt")), {QStringLiteral("fader 99 = cc 1 7")});
    // Kept byte for byte, since starting up must not rewrite a file it could not make sense of.
    QMap<QString, QByteArray> before;
    for (const QString &name : {QStringLiteral("param.ini"), QStringLiteral("dmx.ini"), QStringLiteral("midi.txt")}) {
        QFile file(f->file(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        before[name] = file.readAll();
    }
    // Rebuilt from the bottom up, each object taking a reference to the one before it.
    f->parts = std::make_unique<ConsoleParts>(f->tap, f->dialogs, f->opener, f->folder());
    f->console = std::make_unique<ConsoleBackend>(*f->parts);
    f->window = std::make_unique<MainWindow>(*f->console);
    // Reading midi.txt needs no MIDI hub, hence the null pointer.
    ControlSurface surface(*f->console, nullptr);
    f->window->attachControlSurface(&surface);
    // Set up before start() to catch an error sent during startup. None is expected, as these
    // problems are kept for the common notice.
    QSignalSpy errors(f->console.get()->status(), &StatusFacet::errorMessage);
    QVERIFY(f->start());
    surface.loadBindings();
    QVERIFY(WindowFixture::openBoxes(f->window.get()).isEmpty());   // nothing before the notice
    // Comes after start() and loadBindings(), when all four files have been tried, so that a
    // single box can name them all.
    f->window->showFileProblems();

    const QList<QMessageBox *> boxes = WindowFixture::openBoxes(f->window.get());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(errors.size(), 0);
    const QString text = boxes.first()->text();
    for (const QString &name : {QStringLiteral("param.ini"), QStringLiteral("cartes.ini"), QStringLiteral("dmx.ini"),
                                QStringLiteral("midi.txt")})
        QVERIFY2(text.contains(name), qPrintable(name + QStringLiteral(" missing from: ") + text));
    // Compares with the copies made before the start, so a file rewritten with the same meaning
    // but other bytes would fail too.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QFile file(f->file(it.key()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), it.value());
    }
    QVERIFY(QFileInfo(f->file(QStringLiteral("cartes.ini"))).isDir());

    // The DMX link's state in the menu bar's corner, whole in its tooltip,
    // the status bar's eight panels left to their own texts.
    LinkStatusView *links = f->window->linkStatusView();
    // The whole list is compared: of the four bad files only dmx.ini has a part in the corner.
    QCOMPARE(links->shownParts(), QStringList{QStringLiteral("OLA : dmx.ini à corriger")});
    QVERIFY2(links->toolTip().contains(QStringLiteral("[Sortie DMX] adresse = 512")), qPrintable(links->toolTip()));
    QVERIFY(links->isVisible());
    QVERIFY(links->geometry().right() <= f->window->menuBar()->width());
    for (int panel = 1; panel <= StatusFacet::kPanelCount; ++panel)
        QVERIFY(!f->window->statusView()->panel(panel)->text().contains(QStringLiteral("OLA")));
}

// A controller unplugged mid-show: said in the menu bar's corner, never in a
// box that would take the keyboard from the player.
void TestMainWindow::controllerGoneIsSaidWithoutABox()
{
    ControlSurface surface(*f->console, nullptr);
    f->window->attachControlSurface(&surface);
    QVERIFY(f->start());
    const QString news = QStringLiteral("Contrôleur MIDI débranché : Launchpad Mini MK3 MIDI 1 (ALSA) ; flash relâché");
    // The signal is sent by the test itself, which needs neither a hub nor a real controller to
    // unplug.
    emit surface.notice(news);
    QVERIFY(WindowFixture::openBoxes(f->window.get()).isEmpty());
    LinkStatusView *links = f->window->linkStatusView();
    QCOMPARE(links->shownParts().size(), 1);
    QVERIFY(links->shownParts().at(0).startsWith(QStringLiteral("Contrôleur MIDI débranché")));
    // The corner has room for kNoticeChars characters at most, so only the start and the length
    // are checked there; the full sentence is looked for in the tooltip.
    QVERIFY(links->shownParts().at(0).size() <= LinkStatusView::kNoticeChars);
    QVERIFY(links->toolTip().contains(news));
}

void TestMainWindow::editingWithoutApplicationSaysSo_data()
{
    // The desktop's tool missing (told at once), or there and finding no
    // application (told once it has looked): one rule for both.
    QTest::addColumn<bool>("later");
    // The row's value goes to the opener's failsLater: false makes it fail during the click, true
    // makes it hold the failure until the test releases it.
    QTest::newRow("no tool") << false;
    QTest::newRow("tool, no application") << true;
}

void TestMainWindow::editingWithoutApplicationSaysSo()
{
    QFETCH(bool, later);
    QVERIFY(f->start());
    f->opener.opens = false;
    f->opener.failsLater = later;
    const QString sample = f->file(QStringLiteral("exemple.txt"));
    QTest::mouseClick(f->window->animationButton(AnimationButtons::EditSequence), Qt::LeftButton);
    // The opener notes the request even though it fails, which shows that the right file was asked
    // for.
    QCOMPARE(f->opener.opened, QStringList{sample});
    // Until the desktop has answered there is nothing to tell, so no box may be open yet. Calling
    // pendingFailure plays the late answer.
    if (later) {
        QVERIFY(WindowFixture::openBoxes(f->window.get()).isEmpty());
        QVERIFY(f->opener.pendingFailure);
        f->opener.pendingFailure();
    }
    // Clicked again before answering: still one box.
    QTest::mouseClick(f->window->animationButton(AnimationButtons::EditSequence), Qt::LeftButton);
    if (later)
        f->opener.pendingFailure();
    const QList<QMessageBox *> boxes = WindowFixture::openBoxes(f->window.get());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(),
             QStringLiteral("Aucun éditeur de texte du bureau n'a pu ouvrir « exemple.txt ».\n%1\n\n"
                            "L'ouvrir dans l'éditeur de séquence de la console ?")
                 .arg(QDir::toNativeSeparators(sample)));
    // The offer taken: the console's sequence editor on that very file.
    QAbstractButton *open = nullptr;
    // The button is found by its caption, as the user would find it. If none matches, open stays
    // null and the check below ends the test before the click.
    for (QAbstractButton *button : boxes.first()->buttons()) {
        if (button->text() == QStringLiteral("Ouvrir dans la console"))
            open = button;
    }
    QVERIFY(open);
    open->click();
    // Waits, because the box may need the event loop to finish closing.
    QTRY_VERIFY(WindowFixture::openBoxes(f->window.get()).isEmpty());
    auto *editor = f->window->findChild<SequenceEditorWindow *>();
    QVERIFY(editor);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link and so be spelled in two ways.
    QCOMPARE(QFileInfo(editor->editing().path()).canonicalFilePath(), QFileInfo(sample).canonicalFilePath());
    editor->close();
}

void TestMainWindow::groupSelectorClicks_data()
{
    // How the user puts the slider at "to": a mouse click (press and
    // release) at the knob's place for "to", or a key.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("key");
    // In the first three rows from equals to: the slider's value does not change, yet the click
    // must still select the group. Listening to value changes alone would miss them.
    QTest::newRow("click on the knob at 0") << 0 << 0 << 0;
    QTest::newRow("click on the knob at 1") << 1 << 1 << 0;
    QTest::newRow("click on the knob at 3") << 3 << 3 << 0;
    QTest::newRow("click beside the knob") << 1 << 2 << 0;
    QTest::newRow("click beside the knob, back") << 2 << 1 << 0;
    // A key of 0 means the mouse is used. Right raises the value by one, from 1 to 2, and Left
    // lowers it, from 1 to 0.
    QTest::newRow("arrow key") << 1 << 2 << int(Qt::Key_Right);
    QTest::newRow("arrow key to 0") << 1 << 0 << int(Qt::Key_Left);
}

void TestMainWindow::groupSelectorClicks()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, key);
    QVERIFY(f->start());
    FaderBank &faders = f->parts->faders();
    QSlider *slider = f->window->groupSelector();
    faders.setGroupSelection(from);                    // from code: the groups are not marked
    QCOMPARE(slider->value(), from);
    // Leaves a known selection behind, so that the checks can tell a group that replaced it from
    // group 0, which keeps it.
    QTest::mouseClick(f->window->faderPanel()->knob(5), Qt::LeftButton);   // knob 5 alone selected
    QCOMPARE(faders.selectedKnob(), 5);
    // Created after the setup, so that only the user's own action is counted.
    QSignalSpy clicks(&faders, &FaderBank::faderGroupSelected);

    if (key) {
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key(key));
    } else {
        // The place is worked out for the target, not for where the knob is now. From 1, a press
        // at the place of 2 has to bring the slider straight to 2.
        const QPoint at = sliderKnobAt(slider, to);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
    }

    QCOMPARE(slider->value(), to);
    QCOMPARE(faders.groupSelection(), to);
    // Exactly one signal for a whole click: the press, the change of value and the release must
    // not each send their own.
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), to);
    // Indexed by the target group: group 0 leaves knob 5 selected, groups 1 and 3 select knob 1,
    // and group 2 selects knob 2.
    const int selected[] = {5, 1, 2, 1};
    QCOMPARE(faders.selectedKnob(), selected[to]);
    for (int k = 0; k < FaderBank::kCount; ++k) {
        // k counts from 0. Group 1 lights 0, 2, 4 and 6, group 2 lights 1, 3, 5 and 7, and group 3
        // lights all eight. From 8 on the pictures stay off. With group 0 all are off, although
        // selectedKnob() still answers 5.
        const bool even = k < 8 && k % 2 == 0;
        const bool odd = k < 8 && k % 2 == 1;
        const bool on = ((to == 1 || to == 3) && even) || ((to == 2 || to == 3) && odd);
        QCOMPARE(faders.knobPicture(k), on ? FaderBank::KnobPicture::On : FaderBank::KnobPicture::Off);
    }
}

void TestMainWindow::missingPicturesKeepTheStoredOnes()
{
    // This file exists but cannot be decoded, a different failure from absent.jpg, which is not
    // there at all.
    QFile junk(f->file(QStringLiteral("abime.jpg")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    // Written before start(), which reads it. A missing file and a spoiled one must end the same
    // way, with the picture stored in the program.
    writeLines(f->file(QStringLiteral("param.ini")),
               {QStringLiteral("[Table]"), QStringLiteral("valeur=absent.jpg"), QStringLiteral("[bouton off]"),
                QStringLiteral("valeur=abime.jpg"), QStringLiteral("[bouton on]"), QStringLiteral("valeur=absent.jpg")});
    QVERIFY(f->start());
    MainWindow &w = *f->window;
    const qreal dpr = w.devicePixelRatioF();
    QVERIFY(samePicture(w.masterSwitch()->picture(), storedPicture(StoredPicture::Switch, dpr)));
    QVERIFY(samePicture(w.plate()->picture(), storedPicture(StoredPicture::Plate, dpr)));

    // The console works on: switching on keeps the stored switch and lights
    // the indicator from its own file.
    QTest::mouseClick(w.masterSwitch(), Qt::LeftButton);
    QVERIFY(f->console->desk()->isSwitchedOn());
    QVERIFY(samePicture(w.masterSwitch()->picture(), storedPicture(StoredPicture::Switch, dpr)));
    QVERIFY(samePicture(w.powerLight()->picture(), programPicture(*f, QStringLiteral("voyant_r.jpg"))));
}

void TestMainWindow::picturesFoundWhateverTheCaseOfTheirNames()
{
    // The settings name pictures in other cases, one in a subfolder; a fixed
    // name is found as its file spells it.
    QVERIFY(QDir(f->folder()).mkdir(QStringLiteral("Skins")));
    // The renaming is done before the start, and the folder has to exist first because a rename
    // does not create it.
    QVERIFY(QFile::rename(f->file(QStringLiteral("aux2.jpg")), f->file(QStringLiteral("Skins/Aux2.jpg"))));
    QVERIFY(QFile::rename(f->file(QStringLiteral("voyant_r.jpg")), f->file(QStringLiteral("Voyant_R.JPG"))));
    // Both the folder and the file differ in case from the disk: "skins/AUX2.JPG" has to lead to
    // "Skins/Aux2.jpg".
    writeLines(f->file(QStringLiteral("param.ini")),
               {QStringLiteral("[bouton off]"), QStringLiteral("valeur=INT4_Off.JPG"), QStringLiteral("[aux]"),
                QStringLiteral("valeur=skins/AUX2.JPG")});
    QVERIFY(f->start());
    MainWindow &w = *f->window;
    QVERIFY(samePicture(w.masterSwitch()->picture(), programPicture(*f, QStringLiteral("int4_off.jpg"))));
    QVERIFY(samePicture(w.plate()->picture(), programPicture(*f, QStringLiteral("Skins/Aux2.jpg"))));
    QTest::mouseClick(w.masterSwitch(), Qt::LeftButton);
    QVERIFY(samePicture(w.powerLight()->picture(), programPicture(*f, QStringLiteral("Voyant_R.JPG"))));
    // Without this, a lookup that failed and fell back on the stored indicator could go unnoticed
    // if the two pictures were alike.
    QVERIFY(!samePicture(w.powerLight()->picture(), storedPicture(StoredPicture::Indicator, w.devicePixelRatioF())));
}

void TestMainWindow::animationsThroughTheButtons()
{
    QVERIFY(f->start());
    QVERIFY(f->plugBoard());
    MainWindow &w = *f->window;
    LampDriver &driver = f->parts->driver();
    QTest::mouseClick(w.masterSwitch(), Qt::LeftButton);
    // With the desk on and no animation running, the flasher drives the lamps; stopping an
    // animation has to come back to this state.
    QCOMPARE(driver.driver(), Driver::Flasher);

    FaceButton *chase = w.animationButton(AnimationButtons::Chase);
    QCOMPARE(chase->objectName(), QStringLiteral("animationButton6"));
    QCOMPARE(chase->text(), QStringLiteral("Chennillard"));
    QTest::mouseClick(chase, Qt::LeftButton);
    QVERIFY(chase->italic());
    QVERIFY(samePicture(chase->face(), programPicture(*f, QStringLiteral("bouton2.dib"))));
    // The player has taken the lamps over. The patterns awaited next are one lit bit climbing from
    // 2 to 128, held there three times, then stepping back down to 64. Other reports may lie
    // between them.
    QCOMPARE(driver.driver(), Driver::Player);
    // (A few flasher reports may still have been on their way.)
    QTRY_VERIFY(isSubsequence({2, 4, 8, 16, 32, 64, 128, 128, 128, 64}, lampPatterns(f->board->log())));

    // Only the left button clicks and the right one stops or opens: a middle
    // click does nothing, on the running button or on another.
    for (int i : {AnimationButtons::Animation1, AnimationButtons::OneWay, AnimationButtons::Chase,
                  AnimationButtons::Animation4})
        QTest::mouseClick(w.animationButton(i), Qt::MiddleButton);
    QVERIFY(chase->italic());
    QCOMPARE(driver.driver(), Driver::Player);
    QVERIFY(f->opener.opened.isEmpty());

    // A second left click on the running button stops it, and the lamps go back to the flasher.
    QTest::mouseClick(chase, Qt::LeftButton);
    QVERIFY(!chase->italic());
    QVERIFY(samePicture(chase->face(), programPicture(*f, QStringLiteral("bouton1.dib"))));
    QCOMPARE(driver.driver(), Driver::Flasher);

    // Starting another animation gives its button the active face and the
    // one that ran the idle face.
    QTest::mouseClick(chase, Qt::LeftButton);
    QCOMPARE(driver.driver(), Driver::Player);
    FaceButton *oneWay = w.animationButton(AnimationButtons::OneWay);
    QTest::mouseClick(oneWay, Qt::LeftButton);
    QVERIFY(oneWay->italic() && !chase->italic());
    QVERIFY(samePicture(oneWay->face(), programPicture(*f, QStringLiteral("bouton2.dib"))));
    QVERIFY(samePicture(chase->face(), programPicture(*f, QStringLiteral("bouton1.dib"))));
    QCOMPARE(driver.driver(), Driver::Player);

    // A right click on "Animation 4" stops the running animation and opens its file.
    FaceButton *animation4 = w.animationButton(AnimationButtons::Animation4);
    QCOMPARE(animation4->text(), QStringLiteral("Animation 4"));
    QTest::mouseClick(animation4, Qt::RightButton);
    QVERIFY(!chase->italic() && !oneWay->italic());
    QCOMPARE(driver.driver(), Driver::Flasher);
    // The whole list is compared, so none of the clicks before this one may have opened a file.
    QCOMPARE(f->opener.opened, QStringList{f->file(QStringLiteral("animation4.txt"))});

    // Switched off, a click starts nothing.
    QTest::mouseClick(w.masterSwitch(), Qt::LeftButton);
    QVERIFY(!f->console->desk()->isSwitchedOn());
    QTest::mouseClick(chase, Qt::LeftButton);
    QVERIFY(!chase->italic());
    // With the desk off nothing drives the lamps, neither the player nor the flasher.
    QCOMPARE(driver.driver(), Driver::None);
}

void TestMainWindow::enregistrerWritesTheFile()
{
    QVERIFY(f->start());
    SettingsDialog *dialog = f->window->settingsDialog();
    f->window->settingsAction()->trigger();
    QVERIFY(dialog->isVisible());

    QLineEdit *alarmEdit = child<QLineEdit>(dialog, "alarmTemperatureEdit");
    QVERIFY(alarmEdit);
    alarmEdit->clear();
    // Typed key by key so that the field's own editing signals run; the setting must follow at
    // once, before anything is saved.
    QTest::keyClicks(alarmEdit, QStringLiteral("65"));
    QCOMPARE(f->console->status()->setting(StatusFacet::Setting::AlarmTemperature).toString(), QStringLiteral("65"));
    // These two are set through the console instead of the dialog, and the save has to write them
    // all the same.
    f->console->status()->setSetting(StatusFacet::Setting::AutoMeasure, true);
    f->console->status()->setSetting(StatusFacet::Setting::IntervalEntry, 4);

    QTest::mouseClick(child<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    IniFile ini;
    // Read back from the disk by a separate IniFile, so the values cannot come from the console's
    // memory.
    QVERIFY(ini.load(f->console->status()->settingsPath()));
    QCOMPARE(ini.value(QStringLiteral("Valeur alarme"), kSettingsKey), QStringLiteral("65"));
    QCOMPARE(ini.value(QStringLiteral("Mesure temp"), kSettingsKey), QStringLiteral("1"));
    QCOMPARE(ini.value(QStringLiteral("Liste"), kSettingsKey), QStringLiteral("4"));
    // A value the test never touched has to be in the saved file too.
    QCOMPARE(ini.value(QStringLiteral("Table"), kSettingsKey), QStringLiteral("es_tab7.jpg"));
    // Saving applies nothing.
    QCOMPARE(f->panel(7), QString());
}

void TestMainWindow::failedSaveKeepsTheDialogOpen()
{
    QVERIFY(f->start());
    const QString ini = f->console->status()->settingsPath();
    // A folder in the file's place makes the write fail for every user, while a read-only file
    // would not stop an administrator.
    QVERIFY(QFile::remove(ini));
    QVERIFY(QDir().mkdir(ini));   // the file's place is taken by a folder

    SettingsDialog *dialog = f->window->settingsDialog();
    // Connected before the click, because the failure is announced while the click is being
    // handled.
    QSignalSpy failed(dialog, &SettingsDialog::saveFailed);
    f->window->settingsAction()->trigger();
    QTest::mouseClick(child<QPushButton>(dialog, "saveButton"), Qt::LeftButton);

    QVERIFY(dialog->isVisible());
    QCOMPARE(failed.count(), 1);
    const QString reason = failed.at(0).at(0).toString();
    QCOMPARE(reason, QStringLiteral("Ceci est un dossier, pas un fichier : ") + QDir::toNativeSeparators(ini));
    // The box is looked for under the dialog, which stays open beneath it so that the user can try
    // again.
    const QList<QMessageBox *> boxes = WindowFixture::openBoxes(dialog);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first()->text().contains(QStringLiteral("Les paramètres n'ont pas pu être enregistrés.")));
    QVERIFY(boxes.first()->text().contains(reason));
    // The failed save must not have removed or replaced what stood at that path.
    QVERIFY(QFileInfo(ini).isDir());
}

void TestMainWindow::quitterAfterEditsFeedsTheSwitch()
{
    QVERIFY(f->start());
    SettingsDialog *dialog = f->window->settingsDialog();
    f->window->settingsAction()->trigger();
    QLineEdit *switchOnEdit = child<QLineEdit>(dialog, "switchOnPictureEdit");
    QVERIFY(switchOnEdit);
    // With the old name selected, the first key typed replaces it instead of adding to it.
    switchOnEdit->selectAll();
    QTest::keyClicks(switchOnEdit, QStringLiteral("int4_on.jpg"));
    QTest::mouseClick(child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());

    QTest::mouseClick(f->window->masterSwitch(), Qt::LeftButton);
    QVERIFY(samePicture(f->window->masterSwitch()->picture(), programPicture(*f, QStringLiteral("int4_on.jpg"))));
    // The edit lives in the console only: the switch already shows int4_on.jpg while the file
    // still names int3_on.jpg, because the dialog was closed without saving.
    QCOMPARE(readSetting(f->console->status()->settingsPath(), QStringLiteral("bouton on")), QStringLiteral("int3_on.jpg"));
}

void TestMainWindow::tableLeverSwapsTheLook()
{
    QVERIFY(f->start());
    MainWindow &w = *f->window;
    // Switched on first, so that the lever has to swap the "on" picture: int4_on.jpg is expected,
    // not int4_off.jpg.
    QTest::mouseClick(w.masterSwitch(), Qt::LeftButton);
    QTest::mouseClick(w.tableLever(), Qt::LeftButton);
    QVERIFY(samePicture(w.masterSwitch()->picture(), programPicture(*f, QStringLiteral("int4_on.jpg"))));
    QVERIFY(samePicture(w.plate()->picture(), programPicture(*f, QStringLiteral("aux2.jpg"))));
    QVERIFY(samePicture(w.tableLever()->picture(), programPicture(*f, QStringLiteral("choix_h.jpg"))));
    // The dialog shows the lever's switch names.
    QCOMPARE(child<QLineEdit>(w.settingsDialog(), "switchOffPictureEdit")->text(), QStringLiteral("int4_off.jpg"));

    // Switched off before the lever goes back, so the swap is seen in the other state as well and
    // the desk ends with the look it started with.
    QTest::mouseClick(w.masterSwitch(), Qt::LeftButton);
    QTest::mouseClick(w.tableLever(), Qt::LeftButton);
    QVERIFY(samePicture(w.masterSwitch()->picture(), programPicture(*f, QStringLiteral("int3_off.jpg"))));
    QVERIFY(samePicture(w.plate()->picture(), programPicture(*f, QStringLiteral("aux1.jpg"))));
    QVERIFY(samePicture(w.tableLever()->picture(), programPicture(*f, QStringLiteral("choix_b.jpg"))));
}

void TestMainWindow::stripGivesTheOrdinaryPointerBack()
{
    QVERIFY(f->start());
    FaderPanel *panel = f->window->faderPanel();
    QCOMPARE(panel->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(panel->knob(3), Qt::LeftButton);
    // Selecting a knob is what turns the pointer into the up arrow, the state the strip then has
    // to undo.
    QCOMPARE(f->console->desk()->selectedKnob(), 3);
    QCOMPARE(panel->cursor().shape(), Qt::UpArrowCursor);

    QWidget *strip = f->window->pointerStrip();
    const QPoint inside(4, 6);   // on the strip, clear of the levers and the light
    // A null child means the point lies on the strip itself; over a lever the move would belong to
    // that lever.
    QCOMPARE(strip->childAt(inside), nullptr);
    // The event is built and sent directly, so the result does not depend on where the real
    // pointer is.
    QMouseEvent move(QEvent::MouseMove, inside, strip->mapToGlobal(inside), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    QCOMPARE(panel->cursor().shape(), Qt::ArrowCursor);
    // The desk's own flag must be cleared along with the cursor, or the two would disagree.
    QVERIFY(!f->console->desk()->upArrowPointer());
}

void TestMainWindow::virtualBoardEntryPlugsAndFollows()
{
    QVERIFY(f->start());
    QAction *entry = f->boardWindow->action();
    QVERIFY(entry);
    // The ampersand only marks the menu's shortcut letter. text() returns a copy, so removing it
    // leaves the action as it was.
    QCOMPARE(entry->text().remove(QLatin1Char('&')), QStringLiteral("Carte virtuelle"));
    QVERIFY(f->window->boardMenu()->actions().contains(entry));
    QVERIFY(!f->board->isPlugged());

    QTest::mouseClick(f->window->masterSwitch(), Qt::LeftButton);
    entry->trigger();
    QVERIFY(entry->isChecked());
    QVERIFY(f->board->isPlugged());
    QVERIFY(f->boardWindow->isVisible());
    // Waits, since the console learns of the board some time after it is plugged. The space at the
    // end belongs to the panel's text.
    QTRY_COMPARE(f->panel(5), QStringLiteral("Carte détectée "));

    // Its lamps follow the board's last output byte.
    auto allLit = [&](bool lit) {
        // True only when all eight lamps agree with lit. With some on and some off, both
        // allLit(true) and allLit(false) are false, so each wait below ends on a settled state.
        for (int i = 0; i < 8; ++i) {
            if (f->boardWindow->lampLit(i) != lit)
                return false;
        }
        return true;
    };
    QTest::mouseClick(f->window->lampTestButton(), Qt::LeftButton);
    QTRY_VERIFY(allLit(true));
    // All eight lamps lit is the byte 255, one bit for each lamp.
    QCOMPARE(f->boardWindow->byteText(), QStringLiteral("255  (11111111)"));
    QTest::mouseClick(f->window->lampTestButton(), Qt::LeftButton);
    QTRY_VERIFY(allLit(false));

    entry->trigger();   // unticked
    QVERIFY(!f->board->isPlugged());
    QVERIFY(!f->boardWindow->isVisible());
    QTRY_COMPARE(f->panel(5), QStringLiteral("Carte déconnectée "));

    entry->trigger();
    QTRY_COMPARE(f->panel(5), QStringLiteral("Carte détectée "));
    // Closing the window has to do the same as unticking the entry: the tick goes and the board is
    // unplugged.
    f->boardWindow->close();
    QVERIFY(!entry->isChecked());
    QVERIFY(!f->board->isPlugged());
    QTRY_COMPARE(f->panel(5), QStringLiteral("Carte déconnectée "));
}

void TestMainWindow::virtualBoardRefusedBesideAnotherBoard()
{
    QVERIFY(f->start());
    auto *other = new VirtualBoard;   // another device with the board's ids
    other->setProductName(QStringLiteral("Carte USB"));
    f->hid.addBackend(other);
    other->plug();
    // The HID library has to list the other device before the entry is tried, or there would be
    // nothing to refuse.
    QTRY_VERIFY(f->hid.findDevice(kBoardVendorId, kBoardProductId) != 0);

    QAction *entry = f->boardWindow->action();
    entry->trigger();
    // The entry ticks itself when triggered, so the refusal has to take the tick off again.
    QVERIFY(!entry->isChecked());
    QVERIFY(!f->board->isPlugged());
    QVERIFY(!f->boardWindow->isVisible());
    QVERIFY(f->boardWindow->refusal().startsWith(QStringLiteral("Une vraie carte est branchée")));
    const QList<QMessageBox *> boxes = WindowFixture::openBoxes(f->window.get());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(), f->boardWindow->refusal());

    // Once the other one is gone the virtual board plugs.
    other->unplug();
    // Waits until the library no longer finds the device; until then the entry would be refused
    // again.
    QTRY_COMPARE(f->hid.findDevice(kBoardVendorId, kBoardProductId), 0);
    entry->trigger();
    QVERIFY(entry->isChecked());
    QVERIFY(f->board->isPlugged());
}

void TestMainWindow::virtualBoardFieldsShowWhatItAnswers()
{
    // Found by type alone. QSpinBox and QDoubleSpinBox do not derive from each other, so the two
    // searches cannot return the same field.
    auto *slider = f->boardWindow->findChild<QSlider *>();
    auto *degrees = f->boardWindow->findChild<QDoubleSpinBox *>();
    auto *version = f->boardWindow->findChild<QSpinBox *>();
    QVERIFY(slider && degrees && version);
    QCOMPARE(slider->value(), f->board->temperature());
    QCOMPARE(version->value(), f->board->firmwareVersion());

    // Either field sets the board and the other follows.
    slider->setValue(412);
    // The slider and the board count in tenths of a degree: 412 reads as 41.2 in the field, and
    // -7.5 typed there gives -75.
    QCOMPARE(f->board->temperature(), 412);
    QCOMPARE(degrees->value(), 41.2);
    degrees->setValue(-7.5);
    QCOMPARE(f->board->temperature(), -75);
    QCOMPARE(slider->value(), -75);
    version->setValue(9);
    QCOMPARE(f->board->firmwareVersion(), 9);

    // Set on the simulated board, both fields and the version show it.
    f->simulatedBoard.setTemperature(650);
    // The change now comes from the board's side, and both fields must follow without being
    // touched: 650 tenths are 65.0 degrees.
    QCOMPARE(slider->value(), 650);
    QCOMPARE(degrees->value(), 65.0);
    f->simulatedBoard.setFirmwareVersion(3);
    QCOMPARE(version->value(), 3);
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
