// The console ended from outside (a logout, a shutdown, `kill`, Ctrl+C)
// ends as "Quitter" ends it: the board's lamps off, the board let go, the
// window closed, the event loop told to end.

#include "support/windowfixture.h"

#include "backend/documentediting.h"
#include "core/terminationsignals.h"
#include "device/boardwatcher.h"
#include "gui/animationeditor.h"
#include "gui/editormenu.h"

#include <QAction>
#include <QElapsedTimer>
#include <QSignalSpy>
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
    void secondSignalDarkensThenEndsAStuckQuit();
    void endingSignalsAreFollowedAndSigpipeIgnored();
    void unsavedEditorWorkIsAskedButNeverHoldsASignal();
};

void TestTermination::endsAsQuitterDoes_data()
{
    QTest::addColumn<int>("signalNumber");   // 0: the "Quitter" menu entry
    QTest::newRow("Quitter") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
    QTest::newRow("SIGALRM") << int(SIGALRM);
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
// being handled darkens the lamps at once and, should the orderly end be
// stuck, ends the process as the signal would by default, within a bound.
// Checked in a child process, whose first quit "hangs" (nobody reads the
// pipe): the darkening hook tells the parent through a pipe.
void TestTermination::secondSignalDarkensThenEndsAStuckQuit()
{
    int told[2];
    QCOMPARE(::pipe(told), 0);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(told[0]);
        TerminationSignals termination;
        termination.setDarkenNow([&] { (void)!::write(told[1], "D", 1); });
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        ::sleep(20);
        ::_exit(0);   // reached only if the stuck end was never ended
    }
    ::close(told[1]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, "the second SIGTERM did not end the stuck process");
    QVERIFY2(clock.elapsed() < TerminationSignals::kStuckEndMs + 3000, qPrintable(QString::number(clock.elapsed())));
    char said = 0;
    QCOMPARE(::read(told[0], &said, 1), ssize_t(1));
    QCOMPARE(said, 'D');
    ::close(told[0]);
}

// SIGPIPE (a peer gone while the console writes to it) is ignored; SIGUSR1,
// which would end the console lit, asks for the orderly end; both are put
// back as they were.
void TestTermination::endingSignalsAreFollowedAndSigpipeIgnored()
{
    {
        TerminationSignals termination;
        QVERIFY(termination.isInstalled());
        QSignalSpy asked(&termination, &TerminationSignals::terminationRequested);
        QCOMPARE(::raise(SIGPIPE), 0);
        QCOMPARE(::raise(SIGUSR1), 0);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).at(0).toInt(), int(SIGUSR1));
        struct sigaction now {};
        ::sigaction(SIGPIPE, nullptr, &now);
        QVERIFY(now.sa_handler == SIG_IGN);
    }
    // Put back as they were.
    struct sigaction now {};
    ::sigaction(SIGUSR1, nullptr, &now);
    QVERIFY(now.sa_handler == SIG_DFL);
}

// Quitter asks an editor with unsaved work, and "Annuler" keeps the
// console whole. A signal that comes while that question is open closes it:
// the console ends within the close's bound, and the file on disk is the
// one last saved.
void TestTermination::unsavedEditorWorkIsAskedButNeverHoldsASignal()
{
    WindowFixture f;
    TerminationSignals termination;
    f.window->quitOnTermination(termination);
    QVERIFY(f.start());
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    const QString path = f.file(QStringLiteral("animation2.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    auto *editor = qobject_cast<AnimationEditorWindow *>(openAnimationEditor(*f.console, path, f.window.get()));
    auto *other = qobject_cast<AnimationEditorWindow *>(
        openAnimationEditor(*f.console, f.file(QStringLiteral("animation3.txt")), f.window.get()));
    QVERIFY(editor && other);
    editor->model().toggleCell(0, 0);
    other->model().toggleCell(1, 1);

    int asked = 0;
    editor->setAsker([&](DocumentWindow::Question, const QString &) {
        ++asked;
        return DocumentWindow::Answer::Cancel;
    });
    f.window->quitAction()->trigger();
    QCOMPARE(asked, 1);
    QVERIFY(f.window->isVisible());
    QVERIFY(f.parts->boardWatcher().isAttached());

    // The real question, on screen when the signal comes; the other
    // editor's unsaved work must not ask another.
    editor->setAsker(nullptr);
    QTimer::singleShot(0, editor, [editor] { editor->close(); });
    QTimer::singleShot(200, [] { ::raise(SIGTERM); });
    // Should a question stay, it is answered late, and the time says so.
    QTimer::singleShot(4000, [] {
        while (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            box->reject();
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&] { return !f.window->isVisible(); }, 3000));
    QVERIFY2(clock.elapsed() < 200 + DeskFacet::kCloseFlushMs + 1000,
             qPrintable(QStringLiteral("%1 ms to end").arg(clock.elapsed())));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(int(f.board->lastOutput()), 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
}

QTEST_MAIN(TestTermination)
#include "test_termination.moc"
