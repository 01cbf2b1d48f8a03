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

    void earlierFolderHasItsSettingsMovedOnce();
    void settingsAlreadyInConfigurationStay();
    void samplesCopiedOnFirstUseOnly();
    void filesFoundWhateverTheCaseOfTheirNames();
    void userCopyIsWritable();
    void unusablePerUserFolderFallsBackToData_data();
    void unusablePerUserFolderFallsBackToData();

    void fileKinds_data();
    void fileKinds();
    void filesAnsweredByKind();

private:
    ProgramFolderInputs inputs(bool executableWritable) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_exe;
    QString m_data;
    QString m_home;
    QString m_perUser;
    QString m_config;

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
    m_config = m_home + QStringLiteral("/.config/jeu-de-lumiere");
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
    QTest::addColumn<bool>("config");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("data, unset") << false << QString() << "/home/ana" << "/home/ana/.local/share/jeu-de-lumiere";
    QTest::newRow("data, absolute") << false << "/data/ana/" << "/home/ana" << "/data/ana/jeu-de-lumiere";
    // Relative values are invalid and ignored.
    QTest::newRow("data, relative") << false << "share" << "/home/ana" << "/home/ana/.local/share/jeu-de-lumiere";
    QTest::newRow("config, unset") << true << QString() << "/home/ana" << "/home/ana/.config/jeu-de-lumiere";
    QTest::newRow("config, absolute") << true << "/etc/ana" << "/home/ana" << "/etc/ana/jeu-de-lumiere";
    QTest::newRow("config, relative") << true << "cfg" << "/home/ana" << "/home/ana/.config/jeu-de-lumiere";
}

void TestProgramFolder::perUserFolderFollowsXdg()
{
    QFETCH(bool, config);
    QFETCH(QString, xdg);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    QCOMPARE(config ? perUserConfigFolder(xdg, home) : perUserProgramFolder(xdg, home), expected);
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
        QVERIFY(result.files.isOneFolder());
        QCOMPARE(result.files.configFolder(), QDir::cleanPath(m_exe));
        QVERIFY(result.copied.isEmpty());
        QVERIFY(!QFileInfo::exists(m_perUser));
        QVERIFY(!QFileInfo::exists(m_config));
        return;
    }

    // Settings in the configuration folder, samples in the data folder,
    // pictures read where they are shipped and never copied.
    QCOMPARE(result.path, m_perUser);
    QVERIFY(result.perUser);
    QCOMPARE(result.files.configFolder(), m_config);
    QCOMPARE(result.files.userDataFolder(), m_perUser);
    QVERIFY(QFileInfo(m_perUser).isDir());
    QVERIFY(QFileInfo(m_config).isDir());
    QStringList expectedSamples;
    QStringList expectedSettings;
    QString from;
    if (source == QLatin1String("data")) {
        from = QDir::cleanPath(m_data);
        expectedSamples = {QStringLiteral("exemple.txt")};
        expectedSettings = {QStringLiteral("param.ini")};
    } else if (source == QLatin1String("exe")) {
        from = QDir::cleanPath(m_exe);
        expectedSamples = {QStringLiteral("animation1.txt")};   // not the program
        expectedSettings = {QStringLiteral("param.ini")};
    }
    QCOMPARE(result.files.shippedFolder(), from.isEmpty() ? m_perUser : from);
    QCOMPARE(filesIn(m_perUser), expectedSamples);
    QCOMPARE(filesIn(m_config), expectedSettings);
    QCOMPARE(result.copied, expectedSamples + expectedSettings);
    for (const QString &name : expectedSamples)
        QCOMPARE(readFile(m_perUser + QLatin1Char('/') + name), readFile(from + QLatin1Char('/') + name));
    for (const QString &name : expectedSettings)
        QCOMPARE(readFile(m_config + QLatin1Char('/') + name), readFile(from + QLatin1Char('/') + name));
    if (source == QLatin1String("data")) {
        QCOMPARE(result.files.pictureFolder(QStringLiteral("bout_on.dib")), from);
        QCOMPARE(result.files.file(QStringLiteral("bout_on.dib")), from + QStringLiteral("/bout_on.dib"));
    }
    QVERIFY(result.moved.isEmpty());
    QVERIFY(result.notice.isEmpty());
}

