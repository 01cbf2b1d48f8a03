// One console per program folder: the first start holds the folder, a later
// start on it is told so and makes the first come forward; other folders are
// free; a killed console's lock does not block the next start.

#include "core/instanceguard.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace jdl;

namespace {

// Set in the environment of this test run again as a helper process: it
// claims the folder named, prints "held" and waits to be killed.
constexpr char kHoldFolderVariable[] = "JDL_TEST_HOLD_FOLDER";
// Hands the helper this test's runtime folder, so that its guard and the test's guards are built
// from the same pair of folders.
constexpr char kHoldRuntimeVariable[] = "JDL_TEST_HOLD_RUNTIME";
// Only its presence is tested in main(); the value plays no part.
constexpr char kHoldHeadlessVariable[] = "JDL_TEST_HOLD_HEADLESS";

} // namespace

// Guards in this one process stand in for consoles where that is enough. Where a console must die
// without cleaning up, or answer from its own event loop while a later start asks, the test starts
// its own executable again and main() takes the holder's part.
class TestInstanceGuard : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so no lock or link survives
    // from one row to the next.
    void init();

    void secondStartOnTheSameFolder_data();
    void secondStartOnTheSameFolder();
    void otherFoldersRunSideBySide();
    void endedConsoleFreesTheFolder();
    void lockHeldForHoursStillHolds();
    void killedConsoleDoesNotBlock();
    void onlyTheRaiseRequestRaises();
    void laterStartIsToldWhatHoldsTheFolder_data();
    void laterStartIsToldWhatHoldsTheFolder();

private:
    QString makeFolder(const QString &name) const;

    // Assigning a new folder deletes the previous one with its contents. The guards are locals of
    // the tests, so they are gone by then.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_runtime;
};

void TestInstanceGuard::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Besides being passed to the guards, this folder is walked through by the row
    // "run/../prog/./", which needs it to exist under this name.
    m_runtime = makeFolder(QStringLiteral("run"));
}

// Returns the absolute path. A folder that already exists is no error, as mkpath() succeeds on it.
QString TestInstanceGuard::makeFolder(const QString &name) const
{
    const QString path = QDir(m_dir->path()).filePath(name);
    // QVERIFY can't be used in a function that returns a value, as it leaves with a plain return;
    // qFatal ends the whole run instead.
    if (!QDir().mkpath(path))
        qFatal("cannot make %s", qPrintable(path));
    return path;
}

void TestInstanceGuard::secondStartOnTheSameFolder_data()
{
    QTest::addColumn<QString>("secondPath");   // relative to the temporary folder
    QTest::newRow("same path") << "prog";
    // Spelled differently on purpose: the guard must recognise the folder itself, not compare the
    // text of the paths.
    QTest::newRow("dot segments and final slash") << "run/../prog/./";
    QTest::newRow("through a link") << "link";
}

void TestInstanceGuard::secondStartOnTheSameFolder()
{
    QFETCH(QString, secondPath);
    const QString folder = makeFolder(QStringLiteral("prog"));
    // Made for every row, though only "link" goes through it.
    QVERIFY(QFile::link(folder, QDir(m_dir->path()).filePath(QStringLiteral("link"))));

    InstanceGuard first(folder, m_runtime);
    // The spy is in place before a second start exists, so no request can slip by uncounted.
    QSignalSpy raised(&first, &InstanceGuard::raiseRequested);
    QCOMPARE(first.claim(), InstanceGuard::Claim::First);
    QCOMPARE(first.problem(), QString());
    QCOMPARE(first.lockFilePath(), QDir(folder).filePath(QString::fromLatin1(InstanceGuard::kLockFileName)));
    QVERIFY(QFile::exists(first.lockFilePath()));

    InstanceGuard second(QDir(m_dir->path()).filePath(secondPath), m_runtime);
    QCOMPARE(second.claim(), InstanceGuard::Claim::AlreadyRunning);
    // The first guard lives in this same thread and the request may be handled after claim() has
    // returned; QTRY_COMPARE keeps processing events until the signal has come.
    QTRY_COMPARE(raised.count(), 1);
    // The second start holds nothing: the first's lock stays.
    QVERIFY(QFile::exists(first.lockFilePath()));

    QVERIFY(InstanceGuard::alreadyRunningMessage(folder).startsWith(
        QStringLiteral("Jeu de lumière est déjà ouvert pour le dossier ") + folder + QStringLiteral(" :")));
}

