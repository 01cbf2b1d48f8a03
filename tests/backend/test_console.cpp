// The console driven the way the main window drives it, with the virtual
// board on the other side of the HID library.

#include "support/consolefixture.h"

#include "animation/animationbuttons.h"
#include "device/boardwatcher.h"
#include "device/usbboard.h"
#include "console/channelflasher.h"
#include "console/faderbank.h"
#include "settings/inifile.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "animation/sequenceplayer.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"
#include "temperature/temperaturemonitor.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTime>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;
using Driver = LampDriver::Driver;

namespace {
const QString kDetected = QStringLiteral("Carte détectée ");
const QString kRemoved = QStringLiteral("Carte déconnectée ");
const QString kAskForBoard = QStringLiteral(" Connectez la carte (PIC18F4550)");

// Knob tops that give a level: floor(21 - |3090 - top| / 110).
constexpr int kTopLevel1 = 890;
constexpr int kTopLevel2 = 1000;
constexpr int kTopLevel20 = 2980;
constexpr int kTopLevel0 = 780;
constexpr int kTopLevelMinus2 = 605;
} // namespace

class TestConsole : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f = std::make_unique<ConsoleFixture>();
        f->console->start();
    }
    void cleanup()
    {
        f.reset();
        QLocale::setDefault(QLocale::c());
    }

    void startPanelsAndClock();
    void formLoadAppliesTheSettingsPictures();
    void boardComesAndGoes();
    void boardNames_data();
    void boardNames();
    void nothingShowsWhileOffAndSwitchingAgainFindsTheBoard();
    void switchingOnStartsTheFlasherAndOffSendsZeroLast();
    void switchPicturesFollowTheStoreAtEachOperation();
    void flasherLevelsAsTheBoardSeesThem();
    void lampTest_data();
    void lampTest();
    void versionThroughTheBoard();
    void temperatureThroughTheBoard_data();
    void temperatureThroughTheBoard();
    void temperatureAlarmAndStop();
    void cooledBoardDoesNotStopAgain();
    void thresholdBandsOnFreshMeasurements_data();
    void thresholdBandsOnFreshMeasurements();
    void sequenceWithATestClock();
    void tableLeverThenSave_data();
    void tableLeverThenSave();
    void savedCycleReplaysWhateverTheCaseOfItsName();
    void settingsFileFoundWhateverTheCaseOfItsName();
    void settingsThroughTheFacade_data();
    void settingsThroughTheFacade();
    void faderAndLampActionsPublishTheirState();

private:
    std::unique_ptr<ConsoleFixture> f;
};

void TestConsole::startPanelsAndClock()
{
    const QStringList expected = {QStringLiteral("Connecter la carte"), QStringLiteral("****"),
                                  QStringLiteral("Version PIC :"), QString(), QString(), QString(),
                                  QString(), QString()};
    QStringList shown;
    for (int i = 1; i <= 8; ++i)
        shown << f->panel(i);
    QCOMPARE(shown, expected);
    QVERIFY(!f->console->desk()->isSwitchedOn());

    const QTime before = QTime::currentTime();
    f->console->status()->tickClock();
    const QString clock = f->panel(4);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(clock).hasMatch(), qPrintable(clock));
    const QTime shownTime = QTime::fromString(clock, QStringLiteral("HH:mm:ss"));
    QVERIFY(shownTime.isValid());
    QVERIFY2(qAbs(shownTime.secsTo(before)) <= 1 || qAbs(shownTime.secsTo(before)) >= 86399, qPrintable(clock));
}

void TestConsole::formLoadAppliesTheSettingsPictures()
{
    const QList<QPair<PictureSlot, QString>> expected = {
        {PictureSlot::Desk, QStringLiteral("es_tab7.jpg")},
        {PictureSlot::Switch, QStringLiteral("int3_off.jpg")},
        {PictureSlot::Plate, QStringLiteral("aux1.jpg")},
    };
    QCOMPARE(f->pictures, expected);
    // The store holds what the file says; the switch-on picture waits for the switch.
    using Setting = StatusFacet::Setting;
    QCOMPARE(f->console->status()->setting(Setting::SwitchOnPicture).toString(), QStringLiteral("int3_on.jpg"));
    QCOMPARE(f->console->status()->setting(Setting::AlarmTemperature).toString(), QStringLiteral("60"));
    QVERIFY(f->console->status()->setting(Setting::AlarmEnabled).toBool());
    // Loading validates nothing.
    QCOMPARE(f->panel(7), QString());
    QCOMPARE(f->panel(8), QString());
}

