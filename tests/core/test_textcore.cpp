/*
 * Pins down how text from files and fields becomes numbers and lines, and how it goes back to
 * disk. Rows give one input and its exact result to the number and line functions, while the file
 * tests build their own files in a temporary folder. The default locale is the one state the tests
 * share: some change it to show what does or doesn't depend on it, and cleanup() puts it back.
 */
#include "core/textfile.h"
#include "core/textnumbers.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace jdl;

class TestTextCore : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each row, failed ones included. The default locale belongs to the whole process,
    // so a row's choice would otherwise reach the tests after it.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The rows fix a lenient reading: blanks are skipped wherever they stand, a sign counts only
    // in front, one point is allowed, and the first other character ends the number. With no digit
    // read the result is 0, so a caller can't tell "abc" from "0".
    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("plain") << "65" << 65.0;
        QTest::newRow("blanks around") << "  65  " << 65.0;
        QTest::newRow("blanks inside") << " 7 0 " << 70.0;
        QTest::newRow("point decimals") << "62.5" << 62.5;
        // Only the point is a decimal mark here, so "70,5" gives 70; parseLocaleNumber() is the
        // one that takes the comma.
        QTest::newRow("comma stops") << "70,5" << 70.0;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("plus") << "+12abc" << 12.0;
        QTest::newRow("sign after blanks") << " - 5" << -5.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("text") << "abc" << 0.0;
        QTest::newRow("lone sign") << "-" << 0.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        // Reading the exponent would give 1000000000 instead of 1.
        QTest::newRow("exponent not read") << "1e9" << 1.0;
        QTest::newRow("second sign stops") << "5-3" << 5.0;
    }
    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        // The prefix is needed: inside the class the test of the same name hides the function,
        // whatever the using directive says.
        QCOMPARE(jdl::leadingNumber(text), expected);
    }

    // A half goes to the even neighbour: 127.5 up to 128 but 126.5 down to 126. Rounding halves
    // away from zero would give 127, 1 and -3 for 126.5, 0.5 and -2.5. Those values are exact in
    // binary, so they are true halves.
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("127.5") << 127.5 << 128.0;
        QTest::newRow("126.5") << 126.5 << 126.0;
        QTest::newRow("0.5") << 0.5 << 0.0;
        QTest::newRow("1.5") << 1.5 << 2.0;
        QTest::newRow("2.4") << 2.4 << 2.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
    }
    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(jdl::roundHalfEven(value), expected);
    }

    void formatNumber_data()
    {
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fr fraction") << QLocale::French << 62.5 << "62,5";
        // The interface is French whatever the user's locale.
        QTest::newRow("en fraction") << QLocale::English << 62.5 << "62,5";
        QTest::newRow("C fraction") << QLocale::C << 23.5 << "23,5";
        QTest::newRow("whole") << QLocale::French << 70.0 << "70";
        // A French locale would normally set a separator after the 6; the text must hold none.
        QTest::newRow("no group separator") << QLocale::French << 6553.5 << "6553,5";
        // 235.6 has no exact binary form; the text must still stop at the tenth.
        QTest::newRow("tenth") << QLocale::French << 2356 / 10.0 << "235,6";
        // -0.0 equals 0 as a number, so only the text can betray its sign.
        QTest::newRow("negative zero") << QLocale::English << -0.0 << "0";
    }
    void formatNumber()
    {
        QFETCH(QLocale::Language, language);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(language));
        QCOMPARE(jdl::formatNumber(value), expected);
    }

    void parseLocaleNumber()
    {
        double v = 0;
        QLocale::setDefault(QLocale(QLocale::French));
        QVERIFY(jdl::parseLocaleNumber("127,5", &v));
        QCOMPARE(v, 127.5);
        QVERIFY(jdl::parseLocaleNumber("12", &v));
        QCOMPARE(v, 12.0);
        // A text that is no number is refused through the return value, where leadingNumber()
        // would answer 0.
        QVERIFY(!jdl::parseLocaleNumber("abc", &v));
        QVERIFY(!jdl::parseLocaleNumber("", &v));
        QLocale::setDefault(QLocale(QLocale::English));
        QVERIFY(jdl::parseLocaleNumber("126.5", &v));
        QCOMPARE(v, 126.5);
        // English groups thousands with a comma, yet this must read as 126.5, neither refused nor
        // taken for 1265.
        QVERIFY(jdl::parseLocaleNumber("126,5", &v));   // the interface's way
        QCOMPARE(v, 126.5);
    }

    void windows1252RoundTrip()
    {
        const QString text = QStringLiteral("Général é € œ “x” ÿ");
        const QByteArray bytes = encodeWindows1252(text);
        // One byte for each UTF-16 unit: every character of this text has a place in the code
        // page.
        QCOMPARE(bytes.size(), text.size());
        // The cast matters where char is signed: 0xE9 would compare as -23.
        QCOMPARE(static_cast<unsigned char>(bytes.at(1)), 0xE9u);   // é
        QCOMPARE(decodeWindows1252(bytes), text);
        QCOMPARE(encodeWindows1252(QStringLiteral("日")), QByteArray("?"));

        // Every byte reads as one character and writes back the same; the
        // bytes 0x80..0x9F as the code page says, its five undefined ones
        // as the C1 control of their value.
        QByteArray all;
        // An int counter, since an 8-bit one could never reach 256 and the loop would not end.
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        const QString decoded = decodeWindows1252(all);
        QCOMPARE(decoded.size(), 256);
        QCOMPARE(encodeWindows1252(decoded), all);
        const QList<QPair<int, char16_t>> high = {
            {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
            {0x90, 0x0090}, {0x96, 0x2013}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFF, 0x00FF}};
        for (const auto &[byte, unit] : high)
            QCOMPARE(decoded.at(byte).unicode(), unit);

        // What it cannot hold: "?" for each UTF-16 unit, a lone surrogate
        // included; a U+001A of the text stays itself.
        QString cannot = QStringLiteral(u"a\u0080b\u65E5c\U0001F600d\u001Ae");
        // Added as a bare unit, because a string literal can't name a lone surrogate.
        cannot.append(QChar(0xDC00));
        // U+0080 becomes "?" since byte 0x80 already stands for the euro sign; the emoji is two
        // units and so gives two. The literal is split after \x1A because the "e" would be read as
        // one more hex digit.
        QCOMPARE(encodeWindows1252(cannot), QByteArray("a?b?c??d\x1A" "e?"));
    }

    // A line end closes a line rather than separating two, so a final one adds no empty line:
    // "a\r\nb\r\n" is two lines, "\r\n" is one empty line and "" is none.
    void splitLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("crlf") << "a\r\nb\r\n" << QStringList{"a", "b"};
        QTest::newRow("lf") << "a\nb" << QStringList{"a", "b"};
        QTest::newRow("lone cr") << "a\rb\r" << QStringList{"a", "b"};
        QTest::newRow("blank lines kept") << "a\r\n\r\nb" << QStringList{"a", "", "b"};
        // The first CR ends "a", then CR LF together end an empty line.
        QTest::newRow("cr cr lf") << "a\r\r\nb" << QStringList{"a", "", "b"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("only an end") << "\r\n" << QStringList{""};
    }
    void splitLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(jdl::splitLines(text), lines);
    }

    void readTextLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("f.txt");
        // A missing file gives no value at all, which keeps it apart from a file without lines.
        QVERIFY(!jdl::readTextLines(path).has_value());

        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The mark must not end up in front of "12". The literal is split so that \xBF doesn't
        // swallow the digits.
        f.write("\xEF\xBB\xBF" "12\r\n\xC3\xA9");   // UTF-8 with its mark
        f.close();
        QCOMPARE(*jdl::readTextLines(path), (QStringList{"12", QStringLiteral("é")}));

        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A lone 0xE9 is not valid UTF-8, which is what has to send the reading to Windows-1252.
        // The CR alone also ends a line here.
        f.write("12\r\xE9");   // Windows-1252
        f.close();
        QCOMPARE(*jdl::readTextLines(path), (QStringList{"12", QStringLiteral("é")}));
    }

    // Anything but a regular file is refused at once: a pipe with no writer
    // or a device would otherwise hold the reader for good.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("problem");
        QTest::newRow("pipe") << "pipe" << int(jdl::FileProblem::NotRegularFile);
        QTest::newRow("device") << "device" << int(jdl::FileProblem::NotRegularFile);
        QTest::newRow("folder") << "folder" << int(jdl::FileProblem::IsFolder);
        QTest::newRow("link to a pipe") << "link" << int(jdl::FileProblem::NotRegularFile);
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(int, problem);
        QTemporaryDir dir;
        const QString pipe = dir.filePath("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QString path = pipe;
        // Reading /dev/zero never comes to an end, so the refusal can't wait for the data to run
        // out.
        if (kind == "device")
            path = "/dev/zero";
        else if (kind == "folder")
            path = dir.path();
        else if (kind == "link") {
            // The link has an ordinary file name; what counts is the pipe it leads to.
            path = dir.filePath("animation1.txt");
            QVERIFY(QFile::link(pipe, path));
        }
        jdl::FileProblem got = jdl::FileProblem::None;
        // The limit, 16777216 bytes, is spelled out only to reach the third argument, which
        // receives the reason.
        QVERIFY(!jdl::readTextLines(path, 16 * 1024 * 1024, &got).has_value());
        QCOMPARE(int(got), problem);
        QFile file(path);
        // The opening function must refuse by itself too, and leave the QFile closed.
        QVERIFY(!jdl::openRegularFileForReading(file));
        QVERIFY(!file.isOpen());
        QVERIFY(jdl::fileProblemText(got, jdl::FileAccess::Read, "x").startsWith(QStringLiteral("Ceci ")));
    }

    // Only the temporary files of the console's own saves are taken for
    // leftovers: a user's file with a like name never is.
    void saveLeftoverNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("leftover");
        // A leftover is a dot, the file's name, ".jdl-" and exactly six ASCII letters or digits;
        // the refused rows each break one part of that.
        QTest::newRow("param.ini's") << ".param.ini.jdl-Ab12Cd" << true;
        QTest::newRow("a cycle's") << ".Cycle_1.txt.jdl-000000" << true;
        QTest::newRow("not hidden") << "param.ini.jdl-Ab12Cd" << false;
        // Nothing stands between the leading dot and ".jdl-", so there is no file it could belong
        // to.
        QTest::newRow("no file name") << "..jdl-Ab12Cd" << false;
        QTest::newRow("five characters") << ".param.ini.jdl-Ab12C" << false;
        QTest::newRow("seven characters") << ".param.ini.jdl-Ab12Cde" << false;
        QTest::newRow("not a letter or digit") << ".param.ini.jdl-Ab1-Cd" << false;
        // Unicode counts é as a letter, so a test with QChar::isLetter() would wrongly accept it.
        QTest::newRow("accented letter") << QStringLiteral(".param.ini.jdl-Ab12Cé") << false;
        QTest::newRow("the toolkit's pattern") << "param.ini.Ab12Cd" << false;
        QTest::newRow("a user's backup") << "param.ini.backup" << false;
    }
    void saveLeftoverNames()
    {
        QFETCH(QString, name);
        QTEST(jdl::isSaveLeftoverName(name), "leftover");
    }

    void writeFileAtomically()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        QString error;
        QVERIFY(jdl::writeFileAtomically(path, "one", &error));
        // The second save meets an existing file and must replace it whole.
        QVERIFY(jdl::writeFileAtomically(path, "two", &error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("two"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"});

        // The missing folder is not created: the save fails and says why.
        QVERIFY(!jdl::writeFileAtomically(dir.filePath("missing/out.txt"), "x", &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTextCore)
#include "test_textcore.moc"
