// Files the console reads, in every bad shape they come in: the settings
// file, animation files, sequence files and cycle files. Whatever they hold,
// the console reads what it can, keeps within its tables and goes on.

#include "animation/animationbuttons.h"
#include "animation/animationfiles.h"
#include "animation/animationplayer.h"
#include "device/lampoutput.h"
#include "device/usbboard.h"
#include "console/faderbank.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "reliabilityrig.h"
#include "animation/sequenceplayer.h"
#include "backend/consolebackend.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"
#include "core/textfile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace jdl;
using namespace jdl::reliability;

namespace {

QByteArray allBytes(int times)
{
    QByteArray out;
    for (int t = 0; t < times; ++t)
        for (int b = 0; b < 256; ++b)
            out.append(static_cast<char>(b));
    return out;
}

// The animation engine between a program folder and a recording board.
struct Engine
{
    QTemporaryDir folder;
    RecordingHid hid;
    LampDriver driver;
    FaderBank faders;
    LampBank lamps;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    qint64 nowMs = 1;
    AnimationButtons buttons{driver, faders, folder.path(), [] { return true; }, dialogs, opener};
    AnimationPlayer player{buttons.state(), lamps};
    UsbBoard board{hid, 1, [] { return true; }};

    Engine()
    {
        QObject::connect(&player, &AnimationPlayer::patternReady, &board,
                         [this](double pattern) { board.sendPattern(lampPatternFromValue(pattern)); });
        buttons.sequencePlayer().setClock([this] { return nowMs; });
    }
    QString path(const QString &name) const { return QDir(folder.path()).filePath(name); }

    // Starts "Animation 1" on the given file and returns the patterns the
    // board receives over that many player ticks.
    QList<int> play(const QByteArray &file, int ticks)
    {
        writeBytes(path(QStringLiteral("animation1.txt")), file);
        buttons.click(AnimationButtons::Animation1);
        QList<int> sent;
        for (int i = 0; i < ticks; ++i) {
            player.tick();
            sent << hid.lastPattern();
        }
        return sent;
    }
    void endPause()
    {
        nowMs += buttons.sequencePlayer().pauseRemainingMs();
        buttons.sequencePlayer().poll();
    }
};

} // namespace

class TestBadFiles : public QObject
{
    Q_OBJECT

private slots:
    void settingsFromBadFiles_data();
    void settingsFromBadFiles();
    void badSettingsAreSaidOnceAndKept();
    void animationValuesReachTheBoardAsBytes_data();
    void animationValuesReachTheBoardAsBytes();
    void animationLineEnds_data();
    void animationLineEnds();
    void animationOf10000LinesKeeps255();
    void animationOfBareLineEndsCostsWhatIsKept();
    void hugeSequenceFileIsCut();
    void binarySequenceFilePlaysAsPauses();
    void cycleFiles_data();
    void cycleFiles();
    void pipesAreRefusedWithoutStalling();
};

void TestBadFiles::settingsFromBadFiles_data()
{
    static const char kNulBytes[] = "[Mesure temp]\r\nvaleur=1\0\0\r\n[Table]\r\nvaleur=a\0b";
    // empty name: no file; "<dir>": a folder; "<zero>": a link to /dev/zero;
    // "<sparse>": a sparse file of 2.5 GB
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("measure");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("said");   // what the console says of the file

    const auto longLine = [](int length) {
        return "[Table]\r\nvaleur=" + QByteArray(length, 'x')
            + "\r\n[Liste]\r\nvaleur=3\r\n[Valeur alarme]\r\nvaleur= 65 \r\n";
    };
    const QString notRead = QStringLiteral("Réglages non lus. ");
    QTest::newRow("missing") << QByteArray() << "" << false << 0 << "" << "";
    QTest::newRow("folder in its place") << QByteArray("<dir>") << "" << false << 0 << ""
                                         << notRead + "Ceci est un dossier, pas un fichier : param.ini";
    QTest::newRow("link to /dev/zero") << QByteArray("<zero>") << "" << false << 0 << ""
                                       << notRead + "Ceci n'est pas un fichier ordinaire : param.ini";
    QTest::newRow("empty") << QByteArray("") << "" << false << 0 << "" << "";
    QTest::newRow("binary") << allBytes(8) << "" << false << 0 << ""
                            << notRead + "Ceci n'est pas un fichier texte : param.ini";
    QTest::newRow("line of 60 KB") << longLine(60 * 1024) << QString(49, 'x') << false << 3 << "65" << "";
    QTest::newRow("line of 1 MB: too big") << longLine(1024 * 1024) << "" << false << 0 << ""
                                           << notRead + "Fichier trop grand : param.ini";
    QTest::newRow("sparse file of 2.5 GB") << QByteArray("<sparse>") << "" << false << 0 << ""
                                           << notRead + "Fichier trop grand : param.ini";
    QTest::newRow("no sections") << QByteArray("valeur=es_tab8.jpg\r\nvaleur=1\r\n") << "" << false << 0 << ""
                                 << "";
    QTest::newRow("duplicate sections: the first counts")
        << QByteArray("[Table]\nvaleur=a.jpg\n[TABLE]\nvaleur=b.jpg\n[Mesure temp]\n[mesure temp]\nvaleur=1\n"
                      "[Liste]\nvaleur=4\n[Liste]\nvaleur=1\n")
        << "a.jpg" << false << 4 << "" << "";
    QTest::newRow("interval digit past the list") << QByteArray("[Liste]\r\nvaleur=7\r\n") << "" << false << 0 << ""
                                                  << "";
    QTest::newRow("nul bytes: not text") << QByteArray(kNulBytes, sizeof kNulBytes - 1) << "" << false << 0 << ""
                                         << notRead + "Ceci n'est pas un fichier texte : param.ini";
}

