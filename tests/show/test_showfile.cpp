// The show file: read then written unchanged is the same file byte for
// byte, hand edits are read, bad files are refused with a reason and never
// replaced, saves stay in the program folder.
#include "show/showdocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace jdl;

namespace {

// Holds on purpose what a rewrite would lose: CRLF, LF and lone CR ends, a last line with no end,
// a key the reader does not know, a run of spaces and a blank line. Beat 3, at 2.02 s, carries the
// star of a beat moved by hand.
const QByteArray kShow =
    "jeu-de-lumiere spectacle 1\r\n"
    "# mon spectacle, écrit à la main\r\n"
    "chanson=musique/été indien.wav\r\n"
    "mesure=4\r\n"
    "premier-temps-fort=2\r\n"
    "temps=0.5 1 1.5 2.02* 2.5 3 3.5 4\r\n"
    "couleur=bleu\r\n"
    "bloc=1:1 4t animation chenillard pas=2\r\n"
    "bloc=2.5s   1.5s motif 129\r\n"
    "bloc=1:3 1t flash\n"
    "bloc=10s 2s séquence séquences/mon intro.txt\r"
    "bloc=12s 1s bureau\r\n"
    "\r\n"
    "bloc=13s 2t noir";

// A failed open gives a marker rather than empty bytes, so it cannot be taken for an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opened without the Text flag, so line ends reach the disk as given. QVERIFY returns from this
// helper only: a failure is recorded, but the calling test goes on. The file is closed, and so
// flushed, when the helper returns.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestShowFile : public QObject
{
    Q_OBJECT
private slots:
    void readsEveryPart();
    void roundTripIsByteIdentical_data();
    void roundTripIsByteIdentical();
    void editKeepsOtherLinesByteForByte();
    void handEditsAreRead();
    void badFilesAreRefused_data();
    void badFilesAreRefused();
    void unreadableFileIsNeverReplaced();
    void saveRefusesLinkOutOfFolder();
    void missingSongIsFlaggedShowKept();
    void newShowSavesAndReadsBack();
};

void TestShowFile::readsEveryPart()
{
    ShowDocument doc;
    doc.setBytes(kShow);
    QVERIFY2(doc.isValid(), qPrintable(doc.error()));
    QCOMPARE(doc.songPath(), QStringLiteral("musique/été indien.wav"));
    const ShowGrid &grid = doc.grid();
    QCOMPARE(grid.beatsPerBar, 4);
    // The file counts beats from 1 and the grid from 0, so premier-temps-fort=2 becomes index 1.
    QCOMPARE(grid.firstDownbeat, 1);
    QCOMPARE(grid.beats.size(), 8);
    QCOMPARE(grid.beats[3], 2.02);
    // moved runs parallel to beats, one flag for each; the star in 2.02* sets the fourth flag and
    // is not part of the number.
    QCOMPARE(grid.moved, (QVector<bool>{false, false, false, true, false, false, false, false}));

    const QVector<ShowBlock> &blocks = doc.blocks();
    QCOMPARE(blocks.size(), 6);
    // Bar 1 beat 1 is the first downbeat: beat number 1, at 1 s.
    QCOMPARE(blocks[0].kind, ShowBlockKind::Animation);
    QCOMPARE(blocks[0].start, (ShowTime{true, 1}));
    QCOMPARE(blocks[0].length, (ShowTime{true, 4}));
    QCOMPARE(blocks[0].animation, 6);   // the chase button
    QCOMPARE(blocks[0].stepsPerBeat, 2.0);
    QCOMPARE(blocks[0].beginSeconds(grid), 1.0);
    // The end is looked up on the grid, not worked out from a tempo: beat 1 plus 4 is beat 5,
    // which lies at 3 s.
    QCOMPARE(blocks[0].endSeconds(grid), 3.0);
    QCOMPARE(blocks[1].kind, ShowBlockKind::Pattern);
    QCOMPARE(blocks[1].pattern, quint8(129));
    QCOMPARE(blocks[1].start, (ShowTime{false, 2.5}));
    QCOMPARE(blocks[2].kind, ShowBlockKind::Flash);
    // Bar 1 beat 3 is two beats after the first downbeat: 1 + 2 = 3, the moved beat.
    QCOMPARE(blocks[2].start, (ShowTime{true, 3}));
    QCOMPARE(blocks[3].kind, ShowBlockKind::Sequence);
    QCOMPARE(blocks[3].sequenceFile, QStringLiteral("séquences/mon intro.txt"));
    QCOMPARE(blocks[4].kind, ShowBlockKind::Desk);
    QCOMPARE(blocks[5].kind, ShowBlockKind::Blackout);
    QCOMPARE(blocks[5].line, 13);
}

// Each row is a valid show, since the test opens it before saving. The rows cover what lies
// outside the parsed values: the byte order mark, a missing last line end, spaces around keys and
// values, unknown keys.
void TestShowFile::roundTripIsByteIdentical_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("mixed ends, unknown lines") << kShow;
    QTest::newRow("utf-8 mark, LF") << QByteArray("\xEF\xBB\xBFjeu-de-lumiere spectacle 1\nbloc=0s 1s noir\n");
    QTest::newRow("header only, no end") << QByteArray("jeu-de-lumiere spectacle 1");
    QTest::newRow("spaces kept") << QByteArray("  jeu-de-lumiere spectacle 1  \r\n  mesure = 3 \r\n\tfutur=1\r\n");
}

