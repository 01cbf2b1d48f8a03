// The console sends every lamp pattern to each of its outputs: the USB board
// (here the virtual board behind the HID library) and any output added,
// so that a second board or another kind of output is only a new class.

#include "support/consolefixture.h"
#include "support/devicefakes.h"

#include "console/lampdriver.h"
#include "device/usbboard.h"

#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;
using jdl::testing::RecordingLampOutput;

class TestLampOutputs : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f = std::make_unique<ConsoleFixture>();
        f->console->start();
    }
    void cleanup() { f.reset(); }

    void everyOutputGetsTheSameStream();
    void absentOutputsAreSkipped();
    void replugKeepsTheBoardsPlace();

private:
    std::unique_ptr<ConsoleFixture> f;
};

void TestLampOutputs::everyOutputGetsTheSameStream()
{
    RecordingLampOutput second;
    f->console->boards()->addOutput(&second);
    f->console->boards()->addOutput(&second);   // once is enough
    QCOMPARE(f->console->boards()->outputs().size(), size_t(2));
    QCOMPARE(f->console->boards()->outputs().front(), &f->parts->boardWatcher().output());

    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    f->parts->driver().disableFlasher();
    // A last pattern of our own: once the board has it, nothing older is
    // still on its way.
    f->console->desk()->sendLampPattern(0xA5);
    QTRY_COMPARE(f->lastReportStart(), bytes({0, 1, 0xA5, 0xA5}));
    QTRY_COMPARE(second.patterns().last(), 0xA5);
    f->board->takeLog();
    second.clearPatterns();

    // The flasher's patterns, one tick at a time, then the lamp test on and
    // off, then the pattern 0 of switching off.
    for (int t = 0; t < 30; ++t)
        QVERIFY(f->flasherTickToBoard());
    f->console->desk()->toggleLampTest();
    QTRY_COMPARE(f->lastReportStart(), bytes({0, 1, 255, 255}));
    f->console->desk()->toggleLampTest();
    QTRY_COMPARE(f->lastReportStart(), bytes({0, 1, 0, 0}));
    const quint64 before = f->board->reportsReceived();
    f->console->desk()->toggleSwitch();
    QTRY_VERIFY(f->board->reportsReceived() > before);

    const QList<int> boardSaw = lampPatterns(f->board->takeLog());
    QCOMPARE(boardSaw.size(), 33);
    QCOMPARE(boardSaw.mid(30), (QList<int>{255, 0, 0}));
    QVERIFY(boardSaw.mid(0, 30) != QList<int>(30, 0));   // channels did flash
    QCOMPARE(second.patterns(), boardSaw);
}

void TestLampOutputs::absentOutputsAreSkipped()
{
    RecordingLampOutput gone;
    gone.present = false;
    RecordingLampOutput there;
    f->console->boards()->addOutput(&gone);
    f->console->boards()->addOutput(&there);

    // No board at all: the USB board is absent too, and nothing is written.
    QVERIFY(!f->parts->board().isPresent());
    f->console->desk()->sendLampPattern(9);
    f->parts->engine().waitUntilApplied();
    QCOMPARE(there.patterns(), QList<int>{9});
    QVERIFY(gone.patterns().isEmpty());
    QVERIFY(f->tap.writes().isEmpty());

    gone.present = true;
    f->console->desk()->sendLampPattern(10);
    f->parts->engine().waitUntilApplied();
    QCOMPARE(gone.patterns(), QList<int>{10});
    QCOMPARE(there.patterns(), (QList<int>{9, 10}));
}

// A board plugged in anew is a new USB board behind the boards' output, which
// keeps its place among the outputs, and the patterns reach it.
void TestLampOutputs::replugKeepsTheBoardsPlace()
{
    RecordingLampOutput second;
    f->console->boards()->addOutput(&second);
    QVERIFY(f->plugBoard());
    QVERIFY(f->switchOnLinked());
    f->parts->driver().disableFlasher();
    QPointer<UsbBoard> first = &f->parts->board();

    f->board->unplug();
    QTRY_COMPARE(f->panel(5), QStringLiteral("Carte déconnectée "));
    f->board->plug();
    QTRY_VERIFY(first.isNull());
    QCOMPARE(f->console->boards()->outputs(),
             (std::vector<LampOutput *>{&f->parts->boardWatcher().output(), &second}));
    QVERIFY(f->parts->board().isPresent());

    f->board->takeLog();
    QVERIFY(f->flasherTickToBoard());
    QCOMPARE(lampPatterns(f->board->log()).size(), 1);
    QVERIFY(!second.patterns().isEmpty());
    QCOMPARE(second.patterns().last(), lampPatterns(f->board->log()).first());
}

QTEST_MAIN(TestLampOutputs)
#include "test_lampoutputs.moc"
