// "Télécommande..." as a user sees it, on a private X server of 1024 × 768:
// opened from the "Fichier" menu, the web remote and OSC turned on, a phone
// connected, listed and cut, a new token drawn; every French text whole, the
// address shown whole, the QR code of the address shown, the dialog on the
// screen in every state. It opens showing what runs, and applying that
// changes nothing; OSC's network is shown and chosen, its lack of pairing
// said. Screenshots of the dialog are left in the build folder
// (remote-dialog-*.png).

#include "gui/application.h"
#include "gui/remotedialog.h"
#include "remote/consolestatus.h"
#include "remote/remoteservice.h"
#include "support/privateserver.h"
#include "support/privatexserver.h"
#include "support/windowfixture.h"
#include "support/windowtexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QUdpSocket>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTcpServer>
#include <QWebSocket>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

std::string g_noServer;

using jdl::test::checkTextsWhole;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole dialog, its frame too, on the screen; each field's label beside
// its field, on its line.
void checkOnScreen(QDialog *dialog, const QString &state)
{
    QTest::qWait(50);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QVERIFY(shot.copy(dialog->frameGeometry()).save(QStringLiteral("remote-dialog-%1.png").arg(state)));
    const QRect screen = dialog->screen()->availableGeometry();
    QVERIFY2(screen.contains(dialog->frameGeometry()),
             qPrintable(QStringLiteral("%1: the dialog (%2×%3 at %4,%5) leaves the %6×%7 screen")
                            .arg(state).arg(dialog->frameGeometry().width()).arg(dialog->frameGeometry().height())
                            .arg(dialog->frameGeometry().x()).arg(dialog->frameGeometry().y())
                            .arg(screen.width()).arg(screen.height())));
    for (QFormLayout *form : dialog->findChildren<QFormLayout *>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
            if (!label || !field || !label->widget() || !field->widget() || !field->widget()->isVisible())
                continue;
            auto *shown = qobject_cast<QLabel *>(field->widget());
            if (!shown)
                continue;
            // A text field: right of its label on its line, or just under
            // it, never apart.
            const QRect l = label->widget()->geometry();
            const QRect t = shown->geometry();
            const QString labelText = qobject_cast<QLabel *>(label->widget())->text();
            const bool beside = qAbs(t.center().y() - l.center().y()) <= 4 && t.left() > l.right()
                && t.left() - l.right() < 40;
            const bool under = t.top() >= l.bottom() && t.top() - l.bottom() < 12 && qAbs(t.left() - l.left()) <= 4;
            QVERIFY2(beside || under,
                     qPrintable(QStringLiteral("%1: « %2 » (%3,%4) floats apart from « %5 » (%6,%7 to %8,%9)")
                                    .arg(state, shown->text()).arg(t.left()).arg(t.top()).arg(labelText)
                                    .arg(l.left()).arg(l.top()).arg(l.right()).arg(l.bottom())));
        }
    }
    checkTextsWhole(dialog);
}

QAction *menuAction(QMenuBar *bar, const QString &text)
{
    for (QAction *menu : bar->actions()) {
        if (!menu->menu())
            continue;
        for (QAction *a : menu->menu()->actions()) {
            if (QString(a->text()).remove(QLatin1Char('&')) == text)   // read without its mnemonic
                return a;
        }
    }
    return nullptr;
}

} // namespace

class TestRemoteDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void dialogAsAUserSeesIt();
    void opensShowingWhatRunsAndApplyingItChangesNothing();
    void oscNetworkShownChosenAndItsExposureSaid();
};

void TestRemoteDialog::init()
{
    if (!g_noServer.empty())
        JDL_SERVER_UNAVAILABLE(QString::fromStdString(g_noServer));
}

