// The files the editors open, held line by line: every byte they do not
// change comes back as it was, and each line reads as the players read it.
#include "animation/animationdocument.h"
#include "animation/animationfiles.h"
#include "animation/sequencedocument.h"
#include "core/textfile.h"
#include "core/textnumbers.h"
#include "device/lampoutput.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace jdl;

namespace {

QByteArray numbered(int count, const QByteArray &end = "\r\n")
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += QByteArray::number(i) + end;
    return out;
}

} // namespace

class TestEditorDocuments : public QObject
{
    Q_OBJECT

private slots:
    void samplesComeBackByteForByte_data();
    void samplesComeBackByteForByte();
    void oddFilesComeBackByteForByte_data();
    void oddFilesComeBackByteForByte();
    void linesReadAsThePlayerReadsThem_data();
    void linesReadAsThePlayerReadsThem();
    void editsTouchOnlyTheirLines();
    void stepsPastThePlayersTableStayUntouched();
    void endIsTheLoopPoint();
    void sequenceStepsAsThePlayerHoldsThem();
    void sequenceEditsKeepTheOtherLines();
    void cycleStepsOfTheProgramFolder();
    void changedOnDiskNoticed();
    void unreadableFileLeavesTheDocument_data();
    void unreadableFileLeavesTheDocument();
    void saveRefusedThroughALinkOutOfTheFolder();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return path(name);
    }
};

void TestEditorDocuments::samplesComeBackByteForByte_data()
{
    QTest::addColumn<QString>("file");
    const QDir data(QStringLiteral(JDL_SOURCE_DATA_DIR));
    const QStringList names = data.entryList(QDir::Files, QDir::Name);
    QVERIFY(names.contains(QStringLiteral("exemple.txt")));
    QVERIFY(names.contains(QStringLiteral("animation1.txt")));
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << data.filePath(name);
}

void TestEditorDocuments::samplesComeBackByteForByte()
{
    QFETCH(QString, file);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    AnimationDocument animation;
    SequenceDocument sequence;
    QVERIFY(animation.load(file));
    QVERIFY(sequence.load(file));
    QCOMPARE(animation.bytes(), original);
    QCOMPARE(sequence.bytes(), original);
    QVERIFY(!animation.isModified());
    // Saved as opened, the file on disk is what it was.
    QString error;
    QVERIFY2(animation.save(path(QStringLiteral("copy.txt")), &error), qPrintable(error));
    QFile out(path(QStringLiteral("copy.txt")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), original);
}

void TestEditorDocuments::oddFilesComeBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("lone CR") << QByteArray("1\r2\r4\rEND\r");
    QTest::newRow("LF only") << QByteArray("1\n2\nEND\n");
    QTest::newRow("mixed ends, no final end") << QByteArray("1\r\n2\n4\r8\r\n\r\nEND");
    QTest::newRow("long line") << (QByteArray(10000, '7') + "\r\n24\r\n");
    QTest::newRow("numbers followed by text") << QByteArray("12 rouge\r\n 7\r\n3.6\r\n0x10\r\n255 tout\r\nEND\r\n");
    QTest::newRow("255 lines") << numbered(255);
    QTest::newRow("300 lines") << numbered(300, "\n");
    QTest::newRow("END in the middle") << QByteArray("1\r\n2\r\nEND\r\n4\r\n8\r\nEND\r\n16\r\n");
    QTest::newRow("Windows-1252 text") << QByteArray("\xE9toile\r\n\x80\x9C\r\n;\xE7a\r\n");
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF" "24\r\n\xC3\xA9t\xC3\xA9\r\n");
    QTest::newRow("blank lines and spaces") << QByteArray("\r\n  \r\n\t\r\n Chennillard \r\n");
}

void TestEditorDocuments::oddFilesComeBackByteForByte()
{
    QFETCH(QByteArray, bytes);
    const QString file = write(QStringLiteral("odd.txt"), bytes);
    AnimationDocument animation;
    SequenceDocument sequence;
    QVERIFY(animation.load(file));
    QVERIFY(sequence.load(file));
    QCOMPARE(animation.bytes(), bytes);
    QCOMPARE(sequence.bytes(), bytes);
    QString error;
    QVERIFY2(sequence.save(file, &error), qPrintable(error));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), bytes);

    // Every row reads as the animation file's reader stores it.
    AnimationTable table;
    QVERIFY(loadAnimationFile(file, table).ok);
    const AnimationTable held = animation.table();
    for (int row = 0; row < animation.rowCount(); ++row) {
        QCOMPARE(held[size_t(row + 1)], table[size_t(row + 1)]);
        QCOMPARE(animation.pattern(row), lampPatternFromValue(leadingNumber(table[size_t(row + 1)])));
    }
    // And the steps as the sequence file's reader holds them.
    SequenceTable steps;
    const FileLoad load = loadSequenceFile(file, steps);
    QVERIFY(load.ok);
    QCOMPARE(sequence.steps().size(), load.lines);
    for (int i = 0; i < load.lines; ++i)
        QCOMPARE(sequence.steps().at(i), steps[size_t(i + 1)]);
}

