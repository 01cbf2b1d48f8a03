// dmx.ini: what the console keeps of DMX through OLA. Read back as written;
// a bad value keeps its own link off and is named, never replaced by a
// default that would drive other channels; a change writes only its own
// entries, every other byte staying; a file that cannot be read is never
// replaced.

#include "backend/dmxsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace jdl;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDmxSettings : public QObject
{
    Q_OBJECT
private slots:
    void savedSettingsReadBack();
    void badValuesKeepTheirLinkOff_data();
    void badValuesKeepTheirLinkOff();
    void changeWritesOnlyItsEntries_data();
    void changeWritesOnlyItsEntries();
    void unreadableFileIsNeverReplaced_data();
    void unreadableFileIsNeverReplaced();
};

void TestDmxSettings::savedSettingsReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dmx.ini"));
    QString message = QStringLiteral("stale");
    QCOMPARE(readDmxSettings(path, dir.path(), &message), DmxSettings());   // no file: defaults, silently
    QVERIFY(message.isEmpty());

    // A line of the user's own stays where it is.
    writeFile(path, "; mes univers\r\n[Sortie DMX]\r\nactive=0\r\ncommentaire=garde\r\n");
    DmxSettings s;
    s.outputOn = true;
    s.outputUniverse = 0;
    s.outputAddress = 505;
    s.onLevel = 1;
    s.inputOn = true;
    s.inputUniverse = 65535;
    s.inputAddress = 17;
    s.olaPort = 19010;
    QString error;
    QVERIFY2(saveDmxSettings(s, path, dir.path(), &error), qPrintable(error));
    const DmxSettingsRead read = readDmxSettingsFile(path, dir.path());
    QCOMPARE(read.settings, s);
    QVERIFY(read.problems().isEmpty());
    QVERIFY(read.outputUsable() && read.inputUsable());
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("; mes univers\r\n[Sortie DMX]\r\nactive=1\r\n"));
    QVERIFY(bytes.contains("commentaire=garde\r\n"));
}

void TestDmxSettings::badValuesKeepTheirLinkOff_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("outputUsable");
    QTest::addColumn<bool>("inputUsable");
    QTest::addColumn<QStringList>("named");   // each in the problems
    QTest::addColumn<int>("outputAddress");   // as read, for the dialog
    QTest::addColumn<int>("onLevel");

    // The one seen at a show: address and level out of range.
    QTest::newRow("address 512, level 300")
        << QByteArray("[Sortie DMX]\nactive=1\nunivers=1\nadresse=512\nniveau=300\n") << false << true
        << QStringList{QStringLiteral("sortie DMX non démarrée"), QStringLiteral("[Sortie DMX] adresse = 512 : hors de 1 à 505"),
                       QStringLiteral("[Sortie DMX] niveau = 300 : hors de 1 à 255")}
        << 512 << 300;
    QTest::newRow("address 0") << QByteArray("[Sortie DMX]\nactive=1\nadresse=0\n") << false << true
                               << QStringList{QStringLiteral("[Sortie DMX] adresse = 0")} << 0 << 255;
    QTest::newRow("level 0") << QByteArray("[Sortie DMX]\nactive=1\nadresse=9\nniveau=0\n") << false << true
                             << QStringList{QStringLiteral("[Sortie DMX] niveau = 0")} << 9 << 0;
    QTest::newRow("universe past 65535") << QByteArray("[Sortie DMX]\nactive=1\nunivers=70000\n") << false << true
                                         << QStringList{QStringLiteral("[Sortie DMX] univers = 70000")} << 1 << 255;
    QTest::newRow("level not a number")
        << QByteArray("[Sortie DMX]\nactive=1\nniveau=beaucoup\n") << false << true
        << QStringList{QStringLiteral("[Sortie DMX] niveau = beaucoup : ce n'est pas un nombre")} << 1 << 255;
    QTest::newRow("output switch unreadable") << QByteArray("[Sortie DMX]\nactive=oui\n") << false << true
                                              << QStringList{QStringLiteral("sortie DMX non démarrée"),
                                                             QStringLiteral("[Sortie DMX] active = oui : 0 ou 1 attendu")}
                                              << 1 << 255;
    // The input's own entries keep the input off, not the output.
    QTest::newRow("input address 506")
        << QByteArray("[Sortie DMX]\nactive=1\n[Entree DMX]\nactive=1\nunivers=2\nadresse=506\n") << true << false
        << QStringList{QStringLiteral("entrée DMX non démarrée"), QStringLiteral("[Entree DMX] adresse = 506")} << 1 << 255;
    QTest::newRow("input universe negative")
        << QByteArray("[Entree DMX]\nactive=1\nunivers=-1\n") << true << false
        << QStringList{QStringLiteral("[Entree DMX] univers = -1 : hors de 0 à 65535")} << 1 << 255;
    QTest::newRow("input switch 2") << QByteArray("[Entree DMX]\nactive=2\n") << true << false
                                    << QStringList{QStringLiteral("[Entree DMX] active = 2")} << 1 << 255;
    // olad's port is both links'.
    QTest::newRow("port 0") << QByteArray("[Sortie DMX]\nactive=1\n[OLA]\nport=0\n") << false << false
                            << QStringList{QStringLiteral("[OLA] port = 0 : hors de 1 à 65535")} << 1 << 255;
    // A link left off is not kept from anything, but its fault is named.
    QTest::newRow("output off, address bad") << QByteArray("[Sortie DMX]\nactive=0\nadresse=600\n") << false << true
                                             << QStringList{QStringLiteral("[Sortie DMX] adresse = 600")} << 600 << 255;
}

