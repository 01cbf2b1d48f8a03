#include "backend/consolebackend.h"
#include "device/hidinterface.h"
#include "support/devicefakes.h"
#include "support/platformfakes.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace jdl;
using jdl::testing::RecordingHidApi;

class TestDeviceAccess : public QObject
{
    Q_OBJECT

private slots:
    void problemShowsInPanel5_data();
    void problemShowsInPanel5();
    void udevRuleMatchesTheBoard();
};

void TestDeviceAccess::problemShowsInPanel5_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no rights") << QStringLiteral("Accès refusé à la carte (droits sur /dev/hidraw3)")
                               << QStringLiteral("Accès refusé à la carte (droits sur /dev/hidraw3) ");
    QTest::newRow("no reason") << QString() << QStringLiteral("Carte inaccessible ");
}

void TestDeviceAccess::problemShowsInPanel5()
{
    QFETCH(QString, reason);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordingHidApi hid;
    testing::ScriptedDialogs dialogs;   // no answers: every dialog is cancelled
    testing::RecordingOpener opener;
    ConsoleBackend console(hid, dialogs, opener, folder.path());
    QSignalSpy changed(console.status(), &StatusFacet::panelTextChanged);

    console.boards()->showDeviceProblem(reason);

    QCOMPARE(console.status()->panelText(5), expected);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 5);
    QCOMPARE(changed.at(0).at(1).toString(), expected);
    // The other panels keep their texts.
    QCOMPARE(console.status()->panelText(1), QStringLiteral("Connecter la carte"));
    QCOMPARE(console.status()->panelText(3), QStringLiteral("Version PIC :"));
    QVERIFY(hid.writes.isEmpty());
}

// The rule must name the ids the console looks for, give access through the
// seat (uaccess) and never make the node writable by everyone.
void TestDeviceAccess::udevRuleMatchesTheBoard()
{
    QFile file(QStringLiteral(JDL_UDEV_RULE));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList rules;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            rules << line;
    }
    QCOMPARE(rules.size(), 1);

    QStringList keys = rules.first().split(QRegularExpression(QStringLiteral(",\\s*")));
    keys.sort();
    QStringList expected{
        QStringLiteral("SUBSYSTEM==\"hidraw\""),
        QStringLiteral("ATTRS{idVendor}==\"%1\"").arg(kBoardVendorId, 4, 16, QLatin1Char('0')),
        QStringLiteral("ATTRS{idProduct}==\"%1\"").arg(kBoardProductId, 4, 16, QLatin1Char('0')),
        QStringLiteral("TAG+=\"uaccess\""),
    };
    expected.sort();
    QCOMPARE(keys, expected);
}

QTEST_GUILESS_MAIN(TestDeviceAccess)
#include "test_deviceaccess.moc"