void TestConsole::boardComesAndGoes()
{
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    QCOMPARE(f->panel(1), QStringLiteral("Jeu de lumiere"));
    QCOMPARE(f->panel(2), QStringLiteral(" VB0001"));
    const int handle = f->parts->boardWatcher().boardHandle();
    QVERIFY(handle != 0);

    f->board->unplug();
    QTRY_COMPARE(f->panel(5), kRemoved);
    QCOMPARE(f->panel(1), kAskForBoard);
    QCOMPARE(f->panel(2), QStringLiteral("???"));
    QCOMPARE(f->parts->boardWatcher().boardHandle(), handle);   // kept

    f->board->plug();
    QTRY_COMPARE(f->panel(5), kDetected);
    QCOMPARE(f->panel(1), QStringLiteral("Jeu de lumiere"));
    QCOMPARE(f->panel(2), QStringLiteral(" VB0001"));
}

void TestConsole::boardNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");
    // The serial number is read into the name's buffer over its start.
    QTest::newRow("serial shorter than name") << "Jeu de lumiere" << "A1" << "Jeu de lumiere" << " A1";
    QTest::newRow("name shorter than serial") << "PIC" << "123456" << "PIC" << " 123456";
    QTest::newRow("longest name") << "ABCDEFGHIJKLMNOP" << "7" << "ABCDEFGHIJKLMNOP" << " 7";
    QTest::newRow("accented name") << "Carte lumière" << "é1" << "Carte lumière" << " é1";
}

void TestConsole::boardNames()
{
    QFETCH(QString, name);
    QFETCH(QString, serial);
    f->board->setProductName(name);
    f->board->setSerialNumber(serial);
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QCOMPARE(f->panel(1), panel1);
    QCOMPARE(f->panel(2), panel2);
}

void TestConsole::nothingShowsWhileOffAndSwitchingAgainFindsTheBoard()
{
    // Plugged while the console is off: the library knows the board, but
    // nothing is notified until the console binds itself to it.
    QVERIFY(f->plugBoard());
    QCoreApplication::processEvents();
    QCOMPARE(f->panel(1), QStringLiteral("Connecter la carte"));
    QCOMPARE(f->panel(2), QStringLiteral("****"));
    QCOMPARE(f->panel(5), QString());
    QCOMPARE(f->parts->boardWatcher().boardHandle(), 0);

    QVERIFY(f->switchOnLinked());
    QCOMPARE(f->panel(1), QStringLiteral("Jeu de lumiere"));

    f->console->desk()->toggleSwitch();
    QVERIFY(!f->parts->boardWatcher().isAttached());
    f->board->setFirmwareVersion(7);
    QSignalSpy shown(&f->parts->boardWatcher(), &BoardWatcher::panelText);
    QVERIFY(f->switchOnLinked());
    QVERIFY(shown.contains(QVariantList{5, kDetected}));
    // Read notification works again: the version reply is decoded.
    f->console->boards()->requestFirmwareVersion();
    QTRY_COMPARE(f->panel(3), QStringLiteral("Version PIC : 7.0"));
}

void TestConsole::switchingOnStartsTheFlasherAndOffSendsZeroLast()
{
    QVERIFY(f->plugBoard());
    f->board->takeLog();
    f->console->desk()->toggleSwitch();
    // Every report comes from a flasher tick (the engine counts a tick
    // before it hands its pattern over).
    QVERIFY2(f->tap.writes().size() <= int(f->parts->engine().tickCount()),
             "switching on must not send by itself");
    QCOMPARE(f->parts->driver().driver(), Driver::Flasher);

    // The real flasher timer and the board's writer thread.
    QTRY_VERIFY(lampPatterns(f->board->log()).size() >= 40);
    QTRY_VERIFY(f->console->desk()->isLampLit(1) || f->console->desk()->isLampLit(0) || f->console->desk()->isLampLit(3));
    const QList<int> boardSaw = lampPatterns(f->board->log());
    QList<int> sent;
    for (const QByteArray &w : f->tap.writes()) {
        QCOMPARE(w.at(0), '\0');
        QCOMPARE(w.at(1), '\1');
        QCOMPARE(w.at(3), w.at(2));
        sent << static_cast<quint8>(w.at(2));
    }
    // From the start positions the levels are 15, 9, 9, 10, 9, 16, 11, 16.
    QCOMPARE(sent, flasherModel({15, 9, 9, 10, 9, 16, 11, 16}, sent.size()));
    QVERIFY(isSubsequence(boardSaw, sent));

    f->console->desk()->toggleSwitch();
    f->parts->engine().waitUntilApplied();
    QCOMPARE(f->tap.writes().last().left(4), bytes({0, 1, 0, 0}));
    QCOMPARE(f->parts->driver().driver(), Driver::None);
    QVERIFY(!f->parts->boardWatcher().isAttached());
    for (int i = 0; i < LampBank::kCount; ++i)
        QVERIFY2(!f->console->desk()->isLampLit(i), qPrintable(QString::number(i)));
    QTRY_COMPARE(f->lastReportStart(), bytes({0, 1, 0, 0}));
    QCOMPARE(f->board->lastOutput(), quint8(0));
}

