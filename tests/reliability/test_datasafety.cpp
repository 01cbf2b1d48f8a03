// Files the console writes (param.ini, cycle files) are replaced in one
// piece: a failed save leaves the old file as it was and no temporary file
// behind, and param.ini keeps everything it does not own byte for byte.

#include "animation/animationbuttons.h"
#include "console/faderbank.h"
#include "console/lampdriver.h"
#include "reliabilityrig.h"
#include "core/textfile.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace jdl;
using namespace jdl::reliability;

namespace {

// While alive, no file can grow past limit bytes (writes fail with EFBIG
// instead of raising SIGXFSZ). Works for root too, unlike permission bits.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = limit;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
    bool m_ok = false;
};

void fillStore(SettingsStore &store)
{
    store.setDeskPicture(QStringLiteral("es_tab8.jpg"));
    store.setSwitchOffPicture(QStringLiteral("int3_off.jpg"));
    store.setSwitchOnPicture(QStringLiteral("int3_on.jpg"));
    store.setPlatePicture(QStringLiteral("aux1.jpg"));
    store.setAutoMeasure(true);
    store.setIntervalEntry(3);
    store.setAlarmEnabled(false);
    store.setStopEnabled(true);
    store.setAlarmTemperature(QStringLiteral(" 65 "));
    store.setStopTemperature(QStringLiteral("70"));
}

const QByteArray kOldSettings = "[Table]\r\nvaleur=old.jpg\r\n";

} // namespace

class TestDataSafety : public QObject
{
    Q_OBJECT

private slots:
    void saveKeepsWhatItDoesNotOwn();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void unwritablePlaces_data();
    void unwritablePlaces();
    void unchangedSettingsComeBackByteForByte_data();
    void unchangedSettingsComeBackByteForByte();
    void interruptedSaveLeavesNothingAfterTheNextStart();
};

void TestDataSafety::saveKeepsWhatItDoesNotOwn()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("param.ini"));
    writeBytes(path,
               "; R\xE9glages de la console\r\n"
               "\r\n"
               "[A propos]\r\n"
               "valeur=https://exemple.org\r\n"
               "\r\n"
               "[TABLE]\r\n"
               "  VALEUR = old.jpg ; note\r\n"
               "autre=1\r\n"
               "\r\n"
               "[Liste]\n"
               "valeur=3\n"
               "[inconnue]\n"
               "x=y");
    SettingsStore store;
    fillStore(store);
    QString error;
    QVERIFY2(saveSettings(store, path, &error), qPrintable(error));

    QCOMPARE(readBytes(path),
             QByteArray("; R\xE9glages de la console\r\n"
                        "\r\n"
                        "[A propos]\r\n"
                        "valeur=https://exemple.org\r\n"
                        "\r\n"
                        "[TABLE]\r\n"
                        "VALEUR=es_tab8.jpg\r\n"
                        "autre=1\r\n"
                        "\r\n"
                        "[Liste]\n"
                        "valeur=3\n"
                        "[inconnue]\n"
                        "x=y\r\n"
                        "[bouton off]\r\nvaleur=int3_off.jpg\r\n"
                        "[bouton on]\r\nvaleur=int3_on.jpg\r\n"
                        "[aux]\r\nvaleur=aux1.jpg\r\n"
                        "[Mesure temp]\r\nvaleur=1\r\n"
                        "[Alarme]\r\nvaleur=0\r\n"
                        "[Arret]\r\nvaleur=1\r\n"
                        "[Valeur alarme]\r\nvaleur= 65 \r\n"
                        "[Valeur arret]\r\nvaleur=70\r\n"));
    QCOMPARE(folderEntries(folder.path()), QStringList{QStringLiteral("param.ini")});

    // Saved again unchanged, the file stays the same to the byte.
    const QByteArray once = readBytes(path);
    QVERIFY(saveSettings(store, path));
    QCOMPARE(readBytes(path), once);
}

void TestDataSafety::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("cycle");
    QTest::newRow("param.ini") << false;
    QTest::newRow("cycle file") << true;
}

void TestDataSafety::failedWriteKeepsTheOldFile()
{
    QFETCH(bool, cycle);
    QTemporaryDir folder;
    const QString name = cycle ? QStringLiteral("Cycle_1.txt") : QStringLiteral("param.ini");
    const QString path = QDir(folder.path()).filePath(name);
    writeBytes(path, kOldSettings);

    LampDriver driver;
    FaderBank faders;
    ScriptedDialogs dialogs;
    dialogs.cycleAnswer = path;
    RecordingOpener opener;
    AnimationButtons buttons(driver, faders, folder.path(), [] { return true; }, dialogs, opener);
    QSignalSpy errors(&buttons, &AnimationButtons::errorMessage);
    QSignalSpy panel(&buttons, &AnimationButtons::panelText);

    bool saved = true;
    QString error;
    {
        // The new content is longer than the old file: the disk "fills up".
        FileSizeLimit limit(8);
        QVERIFY(limit.ok());
        if (cycle) {
            buttons.click(AnimationButtons::SaveCycle);
        } else {
            SettingsStore store;
            fillStore(store);
            saved = saveSettings(store, path, &error);
        }
    }
    QCOMPARE(readBytes(path), kOldSettings);
    QCOMPARE(folderEntries(folder.path()), QStringList{name});
    if (cycle) {
        // Told as a failure, not as "Enregistré ".
        QCOMPARE(errors.size(), 1);
        QVERIFY(panel.isEmpty());
    } else {
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
    }
}

