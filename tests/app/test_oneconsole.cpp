// The built console started twice on one program folder: the second start
// says what holds the folder and ends at once (status 0 when a window came
// forward, not 0 when nothing could: a console without a screen), the first
// keeps running; another folder runs beside it; a killed console does not
// block the next start.

#include "core/instanceguard.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace jdl;

namespace {

constexpr int kStartMs = 20000;        // a console starts within this
constexpr int kSecondStartMs = 10000;  // a refused start ends within this

// A program folder as the build lays it out: the executable, its pictures,
// samples and param.ini.
bool copyProgramFolder(const QString &to)
{
    const QDir from(QStringLiteral(JDL_PROGRAM_DIR));
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &file : from.entryInfoList(QDir::Files)) {
        if (!QFile::copy(file.absoluteFilePath(), QDir(to).filePath(file.fileName())))
            return false;
    }
    return QFile::exists(QDir(to).filePath(QStringLiteral("jeu-de-lumiere")));
}

} // namespace

class TestOneConsole : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondStartEndsAndFirstRuns();
    void killedConsoleDoesNotBlock();
    void secondStartSaysWhatHoldsTheFolder_data();
    void secondStartSaysWhatHoldsTheFolder();

private:
    QString lockIn(const QString &folder) const;
    qint64 lockHolder(const QString &folder) const;   // the pid in its lock file
    QProcess *start(const QString &folder, const QStringList &arguments = {});
    void waitUntilHolding(QProcess *console, const QString &folder);
    void expectRefused(const QString &folder, const QStringList &arguments = {},
                       InstanceGuard::Holder holder = InstanceGuard::Holder::Window, int exitCode = 0);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_env;
    QList<QProcess *> m_consoles;
};

void TestOneConsole::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QDir root(m_dir->path());
    QVERIFY(copyProgramFolder(root.filePath(QStringLiteral("prog"))));
    QVERIFY(root.mkpath(QStringLiteral("home")));
    QVERIFY(root.mkpath(QStringLiteral("run")));
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    m_env.remove(QStringLiteral("XDG_DATA_HOME"));
}

void TestOneConsole::cleanup()
{
    for (QProcess *console : std::as_const(m_consoles)) {
        console->kill();
        console->waitForFinished();
    }
    qDeleteAll(m_consoles);
    m_consoles.clear();
}

QString TestOneConsole::lockIn(const QString &folder) const
{
    return QDir(folder).filePath(QString::fromLatin1(InstanceGuard::kLockFileName));
}

qint64 TestOneConsole::lockHolder(const QString &folder) const
{
    qint64 pid = 0;
    QString host, application;
    return QLockFile(lockIn(folder)).getLockInfo(&pid, &host, &application) ? pid : 0;
}

QProcess *TestOneConsole::start(const QString &folder, const QStringList &arguments)
{
    auto *console = new QProcess;
    m_consoles << console;
    console->setProcessEnvironment(m_env);
    console->setWorkingDirectory(m_dir->path());
    console->start(QDir(folder).filePath(QStringLiteral("jeu-de-lumiere")), arguments);
    return console;
}

void TestOneConsole::waitUntilHolding(QProcess *console, const QString &folder)
{
    QVERIFY(console->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(lockHolder(folder) == console->processId() || console->state() != QProcess::Running,
                             kStartMs);
    QVERIFY2(console->state() == QProcess::Running, console->readAllStandardError().constData());
}

void TestOneConsole::expectRefused(const QString &folder, const QStringList &arguments, InstanceGuard::Holder holder,
                                   int exitCode)
{
    QProcess *second = start(folder, arguments);
    QVERIFY(second->waitForStarted());
    QVERIFY2(second->waitForFinished(kSecondStartMs), "the second start did not end");
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    const QString said = QString::fromUtf8(second->readAllStandardError());
    QVERIFY2(second->exitCode() == exitCode, qPrintable(QStringLiteral("status %1: %2").arg(second->exitCode()).arg(said)));
    const QString shown = InstanceGuard::alreadyRunningMessage(QFileInfo(folder).canonicalFilePath(), holder);
    QVERIFY2(said.contains(shown), qPrintable(said));
}

void TestOneConsole::secondStartEndsAndFirstRuns()
{
    const QString folder = QDir(m_dir->path()).filePath(QStringLiteral("prog"));
    QProcess *first = start(folder);
    waitUntilHolding(first, folder);

    expectRefused(folder);
    QVERIFY2(!first->waitForFinished(500), first->readAllStandardError().constData());
    QCOMPARE(first->state(), QProcess::Running);

    // Another program folder is independent, beside the first.
    const QString other = QDir(m_dir->path()).filePath(QStringLiteral("other"));
    QVERIFY(copyProgramFolder(other));
    QProcess *beside = start(other);
    waitUntilHolding(beside, other);
    QVERIFY2(!beside->waitForFinished(500), beside->readAllStandardError().constData());
    QCOMPARE(first->state(), QProcess::Running);
}

void TestOneConsole::killedConsoleDoesNotBlock()
{
    const QString folder = QDir(m_dir->path()).filePath(QStringLiteral("prog"));
    QProcess *first = start(folder);
    waitUntilHolding(first, folder);
    first->kill();
    QVERIFY(first->waitForFinished());
    QVERIFY(QFile::exists(lockIn(folder)));

    QProcess *next = start(folder);
    waitUntilHolding(next, folder);
    expectRefused(folder);
    QCOMPARE(next->state(), QProcess::Running);
}

// Nothing to bring forward when either is a console without a screen: the
// second says what runs (a window, or a console without a screen) and ends
// refused; the first runs on.
void TestOneConsole::secondStartSaysWhatHoldsTheFolder_data()
{
    QTest::addColumn<bool>("firstHeadless");
    QTest::addColumn<bool>("secondHeadless");
    QTest::newRow("window, then without a screen") << false << true;
    QTest::newRow("without a screen, then without a screen") << true << true;
    QTest::newRow("without a screen, then a window") << true << false;
}

void TestOneConsole::secondStartSaysWhatHoldsTheFolder()
{
    QFETCH(bool, firstHeadless);
    QFETCH(bool, secondHeadless);
    const QStringList headless{QStringLiteral("--headless")};
    const QString folder = QDir(m_dir->path()).filePath(QStringLiteral("prog"));
    QProcess *first = start(folder, firstHeadless ? headless : QStringList());
    waitUntilHolding(first, folder);
    expectRefused(folder, secondHeadless ? headless : QStringList(),
                  firstHeadless ? InstanceGuard::Holder::Headless : InstanceGuard::Holder::Window,
                  InstanceGuard::kFolderInUseExitCode);
    QVERIFY2(!first->waitForFinished(300), first->readAllStandardError().constData());
    QCOMPARE(first->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestOneConsole)
#include "test_oneconsole.moc"