void TestConsole::switchPicturesFollowTheStoreAtEachOperation()
{
    f->pictures.clear();
    SettingsStore &store = f->parts->settings();
    f->console->desk()->toggleSwitch();
    store.setSwitchOffPicture(QStringLiteral("int4_off.jpg"));   // typed, not saved
    f->console->desk()->toggleSwitch();
    store.setSwitchOnPicture(QStringLiteral("int4_on.jpg"));
    f->console->desk()->toggleSwitch();

    const QList<QPair<PictureSlot, QString>> expected = {
        {PictureSlot::Switch, QStringLiteral("int3_on.jpg")},
        {PictureSlot::Indicator, QStringLiteral("voyant_r.jpg")},
        {PictureSlot::Switch, QStringLiteral("int4_off.jpg")},
        {PictureSlot::Indicator, QStringLiteral("voyant_g.jpg")},
        {PictureSlot::Switch, QStringLiteral("int4_on.jpg")},
        {PictureSlot::Indicator, QStringLiteral("voyant_r.jpg")},
    };
    QCOMPARE(f->pictures, expected);
    QCOMPARE(readSetting(f->console->status()->settingsPath(), QStringLiteral("bouton on")), QStringLiteral("int3_on.jpg"));
}

void TestConsole::flasherLevelsAsTheBoardSeesThem()
{
    QVERIFY(f->plugBoard());
    FaderBank &faders = f->parts->faders();
    const int tops[8] = {kTopLevel1, kTopLevel2, kTopLevel20, kTopLevel0, kTopLevelMinus2,
                         kTopLevel0, kTopLevel0, kTopLevel0};
    for (int k = 0; k < 8; ++k)
        faders.setKnobTop(k, tops[k]);
    faders.refreshLevels();
    QCOMPARE(faders.level(0), 1);
    QCOMPARE(faders.level(1), 2);
    QCOMPARE(faders.level(2), 20);
    QCOMPARE(faders.level(4), -2);

    f->board->takeLog();
    constexpr int kTicks = 45;
    for (int t = 0; t < kTicks; ++t)
        QVERIFY(f->flasherTickToBoard());
    const QList<int> seen = lampPatterns(f->board->takeLog());
    QCOMPARE(seen.size(), kTicks);

    auto bit = [&](int t, int b) { return (seen.at(t) >> b) & 1; };
    QCOMPARE(seen.first(), 0);
    int ored = 0;
    for (int t = 0; t < kTicks; ++t) {
        ored |= seen.at(t);
        if (t == 0)
            continue;
        QVERIFY2(bit(t, 0) != bit(t - 1, 0), qPrintable(QString::number(t)));
        QCOMPARE(bit(t, 1) != bit(t - 1, 1), t % 2 == 0);
        QCOMPARE(bit(t, 2) != bit(t - 1, 2), t % 20 == 0);
    }
    QCOMPARE(ored, 0x07);   // levels 0 and -2 never light their channel
}

void TestConsole::lampTest_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("console on") << true;
    QTest::newRow("console off") << false;
}

void TestConsole::lampTest()
{
    QFETCH(bool, on);
    QVERIFY(f->plugBoard());
    if (on)
        QVERIFY(f->switchOnLinked());
    LampEngine &engine = f->parts->engine();
    quint16 before = 0;
    {
        // As one GUI action: no flasher tick between the clicks and the test.
        LampEngine::Batch batch(engine);
        f->console->desk()->toggleLamp(2);
        f->console->desk()->toggleLamp(8);
        engine.run([&] { before = f->parts->lamps().bits(); });
        f->console->desk()->toggleLampTest();
    }
    engine.waitUntilApplied();
    QCOMPARE(f->parts->driver().driver(), Driver::None);
    QTRY_COMPARE(f->lastReportStart(), bytes({0, 1, 255, 255}));
    QCOMPARE(engine.lampBits(), before);   // the indicators keep their colours
    QVERIFY(f->console->desk()->isLampLit(8));     // the clicked tick light, not darkened by a tick
    if (!on)
        QVERIFY(f->console->desk()->isLampLit(2) && !f->console->desk()->isLampLit(3));

    f->console->desk()->toggleLampTest();
    QCOMPARE(f->parts->driver().driver(), Driver::None);
    QTRY_COMPARE(f->lastReportStart(), bytes({0, 1, 0, 0}));

    f->console->desk()->toggleLampTest();
    QTRY_COMPARE(f->lastReportStart(), bytes({0, 1, 255, 255}));
}