void TestDmxSettings::badValuesKeepTheirLinkOff()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, outputUsable);
    QFETCH(bool, inputUsable);
    QFETCH(QStringList, named);
    QFETCH(int, outputAddress);
    QFETCH(int, onLevel);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dmx.ini"));
    writeFile(path, file);
    const DmxSettingsRead read = readDmxSettingsFile(path, dir.path());
    QCOMPARE(read.problem, FileProblem::None);
    // "Usable" is what start() checks before starting an asked-for link.
    const bool outputStarts = read.settings.outputOn && read.outputUsable();
    QVERIFY(!outputStarts || outputUsable);
    QCOMPARE(read.outputUsable(), outputUsable);
    QCOMPARE(read.inputUsable(), inputUsable);
    QCOMPARE(read.settings.outputAddress, outputAddress);
    QCOMPARE(read.settings.onLevel, onLevel);
    const QString problems = read.problems().join(QLatin1Char('\n'));
    QVERIFY2(problems.startsWith(QStringLiteral("dmx.ini : ")), qPrintable(problems));
    for (const QString &part : named)
        QVERIFY2(problems.contains(part), qPrintable(problems + QStringLiteral("\nmissing: ") + part));
    QVERIFY2(!problems.contains(QStringLiteral("par défaut")), qPrintable(problems));
    // A link the file leaves off is not said to be kept off.
    if (!read.settings.outputOn && !read.outputSwitchFault)
        QVERIFY2(!problems.contains(QStringLiteral("sortie DMX non démarrée")), qPrintable(problems));
}

void TestDmxSettings::changeWritesOnlyItsEntries_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QByteArray>("after");
    const QByteArray handMade("; réglé à la main\r\n[Sortie DMX]\r\nactive=1\r\nunivers = 1\r\nadresse=512\r\n"
                              "niveau=300\r\ncouleur=bleu\r\n\xff\xfe ligne illisible\r\n[Entree DMX]\r\nactive=0\r\n"
                              "univers=2\r\n[OLA]\r\nport=9010\r\n");
    // The input switched on: only its switch line moves (and its missing
    // address is added); the output's bad lines, the comment, the unknown
    // and unreadable lines stay.
    QByteArray inputOn = handMade;
    inputOn.replace("[Entree DMX]\r\nactive=0\r\nunivers=2\r\n", "[Entree DMX]\r\nactive=1\r\nunivers=2\r\nadresse=1\r\n");
    QTest::newRow("input switch") << handMade << int(DmxInputSwitch | DmxInputSource) << inputOn;
    // The output mended from the dialog: the two bad numbers rewritten in
    // place; "active=1" and "univers = 1" already say what the console
    // would write, and keep their bytes.
    QByteArray mended = handMade;
    mended.replace("adresse=512\r\n", "adresse=505\r\n");
    mended.replace("niveau=300\r\n", "niveau=255\r\n");
    QTest::newRow("output mended") << handMade << int(DmxOutputSwitch | DmxOutputTarget) << mended;
    // Entries missing are added at the end of their section.
    QTest::newRow("missing entries added")
        << QByteArray("# rien\n[Entree DMX]\nunivers=2\n") << int(DmxInputSwitch | DmxInputSource)
        << QByteArray("# rien\n[Entree DMX]\nunivers=2\nactive=1\nadresse=1\n");
}

