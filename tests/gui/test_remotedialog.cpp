// "Télécommande..." as a user sees it, on a private X server: opened from
// the "Fichier" menu, the web remote and OSC turned on, a phone connected,
// listed and cut, a new token drawn; every French text whole, the address
// shown whole, the QR code of the address shown. A screenshot of the dialog
// is left in the build folder (remote-dialog-under-xvfb.png).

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

QAction *menuAction(QMenuBar *bar, const QString &text)
{
    for (QAction *menu : bar->actions()) {
        if (!menu->menu())
            continue;
        for (QAction *a : menu->menu()->actions()) {
            if (a->text() == text)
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
    checkTextsWhole(dialog);

    // Both on, on free ports of this computer.
    const QList<QSpinBox *> ports = dialog->findChildren<QSpinBox *>();
    QCOMPARE(ports.size(), 2);
    webOn->setChecked(true);
    oscOn->setChecked(true);
    ports.at(0)->setValue(freePort());
    ports.at(1)->setValue(freePort());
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
    checkTextsWhole(dialog);

    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.copy(dialog->frameGeometry()).save(QStringLiteral("remote-dialog-under-xvfb.png")));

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

int main(int argc, char **argv)
{
    jdl::test::PrivateXServer server;
    if (server.start(&g_noServer)) {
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