void TestConsole::versionThroughTheBoard()
{
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    f->console->boards()->requestFirmwareVersion();
    QTRY_COMPARE(f->panel(3), QStringLiteral("Version PIC : 1.0"));
    f->board->setFirmwareVersion(7);
    f->console->boards()->requestFirmwareVersion();
    QTRY_COMPARE(f->panel(3), QStringLiteral("Version PIC : 7.0"));

    // Switched off, neither request sends anything.
    f->console->desk()->toggleSwitch();
    f->parts->engine().waitUntilApplied();   // the pattern 0 of switching off
    const int sent = f->tap.writes().size();
    f->console->boards()->requestFirmwareVersion();
    f->console->boards()->requestTemperature();
    QCOMPARE(f->tap.writes().size(), sent);
}

void TestConsole::temperatureThroughTheBoard_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("shown");
    // The interface is French whatever the user's locale.
    QTest::newRow("French") << QLocale(QLocale::French) << 235 << "T: 23,5°C";
    QTest::newRow("English") << QLocale(QLocale::English) << 235 << "T: 23,5°C";
    QTest::newRow("C") << QLocale::c() << 705 << "T: 70,5°C";
}

void TestConsole::temperatureThroughTheBoard()
{
    QFETCH(QLocale, locale);
    QFETCH(int, tenths);
    QFETCH(QString, shown);
    QLocale::setDefault(locale);
    f->board->setTemperature(tenths);
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    f->console->boards()->requestTemperature();
    QTRY_COMPARE_WITH_TIMEOUT(f->panel(6), shown, 3000);
    QCOMPARE(f->console->temperature()->measuredTemperature(), tenths / 10.0);
}

void TestConsole::temperatureAlarmAndStop()
{
    SettingsStore &store = f->parts->settings();
    store.setAlarmTemperature(QStringLiteral("60"));
    store.setStopTemperature(QStringLiteral("70"));
    store.setAlarmEnabled(true);
    store.setStopEnabled(true);
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    QSignalSpy stops(f->console.get()->status(), &StatusFacet::stopMessage);
    TemperatureMonitor &monitor = f->parts->monitor();

    // Ticked but not validated: panel 8 is empty and no threshold is checked.
    f->board->setTemperature(650);
    f->console->boards()->requestTemperature();
    QTRY_COMPARE_WITH_TIMEOUT(f->panel(6), QStringLiteral("T: 65°C"), 3000);
    QVERIFY(!monitor.bannerVisible());

    f->console->temperature()->applyTemperatureSettings();
    QCOMPARE(f->panel(8), QStringLiteral("Surv T°"));

    // The check runs once the request's two replies have come.
    f->console->boards()->requestTemperature();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.bannerVisible(), 3000);
    QCOMPARE(monitor.bannerCaption(),
             QStringLiteral("Attention la température a atteint le premier seuil de surveillance  : 60 °C"));
    QCOMPARE(f->panel(6), QStringLiteral("T: 65°C"));
    QVERIFY(f->console->desk()->isSwitchedOn());
    QVERIFY(!monitor.stopPending());

    f->board->setTemperature(720);
    f->console->boards()->requestTemperature();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.stopPending(), 3000);
    QVERIFY(f->console->desk()->isSwitchedOn());   // the stop comes a second later
    QTRY_VERIFY_WITH_TIMEOUT(!f->console->desk()->isSwitchedOn(), 3000);
    QCOMPARE(stops.count(), 1);
    QCOMPARE(stops.at(0).at(0).toString(), QStringLiteral("Message"));
    QCOMPARE(stops.at(0).at(1).toString(),
             QStringLiteral("Attention la température a dépassé le seuil à surveiller - 70 °C -Arrêt!"));
    QVERIFY(monitor.bannerVisible());   // left as it was
    f->parts->engine().waitUntilApplied();
    QCOMPARE(f->tap.writes().last().left(4), bytes({0, 1, 0, 0}));
    QCOMPARE(f->parts->driver().driver(), Driver::None);
    QVERIFY(!f->parts->boardWatcher().isAttached());
}

