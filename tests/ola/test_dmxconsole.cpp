// DMX through OLA from the console's façade: its stream in a universe, a
// universe driving the virtual board, olad killed and restarted in the
// middle of a show, and the console without olad. Each test that needs olad
// runs one of its own (privateolad.h) and checks through OLA's own client.

#include "support/consolefixture.h"
#include "support/privateserver.h"
#include "backend/dmxsettings.h"
#include "backend/externalhold.h"
#include "console/lampbank.h"
#include "console/lampengine.h"
#include "core/steadyclock.h"
#include "ola/olainput.h"
#include "olaprobe.h"
#include "privateolad.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <thread>

using namespace jdl;
using namespace jdl::e2e;
using jdl::testing::OlaProbe;
using jdl::testing::PrivateOlad;
using jdl::testing::RecordingLampOutput;

namespace {

constexpr qint64 kMs = 1'000'000;
const QString kAbsent = QStringLiteral("OLA : olad absent, nouvel essai…");

// Consecutive repeats folded into one.
QList<int> folded(const QList<int> &values)
{
    QList<int> out;
    for (const int v : values) {
        if (out.isEmpty() || out.back() != v)
            out.append(v);
    }
    return out;
}

QByteArray channels(std::initializer_list<std::pair<int, int>> values)
{
    QByteArray out(512, '\0');
    for (const auto &[channel, value] : values)
        out[channel - 1] = static_cast<char>(value);
    return out;
}

int lastBoardPattern(const ConsoleFixture &f)
{
    const QList<int> patterns = lampPatterns(f.board->log());
    return patterns.isEmpty() ? -1 : patterns.back();
}

// The console talks to olad on port (dmx.ini's [OLA] port).
void pointAtOlad(ConsoleFixture &f, quint16 port)
{
    writeLines(f.file(QStringLiteral("dmx.ini")), {QStringLiteral("[OLA]"), QStringLiteral("port=%1").arg(port)});
}

// The console started on the olad at port, the board plugged and the
// console switched on.
bool switchOnOverOlad(ConsoleFixture &f, quint16 port)
{
    pointAtOlad(f, port);
    f.console->start();
    return f.plugBoard() && f.switchOnLinked();
}

} // namespace

class TestDmxConsole : public QObject
{
    Q_OBJECT
private slots:
    void consoleRunsWithoutOlad();
    void loopsAreRefused();
    void streamReachesTheUniverse();
    void universeDrivesTheBoard();
    void lostInputGivesTheBoardBack();
    void switchOnTakesTheNewestFrame();
    void badSettingsDriveNothing();
    void fastUniverseReachesTheBoardAtTheLampsPace();
    void oladRestartsMidShow();
};

