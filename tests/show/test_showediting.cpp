// The show's edits: each lands on its snap, keeps a block's kind of time,
// rewrites only its lines, and undoes and redoes byte for byte.
#include "show/showediting.h"

#include <QUndoStack>
#include <QtTest>

#include <functional>

using namespace jdl;

namespace {

// Beats fall every 0.5 s from 0 to 4 s, and with no bar length given a bar has four. Block 0 runs
// from beat 1 to beat 3 (0.5 s to 1.5 s), block 1 from 3 s to 3.5 s. One LF among the CRLF ends
// shows up an edit that evens out line ends.
const QByteArray kShow =
    "jeu-de-lumiere spectacle 1\r\n"
    "# essai\n"
    "temps=0 0.5 1 1.5 2 2.5 3 3.5 4\r\n"
    "bloc=1:2 2t motif 3\r\n"
    "bloc=3s 0.5s flash\r\n";

using Edit = std::function<bool(ShowEditing &)>;

} // namespace

// Lets the data table and QFETCH carry a std::function. The macro specialises a Qt template, so it
// must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

class TestShowEditing : public QObject
{
    Q_OBJECT
private slots:
    void everyEditUndoesAndRedoes_data();
    void everyEditUndoesAndRedoes();
    void refusedEditsChangeNothing();
    void snappedEditsLandOnTheGrid();
};

void TestShowEditing::everyEditUndoesAndRedoes_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("after");
    // replace() changes each occurrence of "from", so the fragment must occur just once in kShow.
    const auto row = [](const char *name, Edit edit, const QByteArray &from, const QByteArray &to) {
        QByteArray after = kShow;
        after.replace(from, to);
        QTest::newRow(name) << edit << after;
    };
    ShowBlock flash;
    flash.kind = ShowBlockKind::Flash;
    // 2 s is beat 4, hence bar 2 beat 1. The new block gets index 2 though it starts before block
    // 1: indexes follow the lines, not time.
    row("place musical", [flash](ShowEditing &e) { return e.place(flash, 2.0, 2.5, true) == 2; },
        "bloc=3s 0.5s flash\r\n", "bloc=3s 0.5s flash\r\nbloc=2:1 1t flash\r\n");
    // 2.2 s is on no beat and is written as given: without a setSnap() call nothing is pulled to
    // the grid.
    row("place absolute", [flash](ShowEditing &e) { return e.place(flash, 2.2, 2.7, false) == 2; },
        "bloc=3s 0.5s flash\r\n", "bloc=3s 0.5s flash\r\nbloc=2.2s 0.5s flash\r\n");
    row("move musical", [](ShowEditing &e) { return e.move(0, 2.5); }, "bloc=1:2 ", "bloc=2:2 ");
    row("move absolute", [](ShowEditing &e) { return e.move(1, 3.25); }, "bloc=3s ", "bloc=3.25s ");
    // The argument is the new end, not a length: 2.5 s is beat 5, and from beat 1 that makes 4t.
    row("resize musical", [](ShowEditing &e) { return e.resize(0, 2.5); }, " 2t ", " 4t ");
    row("resize absolute", [](ShowEditing &e) { return e.resize(1, 4.0); }, " 0.5s ", " 1s ");
    row("copy", [](ShowEditing &e) { return e.copy(0, 3.0) == 2; },
        "bloc=3s 0.5s flash\r\n", "bloc=3s 0.5s flash\r\nbloc=2:3 2t motif 3\r\n");
    row("delete", [](ShowEditing &e) { return e.remove(0); }, "bloc=1:2 2t motif 3\r\n", "");
    row("song", [](ShowEditing &e) { return e.setSong(QStringLiteral("a/b.wav")); },
        "# essai\n", "chanson=a/b.wav\r\n# essai\n");
    row("shift grid", [](ShowEditing &e) { return e.shiftGrid(0.25); },
        "temps=0 0.5 1 1.5 2 2.5 3 3.5 4", "temps=0.25 0.75 1.25 1.75 2.25 2.75 3.25 3.75 4.25");
    row("stretch grid", [](ShowEditing &e) { return e.stretchGrid(1.5, 0.0); },
        "temps=0 0.5 1 1.5 2 2.5 3 3.5 4", "temps=0 0.75 1.5 2.25 3 3.75 4.5 5.25 6");
    row("move beat", [](ShowEditing &e) { return e.moveBeat(2, 1.1); },
        "temps=0 0.5 1 ", "temps=0 0.5 1.1* ");
    // The first downbeat is counted from 0 here but from 1 in the file, so 1 is written as 2. The
    // block keeps its text 1:2, which under the new bars means beat 2 instead of beat 1.
    row("bars", [](ShowEditing &e) { return e.setBars(3, 1); },
        "# essai\n", "mesure=3\r\npremier-temps-fort=2\r\n# essai\n");
}

