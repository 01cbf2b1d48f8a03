// DMX through OLA from the console's façade: its stream in a universe, a
// universe driving the virtual board, olad killed and restarted in the
// middle of a show, and the console without olad. Each test that needs olad
// runs one of its own (privateolad.h) and checks through OLA's own client.

#include "support/consolefixture.h"
#include "backend/dmxsettings.h"
#include "console/lampengine.h"
#include "core/steadyclock.h"
#include "olaprobe.h"
#include "privateolad.h"

#include <QSignalSpy>
#include <QtTest>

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

} // namespace

class TestDmxConsole : public QObject
{
    Q_OBJECT
private slots:
    void consoleRunsWithoutOlad();
    void loopsAreRefused();
    void streamReachesTheUniverse();
    void universeDrivesTheBoard();
    void oladRestartsMidShow();
};

void TestDmxConsole::consoleRunsWithoutOlad()
{
    ConsoleFixture f;
    // Nothing set: nothing starts, nothing is written.
    f.console->start();
    QCOMPARE(f.console->dmxStatusText(), QString());
    QCOMPARE(f.console->dmxSettings(), DmxSettings());
    QVERIFY(!f.parts->olaOutput().isRunning());
    QVERIFY(!f.parts->olaInput().isRunning());
    QVERIFY(!QFileInfo::exists(f.file(QStringLiteral("dmx.ini"))));

    // Enabled with olad away: said, retried, and the board plays on.
    const quint16 nobody = PrivateOlad::freePort();
    pointAtOlad(f, nobody);
    f.console->start();
    QCOMPARE(f.console->dmxSettings().olaPort, int(nobody));
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    f.console->clickAnimationButton(8);   // "Aller simple": a pattern that moves
    QSignalSpy status(f.console.get(), &ConsoleBackend::dmxStatusChanged);
    QSignalSpy control(f.console.get(), &ConsoleBackend::dmxControlChanged);
    QVERIFY(f.console->enableDmxOutput(2, 1, 255));
    QTRY_COMPARE(f.console->dmxStatusText(), kAbsent);
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().at(0).toString(), kAbsent);
    QCOMPARE(f.console->panelText(6), kAbsent);   // said in the status bar
    QVERIFY(!f.console->isDmxOutputConnected());
    const quint64 reports = f.board->reportsReceived();
    QTRY_VERIFY(f.board->reportsReceived() > reports + 10);

    // The input on: the board is DMX's (dark until the universe speaks),
    // the show ticking underneath; left, the board is the desk's again.
    QVERIFY(f.console->enableDmxInput(3, 1));
    QVERIFY(f.console->isUnderDmxControl());
    QCOMPARE(control.size(), 1);
    QCOMPARE(control.last().at(0).toBool(), true);
    QCOMPARE(f.parts->engine().externalPattern(), 0);
    f.board->takeLog();
    QTRY_VERIFY(lampPatterns(f.board->log()).size() > 5);
    QCOMPARE(folded(lampPatterns(f.board->log())), QList<int>{0});
    f.console->disableDmxInput();
    QVERIFY(!f.console->isUnderDmxControl());
    QCOMPARE(control.last().at(0).toBool(), false);
    QCOMPARE(f.parts->engine().externalPattern(), -1);

    // Kept for the next start.
    const DmxSettings saved = readDmxSettings(f.file(QStringLiteral("dmx.ini")), f.folder());
    QVERIFY(saved.outputOn);
    QCOMPARE(saved.outputUniverse, 2);
    QVERIFY(!saved.inputOn);
    QCOMPARE(saved.inputUniverse, 3);
    QCOMPARE(saved.olaPort, int(nobody));

    f.console->disableDmxOutput();
    QCOMPARE(f.console->dmxStatusText(), QString());
    QVERIFY(!f.parts->olaOutput().isRunning());
}

void TestDmxConsole::loopsAreRefused()
{
    ConsoleFixture f;
    pointAtOlad(f, PrivateOlad::freePort());
    f.console->start();
    QString error;
    QVERIFY(f.console->enableDmxOutput(4, 1, 255, &error));
    QVERIFY(!f.console->enableDmxInput(4, 100, &error));
    QVERIFY2(error.contains(QStringLiteral("Univers 4")) && error.contains(QStringLiteral("boucle")), qPrintable(error));
    QVERIFY(!f.console->isUnderDmxControl());
    QVERIFY(!f.console->dmxSettings().inputOn);

    QVERIFY(f.console->enableDmxInput(5, 1, &error));
    error.clear();
    QVERIFY(!f.console->enableDmxOutput(5, 1, 255, &error));
    QVERIFY2(error.contains(QStringLiteral("boucle")), qPrintable(error));
    QCOMPARE(f.console->dmxSettings().outputUniverse, 4);   // the refused change left nothing behind

    // Numbers out of range are refused too.
    QVERIFY(!f.console->enableDmxOutput(4, 506, 255, &error));
    QVERIFY(!f.console->enableDmxOutput(4, 1, 0, &error));
    QVERIFY(!f.console->enableDmxInput(-1, 1, &error));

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
    QVERIFY(!f.console->isUnderDmxControl());
    QTRY_COMPARE(f.console->dmxStatusText(), kAbsent);
}