void TestShowFile::roundTripIsByteIdentical()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.spectacle"));
    writeAll(path, bytes);
    ShowDocument doc;
    QString reason;
    QVERIFY2(doc.open(path, &reason, dir.path()), qPrintable(reason));
    // Opening must not mark the show as modified, even when its text is not laid out as the
    // program would write it.
    QVERIFY(!doc.isModified());
    QString error;
    QVERIFY2(doc.saveShow(path, &error, dir.path()), qPrintable(error));
    QCOMPARE(readAll(path), bytes);
}

void TestShowFile::editKeepsOtherLinesByteForByte()
{
    ShowDocument doc;
    doc.setBytes(kShow);
    ShowBlock block = doc.blocks()[2];
    block.start = {true, 5};   // bar 2 beat 1
    doc.replaceBlock(2, block);
    QByteArray expected = kShow;
    expected.replace("bloc=1:3 1t flash\n", "bloc=2:1 1t flash\n");
    QCOMPARE(doc.bytes(), expected);

    // A new grid rewrites the beats' line only; blocks follow on their beats.
    ShowGrid grid = doc.grid();
    // Every beat moves 1 s later and 2.02* becomes 3.02*, keeping its star. Blocks in musical time
    // hold beat numbers, so their lines need no change.
    grid.shift(1);
    doc.setGrid(grid);
    expected.replace("temps=0.5 1 1.5 2.02* 2.5 3 3.5 4\r\n", "temps=1.5 2 2.5 3.02* 3.5 4 4.5 5\r\n");
    QCOMPARE(doc.bytes(), expected);

    // Removing the last line keeps the end of the one before it.
    doc.removeBlock(doc.blocks().size() - 1);
    expected.chop(QByteArray("bloc=13s 2t noir").size());
    QCOMPARE(doc.bytes(), expected);
}

void TestShowFile::handEditsAreRead()
{
    // Written by hand: keys in any order, blank lines, bars of 3, fractional
    // beats, an animation at its own period, the grid after the blocks.
    ShowDocument doc;
    // The blocks come before mesure and temps, so bar positions can only be worked out once the
    // whole text is read; with the default bar of 4, 2:2.5 would give beat 5.5 instead of 4.5.
    doc.setBytes("jeu-de-lumiere spectacle 1\n"
                 "bloc=2:2.5 0.5t animation animation4 période=0.25s\n"
                 "\n"
                 "bloc=0:3 1t animation aleatoire pas=1/4\n"
                 "temps=0 1 2 3 4 5 6 7\n"
                 "mesure=3\n");
    QVERIFY2(doc.isValid(), qPrintable(doc.error()));
    QCOMPARE(doc.grid().beatsPerBar, 3);
    QCOMPARE(doc.blocks()[0].start.value, 4.5);   // beats 0..2 are bar 1, 3..5 bar 2
    QCOMPARE(doc.blocks()[0].animation, 12);
    // 0 steps per beat means that the animation runs at its own period, held in periodSeconds.
    QCOMPARE(doc.blocks()[0].stepsPerBeat, 0.0);
    QCOMPARE(doc.blocks()[0].periodSeconds, 0.25);
    // With bars of 3 and the first downbeat at beat 0, bar 0 starts at beat -3, so its third beat
    // is -1. Negative beats are valid starts.
    QCOMPARE(doc.blocks()[1].start.value, -1.0);  // the upbeat, before bar 1
    QCOMPARE(doc.blocks()[1].stepsPerBeat, 0.25);
    // Each block's line as the console writes it reads back as the same block.
    for (const ShowBlock &block : doc.blocks()) {
        const QString written = ShowDocument::blockLine(block, doc.grid());
        ShowBlock back;
        QString reason;
        // mid(5) drops "bloc=", since parseBlock takes only the value. Both calls need the same
        // grid, because a position such as 2:2.5 has no meaning without the bar length.
        QVERIFY2(ShowDocument::parseBlock(written.mid(5), doc.grid(), &back, &reason), qPrintable(reason));
        QCOMPARE(back.start, block.start);
        QCOMPARE(back.length, block.length);
        QCOMPARE(back.animation, block.animation);
    }
}