void TestShowEditing::everyEditUndoesAndRedoes()
{
    QFETCH(Edit, edit);
    QFETCH(QByteArray, after);
    ShowDocument doc;
    doc.setBytes(kShow);
    ShowEditing editing(doc);
    QVERIFY(edit(editing));
    QCOMPARE(doc.bytes(), after);
    QVERIFY(doc.isValid());
    // One edit is one undo step, even when it adds two lines as setBars does.
    QCOMPARE(editing.undoStack().count(), 1);
    QVERIFY(!editing.undoStack().text(0).isEmpty());
    editing.undoStack().undo();
    QCOMPARE(doc.bytes(), kShow);
    // Undo must bring back the parsed blocks too, not just the bytes.
    QCOMPARE(doc.blocks().size(), 2);
    editing.undoStack().redo();
    QCOMPARE(doc.bytes(), after);
}

void TestShowEditing::refusedEditsChangeNothing()
{
    ShowDocument doc;
    doc.setBytes(kShow);
    ShowEditing editing(doc);
    ShowBlock flash;
    flash.kind = ShowBlockKind::Flash;
    QCOMPARE(editing.place(flash, 2.0, 2.0, false), -1);   // no length
    QVERIFY(!editing.move(7, 1.0));                         // no such block
    QVERIFY(!editing.resize(1, 2.0));                       // end before its start
    QVERIFY(!editing.shiftGrid(-0.5));                      // a beat before the song
    // Stretching by 1.5 around 1 s would take the beat at 0 to 1 - 1.5 = -0.5 s.
    QVERIFY(!editing.stretchGrid(1.5, 1.0));                // the same
    QVERIFY(!editing.moveBeat(2, 0.4));                     // past its neighbour
    QVERIFY(!editing.setBars(5, 0));
    // A move that changes nothing counts as refused, so it leaves no empty step on the undo stack.
    QVERIFY(!editing.move(1, 3.0));                         // already there
    QCOMPARE(doc.bytes(), kShow);
    QCOMPARE(editing.undoStack().count(), 0);

    // An unreadable show takes no edit.
    ShowDocument bad;
    bad.setBytes("jeu-de-lumiere spectacle 9\n");
    ShowEditing refused(bad);
    QCOMPARE(refused.place(flash, 0, 1, false), -1);
    QCOMPARE(bad.bytes(), QByteArray("jeu-de-lumiere spectacle 9\n"));
}

void TestShowEditing::snappedEditsLandOnTheGrid()
{
    ShowDocument doc;
    doc.setBytes(kShow);
    ShowEditing editing(doc);
    ShowBlock pattern;
    pattern.kind = ShowBlockKind::Pattern;
    pattern.pattern = 66;
    struct Case { ShowSnap snap; double start; double end; bool musical; const char *line; };
    // Both ends snap first, then the length is taken between them. Bar: 1.7 goes to 2 and 4.1 to
    // 4, so 2 s or 4t. Half beat: 0.8 goes to 0.75, which is beat 1.5 and so 1:2.5. Onset: 0.2
    // goes to 0.33 and 1.9 to 1.7, so 1.37 s, or 2.74t at 0.5 s a beat.
    const Case cases[] = {
        {ShowSnap::Bar, 1.7, 4.1, true, "bloc=2:1 4t motif 66"},
        {ShowSnap::Beat, 0.8, 1.3, false, "bloc=1s 0.5s motif 66"},
        {ShowSnap::HalfBeat, 0.8, 1.3, true, "bloc=1:2.5 1t motif 66"},
        {ShowSnap::QuarterBeat, 0.2, 0.4, false, "bloc=0.25s 0.125s motif 66"},
        {ShowSnap::Onset, 0.2, 1.9, false, "bloc=0.33s 1.37s motif 66"},
        {ShowSnap::Onset, 0.2, 1.9, true, "bloc=1:1.66 2.74t motif 66"},
        {ShowSnap::None, 0.2, 1.9, false, "bloc=0.2s 1.7s motif 66"},
    };
    editing.setOnsets({0.33, 1.7});
    for (const Case &c : cases) {
        editing.setSnap(c.snap);
        const int index = editing.place(pattern, c.start, c.end, c.musical);
        QVERIFY(index >= 0);
        QCOMPARE(doc.lineText(doc.blocks()[index].line), QString::fromLatin1(c.line));
        // Each case must start from the same two blocks, and the move below counts on finding
        // block 0 untouched.
        editing.undoStack().undo();
    }
    // Moving a musical block keeps it musical, on the snap.
    editing.setSnap(ShowSnap::Beat);
    // 3.2 s snaps to 3 s, beat 6, hence 2:3; the length stays 2t.
    QVERIFY(editing.move(0, 3.2));
    QCOMPARE(doc.lineText(doc.blocks()[0].line), QStringLiteral("bloc=2:3 2t motif 3"));
}

QTEST_GUILESS_MAIN(TestShowEditing)
#include "test_showediting.moc"