void TestEditorDocuments::linesReadAsThePlayerReadsThem_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pattern");
    const int step = int(AnimationDocument::Kind::Step);
    const int text = int(AnimationDocument::Kind::Text);
    const int end = int(AnimationDocument::Kind::End);
    QTest::newRow("a number") << QByteArray("24") << step << 24;
    QTest::newRow("0") << QByteArray("0") << step << 0;
    QTest::newRow("255") << QByteArray("255") << step << 255;
    QTest::newRow("END") << QByteArray("END") << end << 0;
    QTest::newRow("END and a space") << QByteArray("END ") << text << 0;
    QTest::newRow("end in lower case") << QByteArray("end") << text << 0;
    QTest::newRow("number then text") << QByteArray("12 rouge") << text << 12;
    QTest::newRow("leading blank") << QByteArray(" 7") << text << 7;
    QTest::newRow("leading zero") << QByteArray("007") << text << 7;
    QTest::newRow("fraction, half to even") << QByteArray("126.5") << text << 126;
    QTest::newRow("above a byte") << QByteArray("300") << text << 255;
    QTest::newRow("negative") << QByteArray("-5") << text << 0;
    QTest::newRow("no number") << QByteArray("abc") << text << 0;
    QTest::newRow("empty") << QByteArray("") << text << 0;
}

void TestEditorDocuments::linesReadAsThePlayerReadsThem()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(int, pattern);
    AnimationDocument doc;
    doc.setBytes(line + "\r\n1\r\n");
    QCOMPARE(int(doc.kind(0)), kind);
    QCOMPARE(int(doc.pattern(0)), pattern);
    for (int c = 0; c < AnimationDocument::kCells; ++c)
        QCOMPARE(doc.isCellLit(0, c), kind != int(AnimationDocument::Kind::End) && (pattern & (0x80 >> c)) != 0);
}

void TestEditorDocuments::editsTouchOnlyTheirLines()
{
    AnimationDocument doc;
    doc.setBytes("12 rouge\n3\r\xE9t\xE9\r\nEND");
    // The desk's first lamp is bit 7.
    doc.toggleCell(1, 0);
    QCOMPARE(doc.bytes(), QByteArray("12 rouge\n131\r\xE9t\xE9\r\nEND"));
    doc.toggleCell(1, 7);
    QCOMPARE(doc.pattern(1), quint8(130));
    // A line that was text becomes its number alone once changed.
    doc.toggleCell(0, 7);
    QCOMPARE(doc.bytes(), QByteArray("13\n130\r\xE9t\xE9\r\nEND"));
    QCOMPARE(doc.kind(0), AnimationDocument::Kind::Step);
    // A line after the last one, which had no end, gives it CR LF.
    QVERIFY(doc.insertSteps(4, {5}));
    QCOMPARE(doc.bytes(), QByteArray("13\n130\r\xE9t\xE9\r\nEND\r\n5\r\n"));
    // Duplicates are the very bytes; moving keeps them too.
    QVERIFY(doc.duplicateRows(2, 1));
    QCOMPARE(doc.bytes(), QByteArray("13\n130\r\xE9t\xE9\r\n\xE9t\xE9\r\nEND\r\n5\r\n"));
    doc.moveRows(0, 2, 3);
    QCOMPARE(doc.bytes(), QByteArray("\xE9t\xE9\r\n\xE9t\xE9\r\nEND\r\n13\n130\r5\r\n"));
    doc.removeRows(0, 2);
    QCOMPARE(doc.bytes(), QByteArray("END\r\n13\n130\r5\r\n"));
    QVERIFY(doc.isModified());
}