void TestInstanceGuard::otherFoldersRunSideBySide()
{
    const QString folderA = makeFolder(QStringLiteral("a"));
    const QString folderB = makeFolder(QStringLiteral("b"));
    // Both guards share one runtime folder, so only the program folder can keep their locks and
    // requests apart.
    InstanceGuard a(folderA, m_runtime);
    InstanceGuard b(folderB, m_runtime);
    QSignalSpy raisedA(&a, &InstanceGuard::raiseRequested);
    QSignalSpy raisedB(&b, &InstanceGuard::raiseRequested);
    QCOMPARE(a.claim(), InstanceGuard::Claim::First);
    QCOMPARE(b.claim(), InstanceGuard::Claim::First);

    // A second start on B reaches B only.
    InstanceGuard secondB(folderB, m_runtime);
    QCOMPARE(secondB.claim(), InstanceGuard::Claim::AlreadyRunning);
    QTRY_COMPARE(raisedB.count(), 1);
    // Read after the events that brought B's signal were processed.
    QCOMPARE(raisedA.count(), 0);
}

void TestInstanceGuard::endedConsoleFreesTheFolder()
{
    const QString folder = makeFolder(QStringLiteral("prog"));
    // Declared outside the block because the path is needed once the guard is gone.
    QString lock;
    {
        // The end of this block stands for a normal exit: the guard's destruction has to remove
        // the lock file.
        InstanceGuard first(folder, m_runtime);
        QCOMPARE(first.claim(), InstanceGuard::Claim::First);
        lock = first.lockFilePath();
    }
    QVERIFY(!QFile::exists(lock));

    InstanceGuard next(folder, m_runtime);
    QSignalSpy raised(&next, &InstanceGuard::raiseRequested);
    QCOMPARE(next.claim(), InstanceGuard::Claim::First);
    // Holding the folder is not enough: the next console must also hear later starts, as the first
    // did.
    InstanceGuard second(folder, m_runtime);
    QCOMPARE(second.claim(), InstanceGuard::Claim::AlreadyRunning);
    QTRY_COMPARE(raised.count(), 1);
}

void TestInstanceGuard::lockHeldForHoursStillHolds()
{
    // A lock is not stale by age: the first console may have run all night
    // (a lock file's age alone must never let a second console in, on file
    // systems without the system's own file locks too).
    const QString folder = makeFolder(QStringLiteral("prog"));
    InstanceGuard first(folder, m_runtime);
    QCOMPARE(first.claim(), InstanceGuard::Claim::First);
    {
        QFile lock(first.lockFilePath());
        QVERIFY(lock.open(QIODevice::ReadWrite));
        // -10 * 3600 is 36000 seconds back, so the lock looks ten hours old while its holder is
        // still alive. The file has to be open for its time to be set, and the block closes it
        // before the second claim.
        QVERIFY(lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-10 * 3600),
                                 QFileDevice::FileModificationTime));
    }
    InstanceGuard second(folder, m_runtime);
    QCOMPARE(second.claim(), InstanceGuard::Claim::AlreadyRunning);
    QVERIFY(QFile::exists(first.lockFilePath()));
}

void TestInstanceGuard::killedConsoleDoesNotBlock()
{
    const QString folder = makeFolder(QStringLiteral("prog"));
    // A separate process is needed because a guard in this one would run its destructor and clean
    // up, which is just what a killed console doesn't do.
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHoldFolderVariable), folder);
    env.insert(QString::fromLatin1(kHoldRuntimeVariable), m_runtime);
    holder.setProcessEnvironment(env);
    // The same executable, without arguments: the variables set above are what turn it into the
    // holder.
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForStarted());
    // main() prints only after its claim has succeeded, so once "held" is read the folder is
    // taken. Should the helper end early or stay silent for 20 seconds, its error output becomes
    // the failure text.
    QVERIFY2(holder.waitForReadyRead(20000), qPrintable(holder.readAllStandardError()));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));

    // While it runs, the folder is taken.
    {
        // This refused guard is destroyed before the kill; the check on the lock below also shows
        // that it didn't take the holder's file away with it.
        InstanceGuard blocked(folder, m_runtime);
        QCOMPARE(blocked.claim(), InstanceGuard::Claim::AlreadyRunning);
    }

    // On Unix this is SIGKILL, which the helper can't catch, so no destructor runs.
    holder.kill();
    QVERIFY(holder.waitForFinished());
    const QString lock = QDir(folder).filePath(QString::fromLatin1(InstanceGuard::kLockFileName));
    // Without a lock left behind, the claim below would succeed for the wrong reason and prove
    // nothing.
    QVERIFY2(QFile::exists(lock), "the killed holder left its lock behind");

    InstanceGuard next(folder, m_runtime);
    QSignalSpy raised(&next, &InstanceGuard::raiseRequested);
    QCOMPARE(next.claim(), InstanceGuard::Claim::First);
    // Taking over from a dead holder is an ordinary start, with nothing to report.
    QCOMPARE(next.problem(), QString());
    // The killed holder's socket was replaced: a later start reaches this one.
    InstanceGuard second(folder, m_runtime);
    QCOMPARE(second.claim(), InstanceGuard::Claim::AlreadyRunning);
    QTRY_COMPARE(raised.count(), 1);
}