// The thresholds of param.ini's kind, ticked and validated.
static void watchTemperature(ConsoleFixture &f)
{
    SettingsStore &store = f.parts->settings();
    store.setAlarmTemperature(QStringLiteral("60"));
    store.setStopTemperature(QStringLiteral("70"));
    store.setAlarmEnabled(true);
    store.setStopEnabled(true);
    f.console->temperature()->applyTemperatureSettings();
}

void TestConsole::cooledBoardDoesNotStopAgain()
{
    QLocale::setDefault(QLocale(QLocale::French));
    watchTemperature(*f);
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    QSignalSpy stops(f->console.get()->status(), &StatusFacet::stopMessage);
    TemperatureMonitor &monitor = f->parts->monitor();

    f->board->setTemperature(700);
    f->console->boards()->requestTemperature();
    QTRY_VERIFY_WITH_TIMEOUT(!f->console->desk()->isSwitchedOn(), 4000);
    QCOMPARE(stops.count(), 1);
    QCOMPARE(f->panel(6), QStringLiteral("T: 70°C"));

    // Cooled to 63 °C, switched on, measured: the reply to the first report
    // is no measurement, so the 70 °C of before stops nothing.
    f->board->setTemperature(630);
    QVERIFY(f->switchOnLinked());
    f->console->boards()->requestTemperature();
    QTRY_COMPARE_WITH_TIMEOUT(f->panel(6), QStringLiteral("T: 63°C"), 3000);
    QVERIFY(!monitor.stopPending());
    QVERIFY(f->console->desk()->isSwitchedOn());
    QVERIFY(f->parts->boardWatcher().isAttached());
    QVERIFY(monitor.bannerVisible());   // 63 °C lies in the alarm band
    QCOMPARE(stops.count(), 1);
}

void TestConsole::thresholdBandsOnFreshMeasurements_data()
{
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("bannerBefore");
    QTest::addColumn<bool>("banner");
    QTest::addColumn<bool>("stop");
    QTest::newRow("below the alarm hides") << 599 << "T: 59,9°C" << true << false << false;
    QTest::newRow("at the alarm shows") << 600 << "T: 60°C" << false << true << false;
    QTest::newRow("just below the stop") << 699 << "T: 69,9°C" << true << true << false;
    QTest::newRow("at the stop, banner kept") << 700 << "T: 70°C" << true << true << true;
}

void TestConsole::thresholdBandsOnFreshMeasurements()
{
    QFETCH(int, tenths);
    QFETCH(QString, shown);
    QFETCH(bool, bannerBefore);
    QFETCH(bool, banner);
    QFETCH(bool, stop);
    QLocale::setDefault(QLocale(QLocale::French));
    watchTemperature(*f);
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    TemperatureMonitor &monitor = f->parts->monitor();
    if (bannerBefore) {
        monitor.checkThresholds(65);
        QVERIFY(monitor.bannerVisible());
    }
    QSignalSpy stops(f->console.get()->status(), &StatusFacet::stopMessage);

    f->board->setTemperature(tenths);
    f->console->boards()->requestTemperature();
    QTRY_COMPARE_WITH_TIMEOUT(f->panel(6), shown, 3000);
    QCOMPARE(monitor.bannerVisible(), banner);
    if (banner) {
        QCOMPARE(monitor.bannerCaption(),
                 QStringLiteral("Attention la température a atteint le premier seuil de surveillance  : 60 °C"));
    }
    QCOMPARE(monitor.stopPending(), stop);
    if (stop) {
        QTRY_VERIFY_WITH_TIMEOUT(!f->console->desk()->isSwitchedOn(), 3000);
        QCOMPARE(stops.count(), 1);
        QCOMPARE(monitor.bannerVisible(), banner);
    } else {
        QVERIFY(f->console->desk()->isSwitchedOn());
    }
}

