/*
 * Checks that settings can be looked up and changed in an INI file while the bytes not concerned
 * stay exactly as they were. Most tests work in memory: setBytes() takes the raw content, value()
 * or setValue() acts on it, and toBytes() is compared with the full expected bytes, so a stray
 * change to a line end, a blank or an encoding fails. The last ones use load() and save() on
 * temporary folders, with a pipe, a missing file and a missing folder among the cases. When names
 * occur twice, reading and writing must both settle on the first.
 */
#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace jdl;

namespace {

// Every byte value once, line ends included: a line of junk before any section.
QByteArray allBytes()
{
    // Holds CR and LF as well as ";", "=", "[" and "]", so it spans several lines and tempts the
    // parser with each special character. No line of it starts with "[", so it opens no section,
    // and its "=" belongs to none.
    QByteArray bytes;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        bytes.append(static_cast<char>(b));
    return bytes;
}

// The marker keeps an unreadable file from comparing equal to an expected empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// A slot ending in "_data" supplies the rows for the slot named before it, which then runs once
// per row with a fresh IniFile.
class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void value_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Must stay the same text as the default passed in value() below: a row expecting it says
        // that the key was not found, which is different from found and empty.
        const QString def = QStringLiteral("<défaut>");
        QTest::newRow("names without regard to case")
            << QByteArray("[Alarme]\r\nVALEUR=1\r\n") << "alarme" << "valeur" << "1";
        // Blanks and tabs are dropped on both sides: around the names in the file and around the
        // names asked for. The blank inside "Valeur arret" counts.
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ Valeur arret ]  \r\n\t valeur \t=  65 \t\r\n") << " valeur ARRET " << "valeur " << "65";
        // The order matters: the blanks outside the quotes go first, then the pair of quotes, and
        // what was inside is not trimmed again.
        QTest::newRow("double quotes dropped, inner blanks kept")
            << QByteArray("[A]\r\nk= \" a b \" \r\n") << "A" << "k" << " a b ";
        QTest::newRow("single quotes dropped")
            << QByteArray("[A]\r\nk='x'\r\n") << "A" << "k" << "x";
        QTest::newRow("unmatched quotes kept")
            << QByteArray("[A]\r\nk=\"x'\r\n") << "A" << "k" << "\"x'";
        // The single character is both first and last in the value; taking it for a pair would cut
        // two characters from a text of one.
        QTest::newRow("lone quote kept")
            << QByteArray("[A]\r\nk=\"\r\n") << "A" << "k" << "\"";
        // Only the first "=" separates key and value.
        QTest::newRow("equals sign inside the value")
            << QByteArray("[A]\r\nk=a=b\r\n") << "A" << "k" << "a=b";
        QTest::newRow("empty value is not the default")
            << QByteArray("[A]\r\nk=\r\n") << "A" << "k" << "";
        // Without a size argument the value is cut to 49 characters, which fits a buffer of 50
        // whose last place is kept for an end mark, as in bufferSize() below.
        QTest::newRow("60 characters cut to 49")
            << QByteArray("[Table]\r\nvaleur=" + QByteArray(60, 'n') + "\r\n") << "Table" << "valeur" << QString(49, 'n');
        QTest::newRow("missing section")
            << QByteArray("[A]\r\nk=1\r\n") << "B" << "k" << def;
        // The key exists, but in the next section: the search must stop where section A ends.
        QTest::newRow("missing key")
            << QByteArray("[A]\r\nk=1\r\n[B]\r\nj=2\r\n") << "A" << "j" << def;
        QTest::newRow("empty file") << QByteArray() << "A" << "k" << def;
        // The two sections are not merged or overridden; the second spelling, [a], names the same
        // section and comes too late.
        QTest::newRow("duplicate sections: first wins")
            << QByteArray("[A]\r\nk=1\r\n[a]\r\nk=2\r\n") << "A" << "k" << "1";
        QTest::newRow("duplicate keys: first wins")
            << QByteArray("[A]\r\nk=1\r\nK=2\r\n") << "A" << "k" << "1";
        QTest::newRow("keys before any section ignored")
            << QByteArray("k=0\r\n[B]\r\n") << "B" << "k" << def;
        QTest::newRow("comment is not a key")
            << QByteArray("[A]\r\n;k=1\r\n") << "A" << "k" << def;
        QTest::newRow("line without equals is not a key")
            << QByteArray("[A]\r\nk\r\n") << "A" << "k" << def;
        // "[A" opens no section, so k=1 counts as a key before any section and is not found.
        QTest::newRow("bracket without end is not a section")
            << QByteArray("[A\r\nk=1\r\n") << "A" << "k" << def;
        QTest::newRow("LF line ends") << QByteArray("[A]\nk=1\n") << "A" << "k" << "1";
        QTest::newRow("lone CR line ends") << QByteArray("[A]\rk=1\r") << "A" << "k" << "1";
        QTest::newRow("last line without end") << QByteArray("[A]\r\nk=1") << "A" << "k" << "1";
        // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this
        // row tells the two encodings apart.
        QTest::newRow("Windows-1252") << QByteArray("[T\xEAte]\r\nk=\xE9t\xE9 \x80\r\n") << "Tête" << "k" << "été €";
        // The three bytes of the mark must not count as part of the first line, or "[A]" would not
        // be seen as a section.
        QTest::newRow("UTF-8 with its mark")
            << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9t\xC3\xA9\r\n") << "A" << "k" << "été";
        // Junk with NUL bytes must neither end the reading early nor hide the section that
        // follows.
        QTest::newRow("binary junk before the section")
            << QByteArray(allBytes() + "\r\n[A]\r\nk=v\r\n") << "A" << "k" << "v";
        QTest::newRow("1 MB line before the section")
            << QByteArray(QByteArray(1 << 20, 'x') + "\r\n[A]\r\nk=v\r\n") << "A" << "k" << "v";
        // The cut also holds for a huge value on a last line without an end.
        QTest::newRow("1 MB value cut")
            << QByteArray("[A]\r\nk=" + QByteArray(1 << 20, 'x')) << "A" << "k" << QString(49, 'x');
    }
    // Looks up one key, then checks that toBytes() still gives the input, uncut and with its
    // blanks and quotes: trimming and cutting apply to the answer, not to the stored content.
    void value()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        IniFile ini;
        ini.setBytes(content);
        QCOMPARE(ini.value(section, key, QStringLiteral("<défaut>")), expected);
        // Reading changes nothing.
        QCOMPARE(ini.toBytes(), content);
    }

    // The size counts one place for an end mark: 4 gives the three characters "abc" and 1 leaves
    // room for none. The default is cut the same way, so "123456" with size 3 gives "12".
    void bufferSize()
    {
        IniFile ini;
        ini.setBytes("[A]\r\nk=abcdef\r\n");
        QCOMPARE(ini.value("A", "k", QString(), 4), QStringLiteral("abc"));
        QCOMPARE(ini.value("A", "k", QString(), 1), QString());
        QCOMPARE(ini.value("A", "none", QStringLiteral("123456"), 3), QStringLiteral("12"));
    }

    void setValue_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // The file mixes CR LF, LF and a lone CR and has no end on its last line; each line must
        // keep its own, so the content cannot be normalised on the way.
        QTest::newRow("in place, everything else byte for byte")
            << QByteArray("; t\xEAte\r\n\r\n[Autre]\nx = 1\n\n[Table]\r\nvaleur=old\r\n  ; note\r\n[Fin]\rz=9")
            << "Table" << "valeur" << "new"
            << QByteArray("; t\xEAte\r\n\r\n[Autre]\nx = 1\n\n[Table]\r\nvaleur=new\r\n  ; note\r\n[Fin]\rz=9");
        // The key is written as the file spells it, not as the caller does, but the blanks around
        // the key, the "=" and the value are lost.
        QTest::newRow("in place keeps the file's spelling and line end")
            << QByteArray("[ALARME]\n  Valeur = 0 \n") << "alarme" << "valeur" << "1"
            << QByteArray("[ALARME]\nValeur=1\n");
        // The key goes right after the last line with content, so the blank line still separates
        // the two sections.
        QTest::newRow("new key after the section's last line")
            << QByteArray("[A]\r\nk=1\r\n\r\n[B]\r\n") << "A" << "n" << "2"
            << QByteArray("[A]\r\nk=1\r\nn=2\r\n\r\n[B]\r\n");
        // The section line has to be ended before a key can follow. With no line end in the file
        // to copy, CR LF is used.
        QTest::newRow("new key in a last section without line end")
            << QByteArray("[A]") << "A" << "k" << "v"
            << QByteArray("[A]\r\nk=v\r\n");
        QTest::newRow("new section at the end")
            << QByteArray("[A]\nk=1\n") << "B" << "k" << "2"
            << QByteArray("[A]\nk=1\n[B]\nk=2\n");
        QTest::newRow("new section after a last line without end")
            << QByteArray("[A]\nk=1") << "B" << "k" << "2"
            << QByteArray("[A]\nk=1\n[B]\nk=2\n");
        QTest::newRow("empty file")
            << QByteArray() << "B" << "k" << "2"
            << QByteArray("[B]\r\nk=2\r\n");
        // Key k exists only in the second section, yet it is added to the first: value() looks
        // there first, so changing the second would leave the new value unseen.
        QTest::newRow("duplicate sections: the first is written")
            << QByteArray("[A]\r\n[a]\r\nk=2\r\n") << "A" << "k" << "9"
            << QByteArray("[A]\r\nk=9\r\n[a]\r\nk=2\r\n");
        QTest::newRow("keys before any section are not the section's")
            << QByteArray("k=1\r\n") << "A" << "k" << "2"
            << QByteArray("k=1\r\n[A]\r\nk=2\r\n");
        // A file started from nothing is written in Windows-1252, not UTF-8.
        QTest::newRow("Windows-1252 value")
            << QByteArray() << "A" << "k" << "été €"
            << QByteArray("[A]\r\nk=\xE9t\xE9 \x80\r\n");
        QTest::newRow("UTF-8 file stays UTF-8")
            << QByteArray("\xEF\xBB\xBF[A]\r\nk=1\r\n") << "A" << "k" << "é"
            << QByteArray("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n");
        // CR and LF each become a blank, hence two blanks between "a" and "b". Written as they
        // are, they would split the value and turn its rest into a line of its own.
        QTest::newRow("line breaks in the value")
            << QByteArray() << "A" << "k" << "a\r\nb"
            << QByteArray("[A]\r\nk=a  b\r\n");
        QTest::newRow("binary junk kept")
            << QByteArray(allBytes() + "\r\n[A]\r\nk=1\r\n") << "A" << "k" << "2"
            << QByteArray(allBytes() + "\r\n[A]\r\nk=2\r\n");
        // Section and key are asked for in the other case, and the long line before the key must
        // come through without being cut, unlike a value that is read.
        QTest::newRow("1 MB line kept")
            << QByteArray("[A]\r\nbig=" + QByteArray(1 << 20, 'x') + "\r\nk=1\r\n") << "a" << "K" << "2"
            << QByteArray("[A]\r\nbig=" + QByteArray(1 << 20, 'x') + "\r\nk=2\r\n");
    }
    void setValue()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        IniFile ini;
        ini.setBytes(before);
        ini.setValue(section, key, value);
        QCOMPARE(ini.toBytes(), after);
    }

    // A key added to a section and a new section end as the file's lines do.
    void addedLinesFollowTheFileLineEnds_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("LF")
            << QByteArray("[A]\nk=1\n") << QByteArray("[A]\nk=1\nn=2\n[B]\nj=3\n");
        QTest::newRow("CR LF")
            << QByteArray("[A]\r\nk=1\r\n") << QByteArray("[A]\r\nk=1\r\nn=2\r\n[B]\r\nj=3\r\n");
        QTest::newRow("lone CR")
            << QByteArray("[A]\rk=1\r") << QByteArray("[A]\rk=1\rn=2\r[B]\rj=3\r");
        QTest::newRow("LF, last line without end")
            << QByteArray("[A]\nk=1") << QByteArray("[A]\nk=1\nn=2\n[B]\nj=3\n");
        // The first end in the file is LF, so both added parts use LF, even "n=2" straight after a
        // line ending in CR LF. The existing lines keep theirs.
        QTest::newRow("mixed: the first line end counts")
            << QByteArray("; x\n[A]\r\nk=1\r\n") << QByteArray("; x\n[A]\r\nk=1\r\nn=2\n[B]\nj=3\n");
        QTest::newRow("UTF-8 mark, LF")
            << QByteArray("\xEF\xBB\xBF[A]\n") << QByteArray("\xEF\xBB\xBF[A]\nn=2\n[B]\nj=3\n");
        QTest::newRow("one line without end: CR LF")
            << QByteArray("[A]") << QByteArray("[A]\r\nn=2\r\n[B]\r\nj=3\r\n");
        QTest::newRow("new file: CR LF")
            << QByteArray() << QByteArray("[A]\r\nn=2\r\n[B]\r\nj=3\r\n");
    }
    // The first call adds a key to section A, or creates the section when the file is empty; the
    // second adds section B at the end. The line end chosen must be the same both times, although
    // the first call has already changed the content.
    void addedLinesFollowTheFileLineEnds()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        IniFile ini;
        ini.setBytes(before);
        ini.setValue("A", "n", "2");
        ini.setValue("B", "j", "3");
        QCOMPARE(ini.toBytes(), after);
    }

    // Checks that lookups follow edits made to the same object without loading again.
    void writtenValueReadsBack()
    {
        IniFile ini;
        ini.setBytes("[A]\r\nk=1\r\n");
        ini.setValue("A", "k", QStringLiteral("é"));
        ini.setValue("B", "j", QStringLiteral("x"));
        // Section B already stands after A at this point, so the key must be inserted in the
        // middle and the places of later lines must still be right.
        ini.setValue("A", "n", QStringLiteral("y"));
        QCOMPARE(ini.value("A", "k"), QStringLiteral("é"));
        QCOMPARE(ini.value("b", "J"), QStringLiteral("x"));
        QCOMPARE(ini.value("A", "n"), QStringLiteral("y"));
        QCOMPARE(ini.toBytes(), QByteArray("[A]\r\nk=\xE9\r\nn=y\r\n[B]\r\nj=x\r\n"));
    }

    // A settings file that is a pipe (or a device) is refused at once with
    // its reason: the console starts instead of waiting for a writer.
    void pipeIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("param.ini");
        // Opening a pipe to read normally blocks until something opens it to write, so an attempt
        // to open this one would hang the test rather than fail it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        IniFile ini;
        QString error;
        QVERIFY(!ini.load(path, &error));
        QCOMPARE(error, QStringLiteral("Ceci n'est pas un fichier ordinaire : ") + QDir::toNativeSeparators(path));
        QVERIFY(ini.isEmpty());
    }

    // Follows one path from missing file to created file to edited file. A failed load must leave
    // an empty but usable object: lookups give the default, and a value can be set and saved.
    void loadAndSave()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("param.ini");

        IniFile ini;
        QString error;
        QVERIFY(!ini.load(path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(ini.isEmpty());
        QCOMPARE(ini.value("A", "k", "d"), QStringLiteral("d"));

        // Saving creates the file.
        ini.setValue("A", "k", "1");
        QVERIFY2(ini.save(path, &error), qPrintable(error));
        QCOMPARE(readAll(path), QByteArray("[A]\r\nk=1\r\n"));

        // A file read from disk is written back unchanged but for the edit.
        const QByteArray original("\r\n; c\n[A]\rk=1\r\n[B]\nj=2");
        {
            // The inner block closes the file, and so flushes it, before the load below. WriteOnly
            // alone also truncates what the earlier save left.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
        }
        IniFile again;
        QVERIFY(again.load(path));
        QCOMPARE(again.toBytes(), original);
        again.setValue("B", "j", "3");
        QVERIFY(again.save(path));
        // The edited line was the last one and had no end; the save must not add one, nor change
        // the mixed ends before it.
        QCOMPARE(readAll(path), QByteArray("\r\n; c\n[A]\rk=1\r\n[B]\nj=3"));
    }

    // save() does not create folders: it must return false with a reason and leave nothing at the
    // path.
    void saveIntoMissingFolderFails()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        IniFile ini;
        ini.setValue("A", "k", "1");
        QString error;
        QVERIFY(!ini.save(dir.filePath("absent/param.ini"), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("absent/param.ini")));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
