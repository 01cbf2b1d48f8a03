// File errors as the console reports them: in French, with the file's path,
// whatever the system's own wording.

#include "core/fileerror.h"
#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

using namespace jdl;

namespace {

enum Operation {
    ReadLines,      // readTextLines()
    WriteAtomic,    // writeFileAtomically()
    WriteDirect,    // a plain QFile written in place, then describeFileError()
};

enum Setup {
    Nothing,
    FolderAtPath,     // a folder where the file should be
    FileAsFolder,     // a file where the file's folder should be
    LockedFolder,     // the file's folder may not be written
    LockedFile,       // the file may not be read
};

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace

class TestFileError : public QObject
{
    Q_OBJECT

private slots:
    void reportedInFrench_data();
    void reportedInFrench();
    void systemErrorNumbers_data();
    void systemErrorNumbers();
};

void TestFileError::reportedInFrench_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("name");       // in a fresh folder, or an absolute path
    QTest::addColumn<QString>("expected");   // before " : " and the path

    QTest::newRow("read missing file") << int(ReadLines) << int(Nothing) << "absent.txt"
                                       << "Fichier introuvable";
    QTest::newRow("read in missing folder") << int(ReadLines) << int(Nothing) << "absent/animation1.txt"
                                            << "Dossier du fichier introuvable";
    QTest::newRow("read folder") << int(ReadLines) << int(FolderAtPath) << "dossier.txt"
                                 << "Ceci est un dossier, pas un fichier";
    QTest::newRow("read refused") << int(ReadLines) << int(LockedFile) << "secret.txt" << "Accès refusé";

    QTest::newRow("write in missing folder") << int(WriteAtomic) << int(Nothing) << "absent/param.ini"
                                             << "Dossier du fichier introuvable";
    QTest::newRow("write under a file") << int(WriteAtomic) << int(FileAsFolder) << "plain/Cycle_1.txt"
                                        << "Dossier du fichier introuvable";
    QTest::newRow("write folder") << int(WriteAtomic) << int(FolderAtPath) << "param.ini"
                                  << "Ceci est un dossier, pas un fichier";
    QTest::newRow("write read-only folder") << int(WriteAtomic) << int(LockedFolder) << "locked/param.ini"
                                            << "Accès refusé";
    // The kernel's own folder refuses new files even to root; mounted
    // read-only (as in some containers) it is a read-only disk.
    const bool sysReadOnly = QStorageInfo(QStringLiteral("/sys")).isReadOnly();
    QTest::newRow("write refused to root too")
        << int(WriteAtomic) << int(Nothing)
        << QStringLiteral("/sys/jdl-%1.ini").arg(QCoreApplication::applicationPid())
        << (sysReadOnly ? "Disque en lecture seule" : "Accès refusé");
    // Written in place, never through writeFileAtomically(): that would
    // put a plain file in the device's place.
    QTest::newRow("write full disk") << int(WriteDirect) << int(Nothing) << "/dev/full" << "Disque plein";
}

void TestFileError::reportedInFrench()
{
    QFETCH(int, operation);
    QFETCH(int, setup);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).filePath(name);   // an absolute name stays as it is
    const QString folder = QFileInfo(path).absolutePath();
    switch (setup) {
    case FolderAtPath:
        QVERIFY(QDir().mkpath(path));
        break;
    case FileAsFolder: {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        break;
    }
    case LockedFolder:
        if (runningAsRoot())
            QSKIP("root writes into any folder");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        break;
    case LockedFile: {
        if (runningAsRoot())
            QSKIP("root reads any file");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\r\n");
        file.close();
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        break;
    }
    default:
        break;
    }
    if (operation == WriteDirect && !QFileInfo::exists(path))
        QSKIP("no such device here");

    QString message;
    if (operation == ReadLines) {
        FileProblem problem = FileProblem::None;
        QVERIFY(!readTextLines(path, kMaxTextFileBytes, &problem).has_value());
        message = fileProblemText(problem, FileAccess::Read, QDir::toNativeSeparators(path));
    } else if (operation == WriteAtomic) {
        QVERIFY(!writeFileAtomically(path, "valeur=1\r\n", &message));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\r\n");
        QVERIFY(!file.flush());
        message = describeFileError(file, FileAccess::Write);
    }
    if (setup == LockedFolder)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCOMPARE(message, expected + QStringLiteral(" : ") + QDir::toNativeSeparators(path));
}

// System errors no test here can bring about (a read-only disk, a quota),
// and those that the checks on disk would word otherwise.
void TestFileError::systemErrorNumbers_data()
{
    QTest::addColumn<int>("systemError");
    QTest::addColumn<int>("access");
    QTest::addColumn<QString>("expected");

    QTest::newRow("read-only disk") << EROFS << int(FileAccess::Write) << "Disque en lecture seule";
    QTest::newRow("quota") << EDQUOT << int(FileAccess::Write) << "Disque plein";
    QTest::newRow("not permitted") << EPERM << int(FileAccess::Write) << "Accès refusé";
    QTest::newRow("unknown, read") << EIO << int(FileAccess::Read) << "Lecture impossible";
    QTest::newRow("unknown, write") << EIO << int(FileAccess::Write) << "Écriture impossible";
}

void TestFileError::systemErrorNumbers()
{
    QFETCH(int, systemError);
    QFETCH(int, access);
    QFETCH(QString, expected);

    // An existing, readable and writable file: only the error number speaks.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("param.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const auto how = static_cast<FileAccess>(access);
    QCOMPARE(fileProblemText(fileProblem(path, systemError, how), how, QStringLiteral("param.ini")),
             expected + QStringLiteral(" : param.ini"));
}

QTEST_GUILESS_MAIN(TestFileError)
#include "test_fileerror.moc"