void TestEditorDocuments::stepsPastThePlayersTableStayUntouched()
{
    AnimationDocument full;
    full.setBytes(numbered(255));
    QCOMPARE(full.rowCount(), 255);
    QVERIFY(!full.canInsert());
    QVERIFY(!full.insertSteps(0, {1}));
    QVERIFY(!full.insertEnd(3));
    QVERIFY(!full.duplicateRows(0, 1));
    QCOMPARE(full.bytes(), numbered(255));

    AnimationDocument longer;
    const QByteArray bytes = numbered(300, "\n");
    longer.setBytes(bytes);
    QCOMPARE(longer.rowCount(), 255);
    QCOMPARE(longer.ignoredLineCount(), 45);
    longer.setPattern(0, 200);
    longer.removeRows(250, 100);   // only the rows shown go
    QCOMPARE(longer.lineCount(), 250 + 45);
    QVERIFY(longer.bytes().startsWith("200\n2\n"));
    QVERIFY(longer.bytes().endsWith(bytes.mid(bytes.indexOf("\n256\n") + 1)));
    QVERIFY(animationNotes(longer).contains(QStringLiteral("255e")));
}

void TestEditorDocuments::endIsTheLoopPoint()
{
    AnimationDocument doc;
    doc.setBytes("1\r\n2\r\nEND\r\n4\r\nEND\r\n");
    QCOMPARE(doc.endRow(), 2);
    QVERIFY(!doc.isAfterEnd(2));
    QVERIFY(doc.isAfterEnd(3));
    QVERIFY(doc.insertEnd(1));
    QCOMPARE(doc.endRow(), 1);
    QCOMPARE(doc.bytes(), QByteArray("1\r\nEND\r\n2\r\nEND\r\n4\r\nEND\r\n"));
    doc.toggleCell(1, 0);   // END has no lamps
    QCOMPARE(doc.kind(1), AnimationDocument::Kind::End);
    AnimationDocument none;
    none.setBytes("1\r\n2\r\n");
    QCOMPARE(none.endRow(), -1);
    QVERIFY(animationNotes(none).contains(QStringLiteral("Pas de END")));
}

void TestEditorDocuments::sequenceStepsAsThePlayerHoldsThem()
{
    SequenceDocument doc;
    doc.setBytes(";titre\r\n  Chennillard  \r\n\r\nChenillard\r\n ;pas un commentaire\r\ncycle_1\r\nCycle_1\r\n"
                 "Lancer  S\xE9quence\r\nAnimation 4\r\nEND\r\nAller simple\r\n");
    using K = SequenceDocument::Kind;
    const QList<K> kinds = {K::Comment, K::Animation, K::Blank, K::Unknown, K::Unknown, K::Cycle,
                            K::Unknown, K::Unknown, K::Animation, K::End, K::Animation};
    for (int row = 0; row < kinds.size(); ++row)
        QCOMPARE(doc.kind(row), kinds.at(row));
    QCOMPARE(doc.stepText(1), QStringLiteral("Chennillard"));
    QCOMPARE(doc.stepNumber(0), -1);
    QCOMPARE(doc.stepNumber(1), 1);
    QCOMPARE(doc.stepNumber(9), 9);   // END is the ninth step
    // Nine steps to END, then the empty entry 0.
    QCOMPARE(doc.pausesPerTurn(), 10);
    SequenceDocument endless;
    endless.setBytes("Chennillard\r\n");
    QCOMPARE(endless.pausesPerTurn(), 256);

    // 255 steps at most; comments do not count, steps past them are ignored.
    QByteArray many = ";c\r\n";
    for (int i = 0; i < 257; ++i)
        many += "Chennillard\r\n";
    SequenceDocument full;
    full.setBytes(many);
    QCOMPARE(full.stepCount(), 255);
    QCOMPARE(full.kind(255), K::Animation);
    QCOMPARE(full.kind(256), K::Ignored);
    QVERIFY(!full.insertStep(0, QStringLiteral("END")));
    full.insertComment(0, QStringLiteral("encore"));
    QVERIFY(full.bytes().startsWith(";encore\r\n;c\r\n"));
}