void TestDmxConsole::streamReachesTheUniverse()
{
    PrivateOlad olad;
    QString why;
    if (!olad.start(&why))
        QSKIP(qPrintable(why));
    OlaProbe probe(olad.port(), 1);
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    ConsoleFixture f;
    pointAtOlad(f, olad.port());
    f.console->start();
    RecordingLampOutput recorder;
    f.console->addOutput(&recorder);
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    f.console->clickAnimationButton(8);   // "Aller simple": a pattern that moves
    QVERIFY(f.console->enableDmxOutput(1, 10, 200));
    QTRY_VERIFY(f.console->isDmxOutputConnected());
    QCOMPARE(f.console->dmxStatusText(), QStringLiteral("OLA : sortie univers 1"));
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
    f.console->toggleBlackout();
    QTRY_VERIFY(OlaProbe::patternOf(probe.frames().back(), 10, 200) == 0);
    probe.takeFrames();
    QTRY_VERIFY(probe.frameCount() > 0 && probe.frames().size() > 10);
    for (const auto &frame : probe.frames())
        QCOMPARE(OlaProbe::patternOf(frame, 10, 200), 0);
    f.console->toggleBlackout();

    // The last pattern of the show is the universe's last.
    f.console->clickAnimationButton(8);   // stops the animation
    f.parts->driver().disableFlasher();
    f.console->sendLampPattern(0x5A);
    QTRY_COMPARE(OlaProbe::patternOf(probe.frames().back(), 10, 200), 0x5A);
    QTRY_COMPARE(lastBoardPattern(f), 0x5A);

    // Closing puts the universe's lamps out too.
    f.console->shutdown();
    QTRY_COMPARE(OlaProbe::patternOf(probe.frames().back(), 10, 200), 0);
    QVERIFY(!f.parts->olaOutput().isRunning());
}

void TestDmxConsole::universeDrivesTheBoard()
{
    PrivateOlad olad;
    QString why;
    if (!olad.start(&why))
        QSKIP(qPrintable(why));
    OlaProbe probe(olad.port(), 99);   // sends only
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    ConsoleFixture f;
    pointAtOlad(f, olad.port());
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    f.parts->driver().disableFlasher();
    f.console->sendLampPattern(0x5A);   // the show's pattern, under the DMX one
    QTRY_COMPARE(lastBoardPattern(f), 0x5A);

    QVERIFY(f.console->enableDmxInput(7, 3));
    QTRY_VERIFY(f.console->isDmxInputConnected());
    QCOMPARE(f.console->dmxStatusText(), QStringLiteral("OLA : entrée univers 7"));
    QTRY_COMPARE(lastBoardPattern(f), 0);

    // 128 and above lights, below does not; channels outside the eight and
    // other universes are ignored.
    QVERIFY(probe.send(7, channels({{3, 255}, {4, 127}, {5, 128}, {10, 200}, {11, 255}, {2, 255}})));
    QTRY_COMPARE(lastBoardPattern(f), 0x85);
    QTRY_VERIFY(f.console->isLampLit(0) && !f.console->isLampLit(1) && f.console->isLampLit(2) && f.console->isLampLit(7));
    QVERIFY(probe.send(8, channels({{3, 0}})));
    QVERIFY(probe.send(7, channels({{4, 200}})));
    QTRY_COMPARE(lastBoardPattern(f), 0x02);

    // Blackout still wins over the universe.
    f.console->toggleBlackout();
    QTRY_COMPARE(lastBoardPattern(f), 0);
    f.console->toggleBlackout();
    QTRY_COMPARE(lastBoardPattern(f), 0x02);

    // Switched off, the board goes dark whatever the universe says; switched
    // on again, it is the universe's again.
    f.console->toggleMasterSwitch();
    QTRY_COMPARE(f.parts->engine().externalPattern(), -1);
    QTRY_COMPARE(lastBoardPattern(f), 0);
    QVERIFY(f.switchOnLinked());
    QTRY_COMPARE(lastBoardPattern(f), 0x02);
    f.parts->driver().disableFlasher();
    f.console->sendLampPattern(0x5A);
    QTRY_COMPARE(f.parts->engine().lastPattern(), 0x02);

    // Left: the board is the desk's again, at once.
    f.console->disableDmxInput();
    QCOMPARE(f.parts->engine().externalPattern(), -1);
    QTRY_COMPARE(lastBoardPattern(f), 0x5A);
    QVERIFY(probe.send(7, channels({{3, 255}})));
    QTest::qWait(200);
    QCOMPARE(lastBoardPattern(f), 0x5A);
}

void TestDmxConsole::oladRestartsMidShow()
{
    PrivateOlad olad;
    QString why;
    if (!olad.start(&why))
        QSKIP(qPrintable(why));
    OlaProbe probe(olad.port(), 1);
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    ConsoleFixture f;
    pointAtOlad(f, olad.port());
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    f.console->clickAnimationButton(8);
    QVERIFY(f.console->enableDmxOutput(1, 1, 255));
    QTRY_VERIFY(f.console->isDmxOutputConnected());
    QTRY_VERIFY(probe.frameCount() > 10);

    const qint64 killedAt = steadyClockNs();
    olad.kill();
    QTRY_COMPARE(f.console->dmxStatusText(), kAbsent);
    QVERIFY(!f.console->isDmxOutputConnected());
    QTest::qWait(3 * kOlaRetryMs);   // a few attempts while it is away
    QVERIFY(olad.restart(&why));
    QVERIFY(probe.reconnect());
    QTRY_VERIFY_WITH_TIMEOUT(f.console->isDmxOutputConnected(), 3 * kOlaRetryMs);
    QTRY_COMPARE(f.console->dmxStatusText(), QStringLiteral("OLA : sortie univers 1"));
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
