/*
 * Writes small text files into a temporary folder, loads them as animation, sequence or cycle, and
 * checks which table entry each line reaches. Animations and sequences fill their table from entry
 * 1 and leave entry 0 empty, while cycles start at entry 0. A load overwrites only as many entries
 * as it has lines to store, so tests often load or seed twice to see what remains. Saving a cycle
 * is checked byte for byte and by loading it back, and the last tests hold the shipped data files
 * to the same rules.
 */
#include "animation/animationfiles.h"
#include "animationfakes.h"

#include <QSet>
#include <QtTest>

using namespace jdl;
using jdl::testing::writeLines;

class TestAnimationFiles : public QObject
{
    Q_OBJECT

private slots:
    void animationKeepsOlderLinesPastAShorterFile();
    void animationLinesAreStoredAsRead();
    void longFilesKeep255Lines_data();
    void longFilesKeep255Lines();
    void lineEnds_data();
    void lineEnds();
    void sequenceCommentsAndSteps();
    void cycleFileReadFromEntry0();
    void missingFileLeavesTableAndSaysSo_data();
    void missingFileLeavesTableAndSaysSo();
    void cycleFileWrittenAsNineCrLfLines();
    void cycleFileIntoUnwritablePlaceFails();
    void shippedAnimations_data();
    void shippedAnimations();
    void shippedSequenceShowsEveryKindOfStep();

private:
    // One folder serves the whole run and is not emptied between tests, so a test writes its own
    // files first. No test may create absent.txt, which has to stay missing.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
};

void TestAnimationFiles::animationKeepsOlderLinesPastAShorterFile()
{
    AnimationTable table;
    QStringList twenty;
    for (int i = 1; i <= 20; ++i)
        twenty << QString::number(i * 10);
    writeLines(path("long.txt"), twenty);
    writeLines(path("short.txt"), {"1", "2", "3", "4", "5"});

    // The long file goes first: entries 6 to 20 keep its values 60 to 200 when the short file then
    // replaces 1 to 5.
    QCOMPARE(loadAnimationFile(path("long.txt"), table).lines, 20);
    const FileLoad load = loadAnimationFile(path("short.txt"), table);
    QVERIFY(load.ok);
    QCOMPARE(load.lines, 5);
    QCOMPARE(table[0], QString());
    QCOMPARE(table[5], QStringLiteral("5"));
    QCOMPARE(table[6], QStringLiteral("60"));
    QCOMPARE(table[20], QStringLiteral("200"));
    QCOMPARE(table[21], QString());
}

void TestAnimationFiles::animationLinesAreStoredAsRead()
{
    AnimationTable table;
    // Nothing is interpreted on loading: spaces, the blank line and the leading ";" survive,
    // whereas the sequence loader trims spaces and drops comments.
    writeLines(path("raw.txt"), {"  12 ", "", "END ", ";9", "Éclair"});
    QVERIFY(loadAnimationFile(path("raw.txt"), table).ok);
    QCOMPARE(table[1], QStringLiteral("  12 "));
    QCOMPARE(table[2], QString());
    QCOMPARE(table[3], QStringLiteral("END "));
    QCOMPARE(table[4], QStringLiteral(";9"));
    QCOMPARE(table[5], QStringLiteral("Éclair"));   // Windows-1252 decoded
}

void TestAnimationFiles::longFilesKeep255Lines_data()
{
    QTest::addColumn<bool>("sequence");
    QTest::newRow("animation") << false;
    QTest::newRow("sequence") << true;
}

void TestAnimationFiles::longFilesKeep255Lines()
{
    QFETCH(bool, sequence);
    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines << QStringLiteral("L%1").arg(i);
    writeLines(path("300.txt"), lines);

    // Both loaders accept this type, so one body can serve the two rows.
    std::array<QString, 256> table;
    const FileLoad load = sequence ? loadSequenceFile(path("300.txt"), table)
                                   : loadAnimationFile(path("300.txt"), table);
    QVERIFY(load.ok);
    // Entries 1 to 255 are the room there is. L256 to L300 are dropped without an error, so ok
    // stays true.
    QCOMPARE(load.lines, 255);
    QCOMPARE(table[0], QString());
    QCOMPARE(table[1], QStringLiteral("L1"));
    QCOMPARE(table[255], QStringLiteral("L255"));
}

