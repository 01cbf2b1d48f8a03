// What the console opens: only files of its program folder, or files the
// user picked in a dialog. No text from a file reaches a shell, and a
// sequence step cannot make it read a file outside the program folder; nor
// can a link in the folder make a read or a save reach outside it.

#include "animation/animationbuttons.h"
#include "console/faderbank.h"
#include "console/lampdriver.h"
#include "reliabilityrig.h"
#include "animation/sequenceplayer.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"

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
    void savesStayInTheProgramFolder_data();
    void savesStayInTheProgramFolder();
    void readsThroughLinksStayInTheProgramFolder_data();
    void readsThroughLinksStayInTheProgramFolder();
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
    // The desktop's "open" action is one place only: it starts the
    // desktop's tool with the file as its one argument, through no shell.
    QCOMPARE(shells, QStringList{QDir(src).filePath(QStringLiteral("gui/platform.cpp"))});
    QVERIFY2(openers.isEmpty(), qPrintable(openers.join(QLatin1Char(' '))));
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

void TestSecurity::savesStayInTheProgramFolder_data()
{
    QTest::addColumn<bool>("cycle");     // "Enregistre cycle", else "Enregistrer" (param.ini)
    QTest::addColumn<QString>("place");  // what stands at the name saved to
    for (const bool cycle : {false, true}) {
        const char *name = cycle ? "cycle_1.txt" : "param.ini";
        QTest::addRow("%s: link out of the folder", name) << cycle << "link out";
        QTest::addRow("%s: dangling link out of the folder", name) << cycle << "dangling out";
        QTest::addRow("%s: dangling link inside", name) << cycle << "dangling inside";
        QTest::addRow("%s: link inside the folder", name) << cycle << "link inside";
    }
    QTest::newRow("cycle saved outside by the user's choice") << true << "chosen outside";
}

// A link in the program folder may lead the save to another file of the
// folder (that file is written, the link kept), never out of it nor to
// nothing: then nothing is written, created or changed anywhere, and the
// message names the file and says why.
void TestSecurity::savesStayInTheProgramFolder()
{
    QFETCH(bool, cycle);
    QFETCH(QString, place);
    QTemporaryDir top;
    const QString folder = QDir(top.path()).filePath(QStringLiteral("prog"));
    QVERIFY(QDir().mkpath(folder));
    const QString name = cycle ? QStringLiteral("cycle_1.txt") : QStringLiteral("param.ini");
    QString path = QDir(folder).filePath(name);
    const QByteArray old = "[Table]\r\nvaleur=ancien.jpg\r\n";
    QString target;   // where the link leads
    if (place == QLatin1String("link out")) {
        target = QDir(top.path()).filePath(QStringLiteral("system.conf"));
        writeBytes(target, old);
    } else if (place == QLatin1String("dangling out")) {
        target = QDir(top.path()).filePath(QStringLiteral("absent.conf"));
    } else if (place == QLatin1String("dangling inside")) {
        target = QDir(folder).filePath(QStringLiteral("absent.txt"));
    } else if (place == QLatin1String("link inside")) {
        target = QDir(folder).filePath(QStringLiteral("vrai.txt"));
        writeBytes(target, old);
    } else {
        path = QDir(top.path()).filePath(QStringLiteral("mon cycle.txt"));
    }
    if (!target.isEmpty())
        QVERIFY(QFile::link(target, path));
    const QStringList outsideBefore = folderEntries(top.path());
    const QStringList insideBefore = folderEntries(folder);

    bool saved = false;
    QString error;
    if (cycle) {
        LampDriver driver;
        FaderBank faders;
        ScriptedDialogs dialogs;
        dialogs.cycleAnswer = path;
        RecordingOpener opener;
        AnimationButtons buttons(driver, faders, folder, [] { return true; }, dialogs, opener);
        QSignalSpy errors(&buttons, &AnimationButtons::errorMessage);
        buttons.click(AnimationButtons::SaveCycle);
        saved = errors.isEmpty();
        if (!saved)
            error = errors.first().at(0).toString();
    } else {
        SettingsStore store;
        store.setDeskPicture(QStringLiteral("es_tab7.jpg"));
        saved = saveSettings(store, path, &error, folder);
    }

    if (!target.isEmpty())
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);   // the link is left as it is
    if (place == QLatin1String("link inside") || place == QLatin1String("chosen outside")) {
        QVERIFY2(saved, qPrintable(error));
        const QByteArray written = readBytes(target.isEmpty() ? path : target);
        if (cycle)
            QCOMPARE(written.count("\r\n"), 9);   // the nine knob tops
        else
            QVERIFY2(written.startsWith("[Table]\r\nvaleur=es_tab7.jpg\r\n"), written.constData());
        QCOMPARE(folderEntries(folder), insideBefore);
        return;
    }
    QVERIFY(!saved);
    const QString why = place == QLatin1String("link out")
        ? QStringLiteral("Lien vers un fichier hors du dossier du programme : ")
        : QStringLiteral("Lien vers un fichier introuvable : ");
    QVERIFY2(error.contains(why + QDir::toNativeSeparators(path)), qPrintable(error));
    QCOMPARE(folderEntries(top.path()), outsideBefore);   // nothing created beside the target
    QCOMPARE(folderEntries(folder), insideBefore);        // no temporary file left
    if (place == QLatin1String("link out"))
        QCOMPARE(readBytes(target), old);
}