void TestConsole::sequenceWithATestClock()
{
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    qint64 now = 10000;
    SequencePlayer &sequence = f->parts->sequence();
    sequence.setClock([&now] { return now; });
    writeLines(f->file(QStringLiteral("spectacle.txt")),
               {QStringLiteral("; the chase, the recorded faders, the chase again"), QStringLiteral("Chennillard"),
                QStringLiteral("cycle_1"), QStringLiteral("Chennillard")});
    f->dialogs.sequenceAnswer = f->file(QStringLiteral("spectacle.txt"));
    AnimationButtons &buttons = f->parts->buttons();
    LampDriver &driver = f->parts->driver();
    QSignalSpy finished(&sequence, &SequencePlayer::finished);

    f->board->takeLog();
    buttons.click(AnimationButtons::PlaySequence);
    QCOMPARE(f->dialogs.sequenceCalls, 1);
    QVERIFY(sequence.isRunning());
    QVERIFY(buttons.isUnderlined(AnimationButtons::PlaySequence));
    QCOMPARE(f->panel(6), QStringLiteral("Chennillard"));
    QVERIFY(buttons.isActive(AnimationButtons::Chase));
    QCOMPARE(driver.driver(), Driver::Player);
    // The chase reaches the board while the pause lasts.
    // (A few flasher reports may still have been on their way.)
    QTRY_VERIFY(isSubsequence({2, 4, 8, 16, 32}, lampPatterns(f->board->log())));

    now += 4999;
    sequence.poll();
    QCOMPARE(sequence.currentStep(), QStringLiteral("Chennillard"));   // still pausing

    now += 1;
    sequence.poll();
    QCOMPARE(f->panel(6), QStringLiteral("cycle_1"));
    const int cycleTops[9] = {2980, 2540, 2100, 1660, 1220, 1660, 2100, 2540, 1920};
    const int cycleLevels[9] = {20, 16, 12, 8, 4, 8, 12, 16, 10};
    FaderBank &faders = f->parts->faders();
    for (int k = 0; k < 9; ++k) {
        QCOMPARE(faders.knobTop(k), cycleTops[k]);
        QCOMPARE(faders.level(k), cycleLevels[k]);
    }
    QCOMPARE(faders.selectedKnob(), 1);
    QCOMPARE(driver.driver(), Driver::Flasher);
    QVERIFY(buttons.isActive(AnimationButtons::Chase));   // the mark stays

    now += 5000;
    sequence.poll();
    QCOMPARE(f->panel(6), QStringLiteral("Chennillard"));
    QVERIFY(!buttons.isActive(AnimationButtons::Chase));   // only the mark is cleared
    QCOMPARE(driver.driver(), Driver::Flasher);

    now += 5000;
    sequence.poll();
    QCOMPARE(sequence.currentStep(), QString());   // an empty entry: a still step
    QCOMPARE(driver.driver(), Driver::None);       // the pause ended with the flasher off

    f->console->desk()->toggleSwitch();   // switching off ends the sequence at its next step
    QVERIFY(sequence.isRunning());
    now += 5000;
    sequence.poll();
    QVERIFY(!sequence.isRunning());
    QCOMPARE(finished.count(), 1);
}

void TestConsole::tableLeverThenSave_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("console on") << true;
    QTest::newRow("console off") << false;
}

void TestConsole::tableLeverThenSave()
{
    QFETCH(bool, on);
    if (on)
        f->console->desk()->toggleSwitch();
    f->pictures.clear();
    f->console->desk()->toggleTableLever();
    QList<QPair<PictureSlot, QString>> expected = {
        {PictureSlot::TableLever, QStringLiteral("choix_h.jpg")},
        {PictureSlot::Plate, QStringLiteral("aux2.jpg")},
        {PictureSlot::Desk, QStringLiteral("es_tab8.jpg")},
        {PictureSlot::Switch, on ? QStringLiteral("int4_on.jpg") : QStringLiteral("int4_off.jpg")},
    };
    QCOMPARE(f->pictures, expected);

    // A section the console does not own, added by the user.
    {
        QFile file(f->console->status()->settingsPath());
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("[A propos]\r\nvaleur=https://exemple.org\r\n") > 0);
    }
    QString error;
    QVERIFY2(f->console->status()->saveSettings(&error), qPrintable(error));
    IniFile ini;
    QVERIFY(ini.load(f->console->status()->settingsPath()));
    QCOMPARE(ini.value(QStringLiteral("bouton off"), kSettingsKey), QStringLiteral("int4_off.jpg"));
    QCOMPARE(ini.value(QStringLiteral("bouton on"), kSettingsKey), QStringLiteral("int4_on.jpg"));
    QCOMPARE(ini.value(QStringLiteral("Table"), kSettingsKey), QStringLiteral("es_tab7.jpg"));
    QCOMPARE(ini.value(QStringLiteral("aux"), kSettingsKey), QStringLiteral("aux1.jpg"));
    QCOMPARE(ini.value(QStringLiteral("A propos"), kSettingsKey),
             QStringLiteral("https://exemple.org"));   // other sections stay

    f->pictures.clear();
    f->console->desk()->toggleTableLever();
    expected = {
        {PictureSlot::TableLever, QStringLiteral("choix_b.jpg")},
        {PictureSlot::Plate, QStringLiteral("aux1.jpg")},
        {PictureSlot::Desk, QStringLiteral("es_tab7.jpg")},
        {PictureSlot::Switch, on ? QStringLiteral("int3_on.jpg") : QStringLiteral("int3_off.jpg")},
    };
    QCOMPARE(f->pictures, expected);
}

