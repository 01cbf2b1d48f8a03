// What the console opens: only files of its program folder, or files the
// user picked in a dialog. No text from a file reaches a shell, and a
// sequence step cannot make it read a file outside the program folder.

#include "animation/animationbuttons.h"
#include "console/faderbank.h"
#include "console/lampdriver.h"
#include "reliabilityrig.h"
#include "animation/sequenceplayer.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace jdl;
using namespace jdl::reliability;

class TestSecurity : public QObject
{
    Q_OBJECT

private slots:
    void noShellInTheSources();
    void openActionGetsOnlyProgramFiles();
    void sequenceStepsStayInTheProgramFolder_data();
    void sequenceStepsStayInTheProgramFolder();
};

void TestSecurity::noShellInTheSources()
{
    const QString src = QDir(QStringLiteral(JDL_SOURCE_DATA_DIR "/../src")).absolutePath();
    const QRegularExpression shell(QStringLiteral(
        R"(\b(system|popen|_popen|execl[pe]?|execv[pe]?|posix_spawnp?|fork|WinExec|ShellExecute\w*|CreateProcess\w*)\s*\(|QProcess)"));
    const QRegularExpression openUrl(QStringLiteral(R"(\bopenUrl\s*\()"));
    QStringList shells, openers;
    int files = 0;
    QDirIterator it(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        ++files;
        if (text.contains(shell))
            shells << path;
        if (text.contains(openUrl))
            openers << QFileInfo(path).fileName();
    }
    QVERIFY2(files > 20, qPrintable(src));
    QVERIFY2(shells.isEmpty(), qPrintable(shells.join(QLatin1Char(' '))));
    // The desktop's "open" action is called from one place only.
    QCOMPARE(openers, QStringList{QStringLiteral("platform.cpp")});
}

void TestSecurity::openActionGetsOnlyProgramFiles()
{
    // A folder name a shell would act on, were one involved.
    QTemporaryDir top;
    const QString folder = QDir(top.path()).filePath(QStringLiteral("prog $(touch x); 'a' \"b\" `c`"));
    QVERIFY(QDir().mkpath(folder));
    LampDriver driver;
    FaderBank faders;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    AnimationButtons buttons(driver, faders, folder, [] { return true; }, dialogs, opener);

    buttons.click(AnimationButtons::EditSequence);
    for (int index = 0; index < AnimationButtons::kCount; ++index)
        buttons.rightClick(index);

    QStringList names;
    for (const QString &path : opener.opened) {
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        names << QFileInfo(path).fileName();
    }
    QCOMPARE(names, (QStringList{"exemple.txt", "animation1.txt", "animation2.txt", "animation3.txt",
                                 "animation4.txt", "animation5.txt", "animation6.txt"}));
}

void TestSecurity::sequenceStepsStayInTheProgramFolder_data()
{
    // %1 is the folder above the program folder.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("planted");   // a cycle file the step would reach, or empty
    QTest::newRow("system file") << "/etc/passwd cycle" << "";
    QTest::newRow("absolute path") << "%1/outside/evil cycle" << "outside/evil cycle.txt";
    QTest::newRow("parent folder") << "../x cycle" << "x cycle.txt";
    QTest::newRow("backslash") << "a\\cycle" << "prog/a/cycle.txt";
    QTest::newRow("parent through backslash") << "..\\x cycle" << "x cycle.txt";
}

void TestSecurity::sequenceStepsStayInTheProgramFolder()
{
    QFETCH(QString, step);
    QFETCH(QString, planted);
    QTemporaryDir top;
    step = step.arg(top.path());
    const QString folder = QDir(top.path()).filePath(QStringLiteral("prog"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/a")));
    if (!planted.isEmpty()) {
        const QString path = QDir(top.path()).filePath(planted);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeBytes(path, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
    }
    // The same name inside the program folder is not read either.
    writeBytes(QDir(folder).filePath(QStringLiteral("a\\cycle.txt")), "5\r\n5\r\n5\r\n5\r\n5\r\n5\r\n5\r\n5\r\n5\r\n");
    writeBytes(QDir(folder).filePath(QStringLiteral("seq.txt")), step.toUtf8().prepend("\xEF\xBB\xBF") + "\r\n");

    LampDriver driver;
    FaderBank faders;
    ScriptedDialogs dialogs;
    dialogs.sequenceAnswer = QDir(folder).filePath(QStringLiteral("seq.txt"));
    RecordingOpener opener;
    AnimationButtons buttons(driver, faders, folder, [] { return true; }, dialogs, opener);
    const int topBefore = faders.knobTop(0);
    QSignalSpy panel(&buttons.sequencePlayer(), &SequencePlayer::panelText);
    buttons.click(AnimationButtons::PlaySequence);

    QCOMPARE(buttons.sequencePlayer().currentStep(), step);
    QCOMPARE(buttons.state().cycleLines[0], QString());
    QCOMPARE(faders.knobTop(0), topBefore);
    QCOMPARE(panel.size(), 1);   // the step's text, no file message
    QVERIFY(opener.opened.isEmpty());
}

QTEST_GUILESS_MAIN(TestSecurity)
#include "test_security.moc"
