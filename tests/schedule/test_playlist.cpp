// The playlist: its order (as listed or shuffled, each entry once a round)
// and its file, read and saved without losing a byte of what the console
// does not change.

#include "schedule/playlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace jdl;

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison with
// the expected bytes fails visibly and a missing file is not taken for an empty one.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces whatever the file held. True only when every byte was accepted; the QFile closes on
// return, so the bytes are in place before the test loads the path.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Windows-1252, as a hand-edited file on the console's machine would be:
// a comment, a line of a later console, spaces, CR LF ends and no final one.
const QByteArray kHandWritten("JDL-LISTE 1\r\n"
                              "# Soir\xe9" "e du samedi\r\n"
                              "ordre = dans l'ordre\r\n"
                              "r\xe9p\xe9tition=en boucle\r\n"
                              "pause=10\r\n"
                              "spectacle=Ouverture.spectacle\r\n"
                              "couleur=bleu\r\n"
                              "animation=Chenillard ; 90\r\n"
                              "s\xe9quence=Final.seq\r\n"
                              "animation=Sans dur\xe9" "e\r\n"
                              "fin de liste");

// What kHandWritten must parse to, so the two change together. The colour line, the animation
// without a duration and the closing line give no entry, and shuffled keeps its default because
// the file says "dans l'ordre".
Playlist handWrittenPlaylist()
{
    Playlist p;
    p.pauseSeconds = 10;
    p.looping = true;
    p.entries = {{PlaylistEntry::Kind::Show, "Ouverture.spectacle", 0},
                 {PlaylistEntry::Kind::Animation, "Chenillard", 90},
                 {PlaylistEntry::Kind::Sequence, "Final.seq", 0}};
    return p;
}

} // namespace

// Each slot builds its own playlists and, where it needs files, its own temporary directory, so no
// test relies on another having run.
class TestPlaylist : public QObject
{
    Q_OBJECT

private slots:
    void orderOfRounds();
    void readsAHandWrittenFile();
    // Qt Test calls the slot ending in _data first to fill the table, then runs the slot of the
    // same name once for each row.
    void refusesWhatIsNoPlaylist_data();
    void refusesWhatIsNoPlaylist();
    void savesOnlyWhatChanged_data();
    void savesOnlyWhatChanged();
    void newPlaylistFile();
    void neverReplacesAFileUnread();
};

void TestPlaylist::orderOfRounds()
{
    Playlist p;
    for (int i = 0; i < 8; ++i)
        p.entries.push_back({PlaylistEntry::Kind::Show, QStringLiteral("s%1.spectacle").arg(i), 0});
    const std::vector<int> listed{0, 1, 2, 3, 4, 5, 6, 7};
    // Unshuffled, neither round nor seed matters. Round 3 still gets an order although this
    // playlist does not loop: whether a round is played is asked separately, through playsRound().
    QCOMPARE(p.orderOfRound(3, 42), listed);
    QVERIFY(p.playsRound(0));
    QVERIFY(!p.playsRound(1));

    p.shuffled = true;
    p.looping = true;
    QVERIFY(p.playsRound(5));
    std::vector<std::vector<int>> rounds;
    for (int round = 0; round < 4; ++round) {
        std::vector<int> order = p.orderOfRound(round, 42);
        // The same seed and round: the same order.
        QCOMPARE(p.orderOfRound(round, 42), order);
        // The shuffled order is kept before the sort below, which works in place; the comparisons
        // between rounds need it unsorted.
        rounds.push_back(order);
        std::sort(order.begin(), order.end());
        QCOMPARE(order, listed);   // every entry once
    }
    // Rounds and seeds differ in order (8! orders: a clash is a fault).
    QVERIFY(rounds[0] != rounds[1] || rounds[1] != rounds[2]);
    // One chance match between two seeds is let through; the check fails only if rounds 0 and 1
    // both come out the same for 42 and 43, as they would if the seed were ignored.
    QVERIFY(p.orderOfRound(0, 42) != p.orderOfRound(0, 43) || p.orderOfRound(1, 42) != p.orderOfRound(1, 43));
    // The listed order is itself a possible shuffle, so one round may equal it, but not both.
    QVERIFY(rounds[0] != listed || rounds[1] != listed);

    Playlist empty;
    empty.shuffled = true;
    QVERIFY(empty.orderOfRound(0, 1).empty());
}