void TestDmxSettings::changeWritesOnlyItsEntries()
{
    QFETCH(QByteArray, before);
    QFETCH(int, entries);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dmx.ini"));
    writeFile(path, before);
    DmxSettings s = readDmxSettingsFile(path, dir.path()).settings;
    if (entries & DmxInputSwitch)
        s.inputOn = true;
    if (entries & DmxOutputTarget) {
        s.outputOn = true;
        s.outputAddress = 505;
        s.onLevel = 255;
    }
    QString error;
    QVERIFY2(saveDmxSettings(s, path, dir.path(), &error, entries), qPrintable(error));
    QCOMPARE(readAll(path), after);
}

void TestDmxSettings::unreadableFileIsNeverReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("problem");
    QTest::newRow("binary") << QStringLiteral("binary") << int(FileProblem::NotText);
    QTest::newRow("too big") << QStringLiteral("big") << int(FileProblem::TooBig);
    QTest::newRow("pipe") << QStringLiteral("fifo") << int(FileProblem::NotRegularFile);
    QTest::newRow("folder") << QStringLiteral("folder") << int(FileProblem::IsFolder);
    QTest::newRow("link out of the folder") << QStringLiteral("link out") << int(FileProblem::LinkLeavesFolder);
    if (::geteuid() != 0)   // root reads anything
        QTest::newRow("no access") << QStringLiteral("no access") << int(FileProblem::AccessDenied);
}

void TestDmxSettings::unreadableFileIsNeverReplaced()
{
    QFETCH(QString, kind);
    QFETCH(int, problem);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("dmx.ini"));
    QByteArray original;
    if (kind == QLatin1String("binary")) {
        original = QByteArray("[Sortie DMX]\nactive=1\n\0\x01\x02", 24);
        writeFile(path, original);
    } else if (kind == QLatin1String("big")) {
        original = QByteArray("[Sortie DMX]\nactive=1\n") + QByteArray(100 * 1024, ';');
        writeFile(path, original);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dmx.ini")));
    } else if (kind == QLatin1String("link out")) {
        original = "[Sortie DMX]\nactive=1\nunivers=4\n";
        writeFile(elsewhere.filePath(QStringLiteral("dmx.ini")), original);
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("dmx.ini")), path));
    } else {
        original = "[Sortie DMX]\nactive=1\n";
        writeFile(path, original);
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    const QFileInfo before(path);

    // Read: nothing starts, the file is named with its reason.
    const DmxSettingsRead read = readDmxSettingsFile(path, dir.path());
    QCOMPARE(int(read.problem), problem);
    QCOMPARE(read.settings, DmxSettings());
    QVERIFY(!read.outputUsable() && !read.inputUsable());
    QCOMPARE(read.problems().size(), 1);
    QVERIFY2(read.problems().first().contains(QStringLiteral("dmx.ini")), qPrintable(read.problems().first()));

    // Saved: refused, said, and the file is as it was.
    DmxSettings s;
    s.outputOn = true;
    s.outputUniverse = 3;
    QString error;
    bool leftAsIs = false;
    QVERIFY(!saveDmxSettings(s, path, dir.path(), &error, DmxAllEntries, &leftAsIs));
    QVERIFY(leftAsIs);
    QVERIFY2(error.startsWith(QStringLiteral("dmx.ini laissé tel quel (")) && error.contains(QStringLiteral(": dmx.ini)")),
             qPrintable(error));
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    if (kind == QLatin1String("link out")) {
        QCOMPARE(readAll(elsewhere.filePath(QStringLiteral("dmx.ini"))), original);
    } else if (!original.isEmpty()) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readAll(path), original);
    }
}

QTEST_GUILESS_MAIN(TestDmxSettings)
#include "test_dmxsettings.moc"