void TestDmxConsole::consoleRunsWithoutOlad()
{
    ConsoleFixture f;
    // Nothing set: nothing starts, nothing is written.
    f.console->start();
    QCOMPARE(f.console->dmx()->dmxStatusText(), QString());
    QCOMPARE(f.console->dmx()->dmxSettings(), DmxSettings());
    QVERIFY(!f.parts->olaOutput().isRunning());
    QVERIFY(!f.parts->olaInput().isRunning());
    QVERIFY(!QFileInfo::exists(f.file(QStringLiteral("dmx.ini"))));

    // Enabled with olad away: said, retried, and the board plays on.
    const quint16 nobody = PrivateOlad::freePort();
    pointAtOlad(f, nobody);
    f.console->start();
    QCOMPARE(f.console->dmx()->dmxSettings().olaPort, int(nobody));
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    f.console->show()->clickAnimationButton(8);   // "Aller simple": a pattern that moves
    QSignalSpy status(f.console.get()->dmx(), &DmxFacet::dmxStatusChanged);
    QSignalSpy control(f.console.get()->dmx(), &DmxFacet::dmxControlChanged);
    QVERIFY(f.console->dmx()->enableDmxOutput(2, 1, 255));
    QTRY_COMPARE(f.console->dmx()->dmxStatusText(), kAbsent);
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().at(0).toString(), kAbsent);
    QCOMPARE(f.console->dmx()->dmxStatusShort(), QStringLiteral("OLA : olad absent"));
    QVERIFY(f.console->status()->panelText(6) != kAbsent);   // a place of its own, not the message panel
    QVERIFY(!f.console->dmx()->isDmxOutputConnected());
    const quint64 reports = f.board->reportsReceived();
    QTRY_VERIFY(f.board->reportsReceived() > reports + 10);

    // The input ticked while olad is absent: no frame ever comes, so the
    // board plays the show (it is not held dark), and the band says the
    // input waits; left, nothing changes for the board.
    QVERIFY(f.console->dmx()->enableDmxInput(3, 1));
    QVERIFY(f.console->dmx()->isUnderDmxControl());
    QCOMPARE(control.size(), 1);
    QCOMPARE(control.last().at(0).toBool(), true);
    QCOMPARE(f.console->dmx()->dmxBandText(), QStringLiteral("DMX en attente"));
    f.board->takeLog();
    QTest::qWait(OlaInput::kLossMs + 500);   // past the loss time: still nothing held
    QCOMPARE(f.parts->engine().externalPattern(), -1);
    QVERIFY2(folded(lampPatterns(f.board->log())).size() > 5, "the show did not play on without olad");
    QCOMPARE(f.console->dmx()->dmxBandText(), QStringLiteral("DMX en attente"));
    QCOMPARE(f.console->dmx()->dmxStatusText(), kAbsent);
    f.console->dmx()->disableDmxInput();
    QVERIFY(!f.console->dmx()->isUnderDmxControl());
    QCOMPARE(control.last().at(0).toBool(), false);
    QCOMPARE(f.parts->engine().externalPattern(), -1);

    // Kept for the next start.
    const DmxSettings saved = readDmxSettings(f.file(QStringLiteral("dmx.ini")), f.folder());
    QVERIFY(saved.outputOn);
    QCOMPARE(saved.outputUniverse, 2);
    QVERIFY(!saved.inputOn);
    QCOMPARE(saved.inputUniverse, 3);
    QCOMPARE(saved.olaPort, int(nobody));

    f.console->dmx()->disableDmxOutput();
    QCOMPARE(f.console->dmx()->dmxStatusText(), QString());
    QVERIFY(!f.parts->olaOutput().isRunning());
}

void TestDmxConsole::loopsAreRefused()
{
    ConsoleFixture f;
    pointAtOlad(f, PrivateOlad::freePort());
    f.console->start();
    QString error;
    QVERIFY(f.console->dmx()->enableDmxOutput(4, 1, 255, &error));
    QVERIFY(!f.console->dmx()->enableDmxInput(4, 100, &error));
    QVERIFY2(error.contains(QStringLiteral("Univers 4")) && error.contains(QStringLiteral("boucle")), qPrintable(error));
    QVERIFY(!f.console->dmx()->isUnderDmxControl());
    QVERIFY(!f.console->dmx()->dmxSettings().inputOn);

    QVERIFY(f.console->dmx()->enableDmxInput(5, 1, &error));
    error.clear();
    QVERIFY(!f.console->dmx()->enableDmxOutput(5, 1, 255, &error));
    QVERIFY2(error.contains(QStringLiteral("boucle")), qPrintable(error));
    QCOMPARE(f.console->dmx()->dmxSettings().outputUniverse, 4);   // the refused change left nothing behind

    // Numbers out of range are refused too.
    QVERIFY(!f.console->dmx()->enableDmxOutput(4, 506, 255, &error));
    QVERIFY(!f.console->dmx()->enableDmxOutput(4, 1, 0, &error));
    QVERIFY(!f.console->dmx()->enableDmxInput(-1, 1, &error));

    // A file that asks for a loop: the output runs, the input stays off and
    // the status says why.
    f.console->shutdown();
    writeLines(f.file(QStringLiteral("dmx.ini")),
               {QStringLiteral("[Sortie DMX]"), QStringLiteral("active=1"), QStringLiteral("univers=6"),
                QStringLiteral("[Entree DMX]"), QStringLiteral("active=1"), QStringLiteral("univers=6"),
                QStringLiteral("[OLA]"), QStringLiteral("port=%1").arg(PrivateOlad::freePort())});
    f.console->start();
    QVERIFY(f.parts->olaOutput().isRunning());
    QVERIFY(!f.parts->olaInput().isRunning());
    QVERIFY(!f.console->dmx()->isUnderDmxControl());
    QTRY_VERIFY(f.console->dmx()->dmxStatusText().startsWith(kAbsent));
    QCOMPARE(f.console->dmx()->dmxFileProblems().size(), 1);
    QVERIFY2(f.console->dmx()->dmxFileProblems().first().contains(QStringLiteral("boucle")),
             qPrintable(f.console->dmx()->dmxFileProblems().first()));
    QVERIFY(f.console->dmx()->dmxStatusText().contains(f.console->dmx()->dmxFileProblems().first()));
    QCOMPARE(f.console->dmx()->dmxStatusShort(), QStringLiteral("OLA : dmx.ini à corriger"));
}

