// The console ended from outside (a logout, a shutdown, `kill`, Ctrl+C)
// ends as "Quitter" ends it: the board's lamps off, the board let go, the
// window closed, the event loop told to end.

#include "support/windowfixture.h"

#include "core/terminationsignals.h"
#include "device/boardwatcher.h"

#include <QAction>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace jdl;
using namespace jdl::e2e;

class TestTermination : public QObject
{
    Q_OBJECT
private slots:
    void endsAsQuitterDoes_data();
    void endsAsQuitterDoes();
    void secondSignalIsNotSwallowedByAStuckQuit();
};

void TestTermination::endsAsQuitterDoes_data()
{
    QTest::addColumn<int>("signalNumber");   // 0: the "Quitter" menu entry
    QTest::newRow("Quitter") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestTermination::endsAsQuitterDoes()
{
    QFETCH(int, signalNumber);
    WindowFixture f;
    TerminationSignals termination;
    QVERIFY(termination.isInstalled());
    f.window->quitOnTermination(termination);
    QVERIFY(f.start());
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    // Every lamp lit on the board, the flasher's or the lamp test's.
    f.console->desk()->toggleLampTest();
    QVERIFY(QTest::qWaitFor([&] { return f.board->lastOutput() == 0xFF; }, 3000));

    QElapsedTimer clock;
    clock.start();
    if (signalNumber == 0)
        f.window->quitAction()->trigger();
    else
        QCOMPARE(::raise(signalNumber), 0);
    QVERIFY(QTest::qWaitFor([&] { return !f.window->isVisible(); }, 3000));
    QVERIFY2(clock.elapsed() < DeskFacet::kCloseFlushMs + 1000,
             qPrintable(QStringLiteral("%1 ms to end").arg(clock.elapsed())));
    QCOMPARE(int(f.board->lastOutput()), 0);
    QVERIFY(!f.parts->boardWatcher().isAttached());
    QVERIFY(!f.hid.isConnected());
}

// The handler only writes to a pipe; a second signal while the first is
// being handled takes the default action. Checked in a child process, which
// the default action of SIGTERM ends.
void TestTermination::secondSignalIsNotSwallowedByAStuckQuit()
{
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        TerminationSignals termination;   // nobody reads the pipe: the first quit "hangs"
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        ::_exit(0);   // reached only if the second signal was swallowed
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, "the second SIGTERM did not end the process");
}

QTEST_MAIN(TestTermination)
#include "test_termination.moc"
