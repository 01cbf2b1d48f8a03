/*
 * Checks how a name asked for in one spelling is matched, letter case aside, to the entry really
 * on disk. Each row lays out its entries in a fresh temporary folder with makeEntries(), calls
 * resolveFolderFile() or resolveSavePath(), and compares the result with a path built from the
 * same root. Expected values are therefore relative, apart from an empty one, which stands for a
 * refused name. Rows holding two spellings of one name need a file system that tells capitals from
 * small letters.
 */
#include "core/folderfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace jdl;

namespace {

// Lays out entries under root: "name/" is a folder, "name -> target" a
// symbolic link, anything else a file holding its own name.
void makeEntries(const QString &root, const QStringList &entries)
{
    const QDir dir(root);
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            // A failed QVERIFY leaves this helper only, not the test that called it; a test that
            // must stop there asks QTest::currentTestFailed() afterwards.
            QVERIFY2(dir.mkpath(entry), qPrintable(entry));
            continue;
        }
        const qsizetype arrow = entry.indexOf(QLatin1String(" -> "));
        if (arrow >= 0) {
            // The four characters of " -> " are skipped: "link -> prog" has its arrow at 4, so the
            // link is "link" and its target "prog". The target is stored as written, hence
            // relative to the link's own folder, and need not exist.
            QVERIFY(QFile::link(entry.mid(arrow + 4), dir.filePath(entry.left(arrow))));
            continue;
        }
        // A bare name has "." as its path, which already exists, so this succeeds for files in
        // root as well.
        QVERIFY(dir.mkpath(QFileInfo(entry).path()));
        QFile file(dir.filePath(entry));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(entry));
        file.write(entry.toUtf8());
    }
}

} // namespace

class TestFolderFiles : public QObject
{
    Q_OBJECT
private slots:
    void resolveFolderFile_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");   // relative to the folder; empty: no path

        const QStringList shipped = {QStringLiteral("cycle_1.txt")};
        QTest::newRow("exact") << shipped << "cycle_1.txt" << "cycle_1.txt";
        QTest::newRow("case variant") << shipped << "Cycle_1.txt" << "cycle_1.txt";
        QTest::newRow("all capitals") << QStringList{"PARAM.INI"} << "param.ini" << "PARAM.INI";
        QTest::newRow("accented letters") << QStringList{"Été.jpg"} << "éTÉ.JPG" << "Été.jpg";
        QTest::newRow("exact wins over a variant")
            << QStringList{"cycle_1.txt", "Cycle_1.txt"} << "Cycle_1.txt" << "Cycle_1.txt";
        QTest::newRow("exact wins, the other way")
            << QStringList{"Cycle_1.txt", "cycle_1.txt"} << "cycle_1.txt" << "cycle_1.txt";
        // Capitals sort before small letters, so "CYCLE_1.txt" comes ahead of "Cycle_1.txt" ('Y'
        // before 'y'). It is created last, which shows that the choice doesn't hang on creation
        // order.
        QTest::newRow("several variants: first in plain order")
            << QStringList{"cycle_1.txt", "Cycle_1.txt", "CYCLE_1.txt"} << "cYCLE_1.TXT" << "CYCLE_1.txt";
        QTest::newRow("two variants: first in plain order")
            << QStringList{"cycle_1.txt", "Cycle_1.txt"} << "CYCLE_1.TXT" << "Cycle_1.txt";
        QTest::newRow("missing: the name as given") << shipped << "Cycle_2.txt" << "Cycle_2.txt";
        QTest::newRow("empty folder") << QStringList() << "Cycle_1.txt" << "Cycle_1.txt";
        // The link's own name is what matches; a check that follows the link would find nothing
        // there.
        QTest::newRow("a dangling link counts")
            << QStringList{"Cycle_1.txt -> absent.txt"} << "cycle_1.txt" << "Cycle_1.txt";
        // QDir listings leave out dot names unless asked for them.
        QTest::newRow("hidden file") << QStringList{".Cache"} << ".cache" << ".Cache";