void TestDmxConsole::streamReachesTheUniverse()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe probe(olad.port(), 1);
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    ConsoleFixture f;
    pointAtOlad(f, olad.port());
    f.console->start();
    RecordingLampOutput recorder;
    f.console->boards()->addOutput(&recorder);
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    f.console->show()->clickAnimationButton(8);   // "Aller simple": a pattern that moves
    QVERIFY(f.console->dmx()->enableDmxOutput(1, 10, 200));
    QTRY_VERIFY(f.console->dmx()->isDmxOutputConnected());
    QCOMPARE(f.console->dmx()->dmxStatusText(), QStringLiteral("OLA : sortie univers 1"));
    QTRY_VERIFY(probe.frameCount() > 40);

    // The universe carries the engine's stream: the patterns in order, at
    // the on level, nothing else set.
    QList<int> seen;
    for (const auto &frame : probe.frames()) {
        const int p = OlaProbe::patternOf(frame, 10, 200);
        QVERIFY2(p >= 0, "a channel carried a level other than 0 or 200");
        for (int c = 1; c <= frame.channels.size(); ++c) {
            if (c < 10 || c > 17)
                QCOMPARE(int(frame.at(c)), 0);
        }
        seen.append(p);
    }
    seen = folded(seen);
    QVERIFY2(seen.size() > 5, "the universe did not follow the animation");
    QVERIFY(isSubsequence(seen.mid(1), folded(recorder.patterns())));

    // Blackout: zeros, and only zeros while it lasts.
    f.console->desk()->toggleBlackout();
    QTRY_VERIFY(OlaProbe::patternOf(probe.frames().back(), 10, 200) == 0);
    probe.takeFrames();
    QTRY_VERIFY(probe.frameCount() > 0 && probe.frames().size() > 10);
    for (const auto &frame : probe.frames())
        QCOMPARE(OlaProbe::patternOf(frame, 10, 200), 0);
    f.console->desk()->toggleBlackout();

    // The last pattern of the show is the universe's last.
    f.console->show()->clickAnimationButton(8);   // stops the animation
    f.parts->driver().disableFlasher();
    f.console->desk()->sendLampPattern(0x5A);
    QTRY_COMPARE(OlaProbe::patternOf(probe.frames().back(), 10, 200), 0x5A);
    QTRY_COMPARE(lastBoardPattern(f), 0x5A);

    // Closing puts the universe's lamps out too.
    f.console->shutdown();
    QTRY_COMPARE(OlaProbe::patternOf(probe.frames().back(), 10, 200), 0);
    QVERIFY(!f.parts->olaOutput().isRunning());
}

