#include "core/programfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace jdl;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestProgramFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void perUserFolderFollowsXdg_data();
    void perUserFolderFollowsXdg();
    void dataFolderIsBesideBin();

    void choosesFolder_data();
    void choosesFolder();

    void keepsWhatTheUserChanged();
    void filesFoundWhateverTheCaseOfTheirNames();
    void userCopyIsWritable();
    void unusablePerUserFolderFallsBackToData();

private:
    ProgramFolderInputs inputs(bool executableWritable) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_exe;
    QString m_data;
    QString m_home;
    QString m_perUser;

    const QByteArray m_dataSettings = "[Skin]\r\nText1=int3_off.jpg\r\n";
    const QByteArray m_picture = QByteArray("BM\x00\x01\xff\xfe", 6);
};

void TestProgramFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QDir root(m_dir->path());
    m_exe = root.filePath(QStringLiteral("prefix/bin"));
    m_data = root.filePath(QStringLiteral("prefix/share/jeu-de-lumiere"));
    m_home = root.filePath(QStringLiteral("home"));
    m_perUser = m_home + QStringLiteral("/.local/share/jeu-de-lumiere");
    QVERIFY(QDir().mkpath(m_exe));
    QVERIFY(QDir().mkpath(m_home));

    // The executable, as every folder that holds it has it.
    const QString program = m_exe + QStringLiteral("/jeu-de-lumiere");
    writeFile(program, "\x7f" "ELF");
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
}

ProgramFolderInputs TestProgramFolder::inputs(bool executableWritable) const
{
    ProgramFolderInputs in;
    in.executableFolder = m_exe;
    in.dataFolder = m_data;
    in.home = m_home;
    const QString exe = QDir::cleanPath(m_exe);
    in.isWritable = [exe, executableWritable](const QString &folder) {
        return folder == exe ? executableWritable : true;
    };
    return in;
}

void TestProgramFolder::perUserFolderFollowsXdg_data()
{
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << QString() << "/home/ana" << "/home/ana/.local/share/jeu-de-lumiere";
    QTest::newRow("absolute") << "/data/ana/" << "/home/ana" << "/data/ana/jeu-de-lumiere";
    // Relative values are invalid and ignored.
    QTest::newRow("relative") << "share" << "/home/ana" << "/home/ana/.local/share/jeu-de-lumiere";
}

void TestProgramFolder::perUserFolderFollowsXdg()
{
    QFETCH(QString, xdg);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    QCOMPARE(perUserProgramFolder(xdg, home), expected);
}

void TestProgramFolder::dataFolderIsBesideBin()
{
    QCOMPARE(installedDataFolder(QStringLiteral("/usr/bin")), QStringLiteral("/usr/share/jeu-de-lumiere"));
    QCOMPARE(installedDataFolder(QStringLiteral("/opt/jdl/bin/")), QStringLiteral("/opt/jdl/share/jeu-de-lumiere"));
}

void TestProgramFolder::choosesFolder_data()
{
    QTest::addColumn<bool>("executableHasSettings");
    QTest::addColumn<bool>("executableWritable");
    QTest::addColumn<bool>("dataInstalled");
    QTest::addColumn<QString>("expected");   // "exe" or "user"
    QTest::addColumn<QString>("source");     // where the user's files come from: "data", "exe", ""

    // The build's program folder, even with an installed copy beside it.
    QTest::newRow("build folder") << true << true << true << "exe" << "";
    // Installed and run as an ordinary user: /usr/bin cannot be written.
    QTest::newRow("installed") << false << false << true << "user" << "data";
    // Installed and run by root: /usr/bin can be written but is no program folder.
    QTest::newRow("installed, root") << false << true << true << "user" << "data";
    // A read-only copy of a program folder with nothing installed.
    QTest::newRow("read-only program folder") << true << false << false << "user" << "exe";
    // Nothing anywhere: the bare folder of the executable, as ever.
    QTest::newRow("bare writable folder") << false << true << false << "exe" << "";
    QTest::newRow("bare read-only folder") << false << false << false << "user" << "";
}

void TestProgramFolder::choosesFolder()
{
    QFETCH(bool, executableHasSettings);
    QFETCH(bool, executableWritable);
    QFETCH(bool, dataInstalled);
    QFETCH(QString, expected);
    QFETCH(QString, source);

    if (executableHasSettings) {
        writeFile(m_exe + QStringLiteral("/param.ini"), "[Skin]\r\nText1=exe\r\n");
        writeFile(m_exe + QStringLiteral("/animation1.txt"), "1\r\n2\r\n");
    }
    if (dataInstalled) {
        QVERIFY(QDir().mkpath(m_data));
        writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
        writeFile(m_data + QStringLiteral("/bout_on.dib"), m_picture);
        writeFile(m_data + QStringLiteral("/exemple.txt"), "animation1.txt\r\n");
    }

    const ProgramFolder result = resolveProgramFolder(inputs(executableWritable));
    QVERIFY2(result.problem.isEmpty(), qPrintable(result.problem));
    QVERIFY(result.failed.isEmpty());

    if (expected == QLatin1String("exe")) {
        QCOMPARE(result.path, QDir::cleanPath(m_exe));
        QVERIFY(!result.perUser);
        QVERIFY(result.copied.isEmpty());
        QVERIFY(!QFileInfo::exists(m_perUser));
        return;
    }

    QCOMPARE(result.path, m_perUser);
    QVERIFY(result.perUser);
    QVERIFY(QFileInfo(m_perUser).isDir());
    QStringList expectedFiles;
    if (source == QLatin1String("data"))
        expectedFiles = filesIn(m_data);
    else if (source == QLatin1String("exe"))
        expectedFiles = {QStringLiteral("animation1.txt"), QStringLiteral("param.ini")};   // not the program
    QCOMPARE(filesIn(m_perUser), expectedFiles);
    QCOMPARE(result.copied, expectedFiles);
    const QString from = source == QLatin1String("data") ? m_data : m_exe;
    for (const QString &name : expectedFiles)
        QCOMPARE(readFile(m_perUser + QLatin1Char('/') + name), readFile(from + QLatin1Char('/') + name));
}