// The save dialog proposes "Cycle_1.txt" beside the shipped "cycle_1.txt",
// and the sample sequence names "cycle_1": saving under the proposed name
// rewrites "cycle_1.txt", and the step replays what was saved.
void TestConsole::savedCycleReplaysWhateverTheCaseOfItsName()
{
    const QDir folder(f->folder());
    const QStringList shipped = folder.entryList({QStringLiteral("cycle_1.txt")}, QDir::Files);
    QCOMPARE(shipped, QStringList{QStringLiteral("cycle_1.txt")});
    FaderBank &faders = f->parts->faders();
    const int saved[9] = {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800};
    for (int k = 0; k < 9; ++k)
        faders.setKnobTop(k, saved[k]);
    AnimationButtons &buttons = f->parts->buttons();
    f->dialogs.cycleAnswer = f->file(QStringLiteral("Cycle_1.txt"));
    buttons.click(AnimationButtons::SaveCycle);
    QCOMPARE(f->panel(6), QStringLiteral("Enregistré "));
    // No second file (the name filter ignores case): the shipped one was
    // rewritten.
    QCOMPARE(folder.entryList({QStringLiteral("cycle_1.txt")}, QDir::Files), shipped);

    for (int k = 0; k < 9; ++k)
        faders.setKnobTop(k, 3000);
    qint64 now = 0;
    SequencePlayer &sequence = f->parts->sequence();
    sequence.setClock([&now] { return now; });
    writeLines(f->file(QStringLiteral("spectacle.txt")), {QStringLiteral("cycle_1")});
    f->dialogs.sequenceAnswer = f->file(QStringLiteral("spectacle.txt"));
    buttons.click(AnimationButtons::PlaySequence);
    QCOMPARE(f->panel(6), QStringLiteral("cycle_1"));
    for (int k = 0; k < 9; ++k)
        QCOMPARE(faders.knobTop(k), saved[k]);

    buttons.rightClick(AnimationButtons::Chase);
    now += 60000;
    sequence.poll();
    QVERIFY(!sequence.isRunning());
}

