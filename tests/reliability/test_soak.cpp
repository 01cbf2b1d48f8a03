// An hour of a sequence with animations and cycle steps, on a test clock:
// thousands of steps and hundreds of thousands of lamp ticks. The console
// keeps playing, every pattern reaches the board and the heap stays flat.
// The binary is also run under valgrind (see CMakeLists.txt) for leaks.

#include "animation/animationbuttons.h"
#include "animation/animationplayer.h"
#include "console/channelflasher.h"
#include "backend/consolebackend.h"
#include "console/lampdriver.h"
#include "reliabilityrig.h"
#include "backend/consoleparts.h"
#include "animation/sequenceplayer.h"
#include "core/textfile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>

using namespace jdl;
using namespace jdl::reliability;

namespace {

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void anHourOfSequence();
};

void TestSoak::anHourOfSequence()
{
    bool ok = false;
    int minutes = qEnvironmentVariableIntValue("JDL_SOAK_MINUTES", &ok);
    if (!ok || minutes < 11)
        minutes = 60;

    QTemporaryDir folder;
    auto file = [&folder](const char *name, const QByteArray &bytes) {
        writeBytes(QDir(folder.path()).filePath(QString::fromLatin1(name)), bytes);
    };
    file("animation1.txt", "1\r\n3\r\n7\r\n15\r\n31\r\n63\r\n127\r\n255\r\nEND\r\n");
    file("animation4.txt", "129\r\n66\r\n36\r\n24\r\n300\r\n-5\r\nEND\r\n");
    file("cycle_a.txt", "2980\r\n2540\r\n2100\r\n1660\r\n1220\r\n1660\r\n2100\r\n2540\r\n1920\r\n");
    file("cycle_b.txt", "1220\r\n1660\r\n2100\r\n2540\r\n2980\r\n2540\r\n2100\r\n1660\r\n1500\r\n");
    file("seq.txt", "; an hour of show\r\nChennillard\r\ncycle_a\r\nAnimation 1\r\ncycle_b\r\n"
                    + encodeWindows1252(QStringLiteral("Aléatoire")) + "\r\nAnimation 4\r\n"
                    "Double Chennillard\r\nnothing\r\nEND\r\n");

    RecordingHid hid;
    hid.keepWrites = false;
    ScriptedDialogs dialogs;
    dialogs.sequenceAnswer = QDir(folder.path()).filePath(QStringLiteral("seq.txt"));
    RecordingOpener opener;
    // The lamp engine on the manual clock: the test runs an hour of it.
    ConsoleParts parts(hid, dialogs, opener, folder.path(), /*engineThread=*/false);
    ConsoleBackend console(parts);
    console.start();
    console.desk()->toggleSwitch();

    qint64 now = 1;
    SequencePlayer &sequence = parts.sequence();
    sequence.setClock([&now] { return now; });
    sequence.setPauseSeconds(1);
    quint64 steps = 0, flasherPatterns = 0, playerPatterns = 0;
    connect(&sequence, &SequencePlayer::panelText, this, [&steps](int panel, const QString &) {
        steps += panel == 6 ? 1 : 0;
    });
    parts.buttons().click(AnimationButtons::PlaySequence);
    QVERIFY(sequence.isRunning());

    LampDriver &driver = parts.driver();
    const qint64 end = now + qint64(minutes) * 60 * 1000;
    const qint64 warm = now + 10 * 60 * 1000;
    size_t heapWarm = 0;
    LampEngine &engine = parts.engine();
    for (; now < end; now += LampDriver::kFlasherPeriodMs) {
        // Every tick of this step runs under the driver set before it.
        const quint64 ticksBefore = engine.tickCount();
        const bool flasher = driver.flasherEnabled();
        engine.advanceTo(now * 1'000'000);
        (flasher ? flasherPatterns : playerPatterns) += engine.tickCount() - ticksBefore;
        sequence.poll();
        if (now == warm)
            heapWarm = heapInUse();
    }

    // One step a second, every one of them played.
    const quint64 seconds = quint64(minutes) * 60;
    QVERIFY2(steps >= seconds && steps <= seconds + 2, qPrintable(QString::number(steps)));
    QVERIFY(sequence.isRunning());
    QVERIFY(flasherPatterns > seconds * 10);
    QVERIFY(playerPatterns > seconds * 5);
    QCOMPARE(hid.writeCount, flasherPatterns + playerPatterns);

#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(heapWarm);
#else
    // After the first ten minutes, the heap does not grow.
    const size_t heapEnd = heapInUse();
    QVERIFY2(heapEnd <= heapWarm + 256 * 1024,
             qPrintable(QStringLiteral("%1 -> %2 bytes").arg(heapWarm).arg(heapEnd)));
#endif

    // Switching off ends the sequence at its next step.
    console.desk()->toggleSwitch();
    now += 1000;
    sequence.poll();
    QVERIFY(!sequence.isRunning());
}

QTEST_GUILESS_MAIN(TestSoak)
#include "test_soak.moc"
