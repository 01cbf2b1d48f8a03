// cartes.ini: the boards' roles by serial number, read with whatever else
// the file holds skipped, and saved without losing a byte of it.

#include "settings/boardrolesfile.h"
#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace jdl;

using Roles = QHash<QString, BoardRole>;
// The alias is needed because a macro splits its arguments at the comma inside QHash<QString,
// BoardRole>. The metatype lets a test data column hold the roles.
Q_DECLARE_METATYPE(Roles)

namespace {

// Gives a marker text instead of an empty array when the file cannot be opened, so a missing file
// cannot pass for an empty one in a comparison and the failure shows what happened.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// QVERIFY returns only from this helper: a failed open is recorded, but the calling test runs on.
// The file is closed when the helper returns, so the bytes are on disk before the caller loads or
// saves the same path.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name and "_data". The first two pairs
// work on an IniFile in memory; the other tests go through load() and save() on a temporary
// folder, which is passed along as the folder the file may not leave.
class TestBoardRolesFile : public QObject
{
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void serialNumbersSurviveTheRoundTrip_data();
    void serialNumbersSurviveTheRoundTrip();
    void savingKeepsTheRestOfTheFile();
    void savingTouchesOnlyTheChangedEntry_data();
    void savingTouchesOnlyTheChangedEntry();
    void filesThatCannotBeUsed();
    void problemsNameTheFile();
};

// Each row gives the file's text, the roles and main serial it must yield, and how many entries
// the reader must report as skipped.
void TestBoardRolesFile::reading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Roles>("roles");
    QTest::addColumn<QString>("mainSerial");
    QTest::addColumn<int>("skipped");
    QTest::newRow("as saved") << QByteArray("[cartes]\r\nprincipale=VB0002\r\n[carte VB0001]\r\nrole=miroir\r\n"
                                            "[carte VB0002]\r\nrole=eteinte\r\n")
                              << Roles{{"VB0001", BoardRole::Mirror}, {"VB0002", BoardRole::Off}}
                              << "VB0002" << 0;
    QTest::newRow("empty") << QByteArray() << Roles{} << QString() << 0;
    QTest::newRow("no main chosen") << QByteArray("[cartes]\nprincipale=\n[carte A]\nrole=eteinte\n")
                                    << Roles{{"A", BoardRole::Off}} << QString() << 0;
    // Written by hand: any case, blanks, the accent, comments.
    QTest::newRow("by hand") << QByteArray("; mes cartes\n[ CARTE a1 ]\n  Role = Eteinte \n[carte B2]\nrole=\xE9teinte\n")
                             << Roles{{"A1", BoardRole::Off}, {"B2", BoardRole::Off}} << QString() << 0;
    // Broken lines are passed over without being reported, hence 0 skipped. "[carte A1" has no
    // closing bracket and opens no section, so the lines under it belong to no board; the junk
    // after B2's role does not disturb that role.
    QTest::newRow("garbled lines") << QByteArray("\x01\x02garbage\n[carte A1\nrole\n=miroir\n[carte B2]\nrole=eteinte\n"
                                                 "zzz\n[[[\n")
                                   << Roles{{"B2", BoardRole::Off}} << QString() << 0;
    // Four entries are reported: the section [autre], the role "clignote", the section "%ZZ" and
    // the main board "%G1", the last two because what follows the % is no hexadecimal number. A1
    // gets no entry at all rather than a default role.
    QTest::newRow("unknown section, role and main")
        << QByteArray("[autre]\nx=1\n[carte A1]\nrole=clignote\n[carte %ZZ]\nrole=miroir\n[carte B2]\nrole=miroir\n"
                      "[cartes]\nprincipale=%G1\n")
        << Roles{{"B2", BoardRole::Mirror}} << QString() << 4;
    // Section names match without regard to case, so both sections are A1's. The second is not
    // reported as skipped.
    QTest::newRow("board written twice: the first counts")
        << QByteArray("[carte A1]\nrole=eteinte\n[CARTE A1]\nrole=miroir\n") << Roles{{"A1", BoardRole::Off}}
        << QString() << 0;
    // A board's section without a role is no mistake: it gives no role and nothing to report.
    QTest::newRow("section without role") << QByteArray("[carte A1]\nautre=1\n") << Roles{} << QString() << 0;
}

void TestBoardRolesFile::reading()
{
    QFETCH(QByteArray, file);
    IniFile ini;
    ini.setBytes(file);
    const BoardRolesRead read = BoardRolesFile::read(ini);
    QTEST(read.roles, "roles");
    QTEST(read.mainSerial, "mainSerial");
    QFETCH(int, skipped);
    // The count alone would not say which entry was wrong, so a failure prints the skipped entries
    // joined with "|".
    QVERIFY2(read.skipped.size() == skipped, qPrintable(read.skipped.join(QLatin1Char('|'))));
}