void TestConsole::settingsFileFoundWhateverTheCaseOfItsName()
{
    QVERIFY(QFile::remove(f->file(QStringLiteral("param.ini"))));
    writeLines(f->file(QStringLiteral("PARAM.INI")),
               {QStringLiteral("[TABLE]"), QStringLiteral("valeur=es_tab8.jpg"), QStringLiteral("[Valeur Alarme]"),
                QStringLiteral("valeur=55")});
    f->pictures.clear();
    f->console->start();
    QCOMPARE(f->console->status()->settingsPath(), f->file(QStringLiteral("PARAM.INI")));
    QCOMPARE(f->lastPicture(PictureSlot::Desk), QStringLiteral("es_tab8.jpg"));
    QCOMPARE(f->console->status()->setting(StatusFacet::Setting::AlarmTemperature).toString(), QStringLiteral("55"));

    f->console->status()->setSetting(StatusFacet::Setting::AlarmTemperature, QStringLiteral("65"));
    QString error;
    QVERIFY2(f->console->status()->saveSettings(&error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(f->file(QStringLiteral("param.ini"))));
    QCOMPARE(readSetting(f->file(QStringLiteral("PARAM.INI")), QStringLiteral("Valeur alarme")), QStringLiteral("65"));
}

// Each of the ten settings the façade publishes is the store's own: what a
// front end sets is what the store holds and what the façade reads back,
// and every change is announced.
void TestConsole::settingsThroughTheFacade_data()
{
    using Setting = StatusFacet::Setting;
    QTest::addColumn<Setting>("which");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored");   // what the store holds, when not the value itself

    QTest::newRow("desk picture") << Setting::DeskPicture << QVariant(QStringLiteral("t.jpg")) << QVariant();
    QTest::newRow("switch off picture") << Setting::SwitchOffPicture << QVariant(QStringLiteral("off.jpg")) << QVariant();
    QTest::newRow("switch on picture") << Setting::SwitchOnPicture << QVariant(QStringLiteral("on.jpg")) << QVariant();
    QTest::newRow("plate picture") << Setting::PlatePicture << QVariant(QStringLiteral("p.jpg")) << QVariant();
    QTest::newRow("auto measure") << Setting::AutoMeasure << QVariant(true) << QVariant();
    QTest::newRow("interval entry") << Setting::IntervalEntry << QVariant(4) << QVariant();
    QTest::newRow("interval out of range") << Setting::IntervalEntry << QVariant(9)
                                           << QVariant(StatusFacet::kNoIntervalEntry);
    QTest::newRow("alarm enabled") << Setting::AlarmEnabled << QVariant(false) << QVariant();
    QTest::newRow("alarm temperature") << Setting::AlarmTemperature << QVariant(QStringLiteral("62.5")) << QVariant();
    QTest::newRow("stop enabled") << Setting::StopEnabled << QVariant(true) << QVariant();
    QTest::newRow("stop temperature") << Setting::StopTemperature << QVariant(QStringLiteral("81")) << QVariant();
}

void TestConsole::settingsThroughTheFacade()
{
    using Setting = StatusFacet::Setting;
    QFETCH(Setting, which);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    if (!stored.isValid())
        stored = value;

    const SettingsStore &store = f->parts->settings();
    const auto fromStore = [&store](Setting s) -> QVariant {
        switch (s) {
        case Setting::DeskPicture: return store.deskPicture();
        case Setting::SwitchOffPicture: return store.switchOffPicture();
        case Setting::SwitchOnPicture: return store.switchOnPicture();
        case Setting::PlatePicture: return store.platePicture();
        case Setting::AutoMeasure: return store.autoMeasure();
        case Setting::IntervalEntry: return store.intervalEntry();
        case Setting::AlarmEnabled: return store.alarmEnabled();
        case Setting::AlarmTemperature: return store.alarmTemperature();
        case Setting::StopEnabled: return store.stopEnabled();
        case Setting::StopTemperature: return store.stopTemperature();
        }
        return QVariant();
    };
    // Every other setting keeps its value.
    QMap<int, QVariant> others;
    for (int s = 0; s <= int(Setting::StopTemperature); ++s) {
        if (Setting(s) != which && !(which == Setting::AutoMeasure && Setting(s) == Setting::IntervalEntry))
            others.insert(s, fromStore(Setting(s)));
    }

    const QVariant before = fromStore(which);
    QSignalSpy changed(f->console.get()->status(), &StatusFacet::settingsChanged);
    f->console->status()->setSetting(which, value);
    QCOMPARE(fromStore(which), stored);
    QCOMPARE(f->console->status()->setting(which), stored);
    if (before != stored)
        QVERIFY(!changed.isEmpty());
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        QCOMPARE(fromStore(Setting(it.key())), it.value());
    if (which == Setting::AutoMeasure)
        QCOMPARE(f->console->status()->intervalChoiceEnabled(), value.toBool());
}

// The actions a front end calls reach the faders and lamps, and their state
// comes back as the façade publishes it.
void TestConsole::faderAndLampActionsPublishTheirState()
{
    ConsoleBackend &c = *f->console;
    QSignalSpy lamps(c.desk(), &DeskFacet::lampChanged);
    c.desk()->toggleLamp(4);
    QTRY_VERIFY(c.desk()->isLampLit(4));
    QTRY_COMPARE(lamps.size(), 1);
    QCOMPARE(lamps.first(), (QList<QVariant>{4, true}));

    QSignalSpy pictures(c.desk(), &DeskFacet::knobPictureChanged);
    QSignalSpy moved(c.desk(), &DeskFacet::knobMoved);
    QSignalSpy pointer(c.desk(), &DeskFacet::pointerChanged);
    c.desk()->pressKnob(2, DeskFacet::PointerButton::Left);
    QCOMPARE(c.desk()->selectedKnob(), 2);
    QCOMPARE(c.desk()->knobPicture(2), DeskFacet::KnobPicture::On);
    QVERIFY(!pictures.isEmpty());
    QVERIFY(c.desk()->upArrowPointer());
    QCOMPARE(pointer.last().first().toBool(), true);

    // Above the knob, in its column: the knob's top goes to the pointer.
    c.desk()->dragPointer(3300, 1500);
    QVERIFY(!moved.isEmpty());
    QCOMPARE(moved.last().first().toInt(), 2);
    QCOMPARE(c.desk()->knobTop(2), 1500);
    QCOMPARE(c.desk()->knobRect(2).top(), 1500);
    QCOMPARE(c.desk()->level(2), f->parts->faders().level(2));
    c.desk()->restorePointer();
    QVERIFY(!c.desk()->upArrowPointer());

    c.desk()->selectFaderGroup(3);
    QCOMPARE(c.desk()->groupSelection(), f->parts->faders().groupSelection());

    QSignalSpy pause(c.show(), &ShowFacet::sequencePauseChanged);
    c.show()->setSequencePause(12);
    QCOMPARE(c.show()->sequencePause(), 12);
    QCOMPARE(pause.size(), 1);
}

QTEST_GUILESS_MAIN(TestConsole)
#include "test_console.moc"