// Whatever stands at param.ini, the settings are read or are empty, and a
// file that could not be read is said, with why.
void TestBadFiles::settingsFromBadFiles()
{
    QFETCH(QByteArray, file);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("param.ini"));
    if (file == "<dir>") {
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("param.ini")));
    } else if (file == "<zero>") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (file == "<sparse>") {
        QFile sparse(path);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(qint64(2560) * 1024 * 1024));
    } else if (!file.isNull()) {
        writeBytes(path, file);
    }

    SettingsStore store;
    QElapsedTimer clock;
    clock.start();
    const SettingsRead read = loadSettings(store, path, folder.path());
    QVERIFY2(clock.elapsed() < 2000, "a settings file is read within its limit, never whole");
    QTEST(store.deskPicture(), "table");
    QTEST(store.autoMeasure(), "measure");
    QTEST(store.intervalEntry(), "interval");
    QTEST(store.alarmTemperature(), "alarm");
    QTEST(read.message, "said");
}

// At start the console says once, in the status bar, why the settings file
// was not read, starts with empty settings and leaves the file as it is;
// temporary files a save cut short left in the folder are removed.
void TestBadFiles::badSettingsAreSaidOnceAndKept()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("param.ini"));
    const QByteArray binary = allBytes(4);
    writeBytes(path, binary);
    const QString leftover = QDir(folder.path()).filePath(QStringLiteral(".param.ini.jdl-Ab12Cd"));
    writeBytes(leftover, "[Table]\r\nvaleur=es_tab8.jpg\r\n");

    RecordingHid hid;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    ConsoleBackend console(hid, dialogs, opener, folder.path());
    QStringList said;
    connect(console.status(), &StatusFacet::panelTextChanged, this, [&said](int panel, const QString &text) {
        if (panel == 6)
            said << text;
    });
    console.start();

    const QString message = QStringLiteral("Réglages non lus. Ceci n'est pas un fichier texte : param.ini");
    QCOMPARE(said, QStringList{message});
    QCOMPARE(console.status()->panelText(6), message);
    QCOMPARE(console.status()->setting(StatusFacet::Setting::DeskPicture).toString(), QString());
    QCOMPARE(readBytes(path), binary);
    QVERIFY(!QFileInfo::exists(leftover));
    // Nor is it replaced when the user saves: its content would be lost.
    QString error;
    QVERIFY(!console.status()->saveSettings(&error));
    QVERIFY2(error.endsWith(QStringLiteral("Ceci n'est pas un fichier texte : ") + QDir::toNativeSeparators(path)),
             qPrintable(error));
    QCOMPARE(readBytes(path), binary);
}

void TestBadFiles::animationValuesReachTheBoardAsBytes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("sent");
    QTest::newRow("300 is kept to a byte") << QByteArray("300") << 255;
    QTest::newRow("-5 is kept to a byte") << QByteArray("-5") << 0;
    QTest::newRow("1e9 reads its leading 1") << QByteArray("1e9") << 1;
    QTest::newRow("1000000000") << QByteArray("1000000000") << 255;
    QTest::newRow("99999999999999999999999") << QByteArray("99999999999999999999999") << 255;
    QTest::newRow("a word is 0") << QByteArray("lampes") << 0;
    QTest::newRow("blanks inside") << QByteArray(" 1 2 ") << 12;
    QTest::newRow("a half goes to even, up") << QByteArray("127.5") << 128;
    QTest::newRow("a half goes to even, down") << QByteArray("126.5") << 126;
    QTest::newRow("decimal comma stops the number") << QByteArray("12,9") << 12;
    QTest::newRow("tab and sign") << QByteArray("\t+7x") << 7;
}