        QTest::newRow("sub-path") << QStringList{"Skins/es_tab7.jpg"} << "skins/ES_TAB7.jpg" << "Skins/es_tab7.jpg";
        // Each part is matched on its own: the folder takes the spelling on disk, the missing file
        // keeps the one given.
        QTest::newRow("sub-path, file missing") << QStringList{"Skins/"} << "SKINS/new.jpg" << "Skins/new.jpg";
        // Once a folder is missing the rest stays as given; a.jpg in the root must not be picked
        // up for A.JPG.
        QTest::newRow("sub-path, folder missing") << QStringList{"a.jpg"} << "skins/A.JPG" << "skins/A.JPG";
        // "skins" matches exactly but is a file, so the variant that is a folder wins for a part
        // with something below it.
        QTest::newRow("a file is no folder")
            << QStringList{"skins", "Skins/x.jpg"} << "skins/X.JPG" << "Skins/x.jpg";
        QTest::newRow("empty and dot parts skipped") << shipped << "./Cycle_1.txt" << "cycle_1.txt";
        QTest::newRow("leading slash stays inside") << shipped << "/Cycle_1.txt" << "cycle_1.txt";
        QTest::newRow("doubled slashes") << QStringList{"Skins/a.jpg"} << "skins//A.jpg" << "Skins/a.jpg";

        QTest::newRow("parent folder") << shipped << "../cycle_1.txt" << "";
        // Any ".." refuses the whole name, even where the path would end inside the folder again.
        QTest::newRow("out and back in") << QStringList{"Skins/"} << "Skins/../cycle_1.txt" << "";
        QTest::newRow("dot dot alone") << shipped << ".." << "";
        QTest::newRow("empty name") << shipped << "" << "";
        QTest::newRow("only slashes") << shipped << "//" << "";
    }
    void resolveFolderFile()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        makeEntries(dir.path(), entries);
        if (QTest::currentTestFailed())
            return;
        const QString result = jdl::resolveFolderFile(dir.path(), name);
        // filePath() of an empty name gives the folder itself, so a refused name needs its own
        // expected value.
        QCOMPARE(result, expected.isEmpty() ? QString() : dir.filePath(expected));
    }

    void resolveSavePath_data()
    {
        QTest::addColumn<QString>("chosen");     // relative to the temporary root
        QTest::addColumn<QString>("expected");   // relative to the temporary root

        QTest::newRow("variant in the folder") << "prog/Cycle_1.txt" << "prog/cycle_1.txt";
        QTest::newRow("exact in the folder") << "prog/cycle_1.txt" << "prog/cycle_1.txt";
        QTest::newRow("new name in the folder") << "prog/Cycle_2.txt" << "prog/Cycle_2.txt";
        QTest::newRow("variant in a subfolder") << "prog/Sub/CYCLE.txt" << "prog/Sub/cycle.txt";
        // Unlike resolveFolderFile(), a ".." is accepted here, since the path still ends inside
        // prog.
        QTest::newRow("through a parent step") << "prog/Sub/../Cycle_1.txt" << "prog/cycle_1.txt";
        QTest::newRow("other folder left as chosen") << "other/Cycle_1.txt" << "other/Cycle_1.txt";
        // "prog2" starts with "prog": comparing the paths as plain text, without the slash, would
        // take it for the program folder.
        QTest::newRow("folder sharing the name's start") << "prog2/Cycle_1.txt" << "prog2/Cycle_1.txt";
        QTest::newRow("the folder above") << "Cycle_1.txt" << "Cycle_1.txt";
        QTest::newRow("missing folder") << "absent/Cycle_1.txt" << "absent/Cycle_1.txt";
    }
    void resolveSavePath()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folders outside prog hold a variant too, so a match made there would show up as a
        // changed name.
        makeEntries(dir.path(), {"prog/cycle_1.txt", "prog/Sub/cycle.txt", "other/cycle_1.txt",
                                 "prog2/cycle_1.txt", "cycle_1.txt"});
        if (QTest::currentTestFailed())
            return;
        const QString folder = dir.filePath(QStringLiteral("prog"));
        QCOMPARE(jdl::resolveSavePath(folder, dir.filePath(chosen)), dir.filePath(expected));
    }

    // The program folder may be named through a link or with a relative
    // path: a file chosen in it is still recognised.
    void resolveSavePathFolderSpelling()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        makeEntries(dir.path(), {"prog/cycle_1.txt", "link -> prog"});
        const QString linked = dir.filePath(QStringLiteral("link"));
        // The result is spelled from the folder passed in, not from the path chosen: link in this
        // call, prog in the next.
        QCOMPARE(jdl::resolveSavePath(linked, dir.filePath(QStringLiteral("prog/Cycle_1.txt"))),
                 linked + QStringLiteral("/cycle_1.txt"));
        QCOMPARE(jdl::resolveSavePath(dir.filePath(QStringLiteral("prog")),
                                      dir.filePath(QStringLiteral("link/CYCLE_1.TXT"))),
                 dir.filePath(QStringLiteral("prog/cycle_1.txt")));
    }
};

QTEST_GUILESS_MAIN(TestFolderFiles)
#include "test_folderfiles.moc"