void TestRemoteDialog::dialogAsAUserSeesIt()
{
    WindowFixture f;
    ConsoleStatus status(*f.console);
    RemoteService remote(status);
    QVERIFY(remote.load().isEmpty());
    RemoteDialog *dialog = RemoteDialog::install(*f.window, remote);
    QVERIFY(f.start());

    // From the window's menu, beside the other dialogs.
    QAction *open = menuAction(f.window->menuBar(), QStringLiteral("Télécommande..."));
    QVERIFY(open);
    open->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Télécommande"));

    // Everything off until turned on.
    auto *address = dialog->findChild<QLabel *>(QStringLiteral("webAddress"));
    auto *qr = dialog->findChild<QLabel *>(QStringLiteral("webQrCode"));
    auto *pages = dialog->findChild<QListWidget *>(QStringLiteral("webPages"));
    auto *webOn = dialog->findChild<QCheckBox *>(QStringLiteral("webOn"));
    auto *oscOn = dialog->findChild<QCheckBox *>(QStringLiteral("oscOn"));
    QVERIFY(address && qr && pages && webOn && oscOn);
    QCOMPARE(address->text(), QStringLiteral("Arrêtée"));
    QVERIFY(!webOn->isChecked());
    QVERIFY(!oscOn->isChecked());
    checkOnScreen(dialog, QStringLiteral("off"));

    // Both on, on free ports of this computer.
    const QList<QSpinBox *> ports{dialog->findChild<QSpinBox *>(QStringLiteral("webPort")),
                                  dialog->findChild<QSpinBox *>(QStringLiteral("oscPort"))};
    QVERIFY(ports.at(0) && ports.at(1));
    webOn->setChecked(true);
    oscOn->setChecked(true);
    ports.at(0)->setValue(freePort());
    ports.at(1)->setValue(freeUdpPort());
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Apply)->text(), QStringLiteral("Appliquer"));
    QCOMPARE(buttons->button(QDialogButtonBox::Close)->text(), QStringLiteral("Fermer"));
    buttons->button(QDialogButtonBox::Apply)->click();
    QVERIFY(remote.web().isRunning());
    QVERIFY(remote.osc().isRunning());
    const QString url = remote.web().pageUrl();
    QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:%1/?t=").arg(ports.at(0)->value())));
    QCOMPARE(address->text(), url);
    QVERIFY(qr->pixmap().width() > 100);
    // On this computer alone a phone cannot come: the dialog says so.
    auto *hint = dialog->findChild<QLabel *>(QStringLiteral("webHint"));
    QVERIFY(hint && hint->isVisible());
    QVERIFY(hint->text().startsWith(QStringLiteral("Cet ordinateur seulement : un téléphone ne peut pas s'y connecter.")));

    // A phone connects: listed; cut from the dialog.
    QWebSocket phone;
    const QString ws = QString(url).replace(QStringLiteral("/?t="), QStringLiteral("/ws?t=")).replace(QStringLiteral("http:"), QStringLiteral("ws:"));
    QNetworkRequest request{QUrl(ws)};
    request.setRawHeader("Origin", url.left(url.indexOf(QStringLiteral("/?"))).toUtf8());
    phone.open(request);
    QTRY_COMPARE(pages->count(), 1);
    QVERIFY(pages->item(0)->text().startsWith(QStringLiteral("127.0.0.1:")));
    QVERIFY(pages->item(0)->text().contains(QStringLiteral(", depuis ")));
    QTest::qWait(100);
    checkOnScreen(dialog, QStringLiteral("on"));

    auto *cut = dialog->findChild<QPushButton *>(QStringLiteral("cutPage"));
    QVERIFY(cut);
    QCOMPARE(cut->text(), QStringLiteral("Couper ce téléphone"));
    QVERIFY(!cut->isEnabled());   // none chosen yet
    pages->setCurrentRow(0);
    QVERIFY(cut->isEnabled());
    cut->click();
    QTRY_COMPARE(pages->count(), 0);
    QTRY_COMPARE(phone.state(), QAbstractSocket::UnconnectedState);

    // A new token: another address, the old one opens nothing.
    auto *newToken = dialog->findChild<QPushButton *>(QStringLiteral("newToken"));
    QVERIFY(newToken);
    QCOMPARE(newToken->text(), QStringLiteral("Nouveau jeton (coupe tous les téléphones)"));
    newToken->click();
    QVERIFY(remote.web().pageUrl() != url);
    QCOMPARE(address->text(), remote.web().pageUrl());
    checkTextsWhole(dialog);

    // Closed and opened again: the choices stay.
    buttons->button(QDialogButtonBox::Close)->click();
    QVERIFY(!dialog->isVisible());
    open->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(webOn->isChecked());
    remote.stop();
}

