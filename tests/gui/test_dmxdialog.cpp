// "DMX (OLA)..." in the "Carte" menu: the dialog hands the operator's
// choices to the console, shows its refusals, and the main window marks the
// board under DMX control and shows the links in the status bar. No olad is
// needed: the console is pointed at a port where nothing listens.

#include "support/windowfixture.h"
#include "gui/dmxdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

class TestDmxDialog : public QObject
{
    Q_OBJECT
private slots:
    void dialogDrivesTheConsole();
};

void TestDmxDialog::dialogDrivesTheConsole()
{
    WindowFixture f;
    quint16 nobody = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        nobody = probe.serverPort();
    }
    writeLines(f.file(QStringLiteral("dmx.ini")), {QStringLiteral("[OLA]"), QStringLiteral("port=%1").arg(nobody)});
    QVERIFY(f.start());
    QVERIFY(!f.window->dmxMark()->isVisible());
    auto *messagePanel = f.window->findChild<QLabel *>(QStringLiteral("statusPanel6"));
    QVERIFY(messagePanel);
    QVERIFY(!messagePanel->text().startsWith(QStringLiteral("OLA")));

    f.window->dmxAction()->trigger();
    DmxDialog *dialog = f.window->dmxDialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->outputBox()->isChecked());

    // The output: what the form says is what the console runs and keeps.
    dialog->outputBox()->setChecked(true);
    dialog->outputUniverse()->setValue(2);
    dialog->outputAddress()->setValue(5);
    dialog->onLevel()->setValue(100);
    dialog->applyButton()->click();
    const DmxSettings s = f.console->dmxSettings();
    QVERIFY(s.outputOn);
    QCOMPARE(s.outputUniverse, 2);
    QCOMPARE(s.outputAddress, 5);
    QCOMPARE(s.onLevel, 100);
    QVERIFY(!dialog->errorLabel()->isVisible());
    const QString absent = QStringLiteral("OLA : olad absent, nouvel essai…");
    QTRY_COMPARE(messagePanel->text(), absent);   // in the status bar
    QCOMPARE(dialog->statusLabel()->text(), absent);

    // An input on the output's universe: refused, said, unticked.
    dialog->inputBox()->setChecked(true);
    dialog->inputUniverse()->setValue(2);
    dialog->applyButton()->click();
    QVERIFY(dialog->errorLabel()->isVisible());
    QVERIFY(dialog->errorLabel()->text().contains(QStringLiteral("boucle")));
    QVERIFY(!dialog->inputBox()->isChecked());
    QVERIFY(!f.console->isUnderDmxControl());
    QVERIFY(!f.window->dmxMark()->isVisible());

    // On another universe: the board is DMX's, the desk says so.
    dialog->inputBox()->setChecked(true);
    dialog->inputUniverse()->setValue(3);
    dialog->applyButton()->click();
    QVERIFY(!dialog->errorLabel()->isVisible());
    QVERIFY(f.console->isUnderDmxControl());
    QVERIFY(f.window->dmxMark()->isVisible());
    QCOMPARE(f.window->dmxMark()->text(), QStringLiteral("DMX"));

    // Swapping the two universes in one go is no loop.
    dialog->outputUniverse()->setValue(3);
    dialog->inputUniverse()->setValue(2);
    dialog->applyButton()->click();
    QVERIFY2(!dialog->errorLabel()->isVisible(), qPrintable(dialog->errorLabel()->text()));
    QCOMPARE(f.console->dmxSettings().outputUniverse, 3);
    QCOMPARE(f.console->dmxSettings().inputUniverse, 2);
    QVERIFY(f.console->isUnderDmxControl());

    // Reopened, the form shows what the console keeps.
    dialog->close();
    dialog->outputAddress()->setValue(9);
    f.window->dmxAction()->trigger();
    QCOMPARE(dialog->outputAddress()->value(), 5);

    dialog->inputBox()->setChecked(false);
    dialog->outputBox()->setChecked(false);
    dialog->applyButton()->click();
    QVERIFY(!f.window->dmxMark()->isVisible());
    QVERIFY(!f.console->isUnderDmxControl());
    QTRY_COMPARE(f.console->dmxStatusText(), QString());
    QCOMPARE(dialog->statusLabel()->text(), QString());
}

QTEST_MAIN(TestDmxDialog)
#include "test_dmxdialog.moc"