void TestProgramFolder::earlierFolderHasItsSettingsMovedOnce()
{
    QVERIFY(QDir().mkpath(m_data));
    writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
    writeFile(m_data + QStringLiteral("/bout_on.dib"), m_picture);
    writeFile(m_data + QStringLiteral("/exemple.txt"), "animation1.txt\r\n");

    // XDG_DATA_HOME names the earlier folder, which held everything.
    const QString xdg = m_dir->filePath(QStringLiteral("xdg"));
    const QString user = xdg + QStringLiteral("/jeu-de-lumiere");
    QVERIFY(QDir().mkpath(user));
    writeFile(user + QStringLiteral("/param.ini"), "[Skin]\r\nText1=mine.jpg\r\n");
    writeFile(user + QStringLiteral("/midi.txt"), "note 60\r\n");
    writeFile(user + QStringLiteral("/animation1.txt"), "255\r\n");
    writeFile(user + QStringLiteral("/bouton1.dib"), m_picture);
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone.dib")), user + QStringLiteral("/bout_on.dib")));

    ProgramFolderInputs in = inputs(false);
    in.xdgDataHome = xdg;
    ProgramFolder result = resolveProgramFolder(in);

    QCOMPARE(result.path, user);
    QCOMPARE(result.moved, (QStringList{QStringLiteral("param.ini"), QStringLiteral("midi.txt")}));
    QVERIFY(result.failed.isEmpty());
    QVERIFY2(result.notice.contains(user) && result.notice.contains(m_config)
                 && result.notice.contains(QStringLiteral("param.ini, midi.txt")),
             qPrintable(result.notice));
    QCOMPARE(readFile(m_config + QStringLiteral("/param.ini")), QByteArray("[Skin]\r\nText1=mine.jpg\r\n"));
    QCOMPARE(readFile(m_config + QStringLiteral("/midi.txt")), QByteArray("note 60\r\n"));
    // Every other file stays; no sample comes in beside the user's files.
    QCOMPARE(filesIn(user), (QStringList{QStringLiteral("animation1.txt"), QStringLiteral("bouton1.dib")}));
    QVERIFY(QFileInfo(user + QStringLiteral("/bout_on.dib")).isSymLink());   // listed by no filter: dangling
    QVERIFY(result.copied.isEmpty());
    // The shipped picture wins over the earlier folder's dangling copy; the
    // user's own picture is found where it is.
    QCOMPARE(result.files.pictureFolder(QStringLiteral("bout_on.dib")), QDir::cleanPath(m_data));
    QCOMPARE(result.files.pictureFolder(QStringLiteral("bouton1.dib")), user);

    // Said once: the next start moves nothing and says nothing.
    result = resolveProgramFolder(in);
    QVERIFY(result.moved.isEmpty());
    QVERIFY(result.notice.isEmpty());
    QVERIFY(result.copied.isEmpty());
    QCOMPARE(readFile(m_config + QStringLiteral("/param.ini")), QByteArray("[Skin]\r\nText1=mine.jpg\r\n"));
}

void TestProgramFolder::settingsAlreadyInConfigurationStay()
{
    QVERIFY(QDir().mkpath(m_data));
    writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
    QVERIFY(QDir().mkpath(m_perUser));
    QVERIFY(QDir().mkpath(m_config));
    writeFile(m_perUser + QStringLiteral("/param.ini"), "earlier");
    writeFile(m_config + QStringLiteral("/PARAM.INI"), "current");

    const ProgramFolder result = resolveProgramFolder(inputs(false));

    QVERIFY(result.moved.isEmpty());
    QVERIFY(result.notice.isEmpty());
    QCOMPARE(readFile(m_perUser + QStringLiteral("/param.ini")), QByteArray("earlier"));
    QCOMPARE(readFile(m_config + QStringLiteral("/PARAM.INI")), QByteArray("current"));
    QCOMPARE(filesIn(m_config), QStringList{QStringLiteral("PARAM.INI")});
    QCOMPARE(result.files.file(QStringLiteral("param.ini")), m_config + QStringLiteral("/PARAM.INI"));
}

