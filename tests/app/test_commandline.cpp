// The built console's command line: the usage in French on standard output,
// a wrong option said on standard error with the usage and a failure
// status, the version's first lines, with no display at all; the manual
// page names every option the usage names.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Each case launches the built executable as a child process through runConsole() and judges it
// from outside, by the exit status and the two output streams gathered in a Run. The table-driven
// slots take their rows from the _data slot of the same name, which Qt Test calls first. kOptions
// ties the help text to the manual page: an option added there must appear in both. The cases
// share no other state, so their order does not matter.
struct Run
{
    // Stays -1 for a run that timed out, did not start or died by a signal. A normal exit on Unix
    // gives 0 to 255, so the two cannot be confused.
    int status = -1;
    QString out;
    QString err;
};

// The console with arguments, without any display: DISPLAY and
// WAYLAND_DISPLAY unset and no platform forced.
Run runConsole(const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is inherited. A QT_QPA_PLATFORM=offscreen left by the caller
    // would hide that an option needs a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(QDir(QStringLiteral(JDL_PROGRAM_DIR)).filePath(QStringLiteral("jeu-de-lumiere")), arguments);
    Run run;
    // False both on a timeout and when the program could not be started. The second wait lets the
    // killed child end before p is destroyed; the caller gets empty texts and status -1.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

const QStringList kOptions = {QStringLiteral("--help"), QStringLiteral("--version"), QStringLiteral("--headless"),
                              QStringLiteral("--carte-virtuelle"), QStringLiteral("--osc-table")};

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void helpOnStandardOutput_data();
    void helpOnStandardOutput();
    void wrongArguments_data();
    void wrongArguments();
    void versionFirstLines();
    void qtOptionsAccepted();
    void manualPageNamesEveryOption();
};

void TestCommandLine::helpOnStandardOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")};
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")};
    // If --headless won, the console would keep running until runConsole() gave up, and the status
    // would be -1 instead of 0.
    QTest::newRow("--help wins over --headless") << QStringList{QStringLiteral("--headless"), QStringLiteral("--help")};
}

void TestCommandLine::helpOnStandardOutput()
{
    QFETCH(QStringList, arguments);
    const Run run = runConsole(arguments);
    QCOMPARE(run.status, 0);
    // Compared whole, so even a stray Qt warning on standard error fails the case.
    QCOMPARE(run.err, QString());
    QVERIFY2(run.out.startsWith(QStringLiteral("Utilisation : jeu-de-lumiere [options]\n")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("Options :\n")));
    // An option counts when it follows two spaces, or a comma and a space as in "-h, --help". A
    // mention after a single space in a sentence does not.
    for (const QString &option : kOptions)
        QVERIFY2(run.out.contains(QStringLiteral("  ") + option) || run.out.contains(QStringLiteral(", ") + option),
                 qPrintable(option));
    // Qt's own options are accepted but not listed one by one.
    QVERIFY(!run.out.contains(QStringLiteral("--platform")));
}

void TestCommandLine::wrongArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown long option") << QStringList{QStringLiteral("--inconnue")}
                                         << QStringLiteral("option inconnue : --inconnue");
    QTest::newRow("unknown short option") << QStringList{QStringLiteral("-z")} << QStringLiteral("option inconnue : -z");
    // "--carte" is the beginning of --carte-virtuelle, so this row also checks that a shortened
    // option is refused rather than completed.
    QTest::newRow("after a good one") << QStringList{QStringLiteral("--headless"), QStringLiteral("--carte")}
                                      << QStringLiteral("option inconnue : --carte");
    QTest::newRow("stray argument") << QStringList{QStringLiteral("param.ini")}
                                    << QStringLiteral("argument inattendu : param.ini");
    QTest::newRow("--version with a value") << QStringList{QStringLiteral("--version=2")}
                                            << QStringLiteral("--version");
}

void TestCommandLine::wrongArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const Run run = runConsole(arguments);
    // Greater than 0, not merely different from 0: the -1 of a crash or a timeout must not pass
    // for a refusal.
    QVERIFY2(run.status > 0, qPrintable(QString::number(run.status)));
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Utilisation : jeu-de-lumiere [options]")), qPrintable(run.err));
}

void TestCommandLine::versionFirstLines()
{
    const Run run = runConsole({QStringLiteral("--version")});
    QCOMPARE(run.status, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    // The text after the last newline counts as an element too: four lines each ending in a
    // newline split into 5, the smallest size accepted.
    QVERIFY2(lines.size() > 4, qPrintable(run.out));
    QCOMPARE(lines.at(0), QStringLiteral("Jeu de lumière " JDL_PROJECT_VERSION));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Licence : ")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("Moteur des lampes : ")), qPrintable(lines.at(2)));
    // The newlines on both sides require a line holding this heading and nothing else.
    QVERIFY(run.out.contains(QStringLiteral("\nModules :\n")));
}

void TestCommandLine::qtOptionsAccepted()
{
    // "-platform offscreen" is Qt's: the console starts its usual way.
    const Run run = runConsole({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--osc-table")});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains(QStringLiteral("/")), qPrintable(run.out + run.err));
}

void TestCommandLine::manualPageNamesEveryOption()
{
    QFile page(QStringLiteral(JDL_MANUAL_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    QVERIFY(text.contains(QStringLiteral(".TH JEU-DE-LUMIERE 1")));
    for (const QString &option : kOptions) {
        // groff spells "-" as "\-".
        QString spelled = option;
        // Inner hyphens are replaced as well: --osc-table is looked for as \-\-osc\-table.
        spelled.replace(QStringLiteral("-"), QStringLiteral("\\-"));
        QVERIFY2(text.contains(spelled), qPrintable(option));
    }
    // groff reads it without a warning.
    QProcess groff;
    // -ww turns on all warnings and -z drops the formatted page, which leaves only diagnostics.
    // Without groff installed the wait below returns false and the test fails; it is not skipped.
    groff.start(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-k"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"),
                                          QStringLiteral("-z"), QStringLiteral(JDL_MANUAL_PAGE)});
    QVERIFY(groff.waitForFinished(20000));
    QCOMPARE(groff.exitCode(), 0);
    // groff can warn and still exit with 0, so the status alone would not be enough.
    QCOMPARE(QString::fromUtf8(groff.readAllStandardError()), QString());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