void TestEditorDocuments::sequenceEditsKeepTheOtherLines()
{
    SequenceDocument doc;
    doc.setBytes(";a\n  Chennillard \rEND");
    doc.setStep(1, QStringLiteral("Chennillard"));   // same step: its spaces stay
    QCOMPARE(doc.bytes(), QByteArray(";a\n  Chennillard \rEND"));
    doc.setStep(1, QStringLiteral(" Aléatoire "));
    QCOMPARE(doc.bytes(), QByteArray(";a\nAl\xE9" "atoire\rEND"));
    QVERIFY(doc.insertStep(3, QStringLiteral("cycle_1")));
    QCOMPARE(doc.bytes(), QByteArray(";a\nAl\xE9" "atoire\rEND\r\ncycle_1\r\n"));
    doc.setComment(0, QStringLiteral("titre"));
    doc.moveRows(3, 1, 0);
    QCOMPARE(doc.bytes(), QByteArray("cycle_1\r\n;titre\nAl\xE9" "atoire\rEND\r\n"));
}

void TestEditorDocuments::cycleStepsOfTheProgramFolder()
{
    QTemporaryDir folder;
    for (const char *name : {"cycle_1.txt", "Cycle_2.txt", "lent CYCLE.txt", "animation1.txt", "cycle.ini",
                             "recycle.txt"}) {
        QFile file(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(sequenceCycleSteps(folder.path()),
             QStringList({QStringLiteral("Cycle_2").replace(0, 5, QStringLiteral("cycle")),
                          QStringLiteral("cycle_1"), QStringLiteral("lent cycle"), QStringLiteral("recycle")}));
    // Every one of them is a cycle step for the player.
    SequenceDocument doc;
    for (const QString &step : sequenceCycleSteps(folder.path()))
        QVERIFY(doc.insertStep(doc.lineCount(), step));
    for (int row = 0; row < doc.lineCount(); ++row)
        QCOMPARE(doc.kind(row), SequenceDocument::Kind::Cycle);
    QCOMPARE(sequenceAnimationSteps().size(), 12);
    QVERIFY(!sequenceAnimationSteps().contains(QStringLiteral("Lancer  Séquence")));
}

void TestEditorDocuments::changedOnDiskNoticed()
{
    const QString file = write(QStringLiteral("watched.txt"), "1\r\n2\r\n");
    AnimationDocument doc;
    QVERIFY(doc.load(file));
    QVERIFY(!doc.changedOnDisk());
    write(QStringLiteral("watched.txt"), "1\r\n2\r\n4\r\n");
    QVERIFY(doc.changedOnDisk());
    doc.acceptDiskState();
    QVERIFY(!doc.changedOnDisk());
    QVERIFY(doc.isModified());   // what it holds is not what the disk holds now
    QFile::remove(file);
    QVERIFY(doc.changedOnDisk());
}

void TestEditorDocuments::unreadableFileLeavesTheDocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("problem");
    QTest::newRow("missing") << QStringLiteral("none.txt") << QByteArray() << int(FileProblem::Missing);
    QTest::newRow("NUL byte") << QStringLiteral("bin.txt") << QByteArray("1\r\n\0\r\n", 6) << int(FileProblem::NotText);
    QTest::newRow("too big") << QStringLiteral("big.txt") << QByteArray(LineDocument::kMaxBytes + 1, '1')
                             << int(FileProblem::TooBig);
}

void TestEditorDocuments::unreadableFileLeavesTheDocument()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, problem);
    if (!bytes.isEmpty())
        write(name, bytes);
    AnimationDocument doc;
    const QString kept = write(QStringLiteral("kept.txt"), "1\r\n");
    QVERIFY(doc.load(kept));
    FileProblem why = FileProblem::None;
    QVERIFY(!doc.load(path(name), &why));
    QCOMPARE(int(why), problem);
    QCOMPARE(doc.path(), kept);
    QCOMPARE(doc.bytes(), QByteArray("1\r\n"));
}

void TestEditorDocuments::saveRefusedThroughALinkOutOfTheFolder()
{
    QTemporaryDir folder;
    QTemporaryDir outside;
    const QString target = QDir(outside.path()).filePath(QStringLiteral("elsewhere.txt"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1\r\n");
    file.close();
    const QString link = QDir(folder.path()).filePath(QStringLiteral("animation1.txt"));
    QVERIFY(QFile::link(target, link));
    AnimationDocument doc;
    FileProblem why = FileProblem::None;
    QVERIFY(!doc.load(link, &why, folder.path()));
    QCOMPARE(why, FileProblem::LinkLeavesFolder);
    doc.setBytes("2\r\n");
    QString error;
    QVERIFY(!doc.save(link, &error, folder.path()));
    QVERIFY(!error.isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("1\r\n"));
    QVERIFY(QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestEditorDocuments)
#include "test_editordocuments.moc"