// Section names are compared without regard to case, so a serial number's lower-case letters must
// be escaped to stay distinct from capitals. Rows pair a serial number with the exact section name
// it must produce.
void TestBoardRolesFile::serialNumbersSurviveTheRoundTrip_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("section");
    QTest::newRow("plain") << "VB0001" << "carte VB0001";
    QTest::newRow("lower case") << "ab" << "carte %61%62";
    // A bare "]" would end the section name early; it becomes %5D, and "=" becomes %3D.
    QTest::newRow("brackets and equals") << "A]B=C" << "carte A%5DB%3DC";
    // Escapes are made from UTF-8 bytes: "n" gives %6E, the degree sign two bytes, %C2%B0, and the
    // blank %20, while the digit 1 stays as it is.
    QTest::newRow("blank and accent") << "n° 1" << "carte %6E%C2%B0%201";
    QTest::newRow("empty") << "" << "carte ";
}

// Stores the row's serial number beside a fixed board "AB" holding the other role, then reads both
// back from the same IniFile. With "ab" as the serial, a name that lost its case would make the
// two boards collide.
void TestBoardRolesFile::serialNumbersSurviveTheRoundTrip()
{
    QFETCH(QString, serial);
    QTEST(BoardRolesFile::sectionOf(serial), "section");
    IniFile ini;
    BoardRolesFile::store(ini, {{serial, BoardRole::Off}, {QStringLiteral("AB"), BoardRole::Mirror}}, serial);
    const BoardRolesRead read = BoardRolesFile::read(ini);
    // The fallback is the opposite of the expected role, so a board that is missing fails here
    // instead of passing by default.
    QCOMPARE(read.roles.value(serial, BoardRole::Mirror), BoardRole::Off);
    QCOMPARE(read.roles.value(QStringLiteral("AB"), BoardRole::Off), BoardRole::Mirror);   // "ab" stays apart
    // An empty main serial means that no main board is chosen, so the empty row has no main board
    // to compare.
    if (!serial.isEmpty())
        QCOMPARE(read.mainSerial, serial);
    QVERIFY(read.skipped.isEmpty());
}

void TestBoardRolesFile::savingKeepsTheRestOfTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(BoardRolesFile::fileName());
    const QByteArray before("; notes\r\n[carte A1]\r\nrole=miroir\r\nnote=ma carte\r\n[autre]\r\nx=1\r\n");
    writeBytes(path, before);

    QString error;
    QVERIFY2(BoardRolesFile::save(path, {{"A1", BoardRole::Mirror}, {"B2", BoardRole::Off}}, QStringLiteral("B2"),
                                  &error, dir.path()),
             qPrintable(error));
    // A1 already said so: its lines stay; B2 and the main board are added.
    QCOMPARE(readBytes(path), before + "[cartes]\r\nprincipale=B2\r\n[carte B2]\r\nrole=eteinte\r\n");

    // B2 is left out of the roles given here, and the load below still finds it: a save updates
    // the boards it is given and does not remove the others from the file.
    QVERIFY(BoardRolesFile::save(path, {{"A1", BoardRole::Off}}, QStringLiteral("B2"), &error, dir.path()));
    const BoardRolesRead read = BoardRolesFile::load(path, dir.path());
    QCOMPARE(read.roles, (Roles{{"A1", BoardRole::Off}, {"B2", BoardRole::Off}}));
    QCOMPARE(read.mainSerial, QStringLiteral("B2"));
    // A1's role line was rewritten this time; the note right after it and the foreign section must
    // still follow in the same order.
    QVERIFY(readBytes(path).contains("note=ma carte\r\n[autre]\r\nx=1\r\n"));
}