void TestPlaylist::readsAHandWrittenFile()
{
    const std::optional<PlaylistDocument> doc = PlaylistDocument::parse(kHandWritten);
    QVERIFY(doc);
    QCOMPARE(doc->playlist, handWrittenPlaylist());
    // Nothing changed: the same bytes.
    QCOMPARE(doc->toBytes(), kHandWritten);

    // Here the mark in front, the accents in UTF-8 and the plain LF ends must all survive the
    // round trip, where kHandWritten has Windows-1252 and CR LF.
    QByteArray utf8 = kUtf8Mark + QStringLiteral("JDL-LISTE 1\nordre=mélangé\nséquence=Été.seq\n").toUtf8();
    const std::optional<PlaylistDocument> fromUtf8 = PlaylistDocument::parse(utf8);
    QVERIFY(fromUtf8);
    QVERIFY(fromUtf8->playlist.shuffled);
    QCOMPARE(fromUtf8->playlist.entries.front().target, QStringLiteral("Été.seq"));
    QCOMPARE(fromUtf8->toBytes(), utf8);
}

void TestPlaylist::refusesWhatIsNoPlaylist_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The first line decides: without the header the file is no playlist, and a header with a
    // higher number gets its own message, even when the lines after it look familiar.
    QTest::newRow("empty") << QByteArray() << "Ce fichier n'est pas une liste de lecture";
    QTest::newRow("other file") << QByteArray("[Section]\nclef=1\n") << "Ce fichier n'est pas une liste de lecture";
    QTest::newRow("later version") << QByteArray("JDL-LISTE 2\nspectacle=a.spectacle\n")
                                   << "Liste de lecture d'une version plus récente";
}

void TestPlaylist::refusesWhatIsNoPlaylist()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QString why;
    QVERIFY(!PlaylistDocument::parse(bytes, &why));
    QCOMPARE(why, error);
}

void TestPlaylist::savesOnlyWhatChanged_data()
{
    QTest::addColumn<QByteArray>("source");
    // The number picks a case in the switch of savesOnlyWhatChanged(), so a new row may need a new
    // case there.
    QTest::addColumn<int>("change");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray file = kHandWritten;
    // replace() changes the array it is called on, so it works on a copy. It replaces each match,
    // so the text sought must occur just once in the file.
    auto replaced = [&](const QByteArray &from, const QByteArray &to) { return QByteArray(file).replace(from, to); };
    // A changed line is written afresh, without the spaces around its equals sign, but keeps its
    // CR LF; the other lines stay as they were.
    QTest::newRow("order") << file << 0 << replaced("ordre = dans l'ordre", "ordre=m\xe9lang\xe9");
    QTest::newRow("pause") << file << 1 << replaced("pause=10", "pause=0");
    QTest::newRow("second entry") << file << 2 << replaced("animation=Chenillard ; 90", "animation=Chenillard;120");
    QTest::newRow("last entry removed") << file << 3 << replaced("s\xe9quence=Final.seq\r\n", "");
    // The new line goes right after the last entry that was understood, hence before
    // "animation=Sans durée", and takes the file's CR LF.
    QTest::newRow("entry added after the last")
        << file << 4 << replaced("s\xe9quence=Final.seq\r\n", "s\xe9quence=Final.seq\r\nspectacle=Rappel.spectacle\r\n");
    const QByteArray withoutOrder = replaced("ordre = dans l'ordre\r\n", "");
    QTest::newRow("order added after the header")
        << withoutOrder << 0
        << QByteArray(withoutOrder).replace("JDL-LISTE 1\r\n", "JDL-LISTE 1\r\nordre=m\xe9lang\xe9\r\n");
}