void TestInstanceGuard::onlyTheRaiseRequestRaises()
{
    const QString folder = makeFolder(QStringLiteral("prog"));
    InstanceGuard first(folder, m_runtime);
    QSignalSpy raised(&first, &InstanceGuard::raiseRequested);
    QCOMPARE(first.claim(), InstanceGuard::Claim::First);
    // Built from the canonical path, the spelling all names of one folder lead to, so that the raw
    // sockets below reach the first guard.
    const QString name = InstanceGuard::serverNameFor(QFileInfo(folder).canonicalFilePath(), m_runtime);

    // A wrong word, a word cut short without its line end, and the right word only on a second
    // line after a wrongly cased one: none may raise the window.
    for (const QByteArray &words : {QByteArray("hello\n"), QByteArray("rais"), QByteArray("RAISE\nraise\n")}) {
        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY2(socket.waitForConnected(2000), qPrintable(socket.errorString()));
        socket.write(words);
        QVERIFY(socket.waitForBytesWritten(2000));
        socket.disconnectFromServer();
    }
    // A genuine request after them is heard, once.
    InstanceGuard second(folder, m_runtime);
    QCOMPARE(second.claim(), InstanceGuard::Claim::AlreadyRunning);
    QTRY_COMPARE(raised.count(), 1);
    // QTRY_COMPARE stops at the first signal. The extra 100 ms let a late one arrive: had any of
    // the three sockets counted as well, the total would pass 1.
    QTest::qWait(100);
    QCOMPARE(raised.count(), 1);
}

// The holder, in a process of its own (its event loop answers), says what
// it is; the message a later start shows says it in French.
void TestInstanceGuard::laterStartIsToldWhatHoldsTheFolder_data()
{
    QTest::addColumn<bool>("headless");
    QTest::addColumn<QString>("saidStart");
    QTest::newRow("a window") << false << QStringLiteral("Jeu de lumière est déjà ouvert pour le dossier ");
    QTest::newRow("without a screen") << true << QStringLiteral("Une console sans écran joue déjà pour le dossier ");
}

void TestInstanceGuard::laterStartIsToldWhatHoldsTheFolder()
{
    QFETCH(bool, headless);
    QFETCH(QString, saidStart);
    const QString folder = makeFolder(QStringLiteral("prog"));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHoldFolderVariable), folder);
    env.insert(QString::fromLatin1(kHoldRuntimeVariable), m_runtime);
    // Left unset for a window, so that row also checks the kind a guard has when setHolderKind()
    // is not called.
    if (headless)
        env.insert(QString::fromLatin1(kHoldHeadlessVariable), QStringLiteral("1"));
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForStarted());
    QVERIFY2(holder.waitForReadyRead(20000), qPrintable(holder.readAllStandardError()));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));

    InstanceGuard later(folder, m_runtime);
    QCOMPARE(later.claim(), InstanceGuard::Claim::AlreadyRunning);
    const InstanceGuard::Holder expected = headless ? InstanceGuard::Holder::Headless : InstanceGuard::Holder::Window;
    QCOMPARE(later.runningHolder(), expected);
    const QString said = InstanceGuard::alreadyRunningMessage(folder, later.runningHolder());
    QVERIFY2(said.startsWith(saidStart + folder + QStringLiteral(" :")), qPrintable(said));
    // The advice to use the open window makes sense only when there is one.
    QCOMPARE(said.contains(QStringLiteral("utilisez la fenêtre déjà ouverte")), !headless);
    // main() leaves the helper in its event loop, so it is ended here, before the temporary folder
    // goes. If a check above fails first, the QProcess destructor kills it.
    holder.kill();
    holder.waitForFinished();
}

// Written out instead of using QTEST_GUILESS_MAIN because the executable has two roles: it runs
// the tests, or, with the folder variable set, holds a folder until killed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kHoldFolderVariable)) {
        InstanceGuard guard(qEnvironmentVariable(kHoldFolderVariable), qEnvironmentVariable(kHoldRuntimeVariable));
        // Set before claim(), so the kind is settled before any later start can ask for it.
        if (qEnvironmentVariableIsSet(kHoldHeadlessVariable))
            guard.setHolderKind(InstanceGuard::Holder::Headless);
        // Leaving without printing "held" makes the waiting test fail with a message instead of
        // going on with a free folder.
        if (guard.claim() != InstanceGuard::Claim::First)
            return 3;
        std::fputs("held\n", stdout);
        // Standard output is a pipe here and so buffered in full: without the flush, "held" would
        // sit in the buffer during exec() and the test would wait in vain.
        std::fflush(stdout);
        // The guard is a local of this block, so the folder stays held as long as the loop runs.
        return app.exec();
    }
    TestInstanceGuard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_instanceguard.moc"