void TestBadFiles::animationValuesReachTheBoardAsBytes()
{
    QFETCH(QByteArray, line);
    QFETCH(int, sent);
    Engine e;
    QCOMPARE(e.play(line + "\r\n" + "END\r\n", 2), (QList<int>{sent, sent}));
    const QByteArray &report = e.hid.writes.last();
    QCOMPARE(report.left(4), QByteArray::fromRawData("\0\1", 2) + char(sent) + char(sent));
}

void TestBadFiles::animationLineEnds_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("sent");
    const QList<int> loop = {1, 2, 4, 1, 2};
    QTest::newRow("CR LF") << QByteArray("1\r\n2\r\n4\r\nEND\r\n") << loop;
    QTest::newRow("lone CR") << QByteArray("1\r2\r4\rEND\r") << loop;
    QTest::newRow("LF") << QByteArray("1\n2\n4\nEND") << loop;
    QTest::newRow("mixed, no final end") << QByteArray("1\r2\n4\r\nEND") << loop;
    QTest::newRow("UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBF" "1\r\n2\r\n4\r\nEND\r\n") << loop;
    QTest::newRow("END with a blank is a 0 line") << QByteArray("1\r\n2\r\nEND \r\nEND\r\n") << QList<int>{1, 2, 0, 1, 2};
}

void TestBadFiles::animationLineEnds()
{
    QFETCH(QByteArray, file);
    Engine e;
    QTEST(e.play(file, 5), "sent");
}

void TestBadFiles::animationOf10000LinesKeeps255()
{
    Engine e;
    QByteArray file;
    for (int i = 1; i <= 10000; ++i)
        file += QByteArray::number(i % 256) + "\r\n";
    QElapsedTimer clock;
    clock.start();
    const QList<int> sent = e.play(file, 257);
    QVERIFY2(clock.elapsed() < 5000, "reading 10 000 lines must not stall the console");
    // Lines 1 to 255, then the table is exhausted and line 1 comes again.
    QList<int> expected;
    for (int i = 1; i <= 255; ++i)
        expected << i;
    expected << 1 << 2;
    QCOMPARE(sent, expected);
}