void TestPlaylist::savesOnlyWhatChanged()
{
    QFETCH(QByteArray, source);
    QFETCH(int, change);
    QFETCH(QByteArray, expected);
    std::optional<PlaylistDocument> doc = PlaylistDocument::parse(source);
    QVERIFY(doc);
    // A reference, not a copy: the edits below must reach the document that toBytes() writes.
    Playlist &p = doc->playlist;
    switch (change) {
    case 0: p.shuffled = true; break;
    case 1: p.pauseSeconds = 0; break;
    case 2: p.entries[1].seconds = 120; break;
    case 3: p.entries.pop_back(); break;
    case 4: p.entries.push_back({PlaylistEntry::Kind::Show, "Rappel.spectacle", 0}); break;
    }
    QCOMPARE(doc->toBytes(), expected);
    // What was written reads back as the playlist saved.
    const std::optional<PlaylistDocument> again = PlaylistDocument::parse(expected);
    QVERIFY(again);
    QCOMPARE(again->playlist, p);
}

void TestPlaylist::newPlaylistFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("soir.liste");
    PlaylistDocument doc;
    doc.playlist.looping = true;
    doc.playlist.pauseSeconds = 5;
    doc.playlist.entries = {{PlaylistEntry::Kind::Animation, "Arc-en-ciel", 30},
                            {PlaylistEntry::Kind::Show, "Été.spectacle", 0}};
    QString error;
    QVERIFY2(doc.save(path, &error), qPrintable(error));
    // Without source bytes the file gets LF ends and Windows-1252 accents. The order line is left
    // out as the playlist is not shuffled, and only the animation carries its seconds.
    QCOMPARE(readBytes(path), QByteArray("JDL-LISTE 1\nr\xe9p\xe9tition=en boucle\npause=5\n"
                                         "animation=Arc-en-ciel;30\nspectacle=\xc9t\xe9.spectacle\n"));
    const std::optional<PlaylistDocument> read = PlaylistDocument::load(path, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->playlist, doc.playlist);
    // Hidden files are listed too, so a temporary or backup file left behind by the save would
    // show.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{"soir.liste"});
}

void TestPlaylist::neverReplacesAFileUnread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("soir.liste");
    const QByteArray foreign("JDL-LISTE 9\nquelque chose\n");
    QVERIFY(writeBytes(path, foreign));
    QString error;
    QVERIFY(!PlaylistDocument::load(path, &error));
    QVERIFY(error.contains("version plus récente"));

    // A new playlist saved there does not replace the file it could not read.
    PlaylistDocument fresh;
    fresh.playlist.entries = {{PlaylistEntry::Kind::Show, "a.spectacle", 0}};
    // This document was never loaded from the path, so save() must refuse and leave the bytes
    // there alone.
    QVERIFY(!fresh.save(path, &error));
    QVERIFY(error.contains("existe déjà"));
    QCOMPARE(readBytes(path), foreign);

    // One read from the file saves over it; read from elsewhere, it does not.
    QVERIFY(writeBytes(path, kHandWritten));
    std::optional<PlaylistDocument> doc = PlaylistDocument::load(path, &error);
    QVERIFY2(doc, qPrintable(error));
    doc->playlist.pauseSeconds = 3;
    QVERIFY2(doc->save(path, &error), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray(kHandWritten).replace("pause=10", "pause=3"));
    const QString other = dir.filePath("autre.liste");
    QVERIFY(writeBytes(other, foreign));
    // Having just been saved to its own path gives the document no right over another existing
    // file.
    QVERIFY(!doc->save(other, &error));
    QCOMPARE(readBytes(other), foreign);

    QVERIFY(!PlaylistDocument::load(dir.filePath("absente.liste"), &error));
    QVERIFY(!error.isEmpty());
}

// No test here needs a window, so the guiless main runs them without a display.
QTEST_GUILESS_MAIN(TestPlaylist)
#include "test_playlist.moc"