void TestProgramFolder::samplesCopiedOnFirstUseOnly()
{
    QVERIFY(QDir().mkpath(m_data));
    writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
    writeFile(m_data + QStringLiteral("/exemple.txt"), "animation1.txt\r\n");

    ProgramFolder result = resolveProgramFolder(inputs(false));
    QCOMPARE(result.copied, (QStringList{QStringLiteral("exemple.txt"), QStringLiteral("param.ini")}));

    // The user removes the sample and the settings: neither comes back.
    QVERIFY(QFile::remove(m_perUser + QStringLiteral("/exemple.txt")));
    QVERIFY(QFile::remove(m_config + QStringLiteral("/param.ini")));
    result = resolveProgramFolder(inputs(false));
    QVERIFY(result.copied.isEmpty());
    QVERIFY(filesIn(m_perUser).isEmpty());
    QVERIFY(filesIn(m_config).isEmpty());
}

void TestProgramFolder::filesFoundWhateverTheCaseOfTheirNames()
{
    // A writable folder whose settings file is spelt "PARAM.INI" is a
    // complete program folder.
    writeFile(m_exe + QStringLiteral("/PARAM.INI"), "[Skin]\r\nText1=exe\r\n");
    ProgramFolder result = resolveProgramFolder(inputs(true));
    QCOMPARE(result.path, QDir::cleanPath(m_exe));
    QVERIFY(!result.perUser);

    // The earlier folder's "Param.INI" is the user's param.ini: moved under
    // its own spelling, and no shipped param.ini beside it.
    QVERIFY(QDir().mkpath(m_data));
    writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
    writeFile(m_data + QStringLiteral("/exemple.txt"), "animation1.txt\r\n");
    writeFile(m_data + QStringLiteral("/cycle_1.txt"), "1\r\n");
    QVERIFY(QDir().mkpath(m_perUser));
    writeFile(m_perUser + QStringLiteral("/Param.INI"), "[Skin]\r\nText1=mine.jpg\r\n");
    writeFile(m_perUser + QStringLiteral("/Cycle_1.txt"), "2\r\n");
    result = resolveProgramFolder(inputs(false));
    QCOMPARE(result.path, m_perUser);
    QCOMPARE(result.moved, QStringList{QStringLiteral("Param.INI")});
    QVERIFY(result.copied.isEmpty());
    QCOMPARE(filesIn(m_perUser), QStringList{QStringLiteral("Cycle_1.txt")});
    QCOMPARE(filesIn(m_config), QStringList{QStringLiteral("Param.INI")});
    QCOMPARE(result.files.file(QStringLiteral("cycle_1.txt")), m_perUser + QStringLiteral("/Cycle_1.txt"));
}

