// A session at the console as a user has it: the virtual board plugged from
// the menu, every action a click on the window.

#include "support/windowfixture.h"

#include "animation/animationbuttons.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "gui/settingsdialog.h"
#include "gui/widgets.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;
using Driver = LampDriver::Driver;

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void session();
};

void TestEndToEnd::session()
{
    WindowFixture f;
    QVERIFY(f.start());
    MainWindow &w = *f.window;
    auto panel = [&](int number) { return w.statusView()->panel(number)->text(); };
    auto boardLamps = [&] {
        int byte = 0;
        for (int i = 0; i < 8; ++i)
            byte |= int(f.boardWindow->lampLit(i)) << i;
        return byte;
    };

    // The virtual board, from the "Carte" menu.
    f.boardWindow->action()->trigger();
    QVERIFY(f.board->isPlugged());

    // Switch on: the board is found and its lamps follow the flasher.
    QTest::mouseClick(w.masterSwitch(), Qt::LeftButton);
    QTRY_COMPARE(panel(5), QStringLiteral("Carte détectée "));
    QCOMPARE(panel(1), QStringLiteral("Jeu de lumiere"));
    QCOMPARE(panel(2), QStringLiteral(" VB0001"));
    QTRY_VERIFY(boardLamps() != 0);
    QTRY_COMPARE(f.boardWindow->lampLit(1), true);    // level 9: lit for 90 ms in 180
    QTRY_COMPARE(f.boardWindow->lampLit(1), false);

    // Open the cover over the auxiliary controls.
    QTest::mouseClick(w.auxLever(), Qt::LeftButton);
    QVERIFY(samePicture(w.auxLever()->picture(),
                        loadPicture(f.folder(), QStringLiteral("choix_h.jpg"), w.devicePixelRatioF())->toImage()));
    QTRY_VERIFY_WITH_TIMEOUT(w.cover()->height() <= 2, 10000);

    // Play the chase, then stop it.
    FaceButton *chase = w.animationButton(AnimationButtons::Chase);
    QTest::mouseClick(chase, Qt::LeftButton);
    QVERIFY(chase->italic());
    QTRY_VERIFY(isSubsequence({2, 4, 8, 16, 32, 64, 128}, lampPatterns(f.board->log())));
    QTest::mouseClick(chase, Qt::LeftButton);
    QVERIFY(!chase->italic());
    QCOMPARE(f.parts->driver().driver(), Driver::Flasher);

    // Lamp test.
    QTest::mouseClick(w.lampTestButton(), Qt::LeftButton);
    QTRY_COMPARE(boardLamps(), 255);
    QCOMPARE(f.parts->driver().driver(), Driver::None);

    // Version.
    QTest::mouseClick(w.versionButton(), Qt::LeftButton);
    QTRY_COMPARE(panel(3), QStringLiteral("Version PIC : 1.0"));

    // Temperature with the thresholds of param.ini (alarm 60, stop 70, both
    // ticked), validated in the settings dialog.
    SettingsDialog *dialog = w.settingsDialog();
    w.settingsAction()->trigger();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
    QCOMPARE(panel(8), QStringLiteral("Surv T°"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());

    auto *boardTemperature = f.boardWindow->findChild<QDoubleSpinBox *>();
    QVERIFY(boardTemperature);
    boardTemperature->setValue(65.0);
    QTest::mouseClick(w.temperatureButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.temperatureBanner()->isVisible(), 3000);
    QVERIFY(w.temperatureBanner()->text().endsWith(QStringLiteral(" : 60 °C")));
    QCOMPARE(panel(6), QStringLiteral("T: 65°C"));

    boardTemperature->setValue(72.0);
    QTest::mouseClick(w.temperatureButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!WindowFixture::openBoxes(&w).isEmpty(), 4000);
    QVERIFY(!f.console->desk()->isSwitchedOn());
    QMessageBox *box = WindowFixture::openBoxes(&w).last();
    QCOMPARE(box->windowTitle(), QStringLiteral("Message"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->text(), QStringLiteral("Attention la température a dépassé le seuil à surveiller - 70 °C -Arrêt!"));
    QTRY_COMPARE(boardLamps(), 0);
    QVERIFY(w.temperatureBanner()->isVisible());

    // The box does not hold the console up: with it open the lamps' timer
    // goes on feeding the board.
    f.console->desk()->toggleSwitch();
    const quint64 received = f.board->reportsReceived();
    QTRY_VERIFY(f.board->reportsReceived() >= received + 10);
    QVERIFY(box->isVisible());
    box->accept();
    QTest::mouseClick(w.temperatureBanner(), Qt::LeftButton);   // a click puts the banner away
    QVERIFY(!w.temperatureBanner()->isVisible());

    // Switch off.
    QTest::mouseClick(w.masterSwitch(), Qt::LeftButton);
    QVERIFY(!f.console->desk()->isSwitchedOn());
    QTRY_COMPARE(f.lastReportStart(), bytes({0, 1, 0, 0}));
    QTRY_COMPARE(boardLamps(), 0);
    for (int i = 0; i < LampBank::kCount; ++i)
        QVERIFY(!f.console->desk()->isLampLit(i));
}

QTEST_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