void TestProgramFolder::keepsWhatTheUserChanged()
{
    QVERIFY(QDir().mkpath(m_data));
    writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
    writeFile(m_data + QStringLiteral("/bout_on.dib"), m_picture);
    writeFile(m_data + QStringLiteral("/exemple.txt"), "animation1.txt\r\n");

    // XDG_DATA_HOME names the user's folder, which already has some files.
    const QString xdg = m_dir->filePath(QStringLiteral("xdg"));
    const QString user = xdg + QStringLiteral("/jeu-de-lumiere");
    QVERIFY(QDir().mkpath(user));
    writeFile(user + QStringLiteral("/param.ini"), "[Skin]\r\nText1=mine.jpg\r\n");
    writeFile(user + QStringLiteral("/animation1.txt"), "255\r\n");
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone.dib")), user + QStringLiteral("/bout_on.dib")));

    ProgramFolderInputs in = inputs(false);
    in.xdgDataHome = xdg;
    const ProgramFolder result = resolveProgramFolder(in);

    QCOMPARE(result.path, user);
    QCOMPARE(result.copied, QStringList{QStringLiteral("exemple.txt")});
    QVERIFY(result.failed.isEmpty());
    QCOMPARE(readFile(user + QStringLiteral("/param.ini")), QByteArray("[Skin]\r\nText1=mine.jpg\r\n"));
    QCOMPARE(readFile(user + QStringLiteral("/animation1.txt")), QByteArray("255\r\n"));
    QVERIFY(QFileInfo(user + QStringLiteral("/bout_on.dib")).isSymLink());
    QCOMPARE(readFile(user + QStringLiteral("/exemple.txt")), QByteArray("animation1.txt\r\n"));
    QVERIFY(!QFileInfo::exists(m_perUser));

    // A second start copies nothing more.
    QVERIFY(resolveProgramFolder(in).copied.isEmpty());
}

void TestProgramFolder::filesFoundWhateverTheCaseOfTheirNames()
{
    // A writable folder whose settings file is spelt "PARAM.INI" is a
    // complete program folder.
    writeFile(m_exe + QStringLiteral("/PARAM.INI"), "[Skin]\r\nText1=exe\r\n");
    ProgramFolder result = resolveProgramFolder(inputs(true));
    QCOMPARE(result.path, QDir::cleanPath(m_exe));
    QVERIFY(!result.perUser);

    // The user's files in other cases are the installed ones already there.
    QVERIFY(QDir().mkpath(m_data));
    writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
    writeFile(m_data + QStringLiteral("/exemple.txt"), "animation1.txt\r\n");
    writeFile(m_data + QStringLiteral("/cycle_1.txt"), "1\r\n");
    QVERIFY(QDir().mkpath(m_perUser));
    writeFile(m_perUser + QStringLiteral("/Param.INI"), "[Skin]\r\nText1=mine.jpg\r\n");
    writeFile(m_perUser + QStringLiteral("/Cycle_1.txt"), "2\r\n");
    result = resolveProgramFolder(inputs(false));
    QCOMPARE(result.path, m_perUser);
    QCOMPARE(result.copied, QStringList{QStringLiteral("exemple.txt")});
    QCOMPARE(filesIn(m_perUser), (QStringList{QStringLiteral("Cycle_1.txt"), QStringLiteral("Param.INI"),
                                              QStringLiteral("exemple.txt")}));
}

void TestProgramFolder::userCopyIsWritable()
{
    QVERIFY(QDir().mkpath(m_data));
    const QString installed = m_data + QStringLiteral("/param.ini");
    writeFile(installed, m_dataSettings);
    QVERIFY(QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    const ProgramFolder result = resolveProgramFolder(inputs(false));

    QCOMPARE(result.copied, QStringList{QStringLiteral("param.ini")});
    const QFileDevice::Permissions permissions = QFile::permissions(m_perUser + QStringLiteral("/param.ini"));
    QVERIFY(permissions.testFlag(QFileDevice::WriteOwner));
    QVERIFY(permissions.testFlag(QFileDevice::ReadOwner));
}

void TestProgramFolder::unusablePerUserFolderFallsBackToData()
{
    QVERIFY(QDir().mkpath(m_data));
    writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
    // A file stands where the per-user folder should go.
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/.local/share")));
    writeFile(m_perUser, "not a folder");

    const ProgramFolder result = resolveProgramFolder(inputs(false));

    QCOMPARE(result.path, QDir::cleanPath(m_data));
    QVERIFY(!result.perUser);
    QVERIFY(result.problem.contains(m_perUser));
    QVERIFY(result.copied.isEmpty());
    QCOMPARE(readFile(m_perUser), QByteArray("not a folder"));
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "test_programfolder.moc"