// A file written by hand, saved with the roles read from it and one role or
// the main board changed: only that entry's line changes (or is added).
void TestBoardRolesFile::savingTouchesOnlyTheChangedEntry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("serial");   // whose role changes; empty: none
    QTest::addColumn<int>("role");         // BoardRole
    QTest::addColumn<QString>("mainSerial");
    QTest::addColumn<QByteArray>("expected");

    // Windows-1252 text with traps for a careless save: an odd key spelling, an accented role, an
    // unreadable line, and a main board in lower case with blanks around it. That "b2" reads as
    // B2, so saving B2 as main board leaves its line untouched.
    const QByteArray hand("; mes cartes, \xE0 la main\r\n"
                          "[carte A1]\r\n  Role = Eteinte  ; la vieille\r\n"
                          "[carte B2]\r\nrole=\xE9teinte\r\nnote=la rouge\r\n"
                          "\x01 ligne illisible [\r\n"
                          "[autre]\r\nx=1\r\n"
                          "[cartes]\r\nprincipale = b2 \r\n");
    // "Role = Eteinte  ; la vieille" says no role the console knows: it is
    // skipped at reading, so A1 has none until one is chosen.
    QTest::newRow("nothing changed: byte for byte") << hand << QString() << 0 << "B2" << hand;
    // The whole value is replaced, "; la vieille" included, since that text was read as part of
    // the value. The blanks before the key and around "=" go too.
    QByteArray a1 = hand;
    a1.replace("  Role = Eteinte  ; la vieille", "Role=miroir");   // the key keeps its spelling
    QTest::newRow("a role chosen: its line only") << hand << "A1" << int(BoardRole::Mirror) << "B2" << a1;
    // The accented spelling already reads as Off, so B2 has a role before the change; the note
    // under it stays.
    QByteArray b2 = hand;
    b2.replace("role=\xE9teinte", "role=miroir");
    QTest::newRow("a role changed") << hand << "B2" << int(BoardRole::Mirror) << "B2" << b2;
    // The line keeps its place and key, but is written without the blanks around "=" and after the
    // value.
    QByteArray main = hand;
    main.replace("principale = b2 ", "principale=A1");
    QTest::newRow("another main board") << hand << QString() << 0 << "A1" << main;
    QTest::newRow("a new board: added at the end")
        << hand << "C3" << int(BoardRole::Off) << "B2" << hand + "[carte C3]\r\nrole=eteinte\r\n";

    // UTF-8 with its mark, LF ends, no end on the last line.
    const QByteArray utf8("\xEF\xBB\xBF# r\xC3\xB4les\n[carte A1]\nrole=miroir");
    // Changing the last line in place must not give it a line end it did not have.
    QTest::newRow("utf-8, last line without end")
        << utf8 << "A1" << int(BoardRole::Off) << QString()
        << QByteArray("\xEF\xBB\xBF# r\xC3\xB4les\n[carte A1]\nrole=eteinte");
    // Here the unfinished last line must be ended first, or the new section would be glued to
    // "role=miroir". The added ends are LF, as in the rest of the file.
    QTest::newRow("utf-8, a board added")
        << utf8 << "Z9" << int(BoardRole::Off) << QString() << utf8 + "\n[carte Z9]\nrole=eteinte\n";
    // A board's section spelled another way is still its own.
    QTest::newRow("a section spelled with %XX") << QByteArray("[carte %41]\nrole=eteinte\n") << "A"
                                                << int(BoardRole::Mirror) << QString()
                                                << QByteArray("[carte %41]\nrole=miroir\n");
    // %41 is "A". A save that looked only for the plain name "[carte A]" would respell this
    // section or add a second one for the same board.
    QTest::newRow("a section spelled with %XX, unchanged")
        << QByteArray("[carte %41]\nrole=eteinte\n") << QString() << 0 << QString()
        << QByteArray("[carte %41]\nrole=eteinte\n");
    // A main board that cannot be read stays as written while none is chosen.
    QTest::newRow("an unreadable main board stays")
        << QByteArray("[cartes]\nprincipale=%G1\n[carte A1]\nrole=miroir\n") << "A1" << int(BoardRole::Off)
        << QString() << QByteArray("[cartes]\nprincipale=%G1\n[carte A1]\nrole=eteinte\n");
    // No main board chosen adds no line for it.
    QTest::newRow("no main board, none written") << QByteArray("[carte A1]\nrole=miroir\n") << QString() << 0
                                                  << QString() << QByteArray("[carte A1]\nrole=miroir\n");
}

// Follows the path of a real change: load the file, alter one role in what was read, save the
// whole set, then compare the bytes on disk and load once more.
void TestBoardRolesFile::savingTouchesOnlyTheChangedEntry()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, serial);
    QFETCH(int, role);
    QFETCH(QString, mainSerial);
    QTemporaryDir dir;
    const QString path = dir.filePath(BoardRolesFile::fileName());
    writeBytes(path, file);

    BoardRolesRead read = BoardRolesFile::load(path, dir.path());
    // Entries skipped at reading, such as A1's unknown role, do not count as a problem with the
    // file itself; otherwise the rows built on them would stop here.
    QCOMPARE(read.problem, FileProblem::None);
    // The change goes into the roles just read, so save() gets the unchanged ones too and has to
    // recognise that their lines need no rewriting.
    if (!serial.isEmpty())
        read.roles.insert(serial, BoardRole(role));
    QString error;
    QVERIFY2(BoardRolesFile::save(path, read.roles, mainSerial, &error, dir.path()), qPrintable(error));
    QTEST(readBytes(path), "expected");
    // What was saved reads back.
    const BoardRolesRead again = BoardRolesFile::load(path, dir.path());
    QCOMPARE(again.roles, read.roles);
    // In the "%G1" row this expects an empty serial: the unreadable value is still in the file but
    // names no board.
    QCOMPARE(again.mainSerial, mainSerial);
}

