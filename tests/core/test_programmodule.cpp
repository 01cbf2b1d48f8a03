#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "audio/soundmodule.h"
#include "core/programmodule.h"
#include "ola/olaclient.h"
#include "ola/olalink.h"

using namespace jdl;

// The program's modules: found where the build puts them, opened once, and
// a module that is missing or broken said as such.
class TestProgramModule : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("JDL_MODULE_DIR"); }
    void featuresOpenTheirModules();
    void foldersInOrder();
    void missingOrBrokenModuleIsSaid();
};

void TestProgramModule::featuresOpenTheirModules()
{
    // From the build tree, as the tests, the benchmarks and the program
    // folder's executable find them.
    const OlaClientModule *ola = olaClientModule();
    QVERIFY(ola);
    QCOMPARE(ola->version, OlaClientModule::kVersion);
    QVERIFY(ola->connectSender && ola->newReceiver);
    QVERIFY(programModulePath(QString::fromLatin1(kOlaClientModuleName)).endsWith(QStringLiteral("/jdl-ola.so")));
    QCOMPARE(olaClientModule(), ola);   // opened once

    QString why;
    const SoundModule *sound = soundModule(&why);
    QVERIFY2(sound, qPrintable(why));
    QCOMPARE(sound->version, SoundModule::kVersion);
    QVERIFY(sound->newQtReader && sound->newPulseMonitorReader && sound->listQtInputs
            && sound->listPulseMonitors && sound->inspectSoundFile && sound->newFileWorker);
}

void TestProgramModule::foldersInOrder()
{
    QTemporaryDir mine;
    qputenv("JDL_MODULE_DIR", QFile::encodeName(mine.path()));
    const QStringList folders = programModuleFolders();
    QVERIFY(folders.size() >= 3);
    QCOMPARE(folders.first(), mine.path());
    QCOMPARE(folders.last(), QStringLiteral(JDL_PROGRAM_DIR));
    // A module in $JDL_MODULE_DIR comes before the build's.
    QFile copy(mine.path() + QStringLiteral("/jdl-ola.so"));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.close();
    QCOMPARE(programModulePath(QStringLiteral("jdl-ola")), mine.path() + QStringLiteral("/jdl-ola.so"));
}

void TestProgramModule::missingOrBrokenModuleIsSaid()
{
    QString why;
    QVERIFY(!programModuleSymbol(QStringLiteral("jdl-nowhere"), "entry", &why));
    QVERIFY2(why.contains(QStringLiteral("jdl-nowhere.so introuvable")), qPrintable(why));
    QVERIFY(programModulePath(QStringLiteral("jdl-nowhere")).isEmpty());

    QTemporaryDir mine;
    QFile broken(mine.path() + QStringLiteral("/jdl-broken.so"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();
    qputenv("JDL_MODULE_DIR", QFile::encodeName(mine.path()));
    why.clear();
    QVERIFY(!programModuleSymbol(QStringLiteral("jdl-broken"), "entry", &why));
    QVERIFY2(why.contains(QStringLiteral("illisible")) && why.contains(broken.fileName()), qPrintable(why));
    // Asked again, the same answer without trying again.
    why.clear();
    QVERIFY(!programModuleSymbol(QStringLiteral("jdl-broken"), "entry", &why));
    QVERIFY(why.contains(QStringLiteral("illisible")));

    // A module without the symbol asked for.
    why.clear();
    QVERIFY(!programModuleSymbol(QString::fromLatin1(kOlaClientModuleName), "no_such_entry", &why));
    QVERIFY2(why.contains(QStringLiteral("no_such_entry absent")), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestProgramModule)
#include "test_programmodule.moc"