// 16 MB of bare line ends once took 480 MB and 2.5 s on each click: the
// file is read only until its 255 lines are kept.
void TestBadFiles::animationOfBareLineEndsCostsWhatIsKept()
{
    Engine e;
    {
        QFile file(e.path(QStringLiteral("animation1.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(1024 * 1024, '\n');
        for (int i = 0; i < 16; ++i)
            QCOMPARE(file.write(block), block.size());
    }
    e.buttons.state().animationLines[kMaxFileLines] = QStringLiteral("older");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    clock.start();
    e.buttons.click(AnimationButtons::Animation1);
    const qint64 elapsed = clock.elapsed();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    QCOMPARE(e.buttons.state().animationLines[1], QString());
    QCOMPARE(e.buttons.state().animationLines[kMaxFileLines], QString());   // 255 lines kept, the last one too
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    QVERIFY2(grownKiB < 32 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grownKiB)));
}

void TestBadFiles::hugeSequenceFileIsCut()
{
    Engine e;
    const QString path = e.path(QStringLiteral("huge.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray chunk;
        while (chunk.size() < 1024 * 1024)
            chunk += "Chennillard\r\n";
        for (int i = 0; i < 50; ++i)
            QCOMPARE(file.write(chunk), chunk.size());
    }
    QVERIFY(QFileInfo(path).size() >= 50 * 1024 * 1024);

    // At most 16 MB are ever read of it.
    const std::optional<QStringList> lines = readTextLines(path);
    QVERIFY(lines);
    QVERIFY(lines->size() <= 16 * 1024 * 1024 / 13 + 1);
    QVERIFY(lines->size() > 1000);

    e.dialogs.sequenceAnswer = path;
    e.buttons.click(AnimationButtons::PlaySequence);
    QVERIFY(e.buttons.sequencePlayer().isRunning());
    QCOMPARE(e.buttons.state().sequenceSteps[255], QStringLiteral("Chennillard"));
    QCOMPARE(e.buttons.sequencePlayer().currentStep(), QStringLiteral("Chennillard"));
    QVERIFY(e.buttons.isActive(AnimationButtons::Chase));
}

void TestBadFiles::binarySequenceFilePlaysAsPauses()
{
    Engine e;
    writeBytes(e.path(QStringLiteral("binary.txt")), allBytes(64));
    e.dialogs.sequenceAnswer = e.path(QStringLiteral("binary.txt"));
    e.buttons.click(AnimationButtons::PlaySequence);
    QVERIFY(e.buttons.sequencePlayer().isRunning());
    for (int i = 0; i < 300; ++i)
        e.endPause();
    // Nothing in it names an animation or a cycle: every step is a pause
    // that changes nothing, and the player goes round the whole table.
    QVERIFY(e.buttons.sequencePlayer().isRunning());
    QCOMPARE(e.driver.driver(), LampDriver::Driver::Player);   // started by the click itself
    for (int i = 0; i < AnimationButtons::kCount; ++i)
        QCOMPARE(e.buttons.isActive(i), i == AnimationButtons::PlaySequence);
    QCOMPARE(e.buttons.state().cycleLines[0], QString());
    QCOMPARE(e.buttons.sequencePlayer().position(), (1 + 301) % 256);
}

void TestBadFiles::cycleFiles_data()
{
    QTest::addColumn<QByteArray>("file");   // null: no file at all
    QTest::addColumn<QList<int>>("tops");
    QTest::addColumn<QString>("panel6");

    QTest::newRow("missing") << QByteArray() << QList<int>() << "Fichier introuvable : cycle_t.txt";
    QTest::newRow("short: older entries stay")
        << QByteArray("100\r\n200\r\n") << QList<int>{100, 200, 0, 0, 0, 0, 0, 0, 0} << "cycle_t";
    QTest::newRow("long: nine are used")
        << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << "cycle_t";
    QTest::newRow("not numbers")
        << QByteArray("abc\r\n12abc\r\n 1 5 \r\n-300\r\n1e9\r\n2.5\r\n3.5\r\n\r\n99999999999999\r\n")
        << QList<int>{0, 12, 15, -300, 1, 2, 4, 0, 1000000000} << "cycle_t";
    QTest::newRow("binary") << allBytes(1) << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0} << "cycle_t";
}

void TestBadFiles::cycleFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, tops);
    Engine e;
    QList<int> before;
    for (int k = 0; k < FaderBank::kCount; ++k)
        before << e.faders.knobTop(k);
    if (tops.isEmpty())
        tops = before;
    if (!file.isNull())
        writeBytes(e.path(QStringLiteral("cycle_t.txt")), file);
    writeBytes(e.path(QStringLiteral("seq.txt")), "cycle_t\r\n");
    e.dialogs.sequenceAnswer = e.path(QStringLiteral("seq.txt"));
    QSignalSpy panel(&e.buttons.sequencePlayer(), &SequencePlayer::panelText);
    e.buttons.click(AnimationButtons::PlaySequence);

    QList<int> after;
    for (int k = 0; k < FaderBank::kCount; ++k)
        after << e.faders.knobTop(k);
    QCOMPARE(after, tops);
    QVERIFY(!panel.isEmpty());
    QFETCH(QString, panel6);
    QCOMPARE(panel.last().at(1).toString(), panel6);
    // The flasher plays the cycle's pause in every case.
    QCOMPARE(e.driver.driver(), LampDriver::Driver::Flasher);
}

// An animation or cycle file that is a pipe (with no writer, an open would
// wait for one for good) is refused at once and named; the show goes on.
void TestBadFiles::pipesAreRefusedWithoutStalling()
{
    Engine e;
    QCOMPARE(::mkfifo(QFile::encodeName(e.path(QStringLiteral("animation2.txt"))).constData(), 0600), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(e.path(QStringLiteral("cycle_p.txt"))).constData(), 0600), 0);

    QSignalSpy errors(&e.buttons, &AnimationButtons::errorMessage);
    QSignalSpy buttonPanel(&e.buttons, &AnimationButtons::panelText);
    e.buttons.click(AnimationButtons::Animation2);
    QVERIFY(e.driver.playerEnabled());   // the click went through
    QStringList said;
    for (const QList<QVariant> &args : errors)
        said << args.at(0).toString();
    for (const QList<QVariant> &args : buttonPanel)
        said << args.at(1).toString();
    QVERIFY2(said.join(QLatin1Char('\n')).contains(QStringLiteral("Ceci n'est pas un fichier ordinaire")),
             qPrintable(said.join(QLatin1Char('|'))));

    writeBytes(e.path(QStringLiteral("seq.txt")), "cycle_p\r\n");
    e.dialogs.sequenceAnswer = e.path(QStringLiteral("seq.txt"));
    QSignalSpy panel(&e.buttons.sequencePlayer(), &SequencePlayer::panelText);
    e.buttons.click(AnimationButtons::PlaySequence);
    QVERIFY(!panel.isEmpty());
    QCOMPARE(panel.last().at(1).toString(), QStringLiteral("Ceci n'est pas un fichier ordinaire : cycle_p.txt"));
}

QTEST_GUILESS_MAIN(TestBadFiles)
#include "test_badfiles.moc"