// The console's window installs the dialog before telecommande.ini is read,
// as the program does: opened, it shows what runs; "Appliquer" with nothing
// changed leaves both running and the file as it was.
void TestRemoteDialog::opensShowingWhatRunsAndApplyingItChangesNothing()
{
    WindowFixture f;
    ConsoleStatus status(*f.console);
    RemoteService remote(status);
    RemoteDialog *dialog = RemoteDialog::install(*f.window, remote);
    const quint16 webPort = freePort();
    const quint16 oscPort = freeUdpPort();
    const QString path = f.file(QStringLiteral("telecommande.ini"));
    const QByteArray text = "Web=1\nPortWeb=" + QByteArray::number(webPort) + "\nJeton=" + RemoteSettings::newToken()
        + "\nOSC=1\nPortOSC=" + QByteArray::number(oscPort) + "\n# mes notes\n";
    {
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(text);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(remote.load(), QStringList());
    QVERIFY(remote.web().isRunning() && remote.osc().isRunning());
    QVERIFY(f.start());
    menuAction(f.window->menuBar(), QStringLiteral("Télécommande..."))->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    auto *webOn = dialog->findChild<QCheckBox *>(QStringLiteral("webOn"));
    auto *oscOn = dialog->findChild<QCheckBox *>(QStringLiteral("oscOn"));
    QVERIFY(webOn && oscOn);
    QVERIFY(webOn->isChecked());
    QVERIFY(oscOn->isChecked());
    auto *webPortBox = dialog->findChild<QSpinBox *>(QStringLiteral("webPort"));
    auto *oscPortBox = dialog->findChild<QSpinBox *>(QStringLiteral("oscPort"));
    auto *oscInterface = dialog->findChild<QComboBox *>(QStringLiteral("oscInterface"));
    QVERIFY(webPortBox && oscPortBox && oscInterface);
    QCOMPARE(webPortBox->value(), int(webPort));
    QCOMPARE(oscPortBox->value(), int(oscPort));
    QCOMPARE(oscInterface->currentData().toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("webAddress"))->text(), remote.web().pageUrl());

    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->click();
    QVERIFY(remote.web().isRunning() && remote.osc().isRunning());
    QCOMPARE(remote.web().port(), webPort);
    QCOMPARE(remote.osc().port(), oscPort);
    QCOMPARE(readBytes(path), text);

    // Typed and closed without "Appliquer": opened again, what runs.
    webOn->setChecked(false);
    oscPortBox->setValue(oscPort + 1);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->click();
    menuAction(f.window->menuBar(), QStringLiteral("Télécommande..."))->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(webOn->isChecked());
    QCOMPARE(oscPortBox->value(), int(oscPort));
    remote.stop();
}

