// The desktop's "open" action: the desktop's tool gets the file as its one
// argument, and a failure is told once, whether the tool is missing or
// finds nothing to start. Stand-in tools on PATH play the desktop.
#include "gui/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace jdl;

class TestDesktopOpener : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failureToldOnce_data();
    void failureToldOnce();

private:
    QTemporaryDir m_tools;
    QByteArray m_path;
};

void TestDesktopOpener::init()
{
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_tools.path()));
}

void TestDesktopOpener::cleanup()
{
    qputenv("PATH", m_path);
    QFile::remove(QDir(m_tools.path()).filePath(QStringLiteral("xdg-open")));
    QFile::remove(QDir(m_tools.path()).filePath(QStringLiteral("argument")));
}

void TestDesktopOpener::failureToldOnce_data()
{
    // The stand-in's exit status (-1: no tool on PATH) and whether the
    // console must tell the user.
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<bool>("told");
    QTest::newRow("an application opens it") << 0 << false;
    QTest::newRow("no application for it") << 3 << true;
    QTest::newRow("the application failed") << 4 << true;
    QTest::newRow("no tool") << -1 << true;
}

void TestDesktopOpener::failureToldOnce()
{
    QFETCH(int, exitStatus);
    QFETCH(bool, told);
    const QString argumentFile = QDir(m_tools.path()).filePath(QStringLiteral("argument"));
    if (exitStatus >= 0) {
        QFile tool(QDir(m_tools.path()).filePath(QStringLiteral("xdg-open")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$*\" > \"${0%/*}/argument\"\nexit %1\n")
                       .arg(exitStatus).toUtf8());
        tool.close();
        QVERIFY(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // A name a shell would act on, were one involved.
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("exemple $(touch x) 'a'.txt"));
    int failures = 0;
    {
        DesktopOpener opener;
        opener.open(path, [&failures] { ++failures; });
        if (exitStatus >= 0) {
            QTRY_VERIFY(QFile::exists(argumentFile));
            QFile argument(argumentFile);
            QVERIFY(argument.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(argument.readAll()), path);
        }
        QTRY_COMPARE(failures, told ? 1 : 0);
        QTest::qWait(100);   // nothing more comes
    }
    QCOMPARE(failures, told ? 1 : 0);
    QVERIFY(!QFile::exists(QDir(folder.path()).filePath(QStringLiteral("x"))));
}

QTEST_GUILESS_MAIN(TestDesktopOpener)
#include "test_desktopopener.moc"
