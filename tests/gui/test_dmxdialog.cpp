// "DMX (OLA)..." in the "Carte" menu: the dialog hands the operator's
// choices to the console, shows its refusals and what is wrong with
// dmx.ini, and the main window marks the board under DMX control. No olad is
// needed: the console is pointed at a port where nothing listens.

#include "support/windowfixture.h"
#include "gui/dmxdialog.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

quint16 portNobodyListensOn()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDmxDialog : public QObject
{
    Q_OBJECT
private slots:
    void dialogDrivesTheConsole();
    void faultyFileOpensOnTheValuesRead();
    void unreadableFileIsLeftAsItIs();
};

void TestDmxDialog::dialogDrivesTheConsole()
{
    WindowFixture f;
    const quint16 nobody = portNobodyListensOn();
    QVERIFY(nobody != 0);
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
    const DmxSettings s = f.console->dmx()->dmxSettings();
    QVERIFY(s.outputOn);
    QCOMPARE(s.outputUniverse, 2);
    QCOMPARE(s.outputAddress, 5);
    QCOMPARE(s.onLevel, 100);
    QVERIFY(!dialog->errorLabel()->isVisible());
    const QString absent = QStringLiteral("OLA : olad absent, nouvel essai…");
    QTRY_COMPARE(dialog->statusLabel()->text(), absent);
    // Not in the message panel, which cut it short: a place of its own.
    QVERIFY(!messagePanel->text().startsWith(QStringLiteral("OLA")));

    // An input on the output's universe: refused, said, unticked.
    dialog->inputBox()->setChecked(true);
    dialog->inputUniverse()->setValue(2);
    dialog->applyButton()->click();
    QVERIFY(dialog->errorLabel()->isVisible());
    QVERIFY(dialog->errorLabel()->text().contains(QStringLiteral("boucle")));
    QVERIFY(!dialog->inputBox()->isChecked());
    QVERIFY(!f.console->dmx()->isUnderDmxControl());
    QVERIFY(!f.window->dmxMark()->isVisible());

    // On another universe: the board is DMX's, the desk says so.
    dialog->inputBox()->setChecked(true);
    dialog->inputUniverse()->setValue(3);
    dialog->applyButton()->click();
    QVERIFY(!dialog->errorLabel()->isVisible());
    QVERIFY(f.console->dmx()->isUnderDmxControl());
    QVERIFY(f.window->dmxMark()->isVisible());
    // No olad, so no frame: the show plays and the band says the input waits.
    QCOMPARE(f.window->dmxMark()->text(), QStringLiteral("DMX en attente"));

    // Swapping the two universes in one go is no loop.
    dialog->outputUniverse()->setValue(3);
    dialog->inputUniverse()->setValue(2);
    dialog->applyButton()->click();
    QVERIFY2(!dialog->errorLabel()->isVisible(), qPrintable(dialog->errorLabel()->text()));
    QCOMPARE(f.console->dmx()->dmxSettings().outputUniverse, 3);
    QCOMPARE(f.console->dmx()->dmxSettings().inputUniverse, 2);
    QVERIFY(f.console->dmx()->isUnderDmxControl());

    // Reopened, the form shows what the console keeps.
    dialog->close();
    dialog->outputAddress()->setValue(9);
    f.window->dmxAction()->trigger();
    QCOMPARE(dialog->outputAddress()->value(), 5);

    dialog->inputBox()->setChecked(false);
    dialog->outputBox()->setChecked(false);
    dialog->applyButton()->click();
    QVERIFY(!f.window->dmxMark()->isVisible());
    QVERIFY(!f.console->dmx()->isUnderDmxControl());
    QTRY_COMPARE(f.console->dmx()->dmxStatusText(), QString());
    QCOMPARE(dialog->statusLabel()->text(), QString());
}