void TestSecurity::readsThroughLinksStayInTheProgramFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("out");   // the link leads out of the program folder
    for (const char *kind : {"animation file", "cycle step", "param.ini"}) {
        QTest::addRow("%s: link out of the folder", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s: link to a subfolder", kind) << QString::fromLatin1(kind) << false;
    }
}

// A file the console finds by name in its program folder must be in it: a
// link there that leads out is refused with a message naming the file; one
// that leads to another place in the folder is followed.
void TestSecurity::readsThroughLinksStayInTheProgramFolder()
{
    QFETCH(QString, kind);
    QFETCH(bool, out);
    QTemporaryDir top;
    const QString folder = QDir(top.path()).filePath(QStringLiteral("prog"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sous")));
    const QString target = out ? QDir(top.path()).filePath(QStringLiteral("secret.txt"))
                               : QDir(folder).filePath(QStringLiteral("sous/fichier.txt"));
    const QString name = kind == QLatin1String("animation file") ? QStringLiteral("animation1.txt")
        : kind == QLatin1String("cycle step")                  ? QStringLiteral("cycle_x.txt")
                                                                 : QStringLiteral("param.ini");
    writeBytes(target, kind == QLatin1String("param.ini") ? QByteArray("[Table]\r\nvaleur=lu.jpg\r\n")
                                                          : QByteArray("1000\r\n").repeated(9));
    QVERIFY(QFile::link(target, QDir(folder).filePath(name)));
    const QString refused = QStringLiteral("Lien vers un fichier hors du dossier du programme : ") + name;

    if (kind == QLatin1String("param.ini")) {
        SettingsStore store;
        const SettingsRead read = loadSettings(store, QDir(folder).filePath(name), folder);
        QCOMPARE(store.deskPicture(), out ? QString() : QStringLiteral("lu.jpg"));
        QCOMPARE(read.message, out ? QStringLiteral("Réglages non lus. ") + refused : QString());
        return;
    }
    LampDriver driver;
    FaderBank faders;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    AnimationButtons buttons(driver, faders, folder, [] { return true; }, dialogs, opener);
    QSignalSpy panel(&buttons, &AnimationButtons::panelText);
    if (kind == QLatin1String("animation file")) {
        buttons.click(AnimationButtons::Animation1);
        QCOMPARE(buttons.state().animationLines[1], out ? QString() : QStringLiteral("1000"));
    } else {
        writeBytes(QDir(folder).filePath(QStringLiteral("seq.txt")), "cycle_x\r\n");
        dialogs.sequenceAnswer = QDir(folder).filePath(QStringLiteral("seq.txt"));
        const int before = faders.knobTop(0);
        buttons.click(AnimationButtons::PlaySequence);
        QCOMPARE(buttons.sequencePlayer().currentStep(), QStringLiteral("cycle_x"));
        QCOMPARE(faders.knobTop(0), out ? before : 1000);
    }
    QStringList said;
    for (const QList<QVariant> &args : panel)
        said << args.at(1).toString();
    QCOMPARE(said.contains(refused), out);
}

QTEST_GUILESS_MAIN(TestSecurity)
#include "test_security.moc"
