/*
 * Takes settings through a store, an INI file and back, and checks both the values and the exact
 * bytes. Loading tests feed the store from bytes in memory or from a file; saving tests work in a
 * temporary folder and compare the whole file, so line ends and section order count. The two
 * directions are not mirror images: saving writes a text as the store holds it, while loading
 * trims it, removes quotes and shortens long ones. The failure tests expect a message and the old
 * content untouched. fill() and kFilled describe the same settings and have to change together.
 */
#include "settings/inifile.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace jdl;

namespace {

// The marker keeps a file that cannot be opened apart from an empty one, and shows up plainly in a
// failed comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces what the file held. The QFile closes on return, so the bytes are written out before the
// code under test opens the path.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void fill(SettingsStore &store)
{
    store.setDeskPicture("es_tab7.jpg");
    store.setSwitchOffPicture("int3_off.jpg");
    store.setSwitchOnPicture("int3_on.jpg");
    store.setPlatePicture("aux1.jpg");
    store.setAutoMeasure(true);
    store.setIntervalEntry(4);
    store.setAlarmEnabled(false);
    store.setStopEnabled(true);
    // The blanks are there to show the difference between the two directions: they are saved as
    // they stand and gone after loading, which gives "65".
    store.setAlarmTemperature(" 65 ");
    // Temperatures are kept as text, so the comma must come through unchanged.
    store.setStopTemperature("72,5");
}

// The expected file when nothing was there before: ten sections in this order, CRLF line ends, 1
// or 0 for the boxes. It must stay longer than the 64 bytes allowed in failedWriteKeepsOldFile, or
// that save would succeed.
const QByteArray kFilled(
    "[Table]\r\nvaleur=es_tab7.jpg\r\n"
    "[bouton off]\r\nvaleur=int3_off.jpg\r\n"
    "[bouton on]\r\nvaleur=int3_on.jpg\r\n"
    "[aux]\r\nvaleur=aux1.jpg\r\n"
    "[Mesure temp]\r\nvaleur=1\r\n"
    "[Liste]\r\nvaleur=4\r\n"
    "[Alarme]\r\nvaleur=0\r\n"
    "[Arret]\r\nvaleur=1\r\n"
    "[Valeur alarme]\r\nvaleur= 65 \r\n"
    "[Valeur arret]\r\nvaleur=72,5\r\n");

// After a failed save the old file must be exactly as it was.
void expectFailureKeepsFile(const QString &path, const QByteArray &old)
{
    SettingsStore store;
    fill(store);
    QString error;
    // The path must already hold old. A failed check returns from this helper only, so the callers
    // still go on to restore permissions or limits.
    QVERIFY(!saveSettings(store, path, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), old);
}

} // namespace