void TestDmxConsole::universeDrivesTheBoard()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe probe(olad.port(), 99);   // sends only
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    ConsoleFixture f;
    QVERIFY(switchOnOverOlad(f, olad.port()));
    f.parts->driver().disableFlasher();
    f.console->desk()->sendLampPattern(0x5A);   // the show's pattern, under the DMX one
    QTRY_COMPARE(lastBoardPattern(f), 0x5A);

    QVERIFY(f.console->dmx()->enableDmxInput(7, 3));
    QTRY_VERIFY(f.console->dmx()->isDmxInputConnected());
    // Connected, no source yet: the show's pattern stays.
    QCOMPARE(f.console->dmx()->dmxStatusText(), QStringLiteral("OLA : entrée univers 7 en attente de trames DMX"));
    QCOMPARE(f.console->dmx()->dmxStatusShort(), QStringLiteral("OLA : attente U7"));
    QTest::qWait(200);
    QCOMPARE(lastBoardPattern(f), 0x5A);
    QCOMPARE(f.parts->engine().externalPattern(), -1);

    // A live source (its frame again every 200 ms). 128 and above lights,
    // below does not; channels outside the eight and other universes are
    // ignored.
    probe.stream(7, channels({{3, 255}, {4, 127}, {5, 128}, {10, 200}, {11, 255}, {2, 255}}));
    QTRY_COMPARE(lastBoardPattern(f), 0x85);
    QTRY_VERIFY(f.console->desk()->isLampLit(0) && !f.console->desk()->isLampLit(1) && f.console->desk()->isLampLit(2) && f.console->desk()->isLampLit(7));
    QTRY_COMPARE(f.console->dmx()->dmxStatusText(), QStringLiteral("OLA : entrée univers 7"));
    QCOMPARE(f.console->dmx()->dmxBandText(), QStringLiteral("DMX"));
    QVERIFY(probe.send(8, channels({{3, 0}})));
    probe.stream(7, channels({{4, 200}}));
    QTRY_COMPARE(lastBoardPattern(f), 0x02);

    // Blackout still wins over the universe.
    f.console->desk()->toggleBlackout();
    QTRY_COMPARE(lastBoardPattern(f), 0);
    f.console->desk()->toggleBlackout();
    QTRY_COMPARE(lastBoardPattern(f), 0x02);

    // Switched off, the board goes dark whatever the universe says; switched
    // on again, it is the universe's again.
    f.console->desk()->toggleSwitch();
    QTRY_COMPARE(f.parts->engine().externalPattern(), -1);
    QTRY_COMPARE(lastBoardPattern(f), 0);
    QVERIFY(f.switchOnLinked());
    QTRY_COMPARE(lastBoardPattern(f), 0x02);
    f.parts->driver().disableFlasher();
    f.console->desk()->sendLampPattern(0x5A);
    QTRY_COMPARE(f.parts->engine().lastPattern(), 0x02);

    // Left: the board is the desk's again, at once.
    f.console->dmx()->disableDmxInput();
    QCOMPARE(f.parts->engine().externalPattern(), -1);
    QTRY_COMPARE(lastBoardPattern(f), 0x5A);
    probe.stream(7, channels({{3, 255}}));
    QTest::qWait(300);
    QCOMPARE(lastBoardPattern(f), 0x5A);
    probe.stopStream();
}

// The loss rule through the whole console: a universe that falls silent,
// and olad killed under the input, give the board back to the show after
// the loss time, the band saying "DMX perdu"; frames back, the universe
// takes the board again.
void TestDmxConsole::lostInputGivesTheBoardBack()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe probe(olad.port(), 99);   // sends only
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    ConsoleFixture f;
    QVERIFY(switchOnOverOlad(f, olad.port()));
    f.parts->driver().disableFlasher();
    f.console->desk()->sendLampPattern(0x5A);   // the show's pattern
    QTRY_COMPARE(lastBoardPattern(f), 0x5A);
    QSignalSpy band(f.console.get()->dmx(), &DmxFacet::dmxBandTextChanged);
    QVERIFY(f.console->dmx()->enableDmxInput(7, 1));
    QTRY_VERIFY(f.console->dmx()->isDmxInputConnected());
    probe.stream(7, channels({{1, 255}, {2, 255}}));
    QTRY_COMPARE(lastBoardPattern(f), 0x03);
    QTRY_COMPARE(f.console->dmx()->dmxBandText(), QStringLiteral("DMX"));

    // The source falls silent: the board keeps its look for the loss time,
    // then plays the show; the band and the status say so.
    probe.stopStream();
    const qint64 silentAt = steadyClockNs();
    QTest::qWait(OlaInput::kLossMs - 600);
    QCOMPARE(lastBoardPattern(f), 0x03);
    QTRY_COMPARE_WITH_TIMEOUT(lastBoardPattern(f), 0x5A, 1500);
    QVERIFY(steadyClockNs() - silentAt >= (OlaInput::kLossMs - 250) * kMs);
    QCOMPARE(f.parts->engine().externalPattern(), -1);
    QTRY_COMPARE(f.console->dmx()->dmxBandText(), QStringLiteral("DMX perdu"));
    QTRY_COMPARE(band.last().at(0).toString(), QStringLiteral("DMX perdu"));
    QVERIFY(f.console->dmx()->isUnderDmxControl());   // the band stays up, saying it
    QVERIFY2(f.console->dmx()->dmxStatusText().startsWith(QStringLiteral("OLA : entrée univers 7 perdue")),
             qPrintable(f.console->dmx()->dmxStatusText()));
    QCOMPARE(f.console->dmx()->dmxStatusShort(), QStringLiteral("OLA : DMX perdu U7"));

    // Frames back: the universe takes the board again, the same look too.
    probe.stream(7, channels({{1, 255}, {2, 255}}));
    QTRY_COMPARE(lastBoardPattern(f), 0x03);
    QTRY_COMPARE(f.console->dmx()->dmxBandText(), QStringLiteral("DMX"));

    // olad killed under the input: absent said at once, the board back to
    // the show after the loss time, and the universe's again with olad.
    olad.kill();
    const qint64 killedAt = steadyClockNs();
    QTRY_COMPARE(f.console->dmx()->dmxStatusText(), kAbsent);
    QTRY_COMPARE_WITH_TIMEOUT(lastBoardPattern(f), 0x5A, OlaInput::kLossMs + 1500);
    QVERIFY(steadyClockNs() - killedAt >= (OlaInput::kLossMs - 250) * kMs);
    QTRY_COMPARE(f.console->dmx()->dmxBandText(), QStringLiteral("DMX perdu"));
    QString why;
    QVERIFY2(olad.restart(&why), qPrintable(why));
    QVERIFY(probe.reconnect());
    QTRY_COMPARE_WITH_TIMEOUT(lastBoardPattern(f), 0x03, 3 * kOlaRetryMs);
    QTRY_COMPARE(f.console->dmx()->dmxBandText(), QStringLiteral("DMX"));
    QTRY_COMPARE(f.console->dmx()->dmxStatusText(), QStringLiteral("OLA : entrée univers 7"));
    probe.stopStream();
}