void TestShowFile::badFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray h = "jeu-de-lumiere spectacle 1\n";
    QTest::newRow("empty") << QByteArray() << QStringLiteral("la première ligne doit être « jeu-de-lumiere spectacle 1 »");
    QTest::newRow("another file") << QByteArray("24\n36\n") << QStringLiteral("ce n'est pas un spectacle");
    QTest::newRow("newer version") << QByteArray("jeu-de-lumiere spectacle 2\n")
                                   << QStringLiteral("version 2, plus récente");
    QTest::newRow("bar of 5") << h + "mesure=5\n" << QStringLiteral("ligne 2 : une mesure a 3 ou 4 temps");
    QTest::newRow("downbeat 0") << h + "premier-temps-fort=0\n" << QStringLiteral("ligne 2 : le premier temps fort");
    QTest::newRow("beats back") << h + "temps=1 2 1.5\n" << QStringLiteral("ligne 2 : les temps doivent se suivre (1.5 après 2)");
    QTest::newRow("beat comma") << h + "temps=1,5\n" << QStringLiteral("« 1,5 » n'est pas un temps en secondes");
    QTest::newRow("beat negative") << h + "temps=-1\n" << QStringLiteral("« -1 » n'est pas un temps");
    QTest::newRow("twice") << h + "mesure=4\nmesure=3\n" << QStringLiteral("ligne 3 : « mesure » est déjà donné ligne 2");
    QTest::newRow("block short") << h + "bloc=1:1 noir\n" << QStringLiteral("ligne 2 : un bloc donne son début");
    QTest::newRow("block start") << h + "bloc=demain 1s noir\n" << QStringLiteral("le début « demain »");
    QTest::newRow("beat past bar") << h + "bloc=1:5 1t noir\n" << QStringLiteral("le début « 1:5 »");
    QTest::newRow("length zero") << h + "bloc=1s 0s noir\n" << QStringLiteral("la durée « 0s »");
    QTest::newRow("length unit") << h + "bloc=1s 4 noir\n" << QStringLiteral("la durée « 4 »");
    QTest::newRow("pattern 256") << h + "bloc=1s 1s motif 256\n" << QStringLiteral("un motif est un nombre de 0 à 255");
    QTest::newRow("no animation") << h + "bloc=1s 1s animation valse\n"
                                  << QStringLiteral("« valse » n'est pas une animation");
    QTest::newRow("rate 3") << h + "bloc=1s 1s animation chenillard pas=3\n" << QStringLiteral("pas=1/4, 1/2, 1, 2 ou 4");
    QTest::newRow("sequence no file") << h + "bloc=1s 1s séquence\n" << QStringLiteral("une séquence nomme son fichier");
    QTest::newRow("content") << h + "bloc=1s 1s arc-en-ciel\n" << QStringLiteral("« arc-en-ciel » n'est pas un contenu");
}

void TestShowFile::badFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mauvais.spectacle"));
    writeAll(path, bytes);
    ShowDocument doc;
    // A valid show is loaded first, so that a failed open has something to spoil. open() must
    // therefore check the new bytes before it gives up the old ones.
    doc.setBytes("jeu-de-lumiere spectacle 1\nbloc=0s 1s flash\n");
    const QByteArray before = doc.bytes();
    QString why;
    QVERIFY(!doc.open(path, &why, dir.path()));
    // The message gives the file's name without its folder, then the reason.
    QVERIFY2(why.startsWith(QStringLiteral("Spectacle illisible : mauvais.spectacle, ")), qPrintable(why));
    QVERIFY2(why.contains(reason), qPrintable(why));
    // The document that was open stays as it was.
    QCOMPARE(doc.bytes(), before);
    QCOMPARE(doc.blocks().size(), 1);
}

void TestShowFile::unreadableFileIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("futur.spectacle"));
    const QByteArray bytes = "jeu-de-lumiere spectacle 3\r\nbloc=hologramme\r\n";
    writeAll(path, bytes);
    ShowDocument doc;
    // setBytes keeps even text it cannot read and marks the document invalid. saveShow must then
    // refuse, although the bytes it holds are the same as those on disk.
    doc.setBytes(bytes);
    QVERIFY(!doc.isValid());
    QString error;
    QVERIFY(!doc.saveShow(path, &error, dir.path()));
    QVERIFY2(error.contains(QStringLiteral("il n'est pas enregistré")), qPrintable(error));
    QCOMPARE(readAll(path), bytes);

    // Nor is a file that is no text, nor a missing one read as empty.
    QString reason;
    // The size is given because the text ends in a zero byte, where the plain constructor would
    // stop: 26 characters of header, the LF and the zero make 28.
    writeAll(path, QByteArray("jeu-de-lumiere spectacle 1\n\0", 28));
    QVERIFY(!doc.open(path, &reason, dir.path()));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!doc.open(dir.filePath(QStringLiteral("absent.spectacle")), &reason, dir.path()));
    QVERIFY2(reason.contains(QStringLiteral("absent.spectacle")), qPrintable(reason));
}