void TestProgramFolder::userCopyIsWritable()
{
    QVERIFY(QDir().mkpath(m_data));
    const QString installed = m_data + QStringLiteral("/param.ini");
    writeFile(installed, m_dataSettings);
    QVERIFY(QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    const ProgramFolder result = resolveProgramFolder(inputs(false));

    QCOMPARE(result.copied, QStringList{QStringLiteral("param.ini")});
    const QFileDevice::Permissions permissions = QFile::permissions(m_config + QStringLiteral("/param.ini"));
    QVERIFY(permissions.testFlag(QFileDevice::WriteOwner));
    QVERIFY(permissions.testFlag(QFileDevice::ReadOwner));
}

void TestProgramFolder::unusablePerUserFolderFallsBackToData_data()
{
    QTest::addColumn<bool>("config");   // the configuration folder, else the data folder
    QTest::newRow("data folder") << false;
    QTest::newRow("configuration folder") << true;
}

void TestProgramFolder::unusablePerUserFolderFallsBackToData()
{
    QFETCH(bool, config);
    QVERIFY(QDir().mkpath(m_data));
    writeFile(m_data + QStringLiteral("/param.ini"), m_dataSettings);
    // A file stands where the folder should go.
    const QString blocked = config ? m_config : m_perUser;
    QVERIFY(QDir().mkpath(QFileInfo(blocked).path()));
    writeFile(blocked, "not a folder");

    const ProgramFolder result = resolveProgramFolder(inputs(false));

    QCOMPARE(result.path, QDir::cleanPath(m_data));
    QVERIFY(!result.perUser);
    QVERIFY(result.files.isOneFolder());
    QVERIFY(result.problem.contains(blocked));
    QVERIFY(result.copied.isEmpty());
    QCOMPARE(readFile(blocked), QByteArray("not a folder"));
}

void TestProgramFolder::fileKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    const int config = int(ProgramFiles::Kind::Configuration);
    const int user = int(ProgramFiles::Kind::UserData);
    const int shipped = int(ProgramFiles::Kind::Shipped);
    for (const char *name : {"param.ini", "PARAM.INI", "cartes.ini", "dmx.ini", "midi.txt", "Telecommande.ini"})
        QTest::newRow(name) << QString::fromLatin1(name) << config;
    for (const char *name : {"animation1.txt", "exemple.txt", "cycle_1.txt", "Ma Séquence.TXT"})
        QTest::newRow(name) << QString::fromUtf8(name) << user;
    for (const char *name : {"bout_on.dib", "int3_off@2x.jpg", "autre.ini"})
        QTest::newRow(name) << QString::fromLatin1(name) << shipped;
}

void TestProgramFolder::fileKinds()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(ProgramFiles::kindOf(name)), kind);
}

void TestProgramFolder::filesAnsweredByKind()
{
    const QString config = m_dir->filePath(QStringLiteral("config"));
    const QString user = m_dir->filePath(QStringLiteral("user"));
    const QString shipped = m_dir->filePath(QStringLiteral("shipped"));
    for (const QString &folder : {config, user, shipped})
        QVERIFY(QDir().mkpath(folder));
    writeFile(config + QStringLiteral("/Param.ini"), "x");
    writeFile(user + QStringLiteral("/Animation1.txt"), "x");
    writeFile(shipped + QStringLiteral("/bout_on.dib"), m_picture);
    writeFile(user + QStringLiteral("/bout_on.dib"), "an earlier copy");
    writeFile(user + QStringLiteral("/mine.jpg"), "the user's own");

    const ProgramFiles files(config, user, shipped);
    QVERIFY(!files.isOneFolder());
    QCOMPARE(files.file(QStringLiteral("param.ini")), config + QStringLiteral("/Param.ini"));
    QCOMPARE(files.file(QStringLiteral("animation1.txt")), user + QStringLiteral("/Animation1.txt"));
    QCOMPARE(files.file(QStringLiteral("nouvelle.txt")), user + QStringLiteral("/nouvelle.txt"));
    QCOMPARE(files.file(QStringLiteral("bout_on.dib")), shipped + QStringLiteral("/bout_on.dib"));
    QCOMPARE(files.file(QStringLiteral("mine.jpg")), user + QStringLiteral("/mine.jpg"));
    QCOMPARE(files.pictureFolder(QStringLiteral("absent.jpg")), shipped);

    const ProgramFiles one(user);
    QVERIFY(one.isOneFolder());
    QCOMPARE(one.file(QStringLiteral("param.ini")), user + QStringLiteral("/param.ini"));
    QCOMPARE(one.file(QStringLiteral("bout_on.dib")), user + QStringLiteral("/bout_on.dib"));
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "test_programfolder.moc"