void TestAnimationFiles::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << QByteArray("10\r\n20\r\nEND\r\n");
    QTest::newRow("LF") << QByteArray("10\n20\nEND\n");
    QTest::newRow("lone CR") << QByteArray("10\r20\rEND\r");
    // Mixes two kinds of line end and leaves the last line open; END still has to count as the
    // third line.
    QTest::newRow("no final end") << QByteArray("10\r\n20\rEND");
}

void TestAnimationFiles::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFile file(path("ends.txt"));
    // Without text mode the bytes are written unchanged, which matters on Windows, where a plain
    // LF would otherwise become CR LF.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    AnimationTable table;
    const FileLoad load = loadAnimationFile(path("ends.txt"), table);
    // A closing line end starts no further line: the rows that have one also give 3, not 4.
    QCOMPARE(load.lines, 3);
    QCOMPARE(table[1], QStringLiteral("10"));
    QCOMPARE(table[2], QStringLiteral("20"));
    QCOMPARE(table[3], QStringLiteral("END"));
}

void TestAnimationFiles::sequenceCommentsAndSteps()
{
    SequenceTable table;
    table[6] = QStringLiteral("older");
    // Seven lines give five steps. The two that begin with ";" are skipped and take no entry, so
    // Chennillard lands in 1 and END in 5. The comment check comes before trimming, which is why
    // the ";" behind spaces is a step.
    writeLines(path("seq.txt"), {";comment", "  Chennillard  ", "", "   ; not a comment",
                                 "; another", "\tcycle_1 ", "END"});
    const FileLoad load = loadSequenceFile(path("seq.txt"), table);
    QVERIFY(load.ok);
    // Counts the steps stored, not the lines in the file.
    QCOMPARE(load.lines, 5);
    QCOMPARE(table[0], QString());
    QCOMPARE(table[1], QStringLiteral("Chennillard"));
    QCOMPARE(table[2], QString());                         // blank line: a step
    QCOMPARE(table[3], QStringLiteral("; not a comment"));  // ";" after spaces: a step
    QCOMPARE(table[4], QStringLiteral("\tcycle_1"));         // only spaces are trimmed
    QCOMPARE(table[5], QStringLiteral("END"));
    // The older entry is past the five new ones and stays; it stands behind END.
    QCOMPARE(table[6], QStringLiteral("older"));
}

void TestAnimationFiles::cycleFileReadFromEntry0()
{
    CycleTable table;
    table.fill(QStringLiteral("old"));
    QStringList fourteen;
    for (int i = 0; i < 14; ++i)
        fourteen << QString::number(1000 + i);
    writeLines(path("c14.txt"), fourteen);
    // Eleven entries, 0 to 10, take the first eleven of fourteen lines; 1011 to 1013 are dropped.
    QCOMPARE(loadCycleFile(path("c14.txt"), table).lines, 11);
    QCOMPARE(table[0], QStringLiteral("1000"));
    QCOMPARE(table[10], QStringLiteral("1010"));

    writeLines(path("c3.txt"), {"7", "8", "9"});
    QCOMPARE(loadCycleFile(path("c3.txt"), table).lines, 3);
    QCOMPARE(table[0], QStringLiteral("7"));
    QCOMPARE(table[2], QStringLiteral("9"));
    // Three lines replace entries 0 to 2 only, so entry 3 still holds the value from the longer
    // file.
    QCOMPARE(table[3], QStringLiteral("1003"));
}

void TestAnimationFiles::missingFileLeavesTableAndSaysSo_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("animation") << 0;
    QTest::newRow("sequence") << 1;
    QTest::newRow("cycle") << 2;
}

void TestAnimationFiles::missingFileLeavesTableAndSaysSo()
{
    QFETCH(int, kind);
    std::array<QString, 256> big;
    big[1] = QStringLiteral("kept");
    CycleTable cycle;
    cycle[0] = QStringLiteral("kept");
    const QString missing = path("absent.txt");
    // The kept text sits in the first entry each loader would write, 1 for the big table and 0 for
    // the cycle, so even a single stored line would show.
    const FileLoad load = kind == 0 ? loadAnimationFile(missing, big)
                        : kind == 1 ? loadSequenceFile(missing, big)
                                    : loadCycleFile(missing, cycle);
    QVERIFY(!load.ok);
    QCOMPARE(load.message, QStringLiteral("Fichier introuvable : absent.txt"));
    QCOMPARE(kind == 2 ? cycle[0] : big[1], QStringLiteral("kept"));

    // A folder in place of the file cannot be read either.
    QVERIFY(QDir(m_dir.path()).mkpath("dossier.txt"));
    const FileLoad folder = loadAnimationFile(path("dossier.txt"), big);
    QVERIFY(!folder.ok);
    QCOMPARE(folder.message, QStringLiteral("Ceci est un dossier, pas un fichier : dossier.txt"));
    QCOMPARE(big[1], QStringLiteral("kept"));
}