// OSC on an address of a network (here one not on this machine yet): the
// dialog shows it, says that anyone there may drive the lamps, and keeps
// the hosts allowed; back to this computer alone, OSC listens there.
void TestRemoteDialog::oscNetworkShownChosenAndItsExposureSaid()
{
    WindowFixture f;
    ConsoleStatus status(*f.console);
    RemoteService remote(status);
    RemoteDialog *dialog = RemoteDialog::install(*f.window, remote);
    const quint16 oscPort = freeUdpPort();
    const QString path = f.file(QStringLiteral("telecommande.ini"));
    {
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("OSC=1\nAdresseOSC=192.0.2.40\nPortOSC=" + QByteArray::number(oscPort) + "\n");
    }
    const QStringList said = remote.load();
    QCOMPARE(remote.oscState(), RemoteService::State::Waiting);
    QCOMPARE(said.size(), 1);
    QVERIFY(f.start());
    menuAction(f.window->menuBar(), QStringLiteral("Télécommande..."))->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    auto *oscInterface = dialog->findChild<QComboBox *>(QStringLiteral("oscInterface"));
    auto *exposure = dialog->findChild<QLabel *>(QStringLiteral("oscExposure"));
    auto *allowed = dialog->findChild<QLineEdit *>(QStringLiteral("oscAllowedHosts"));
    auto *meaning = dialog->findChild<QLabel *>(QStringLiteral("oscAllowedMeaning"));
    auto *counts = dialog->findChild<QLabel *>(QStringLiteral("oscCounts"));
    QVERIFY(oscInterface && exposure && allowed && meaning && counts);
    QCOMPARE(oscInterface->currentData().toString(), QStringLiteral("192.0.2.40"));
    QCOMPARE(oscInterface->currentText(), QStringLiteral("192.0.2.40 (absente pour l'instant)"));
    QCOMPARE(counts->text(), QStringLiteral("En attente de 192.0.2.40"));
    // What reading the file found is said in the dialog too.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("problems"))->text(), said.at(0));
    QVERIFY(exposure->isVisible());
    QVERIFY(exposure->text().startsWith(QStringLiteral("OSC n'a pas d'appairage : sur ce réseau, toute machine")));
    QCOMPARE(meaning->text(), QStringLiteral("Liste vide : n'importe quelle machine du réseau peut commander les lampes."));
    QVERIFY(!allowed->accessibleName().isEmpty());
    checkOnScreen(dialog, QStringLiteral("osc-network"));

    QTest::keyClicks(allowed, QStringLiteral("192.0.2.7 192.0.2.8"));
    QCOMPARE(meaning->text(), QStringLiteral("Seuls ces hôtes peuvent commander ; les messages des autres sont ignorés."));
    auto *webOn = dialog->findChild<QCheckBox *>(QStringLiteral("webOn"));
    webOn->setChecked(true);
    dialog->findChild<QSpinBox *>(QStringLiteral("webPort"))->setValue(freePort());
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->click();
    QCOMPARE(remote.settings().oscAllowedHosts, (QStringList{QStringLiteral("192.0.2.7"), QStringLiteral("192.0.2.8")}));
    QVERIFY(readBytes(path).contains("HotesOSC=192.0.2.7 192.0.2.8\n"));
    QTest::qWait(100);
    checkOnScreen(dialog, QStringLiteral("everything-on"));

    // This computer alone: the warning goes, OSC listens there.
    oscInterface->setCurrentIndex(0);
    QVERIFY(!exposure->isVisible());
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->click();
    QCOMPARE(remote.oscState(), RemoteService::State::Running);
    QCOMPARE(remote.oscAddress(), QHostAddress(QHostAddress::LocalHost));
    QVERIFY(counts->text().startsWith(QStringLiteral("À l'écoute sur 127.0.0.1, port %1 : 0 reçus").arg(oscPort)));
    checkOnScreen(dialog, QStringLiteral("osc-here"));
    remote.stop();
}

int main(int argc, char **argv)
{
    jdl::test::PrivateXServer server;
    // The smallest screen the console is made for.
    if (server.start(&g_noServer, "1024x768x24")) {
        qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("XAUTHORITY");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        // As the program sets it up: the toolkit's own texts in French.
        configureApplication(app);
        TestRemoteDialog test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return result;
}

#include "test_remotedialog.moc"