// At switch-on the switch is posted inside the GUI's batch while the
// input's thread posts frames straight to the engine: a frame that arrives
// while the batch is open must not be overwritten by the older pattern the
// switch found. Here the frame arrives exactly in that window, each round.
void TestDmxConsole::switchOnTakesTheNewestFrame()
{
    RecordingLampOutput output;
    LampBank lamps;
    LampEngine engine(lamps);
    engine.addOutput(&output);
    engine.startThread(false);
    ExternalHold hold(engine, LampEngine::ExternalSource::Dmx);
    hold.show(0x11);   // wanted while the console is off: nothing held
    engine.waitUntilApplied();
    QCOMPARE(engine.externalPattern(), -1);
    for (int round = 0; round < 20; ++round) {
        const quint8 newest = static_cast<quint8>(0x20 + round);
        {
            LampEngine::Batch batch(engine);
            hold.setConsoleOn(true);
            // The input's thread, while the GUI's batch is still open.
            std::thread source([&hold, newest] { hold.show(newest); });
            source.join();
        }
        QTRY_COMPARE(engine.externalPattern(), int(newest));
        QTest::qWait(15);   // anything late would land now
        QCOMPARE(engine.externalPattern(), int(newest));
        QTRY_VERIFY(!output.patterns().isEmpty() && output.patterns().back() == int(newest));
        {
            LampEngine::Batch batch(engine);
            hold.setConsoleOn(false);
        }
        QTRY_COMPARE(engine.externalPattern(), -1);
    }
    // Switched on with no frame meanwhile: the last one wanted is held.
    hold.setConsoleOn(true);
    QTRY_COMPARE(engine.externalPattern(), 0x20 + 19);
    engine.stopThread();
}