void TestDataSafety::unwritablePlaces_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("param.ini is a folder") << "folder";
    QTest::newRow("the program folder is a file") << "parent file";
    QTest::newRow("read-only param.ini") << "read-only file";
    QTest::newRow("read-only program folder") << "read-only folder";
}

void TestDataSafety::unwritablePlaces()
{
    QFETCH(QString, place);
    const bool permissions = place.startsWith(QLatin1String("read-only"));
    if (permissions && geteuid() == 0)
        QSKIP("root ignores permission bits; the other rows cover unwritable places");

    QTemporaryDir top;
    QString folder = top.path();
    QString path = QDir(folder).filePath(QStringLiteral("param.ini"));
    if (place == QLatin1String("folder")) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("param.ini")));
    } else if (place == QLatin1String("parent file")) {
        writeBytes(QDir(folder).filePath(QStringLiteral("prog")), "not a folder");
        path = QDir(folder).filePath(QStringLiteral("prog/param.ini"));
    } else {
        writeBytes(path, kOldSettings);
        QFile::setPermissions(place == QLatin1String("read-only file") ? path : folder,
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QStringList before = folderEntries(folder);

    SettingsStore store;
    fillStore(store);
    QString error;
    const bool saved = saveSettings(store, path, &error);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QCOMPARE(folderEntries(folder), before);
    if (permissions)
        QCOMPARE(readBytes(path), kOldSettings);
    if (place == QLatin1String("folder"))
        QVERIFY(QFileInfo(path).isDir());
}

void TestDataSafety::unchangedSettingsComeBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("mark");   // the UTF-8 byte-order mark, or none (Windows-1252)
    QTest::newRow("UTF-8 file, bytes that are not UTF-8") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("Windows-1252 file, undefined bytes") << QByteArray();
}

// The ten settings read and saved without an edit leave the file as it was,
// whatever their values hold: bytes the file's encoding cannot decode,
// quotes, blanks, values longer than the 49 characters read, "10" for a
// ticked box, "12" for entry 1. An edit changes its own line only.
void TestDataSafety::unchangedSettingsComeBackByteForByte()
{
    QFETCH(QByteArray, mark);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("param.ini"));
    const QByteArray file = mark
        + "[Table]\r\nvaleur=caf\xE9\x81\xFF.jpg\r\n"
          "[bouton off]\r\nvaleur=\" off.jpg \"\r\n"
          "[bouton on]\r\nvaleur=" + QByteArray(60, 'o') + "\r\n"
          "[aux]\r\nvaleur=\xC3(\x8D.jpg\r\n"
          "[Mesure temp]\r\nvaleur=10\r\n"
          "[Liste]\r\nvaleur=12\r\n"
          "[alarme]\r\nVALEUR = 1 oui\r\n"
          "[arret]\r\nvaleur=yes\r\n"
          "[Valeur alarme]\r\nvaleur=\t65\xB0 \r\n"
          "[Valeur arret]\r\nvaleur=  70\r\n";
    writeBytes(path, file);

    SettingsStore store;
    QVERIFY(loadSettings(store, path, folder.path()).message.isEmpty());
    QString error;
    QVERIFY2(saveSettings(store, path, &error, folder.path()), qPrintable(error));
    QCOMPARE(readBytes(path), file);

    store.setStopTemperature(QStringLiteral("72"));
    QVERIFY2(saveSettings(store, path, &error, folder.path()), qPrintable(error));
    QByteArray edited = file;
    edited.replace("valeur=  70\r\n", "valeur=72\r\n");
    QCOMPARE(readBytes(path), edited);
}

// A save cut short (here the process is killed by the file-size limit while
// writing) leaves its temporary file beside param.ini, and param.ini as it
// was. The next start removes that file, and only that: a file of the
// user's with a like name, and a link named as a leftover, stay.
void TestDataSafety::interruptedSaveLeavesNothingAfterTheNextStart()
{
    QTemporaryDir top;
    const QString folder = QDir(top.path()).filePath(QStringLiteral("prog"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("param.ini"));
    writeBytes(path, kOldSettings);
    writeBytes(QDir(folder).filePath(QStringLiteral("param.ini.backup")), kOldSettings);
    const QString linkTarget = QDir(top.path()).filePath(QStringLiteral("elsewhere.txt"));
    writeBytes(linkTarget, "keep");
    QVERIFY(QFile::link(linkTarget, QDir(folder).filePath(QStringLiteral(".notes.txt.jdl-Zz99zz"))));
    const QStringList before = folderEntries(folder);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        writeFileAtomically(path, QByteArray(64 * 1024, 'x'), nullptr, folder);
        _exit(0);   // not reached: the write past the limit kills the process
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    QCOMPARE(readBytes(path), kOldSettings);
    const QStringList left = folderEntries(folder);
    QCOMPARE(left.size(), before.size() + 1);   // the interrupted save's temporary file

    QCOMPARE(removeSaveLeftovers(folder), 1);
    QCOMPARE(folderEntries(folder), before);
    QCOMPARE(readBytes(linkTarget), QByteArray("keep"));
}

QTEST_GUILESS_MAIN(TestDataSafety)
#include "test_datasafety.moc"