// The output mistyped in dmx.ini: it does not start, and the dialog opens
// on the values as written, the faults shown, so they can be mended there.
void TestDmxDialog::faultyFileOpensOnTheValuesRead()
{
    WindowFixture f;
    const quint16 nobody = portNobodyListensOn();
    QVERIFY(nobody != 0);
    const QString path = f.file(QStringLiteral("dmx.ini"));
    writeLines(path, {QStringLiteral("; la face"), QStringLiteral("[Sortie DMX]"), QStringLiteral("active=1"),
                      QStringLiteral("univers=1"), QStringLiteral("adresse=512"), QStringLiteral("niveau=300"),
                      QStringLiteral("[OLA]"), QStringLiteral("port=%1").arg(nobody)});
    QVERIFY(f.start());
    QVERIFY(!f.console->dmx()->isDmxOutputRunning());

    f.window->dmxAction()->trigger();
    DmxDialog *dialog = f.window->dmxDialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->outputBox()->isChecked());
    QCOMPARE(dialog->outputUniverse()->value(), 1);
    QCOMPARE(dialog->outputAddress()->value(), 512);
    QCOMPARE(dialog->onLevel()->value(), 300);
    QVERIFY(dialog->errorLabel()->isVisible());
    const QString shown = dialog->errorLabel()->text();
    QVERIFY2(shown.contains(QStringLiteral("dmx.ini")) && shown.contains(QStringLiteral("[Sortie DMX] adresse = 512"))
                 && shown.contains(QStringLiteral("[Sortie DMX] niveau = 300")),
             qPrintable(shown));
    QVERIFY(dialog->statusLabel()->text().contains(QStringLiteral("[Sortie DMX] adresse = 512")));
    QVERIFY(!dialog->statusLabel()->isVisible());   // the fault is said once, above

    // Applied as it stands: refused, still off.
    dialog->applyButton()->click();
    QVERIFY(!f.console->dmx()->isDmxOutputRunning());
    QVERIFY(dialog->errorLabel()->isVisible());
    QVERIFY2(dialog->errorLabel()->text().contains(QStringLiteral("adresse 1..505")), qPrintable(dialog->errorLabel()->text()));
    QVERIFY(!dialog->outputBox()->isChecked());

    // Mended: the output starts, the faults are gone, and only the mended
    // lines of the file moved.
    dialog->outputBox()->setChecked(true);
    dialog->outputAddress()->setValue(505);
    dialog->onLevel()->setValue(255);
    dialog->applyButton()->click();
    QVERIFY2(!dialog->errorLabel()->isVisible(), qPrintable(dialog->errorLabel()->text()));
    QVERIFY(f.console->dmx()->isDmxOutputRunning());
    QVERIFY(f.console->dmx()->dmxFileProblems().isEmpty());
    QVERIFY(dialog->outputBox()->isChecked());
    const QByteArray bytes = fileBytes(path);
    QVERIFY2(bytes.contains("; la face") && bytes.contains("adresse=505") && bytes.contains("niveau=255")
                 && !bytes.contains("512") && !bytes.contains("300"),
             bytes.constData());
}

// A dmx.ini the console cannot read: "Appliquer" works for this session,
// says the file is left as it is, and the file is not replaced.
void TestDmxDialog::unreadableFileIsLeftAsItIs()
{
    WindowFixture f;
    const QString path = f.file(QStringLiteral("dmx.ini"));
    const QByteArray binary("[Sortie DMX]\nactive=1\n\0\x01\x02 binaire", 32);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(binary), qint64(binary.size()));
    }
    QVERIFY(f.start());
    QVERIFY(!f.console->dmx()->isDmxOutputRunning());
    QCOMPARE(f.console->dmx()->dmxFileProblems().size(), 1);
    QVERIFY2(f.console->dmx()->dmxFileProblems().first().contains(QStringLiteral("dmx.ini")),
             qPrintable(f.console->dmx()->dmxFileProblems().first()));
    QCOMPARE(f.console->dmx()->dmxStatusShort(), QStringLiteral("OLA : dmx.ini illisible"));

    f.window->dmxAction()->trigger();
    DmxDialog *dialog = f.window->dmxDialog();
    QVERIFY(dialog->errorLabel()->isVisible());
    dialog->outputBox()->setChecked(true);
    dialog->outputUniverse()->setValue(4);
    dialog->applyButton()->click();
    QVERIFY(f.console->dmx()->isDmxOutputRunning());   // for this session
    QVERIFY(dialog->errorLabel()->isVisible());
    QVERIFY2(dialog->errorLabel()->text().contains(QStringLiteral("pour cette séance"))
                 && dialog->errorLabel()->text().contains(QStringLiteral("dmx.ini laissé tel quel")),
             qPrintable(dialog->errorLabel()->text()));
    QCOMPARE(fileBytes(path), binary);
    f.console->dmx()->disableDmxOutput();
    QCOMPARE(fileBytes(path), binary);
}

QTEST_MAIN(TestDmxDialog)
#include "test_dmxdialog.moc"
