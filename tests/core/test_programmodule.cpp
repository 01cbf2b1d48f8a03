#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "audio/soundmodule.h"
#include "core/programmodule.h"
#include "ola/olaclient.h"
#include "ola/olalink.h"
#include "remote/remotemodule.h"

using namespace jdl;

// The program's modules: found where the build puts them, opened once, and
// a module that is missing or broken said as such.
class TestProgramModule : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("JDL_MODULE_DIR"); }
    void remoteLibrariesMappedOnlyOnceOpened();
    void featuresOpenTheirModules();
    void foldersInOrder();
    void missingOrBrokenModuleIsSaid();
};

namespace {

// Whether a shared library whose file name starts with prefix is mapped.
bool mapped(const char *prefix)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = QByteArray("/") + prefix;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains(needle))
            return true;
    }
    return false;
}

} // namespace

// The remote's libraries (OSC's liblo, the QR code's libqrencode) cost
// nothing until the remote's module opens: the program links neither, nor
// Qt WebSockets. Runs first: the module stays open once opened.
void TestProgramModule::remoteLibrariesMappedOnlyOnceOpened()
{
    QVERIFY(mapped("libQt6Core"));   // the reading of the maps works
    QVERIFY(!mapped("liblo."));
    QVERIFY(!mapped("libqrencode"));
    QVERIFY(!mapped("libQt6WebSockets"));

    QString why;
    const RemoteModule *remote = remoteModule(&why);
    QVERIFY2(remote, qPrintable(why));
    QCOMPARE(remote->version, RemoteModule::kVersion);
    QVERIFY(mapped("liblo."));
    QVERIFY(mapped("libqrencode"));
    QCOMPARE(remoteModule(), remote);   // opened once

    // Its calls: a message made and read back, a pattern, a QR code.
    std::size_t size = 0;
    void *bytes = remote->encodeOscMessage("/jdl/fader/3", 'f', 0, 0.25f, &size);
    QVERIFY(bytes);
    OscDecoded decoded;
    QVERIFY(remote->decodeOscMessage(bytes, size, &decoded));
    QCOMPARE(decoded.count, 1);
    QCOMPARE(decoded.first.type, 'f');
    QCOMPARE(decoded.first.real, 0.25);
    remote->freeBytes(bytes);
    bytes = remote->encodeOscMessage("/jdl/bouton/7", 'i', -3, 0.0f, &size);
    QVERIFY(remote->decodeOscMessage(bytes, size, &decoded));
    QCOMPARE(decoded.first.type, 'i');
    QCOMPARE(decoded.first.whole, -3);
    remote->freeBytes(bytes);
    const char notAMessage[] = "/jdl\0\0\0\0,x";
    QVERIFY(!remote->decodeOscMessage(notAMessage, 6, &decoded));
    QVERIFY(remote->oscPatternMatches("/jdl/fader/3", "/jdl/fader/*"));
    QVERIFY(!remote->oscPatternMatches("/jdl/bouton/3", "/jdl/fader/*"));
    int width = 0;
    unsigned char *code = remote->encodeQrCode("http://192.168.1.20:8080/?t=abc", &width);
    QVERIFY(code);
    QVERIFY(width >= 21 && (width - 17) % 4 == 0);   // a QR code's sides: 21, 25, 29...
    QCOMPARE(int(code[0]), 1);   // the finder pattern's corner is dark
    remote->freeBytes(code);
}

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