// The link's own path lies inside the folder and only its target is outside, so comparing path
// text is not enough: the link has to be resolved, both for opening and for saving.
void TestShowFile::saveRefusesLinkOutOfFolder()
{
    QTemporaryDir folder, outside;
    const QString target = outside.filePath(QStringLiteral("ailleurs.spectacle"));
    writeAll(target, "jeu-de-lumiere spectacle 1\n");
    const QString link = folder.filePath(QStringLiteral("lien.spectacle"));
    QVERIFY(QFile::link(target, link));
    ShowDocument doc;
    QString reason;
    QVERIFY(!doc.open(link, &reason, folder.path()));
    // A valid show is needed here; an invalid one would be refused for its content, and the link
    // would go untested.
    doc.setBytes("jeu-de-lumiere spectacle 1\nbloc=0s 1s flash\n");
    QString error;
    QVERIFY(!doc.saveShow(link, &error, folder.path()));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(target), QByteArray("jeu-de-lumiere spectacle 1\n"));
}

void TestShowFile::missingSongIsFlaggedShowKept()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("musique")));
    // Four bytes are enough, as the check asks whether the file is there, not whether it can be
    // played.
    writeAll(dir.filePath(QStringLiteral("musique/Chanson.wav")), "RIFF");
    struct Case { const char *song; bool missing; };
    const Case cases[] = {
        {"musique/Chanson.wav", false},
        {"MUSIQUE/chanson.WAV", false},   // found whatever the case, as the program folder's files are
        {"musique/autre.wav", true},
        {"../musique/Chanson.wav", true},
        {"", true},
    };
    for (const Case &c : cases) {
        ShowDocument doc;
        doc.setBytes(QByteArray("jeu-de-lumiere spectacle 1\nchanson=") + c.song + "\nbloc=0s 1s flash\n");
        // A missing song is no reading error: the show stays valid and keeps its block.
        QVERIFY(doc.isValid());
        QCOMPARE(doc.songMissing(dir.path()), c.missing);
        QCOMPARE(doc.blocks().size(), 1);
    }
}

void TestShowFile::newShowSavesAndReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nouveau.spectacle"));
    ShowDocument doc;
    doc.startNewShow(path);
    doc.setSongPath(QStringLiteral("chansons/décembre.ogg"));
    ShowGrid grid;
    grid.beats = {0.25, 0.75, 1.25};
    // One flag for each beat; both lists are set together so that they stay the same length.
    grid.moved = {false, true, false};
    grid.beatsPerBar = 3;
    doc.setGrid(grid);
    ShowBlock block;
    block.kind = ShowBlockKind::Animation;
    block.animation = 3;
    block.stepsPerBeat = 0.5;
    // Start and length each have their own kind of time: this block starts on beat 1 and lasts 2 s
    // whatever the grid. With bars of 3 from beat 0, beat 1 is written 1:2.
    block.start = {true, 1};
    block.length = {false, 2};
    doc.appendBlock(block);
    QString error;
    QVERIFY2(doc.saveShow(path, &error, dir.path()), qPrintable(error));
    // New lines end in CRLF. The song, grid and block lines follow the header in that order, and
    // firstDownbeat, left at its default, gets no premier-temps-fort line. The comparison is in
    // UTF-8, where é takes two bytes.
    QCOMPARE(readAll(path), QStringLiteral("jeu-de-lumiere spectacle 1\r\n"
                                           "chanson=chansons/décembre.ogg\r\n"
                                           "mesure=3\r\n"
                                           "temps=0.25 0.75* 1.25\r\n"
                                           "bloc=1:2 2s animation interieur-exterieur pas=1/2\r\n").toUtf8());
    ShowDocument back;
    QString reason;
    QVERIFY2(back.open(path, &reason, dir.path()), qPrintable(reason));
    QCOMPARE(back.grid(), grid);
    QCOMPARE(back.blocks().size(), 1);
    QCOMPARE(back.blocks()[0].start, block.start);
}

// Runs the slots under QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestShowFile)
#include "test_showfile.moc"