void TestAnimationFiles::cycleFileWrittenAsNineCrLfLines()
{
    // The negative position has to be written as it is, not raised to 0.
    const CycleTops tops = {2460, 1770, 1860, 1950, 1860, 2580, 2070, 2640, -15};
    QString error;
    QVERIFY(saveCycleFile(path("Cycle_1.txt"), tops, &error));
    QFile file(path("Cycle_1.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("2460\r\n1770\r\n1860\r\n1950\r\n1860\r\n2580\r\n2070\r\n2640\r\n-15\r\n"));

    CycleTable back;
    QCOMPARE(loadCycleFile(path("Cycle_1.txt"), back).lines, 9);
    QCOMPARE(back[8], QStringLiteral("-15"));
}

void TestAnimationFiles::cycleFileIntoUnwritablePlaceFails()
{
    writeLines(path("plain"), {"x"});
    QString error;
    // A plain file stands where the folder would have to be. The tops do not matter here, so they
    // are left at zero.
    QVERIFY(!saveCycleFile(path("plain/Cycle_1.txt"), CycleTops{}, &error));
    QVERIFY(!error.isEmpty());
}

namespace {

QString shipped(const QString &name)
{
    return QDir(QStringLiteral(JDL_SOURCE_DATA_DIR)).filePath(name);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which then fails the endsWith or
    // startsWith check of the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestAnimationFiles::shippedAnimations_data()
{
    QTest::addColumn<QString>("name");
    for (int i = 1; i <= 6; ++i)
        QTest::newRow(qPrintable(QString::number(i))) << QStringLiteral("animation%1.txt").arg(i);
}

void TestAnimationFiles::shippedAnimations()
{
    QFETCH(QString, name);
    const QByteArray bytes = fileBytes(shipped(name));
    QVERIFY(bytes.endsWith("\r\nEND\r\n"));
    // A line feed without a carriage return would make the first count larger than the second.
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));

    AnimationTable table;
    const FileLoad load = loadAnimationFile(shipped(name), table);
    QVERIFY(load.ok);
    // The count includes END, so a file holds 7 to 63 patterns.
    QVERIFY(load.lines >= 8 && load.lines <= 64);
    QSet<int> patterns;
    // Stops before the last entry, because that is END and not a number.
    for (int n = 1; n < load.lines; ++n) {
        bool whole = false;
        // The whole line has to be a number here, although the player would also take "30 lamps"
        // as 30.
        const int value = table[static_cast<size_t>(n)].toInt(&whole);
        QVERIFY2(whole && value >= 0 && value <= 255, qPrintable(table[static_cast<size_t>(n)]));
        patterns.insert(value);
    }
    QVERIFY(patterns.size() >= 3);
}

void TestAnimationFiles::shippedSequenceShowsEveryKindOfStep()
{
    const QByteArray bytes = fileBytes(shipped("exemple.txt"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    // Also catches an unreadable file, for which the two counts above would agree at 0.
    QVERIFY(bytes.startsWith(';'));

    SequenceTable table;
    const FileLoad load = loadSequenceFile(shipped("exemple.txt"), table);
    QVERIFY(load.ok);
    // Skips the unused entry 0 and takes as many entries as were loaded, so END becomes the last
    // step.
    const QStringList steps(table.begin() + 1, table.begin() + 1 + load.lines);
    QVERIFY(steps.contains(QStringLiteral("Chennillard")));       // a built-in pattern
    QVERIFY(steps.contains(QStringLiteral("Animation 1")));       // a user animation
    QVERIFY(steps.contains(QStringLiteral("cycle_1")));           // a cycle step...
    QVERIFY(QFile::exists(shipped("cycle_1.txt")));               // ...with its file
    QVERIFY(steps.contains(QString()));                            // a step that changes nothing
    QCOMPARE(steps.last(), QStringLiteral("END"));
    // Searches the raw bytes rather than the table, since the loader drops comment lines. The
    // accent comes out right only if the file is stored in Windows-1252.
    QVERIFY(decodeWindows1252(bytes).contains(QStringLiteral("étape")));

    CycleTable cycle;
    QCOMPARE(loadCycleFile(shipped("cycle_1.txt"), cycle).lines, 9);
}

QTEST_GUILESS_MAIN(TestAnimationFiles)
#include "test_animationfiles.moc"