// Each slot builds its own stores and temporary folder, so the tests can be run singly; the slots
// ending in _data supply the rows for their namesakes.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void missingFileGivesEmptyValues()
    {
        SettingsStore store;
        // Filled first, so that the empty values below can only come from the load: a missing file
        // clears the store instead of leaving it as it was.
        fill(store);
        loadSettings(store, QDir::temp().filePath("jdl-absent-dir/param.ini"));
        QCOMPARE(store.deskPicture(), QString());
        QCOMPARE(store.switchOffPicture(), QString());
        QCOMPARE(store.switchOnPicture(), QString());
        QCOMPARE(store.platePicture(), QString());
        QVERIFY(!store.autoMeasure());
        QVERIFY(!store.intervalChoiceEnabled());
        QVERIFY(!store.alarmEnabled());
        QVERIFY(!store.stopEnabled());
        QCOMPARE(store.intervalEntry(), 0);
        QCOMPARE(store.alarmTemperature(), QString());
        QCOMPARE(store.stopTemperature(), QString());
    }

    void shippedFile()
    {
        SettingsStore store;
        // The build must define JDL_SOURCE_DATA_DIR as a quoted string, since it is joined to the
        // file name when compiled.
        loadSettings(store, QStringLiteral(JDL_SOURCE_DATA_DIR "/param.ini"));
        QCOMPARE(store.deskPicture(), QStringLiteral("es_tab7.jpg"));
        QCOMPARE(store.switchOffPicture(), QStringLiteral("int3_off.jpg"));
        QCOMPARE(store.switchOnPicture(), QStringLiteral("int3_on.jpg"));
        QCOMPARE(store.platePicture(), QStringLiteral("aux1.jpg"));
        QVERIFY(!store.autoMeasure());
        QCOMPARE(store.intervalEntry(), 2);
        QVERIFY(store.alarmEnabled());
        QVERIFY(store.stopEnabled());
        QCOMPARE(store.alarmTemperature(), QStringLiteral("60"));
        QCOMPARE(store.stopTemperature(), QStringLiteral("70"));
        // No address of the about box is shipped: its title says what it is.
        QCOMPARE(readSetting(QStringLiteral(JDL_SOURCE_DATA_DIR "/param.ini"), QStringLiteral("A propos")),
                 QString());
        // Written as the dialog writes it: saving over it changes nothing.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("param.ini");
        // The save goes to a copy, so the test does not touch the source folder. QFile::copy
        // refuses an existing target, which a new folder cannot have.
        QVERIFY(QFile::copy(QStringLiteral(JDL_SOURCE_DATA_DIR "/param.ini"), path));
        QVERIFY(saveSettings(store, path));
        QCOMPARE(readAll(path), readAll(QStringLiteral(JDL_SOURCE_DATA_DIR "/param.ini")));
    }

    // The three boxes follow the same rule; each row is written to all three.
    void boxes_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("1") << QByteArray("1") << true;
        // A box is ticked by more than the exact text "1", so 10 counts, as does a 1 after blanks;
        // the row with -1 shows that being a non-zero number is not enough.
        QTest::newRow("10") << QByteArray("10") << true;
        QTest::newRow("blank then 1") << QByteArray("  1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("yes") << QByteArray("yes") << false;
        QTest::newRow("-1") << QByteArray("-1") << false;
    }
    void boxes()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ticked);
        IniFile ini;
        // Written as "Alarme"/"Arret", read as "alarme"/"arret".
        ini.setBytes("[Mesure temp]\r\nvaleur=" + value + "\r\n[ALARME]\r\nValeur=" + value
                     + "\r\n[Arret]\r\nvaleur=" + value + "\r\n");
        SettingsStore store;
        // Each box starts as the opposite of what is expected, so a load that left one alone would
        // fail.
        store.setAutoMeasure(!ticked);
        store.setAlarmEnabled(!ticked);
        store.setStopEnabled(!ticked);
        loadSettings(store, ini);
        QCOMPARE(store.autoMeasure(), ticked);
        // The choice of interval has no key of its own in the bytes above; it follows the
        // automatic measure.
        QCOMPARE(store.intervalChoiceEnabled(), ticked);
        QCOMPARE(store.alarmEnabled(), ticked);
        QCOMPARE(store.stopEnabled(), ticked);
    }

    void interval_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("entry");
        QTest::newRow("0") << QByteArray("0") << 0;
        QTest::newRow("3") << QByteArray("3") << 3;
        QTest::newRow("4") << QByteArray("4") << 4;
        // Only one character is read: "12" gives 1, and "-1" gives 0 because its first character
        // is no digit.
        QTest::newRow("12: first character only") << QByteArray("12") << 1;
        QTest::newRow("-1 as written with no entry") << QByteArray("-1") << 0;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("not a number") << QByteArray("abc") << 0;
        // Entries run from 0 to 4; a digit beyond them falls back to 0 rather than to the nearest
        // entry.
        QTest::newRow("5 names no entry") << QByteArray("5") << 0;
        QTest::newRow("9 names no entry") << QByteArray("9") << 0;
    }
    void interval()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, entry);
        IniFile ini;
        ini.setBytes("[liste]\r\nvaleur=" + value + "\r\n");
        SettingsStore store;
        // Starts from no entry, so an expected 0 shows that the load set it.
        store.setIntervalEntry(SettingsStore::kNoIntervalEntry);
        loadSettings(store, ini);
        QCOMPARE(store.intervalEntry(), entry);
    }

    void valuesAsRead()
    {
        IniFile ini;
        // Sixty characters go in and 49 come out: longer values are cut, not refused.
        ini.setBytes("[Table]\r\nvaleur=" + QByteArray(60, 't') + "\r\n"
                     "[aux]\r\nvaleur=\"sous dossier/aux 1.jpg\"\r\n"
                     "[Valeur alarme]\r\nvaleur=\t 62.5 \r\n"
                     "[Valeur arret]\r\nvaleur=' 70 '\r\n");
        SettingsStore store;
        loadSettings(store, ini);
        QCOMPARE(store.deskPicture(), QString(49, 't'));
        QCOMPARE(store.platePicture(), QStringLiteral("sous dossier/aux 1.jpg"));
        QCOMPARE(store.alarmTemperature(), QStringLiteral("62.5"));
        // Blanks inside the quotes go too, so trimming has to happen after the quotes are taken
        // off, not only before.
        QCOMPARE(store.stopTemperature(), QStringLiteral("70"));
    }

    void saveCreatesTheTenSections()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("param.ini");
        SettingsStore store;
        fill(store);
        QString error;
        QVERIFY2(saveSettings(store, path, &error), qPrintable(error));
        QCOMPARE(readAll(path), kFilled);
    }

    void roundTrip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("param.ini");
        SettingsStore saved;
        fill(saved);
        // A name beyond ASCII must be written and read with the same encoding.
        saved.setSwitchOffPicture(QStringLiteral("été.jpg"));
        // Having no entry is saved as -1 but does not survive the round trip, since loading turns
        // it into entry 0.
        saved.setIntervalEntry(SettingsStore::kNoIntervalEntry);
        QVERIFY(saveSettings(saved, path));
        QVERIFY(readAll(path).contains("[Liste]\r\nvaleur=-1\r\n"));

        SettingsStore loaded;
        loadSettings(loaded, path);
        QCOMPARE(loaded.deskPicture(), saved.deskPicture());
        QCOMPARE(loaded.switchOffPicture(), QStringLiteral("été.jpg"));
        QCOMPARE(loaded.switchOnPicture(), saved.switchOnPicture());
        QCOMPARE(loaded.platePicture(), saved.platePicture());
        QCOMPARE(loaded.autoMeasure(), true);
        QCOMPARE(loaded.alarmEnabled(), false);
        QCOMPARE(loaded.stopEnabled(), true);
        QCOMPARE(loaded.intervalEntry(), 0);           // -1 reads as entry 0
        QCOMPARE(loaded.alarmTemperature(), QStringLiteral("65"));
        QCOMPARE(loaded.stopTemperature(), QStringLiteral("72,5"));
        // Section names are matched without regard to case: this finds [Valeur alarme].
        QCOMPARE(readSetting(path, QStringLiteral("valeur ALARME")), QStringLiteral("65"));
        QCOMPARE(readSetting(path, QStringLiteral("absent")), QString());
    }

    void saveKeepsOtherContent()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("param.ini");
        // The byte E9 alone is not valid UTF-8, so the file must be handled as bytes to keep the
        // comment line. The sample also mixes LF and CRLF, holds a second key, and ends without a
        // line end.
        QVERIFY(writeAll(path, "; r\xE9glages\r\n[Site]\r\nvaleur=http://exemple\r\n"
                               "[alarme]\nvaleur=1\nautre=x\n\n[Table]\r\nvaleur=old.jpg"));
        SettingsStore store;
        fill(store);
        QVERIFY(saveSettings(store, path));
        // Sections found are changed where they stand, with their own line ends: [alarme] keeps
        // its LF and its other key. The unfinished last line gets a CRLF before the eight missing
        // sections follow, and no second [Alarme] is added.
        QCOMPARE(readAll(path),
                 QByteArray("; r\xE9glages\r\n[Site]\r\nvaleur=http://exemple\r\n"
                            "[alarme]\nvaleur=0\nautre=x\n\n[Table]\r\nvaleur=es_tab7.jpg\r\n"
                            "[bouton off]\r\nvaleur=int3_off.jpg\r\n"
                            "[bouton on]\r\nvaleur=int3_on.jpg\r\n"
                            "[aux]\r\nvaleur=aux1.jpg\r\n"
                            "[Mesure temp]\r\nvaleur=1\r\n"
                            "[Liste]\r\nvaleur=4\r\n"
                            "[Arret]\r\nvaleur=1\r\n"
                            "[Valeur alarme]\r\nvaleur= 65 \r\n"
                            "[Valeur arret]\r\nvaleur=72,5\r\n"));
    }

    void saveIntoReadOnlyFolderFails()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("param.ini");
        const QByteArray old("[Table]\r\nvaleur=ancien.jpg\r\n");
        QVERIFY(writeAll(path, old));
        // Without write permission on the folder no new file can be made beside the old one; the
        // file itself is made read-only next, so writing straight into it fails as well.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        // A user such as root may write regardless of permissions. The probe finds out by trying,
        // and the save is then not tested.
        const bool enforced = !QFile(dir.filePath("probe")).open(QIODevice::WriteOnly);
        if (enforced)
            expectFailureKeepsFile(path, old);
        // Write permission comes back before the temporary folder is removed, which needs it.
        // QSKIP returns from the test, so it has to come after this.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!enforced)
            QSKIP("folder permissions are not enforced for this user");
    }

    void failedWriteKeepsOldFile()
    {
        // A write that runs out of room half-way (as on a full disk) must
        // leave the old file whole, whatever the user's rights.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("param.ini");
        const QByteArray old = kFilled;
        QVERIFY(writeAll(path, old));

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored,
        // the write fails with an error instead, much as on a full disk.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = saved;
        // Only the soft limit is lowered; the hard one keeps its value, so the process may raise
        // the limit again afterwards.
        tight.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        expectFailureKeepsFile(path, old);
        // The limit covers the whole process, so it is lifted before the next test writes. The
        // signal handler comes back second, so that no write meets the limit with the default
        // action in place.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }

    void unreadableFileIsNotReplaced()
    {
        // A "file" that cannot be read would lose its content if rewritten.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("param.ini");
        // A folder under the file's name cannot be read as a file by any user, so this case needs
        // no permissions.
        QVERIFY(QDir(dir.path()).mkdir("param.ini"));
        SettingsStore store;
        QString error;
        QVERIFY(!saveSettings(store, path, &error));
        // The message is compared whole, with the path in the platform's own separators.
        QCOMPARE(error, QStringLiteral("Ceci est un dossier, pas un fichier : ") + QDir::toNativeSeparators(path));
        QVERIFY(QFileInfo(path).isDir());
    }
};

// The tests use files and plain values only, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