// One path is put through three states in turn: missing, a link leading outside, and a file
// holding NUL bytes. For the last two, both load() and save() must refuse, and the bytes on disk
// must stay as they were.
void TestBoardRolesFile::filesThatCannotBeUsed()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString path = dir.filePath(BoardRolesFile::fileName());

    // Missing: nothing to say.
    BoardRolesRead read = BoardRolesFile::load(path, dir.path());
    QCOMPARE(read.problem, FileProblem::None);
    QVERIFY(read.message.isEmpty());

    // A link out of the program folder is neither read nor written through.
    const QString target = outside.filePath(QStringLiteral("ailleurs.ini"));
    writeBytes(target, "[carte A1]\nrole=eteinte\n");
    // The link stands at the expected path inside the folder, so only following it shows that the
    // target lies elsewhere.
    QVERIFY(QFile::link(target, path));
    read = BoardRolesFile::load(path, dir.path());
    QCOMPARE(read.problem, FileProblem::LinkLeavesFolder);
    QVERIFY(read.roles.isEmpty());
    QVERIFY2(read.message.startsWith(QStringLiteral("Rôles des cartes non lus. ")), qPrintable(read.message));
    QVERIFY(read.message.endsWith(QStringLiteral("cartes.ini")));
    QString error;
    QVERIFY(!BoardRolesFile::save(path, {{"A1", BoardRole::Mirror}}, QString(), &error, dir.path()));
    QVERIFY(!error.isEmpty());
    // Reads the target directly: a save that followed the link would have changed A1's role here.
    QCOMPARE(readBytes(target), QByteArray("[carte A1]\nrole=eteinte\n"));

    // A file that is no text is said, and left alone by a save.
    QFile::remove(path);
    // The length is given because the text holds NUL bytes, and without it the array would end at
    // the first one: 11 bytes for the section line, 13 for the role line and 2 NULs make 26.
    writeBytes(path, QByteArray("[carte A1]\nrole=eteinte\n\0\0", 26));
    read = BoardRolesFile::load(path, dir.path());
    QCOMPARE(read.problem, FileProblem::NotText);
    QVERIFY(!BoardRolesFile::save(path, {{"A1", BoardRole::Mirror}}, QString(), &error, dir.path()));
    QCOMPARE(readBytes(path).size(), 26);
}

// Every problem comes back in French naming the file, for the console to
// tell the user (not only to standard error).
void TestBoardRolesFile::problemsNameTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(BoardRolesFile::fileName());
    writeBytes(path, "[autre]\nx=1\n[carte A1]\nrole=clignote\n[carte B2]\nrole=miroir\n");
    BoardRolesRead read = BoardRolesFile::load(path, dir.path());
    QCOMPARE(read.roles, (Roles{{"B2", BoardRole::Mirror}}));
    // Messages come in the order of the file, each with the file's name in front; B2's valid role
    // is still read after them.
    QCOMPARE(read.problems,
             (QStringList{QStringLiteral("cartes.ini : Section inconnue : [autre] ; ignoré"),
                          QStringLiteral("cartes.ini : Rôle inconnu pour [carte A1] : clignote ; ignoré")}));

    QFile::remove(path);
    // A folder with the file's name exists but cannot be read as a file, which is not the same
    // case as a missing file.
    QVERIFY(QDir(dir.path()).mkdir(BoardRolesFile::fileName()));
    read = BoardRolesFile::load(path, dir.path());
    // When the file as a whole cannot be used, its message is the only entry in the list, so
    // showing the list is enough to report both kinds of problem.
    QCOMPARE(read.problems, QStringList{read.message});
    QVERIFY2(read.message.endsWith(QStringLiteral(" : cartes.ini")), qPrintable(read.message));

    QVERIFY(QDir(dir.path()).rmdir(BoardRolesFile::fileName()));
    QVERIFY(BoardRolesFile::load(path, dir.path()).problems.isEmpty());   // missing: nothing to say
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBoardRolesFile)
#include "test_boardrolesfile.moc"