// A mistyped dmx.ini never drives channels nobody chose: the output with
// its address and level out of range does not start, nothing reaches any
// universe, the user is told which keys and why; the input with a bad
// address does not follow its universe. Mended through the console, the
// link starts.
void TestDmxConsole::badSettingsDriveNothing()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe probe(olad.port(), 1);   // universe 1: where the defaults would send
    QVERIFY2(probe.connect(), qPrintable(olad.log()));
    OlaProbe sender(olad.port(), 99);
    QVERIFY(sender.connect());

    ConsoleFixture f;
    writeLines(f.file(QStringLiteral("dmx.ini")),
               {QStringLiteral("[Sortie DMX]"), QStringLiteral("active=1"), QStringLiteral("univers=1"),
                QStringLiteral("adresse=512"), QStringLiteral("niveau=300"), QStringLiteral("[Entree DMX]"),
                QStringLiteral("active=1"), QStringLiteral("univers=7"), QStringLiteral("adresse=0"),
                QStringLiteral("[OLA]"), QStringLiteral("port=%1").arg(olad.port())});
    const auto fileBytes = [&f] {
        QFile file(f.file(QStringLiteral("dmx.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray fileBefore = fileBytes();
    QSignalSpy problemsSpy(f.console.get()->dmx(), &DmxFacet::dmxFileProblemsChanged);
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    f.console->show()->clickAnimationButton(8);   // a moving show
    sender.stream(7, channels({{1, 255}, {2, 255}, {3, 255}}));
    QTest::qWait(1500);

    QVERIFY(!f.parts->olaOutput().isRunning());
    QCOMPARE(f.parts->olaOutput().framesSent(), quint64(0));
    QCOMPARE(probe.frameCount(), quint64(0));
    QVERIFY(!f.parts->olaInput().isRunning());
    QVERIFY(!f.console->dmx()->isUnderDmxControl());
    QCOMPARE(f.parts->engine().externalPattern(), -1);

    const QStringList problems = f.console->dmx()->dmxFileProblems();
    QCOMPARE(problems.size(), 2);
    QVERIFY2(problems.at(0).contains(QStringLiteral("sortie DMX non démarrée"))
                 && problems.at(0).contains(QStringLiteral("[Sortie DMX] adresse = 512 : hors de 1 à 505"))
                 && problems.at(0).contains(QStringLiteral("[Sortie DMX] niveau = 300 : hors de 1 à 255")),
             qPrintable(problems.at(0)));
    QVERIFY2(problems.at(1).contains(QStringLiteral("entrée DMX non démarrée"))
                 && problems.at(1).contains(QStringLiteral("[Entree DMX] adresse = 0")),
             qPrintable(problems.at(1)));
    QVERIFY(!problemsSpy.isEmpty());
    QCOMPARE(problemsSpy.last().at(0).toStringList(), problems);
    for (const QString &problem : problems)
        QVERIFY2(f.console->dmx()->dmxStatusText().contains(problem), qPrintable(f.console->dmx()->dmxStatusText()));
    QCOMPARE(f.console->dmx()->dmxStatusShort(), QStringLiteral("OLA : dmx.ini à corriger"));
    // The values as read, for the dialog to show them.
    QCOMPARE(f.console->dmx()->dmxSettings().outputAddress, 512);
    QCOMPARE(f.console->dmx()->dmxSettings().onLevel, 300);
    QCOMPARE(f.console->dmx()->dmxSettings().inputAddress, 0);
    QCOMPARE(fileBytes(), fileBefore);   // nothing written until the user acts

    // Mended: the output starts, its fault is gone, the input's stays.
    QString error;
    QVERIFY2(f.console->dmx()->enableDmxOutput(1, 505, 255, &error), qPrintable(error));
    QTRY_VERIFY(probe.frameCount() > 0);
    QCOMPARE(f.console->dmx()->dmxFileProblems().size(), 1);
    QVERIFY(f.console->dmx()->dmxFileProblems().first().contains(QStringLiteral("[Entree DMX] adresse = 0")));
    QVERIFY(f.console->dmx()->enableDmxInput(7, 1, &error));
    QTRY_COMPARE(lastBoardPattern(f), 0x07);
    QVERIFY(f.console->dmx()->dmxFileProblems().isEmpty());
    QTRY_COMPARE(f.console->dmx()->dmxStatusShort(), QStringLiteral("OLA : sortie U1, entrée U7"));
    sender.stopStream();

    // Universes too long for the short text: it names the links without
    // them, the whole text keeps them.
    QVERIFY(f.console->dmx()->enableDmxInput(65534, 1, &error));
    QVERIFY(f.console->dmx()->enableDmxOutput(65535, 1, 255, &error));
    QTRY_VERIFY(f.console->dmx()->isDmxOutputConnected() && f.console->dmx()->isDmxInputConnected());
    QTRY_COMPARE(f.console->dmx()->dmxStatusText(),
                 QStringLiteral("OLA : sortie univers 65535, entrée univers 65534 en attente de trames DMX"));
    QCOMPARE(f.console->dmx()->dmxStatusShort(), QStringLiteral("OLA : sortie, attente DMX"));
    QVERIFY(f.console->dmx()->dmxStatusShort().size() <= 28);
}

// A universe changing about a thousand times a second reaches the board at
// the lamps' pace: about one report per engine tick (10 ms), never a burst,
// and the last look within about one tick of its frame.
void TestDmxConsole::fastUniverseReachesTheBoardAtTheLampsPace()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe sender(olad.port(), 99);
    QVERIFY2(sender.connect(), qPrintable(olad.log()));

    ConsoleFixture f;
    QVERIFY(switchOnOverOlad(f, olad.port()));
    QVERIFY(f.console->dmx()->enableDmxInput(7, 1));
    QTRY_VERIFY(f.console->dmx()->isDmxInputConnected());

    // About 1000 frames a second for 3 s, each a new look, then the last
    // look held (sent again every 200 ms, as a live source does).
    constexpr int kFloodMs = 3000;
    const quint8 last = 0xA5;
    std::atomic<qint64> lastSentNs{0};
    f.board->takeLog();
    const qint64 floodFrom = steadyClockNs();
    std::thread flood([&] {
        quint8 pattern = 1;
        const qint64 until = steadyClockNs() + qint64(kFloodMs) * kMs;
        qint64 next = steadyClockNs();
        while (next < until) {
            pattern = static_cast<quint8>(pattern * 5 + 1);
            if (pattern == last)
                ++pattern;
            QByteArray frame(512, '\0');
            for (int i = 0; i < 8; ++i)
                frame[i] = ((pattern >> i) & 1) ? char(255) : char(0);
            sender.send(7, frame);
            next += kMs;
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
        }
        lastSentNs = steadyClockNs();
        QByteArray frame(512, '\0');
        for (int i = 0; i < 8; ++i)
            frame[i] = ((last >> i) & 1) ? char(255) : char(0);
        sender.send(7, frame);
    });
    flood.join();
    sender.stream(7, [&] {
        QByteArray frame(512, '\0');
        for (int i = 0; i < 8; ++i)
            frame[i] = ((last >> i) & 1) ? char(255) : char(0);
        return frame;
    }());
    QTRY_COMPARE(lastBoardPattern(f), int(last));
    const qint64 handedNs = f.parts->olaInput().lastHandedNs();   // the last look, at the input
    QTest::qWait(100);
    sender.stopStream();
    const quint64 framesIn = f.parts->olaInput().framesReceived();

    // The board's reports while the universe flooded in.
    QList<qint64> times;
    qint64 lastShownNs = 0;
    int repeats = 0;   // a report carrying the same pattern as the one before
    int previous = -1;
    for (const auto &entry : f.board->log()) {
        if (entry.report.size() <= 2 || entry.report.at(1) != 1 || entry.timeNs < floodFrom)
            continue;
        if (entry.timeNs <= lastSentNs) {
            times << entry.timeNs;
            const int pattern = static_cast<quint8>(entry.report.at(2));
            repeats += pattern == previous ? 1 : 0;
            previous = pattern;
        }
        if (static_cast<quint8>(entry.report.at(2)) == last && lastShownNs == 0 && entry.timeNs >= lastSentNs)
            lastShownNs = entry.timeNs;
    }
    QVERIFY2(framesIn > quint64(kFloodMs / 2), qPrintable(QStringLiteral("only %1 frames reached the input").arg(framesIn)));
    QVERIFY(times.size() > 10);
    QList<qint64> gaps;
    for (int i = 1; i < times.size(); ++i)
        gaps << times.at(i) - times.at(i - 1);
    std::sort(gaps.begin(), gaps.end());
    const qint64 median = gaps.at(gaps.size() / 2);
    const auto shortGaps = std::count_if(gaps.cbegin(), gaps.cend(), [](qint64 gap) {
        return gap < (LampEngine::kFlasherPeriodMs - 1) * kMs;
    });
    const qint64 span = times.back() - times.front();
    const double perTick = double(times.size()) / (double(span) / (LampEngine::kFlasherPeriodMs * kMs));
    const qint64 latency = lastShownNs - lastSentNs;
    const qint64 throughOla = handedNs - lastSentNs;
    qInfo("DMX flood: %llu frames in, %d board reports in %lld ms (%.2f a tick, %d under 9 ms apart, "
          "%d repeating the pattern before), median interval %.2f ms; "
          "last look on the board %.2f ms after its frame was sent (%.2f ms through olad to the input, "
          "%.2f ms from the input to the board)",
          static_cast<unsigned long long>(framesIn), int(times.size()), span / kMs, perTick, int(shortGaps), repeats,
          double(median) / kMs, double(latency) / kMs, double(throughOla) / kMs, double(lastShownNs - handedNs) / kMs);
    // Without the pace it was about ten a tick. The show's own ticks go on
    // underneath (the flasher hands the held pattern over at each of its
    // ticks), so a tick of the show just after a paced change may add one.
    QVERIFY2(perTick <= 1.5, qPrintable(QStringLiteral("%1 reports a tick").arg(perTick)));
    QVERIFY2(median >= (LampEngine::kFlasherPeriodMs - 1) * kMs,
             qPrintable(QStringLiteral("median interval %1 ms").arg(double(median) / kMs)));
    // The console's own part, from the input to the board, is the lamps'
    // pace; olad's part (its queue under the flood) is bounded loosely.
    QVERIFY(lastShownNs > 0 && handedNs > 0);
    QVERIFY2(lastShownNs - handedNs <= 2 * LampEngine::kFlasherPeriodMs * kMs,
             qPrintable(QStringLiteral("last look on the board %1 ms after the input took it")
                            .arg(double(lastShownNs - handedNs) / kMs)));
    QVERIFY2(latency <= 100 * kMs,
             qPrintable(QStringLiteral("last look %1 ms after its frame").arg(double(latency) / kMs)));
}

void TestDmxConsole::oladRestartsMidShow()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe probe(olad.port(), 1);
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    ConsoleFixture f;
    QVERIFY(switchOnOverOlad(f, olad.port()));
    f.console->show()->clickAnimationButton(8);
    QVERIFY(f.console->dmx()->enableDmxOutput(1, 1, 255));
    QTRY_VERIFY(f.console->dmx()->isDmxOutputConnected());
    QTRY_VERIFY(probe.frameCount() > 10);

    const qint64 killedAt = steadyClockNs();
    olad.kill();
    QTRY_COMPARE(f.console->dmx()->dmxStatusText(), kAbsent);
    QVERIFY(!f.console->dmx()->isDmxOutputConnected());
    QTest::qWait(3 * kOlaRetryMs);   // a few attempts while it is away
    QString why;
    QVERIFY2(olad.restart(&why), qPrintable(why));
    QVERIFY(probe.reconnect());
    QTRY_VERIFY_WITH_TIMEOUT(f.console->dmx()->isDmxOutputConnected(), 3 * kOlaRetryMs);
    QTRY_COMPARE(f.console->dmx()->dmxStatusText(), QStringLiteral("OLA : sortie univers 1"));
    const qint64 backAt = steadyClockNs();
    // The stream reaches the universe again, by itself.
    probe.takeFrames();
    QTRY_VERIFY(probe.frames().size() > 10);
    QList<int> seen;
    for (const auto &frame : probe.frames())
        seen.append(OlaProbe::patternOf(frame, 1, 255));
    QVERIFY(!seen.contains(-1));
    QVERIFY2(folded(seen).size() > 1, "the universe does not follow the show after the restart");

    // The board's stream never stopped meanwhile: reports every player
    // period (20 ms), no gap anywhere near a retry period.
    QList<qint64> times;
    for (const auto &entry : f.board->log()) {
        if (entry.report.size() > 2 && entry.report.at(1) == 1 && entry.timeNs >= killedAt && entry.timeNs <= backAt)
            times << entry.timeNs;
    }
    const qint64 span = backAt - killedAt;
    QVERIFY2(times.size() >= int(span / (20 * kMs)) / 2,
             qPrintable(QStringLiteral("%1 reports in %2 ms").arg(times.size()).arg(span / kMs)));
    qint64 largest = times.first() - killedAt;
    for (int i = 1; i < times.size(); ++i)
        largest = std::max(largest, times.at(i) - times.at(i - 1));
    QVERIFY2(largest < 150 * kMs, qPrintable(QStringLiteral("largest gap %1 ms").arg(largest / kMs)));
}

QTEST_MAIN(TestDmxConsole)
#include "test_dmxconsole.moc"
