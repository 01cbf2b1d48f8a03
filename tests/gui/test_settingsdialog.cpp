#include "backend/consolebackend.h"
#include "gui/settingsdialog.h"
#include "backend/consoleparts.h"
#include "support/devicefakes.h"
#include "support/platformfakes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace jdl;

namespace {

// The console's façade the dialog edits, with its settings store at hand.
struct Backend
{
    testing::RecordingHidApi hid;
    testing::ScriptedDialogs dialogs;
    testing::RecordingOpener opener;
    ConsoleParts parts{hid, dialogs, opener, QString()};
    ConsoleBackend console{parts};
    SettingsStore &settings() { return parts.settings(); }
};

// The text a control shows, whatever its kind.
QString shownText(QWidget *w)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    return QString();
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void window()
    {
        Backend backend;
        SettingsDialog dialog(*backend.console.status());
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Paramètres"));
        QVERIFY(!dialog.isModal());
        QCOMPARE(dialog.size(), QSize(413, 255));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

        auto *combo = dialog.findChild<QComboBox *>("intervalList");
        QVERIFY(combo);
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        QCOMPARE(entries, QStringList({"Toutes les 15 mn", "Toutes les 30 mn", "Toutes les heures",
                                       "Toutes les 2 heures", "Toutes les minutes"}));
        QVERIFY(combo->isEditable() == false);
        QVERIFY(!combo->isEnabled());
    }

    // Every control at its place (in pixels) with its text at creation.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("frame") << "settingsFrame" << "Paramètres" << QRect(0, 0, 413, 255);
        QTest::newRow("desk label") << "deskPictureLabel" << "Fichier pour la table de mixage :" << QRect(8, 28, 153, 17);
        QTest::newRow("desk") << "deskPictureEdit" << "........" << QRect(164, 24, 113, 23);
        QTest::newRow("switch label") << "switchPicturesLabel" << "Fichiers boutons  Off - On" << QRect(8, 56, 153, 17);
        QTest::newRow("switch off") << "switchOffPictureEdit" << "........" << QRect(164, 52, 111, 23);
        QTest::newRow("switch on") << "switchOnPictureEdit" << "........" << QRect(278, 52, 109, 23);
        QTest::newRow("plate label") << "platePictureLabel" << "Fichier pour auxiliaires :" << QRect(8, 84, 153, 17);
        QTest::newRow("plate") << "platePictureEdit" << "........" << QRect(164, 80, 113, 23);
        QTest::newRow("temperature frame") << "temperatureFrame" << "" << QRect(6, 114, 301, 135);
        QTest::newRow("auto measure") << "autoMeasureBox" << "Mesure température automatique" << QRect(12, 122, 205, 17);
        QTest::newRow("interval") << "intervalList" << "Toutes les heures" << QRect(10, 156, 123, 21);
        QTest::newRow("alarm box") << "alarmBox" << "Alarme  si T ° > à :" << QRect(140, 154, 107, 17);
        QTest::newRow("alarm temperature") << "alarmTemperatureEdit" << "70" << QRect(250, 152, 37, 19);
        QTest::newRow("alarm unit") << "alarmUnitLabel" << "°C" << QRect(286, 152, 19, 21);
        QTest::newRow("stop box") << "stopBox" << "Arrêt  si T° > à :" << QRect(140, 178, 99, 17);
        QTest::newRow("stop temperature") << "stopTemperatureEdit" << "70" << QRect(250, 178, 37, 19);
        QTest::newRow("stop unit") << "stopUnitLabel" << "°C" << QRect(286, 180, 17, 21);
        QTest::newRow("close") << "closeButton" << "Quitter" << QRect(314, 202, 91, 21);
        QTest::newRow("apply") << "applyButton" << "Valider" << QRect(224, 224, 79, 21);
        QTest::newRow("save") << "saveButton" << "Enregistrer" << QRect(314, 226, 91, 19);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        Backend backend;
        SettingsDialog dialog(*backend.console.status());
        auto *w = dialog.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(shownText(w), text);
        QCOMPARE(w->geometry(), geometry);
    }

    void storeChangesShow()
    {
        Backend backend;
        SettingsStore &store = backend.settings();
        SettingsDialog dialog(*backend.console.status());
        store.setDeskPicture("table.jpg");
        store.setSwitchOffPicture("off.jpg");
        store.setSwitchOnPicture("on.jpg");
        store.setPlatePicture("aux.jpg");
        store.setAutoMeasure(true);
        store.setIntervalEntry(4);
        store.setAlarmEnabled(true);
        store.setAlarmTemperature("60");
        store.setStopEnabled(true);
        store.setStopTemperature("75");
        QCOMPARE(dialog.findChild<QLineEdit *>("deskPictureEdit")->text(), QStringLiteral("table.jpg"));
        QCOMPARE(dialog.findChild<QLineEdit *>("switchOffPictureEdit")->text(), QStringLiteral("off.jpg"));
        QCOMPARE(dialog.findChild<QLineEdit *>("switchOnPictureEdit")->text(), QStringLiteral("on.jpg"));
        QCOMPARE(dialog.findChild<QLineEdit *>("platePictureEdit")->text(), QStringLiteral("aux.jpg"));
        QVERIFY(dialog.findChild<QCheckBox *>("autoMeasureBox")->isChecked());
        auto *combo = dialog.findChild<QComboBox *>("intervalList");
        QCOMPARE(combo->currentIndex(), 4);
        QVERIFY(combo->isEnabled());
        QVERIFY(dialog.findChild<QCheckBox *>("alarmBox")->isChecked());
        QCOMPARE(dialog.findChild<QLineEdit *>("alarmTemperatureEdit")->text(), QStringLiteral("60"));
        QVERIFY(dialog.findChild<QCheckBox *>("stopBox")->isChecked());
        QCOMPARE(dialog.findChild<QLineEdit *>("stopTemperatureEdit")->text(), QStringLiteral("75"));

        store.setIntervalEntry(SettingsStore::kNoIntervalEntry);
        QCOMPARE(combo->currentIndex(), -1);
        store.setAutoMeasure(false);
        QVERIFY(!dialog.findChild<QCheckBox *>("autoMeasureBox")->isChecked());
        QVERIFY(!combo->isEnabled());
    }

    void editsReachTheStore()
    {
        Backend backend;
        SettingsStore &store = backend.settings();
        SettingsDialog dialog(*backend.console.status());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        auto *alarmEdit = dialog.findChild<QLineEdit *>("alarmTemperatureEdit");
        alarmEdit->selectAll();
        QTest::keyClicks(alarmEdit, "62.5");
        QCOMPARE(store.alarmTemperature(), QStringLiteral("62.5"));
        auto *switchOffEdit = dialog.findChild<QLineEdit *>("switchOffPictureEdit");
        switchOffEdit->selectAll();
        QTest::keyClicks(switchOffEdit, "int3_off.jpg");
        QCOMPARE(store.switchOffPicture(), QStringLiteral("int3_off.jpg"));
        QCOMPARE(switchOffEdit->text(), QStringLiteral("int3_off.jpg"));

        auto *autoMeasureBox = dialog.findChild<QCheckBox *>("autoMeasureBox");
        auto *combo = dialog.findChild<QComboBox *>("intervalList");
        QTest::mouseClick(autoMeasureBox, Qt::LeftButton, {}, QPoint(8, autoMeasureBox->height() / 2));
        QVERIFY(store.autoMeasure());
        QVERIFY(store.intervalChoiceEnabled());
        QVERIFY(combo->isEnabled());
        combo->setCurrentIndex(0);
        QCOMPARE(store.intervalEntry(), 0);

        QTest::mouseClick(dialog.findChild<QCheckBox *>("stopBox"), Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(store.stopEnabled());
        QVERIFY(!store.alarmEnabled());
    }

    void applyAsksAndStaysOpen()
    {
        Backend backend;
        SettingsDialog dialog(*backend.console.status());
        int saves = 0;
        dialog.setSaveFunction([&saves](QString *) { ++saves; return true; });
        dialog.show();
        QSignalSpy spy(&dialog, &SettingsDialog::applyRequested);
        QTest::mouseClick(dialog.findChild<QPushButton *>("applyButton"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(saves, 0);
    }

    void closeButtonAndCloseHideOnly()
    {
        Backend backend;
        SettingsStore &store = backend.settings();
        SettingsDialog dialog(*backend.console.status());
        int saves = 0;
        dialog.setSaveFunction([&saves](QString *) { ++saves; return true; });
        QSignalSpy applied(&dialog, &SettingsDialog::applyRequested);

        dialog.show();
        dialog.findChild<QLineEdit *>("stopTemperatureEdit")->setText("80");
        QTest::mouseClick(dialog.findChild<QPushButton *>("closeButton"), Qt::LeftButton);
        QVERIFY(dialog.isHidden());
        QCOMPARE(store.stopTemperature(), QStringLiteral("80"));

        dialog.show();
        dialog.close();
        QVERIFY(dialog.isHidden());
        QCOMPARE(store.stopTemperature(), QStringLiteral("80"));
        // It can be shown again and still shows the store.
        dialog.show();
        QCOMPARE(dialog.findChild<QLineEdit *>("stopTemperatureEdit")->text(), QStringLiteral("80"));
        QCOMPARE(saves, 0);
        QCOMPARE(applied.count(), 0);
    }

    void saveSucceeds()
    {
        Backend backend;
        SettingsDialog dialog(*backend.console.status());
        int saves = 0;
        dialog.setSaveFunction([&saves](QString *) { ++saves; return true; });
        QSignalSpy failed(&dialog, &SettingsDialog::saveFailed);
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
        QCOMPARE(saves, 1);
        QVERIFY(dialog.isHidden());
        QCOMPARE(failed.count(), 0);
        QVERIFY(!dialog.findChild<QMessageBox *>());
    }

    void saveFails()
    {
        Backend backend;
        SettingsDialog dialog(*backend.console.status());
        const QString reason = QStringLiteral("Impossible d'ouvrir « param.ini » en écriture : accès refusé");
        dialog.setSaveFunction([&reason](QString *error) { *error = reason; return false; });
        QSignalSpy failed(&dialog, &SettingsDialog::saveFailed);
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton *>("saveButton"), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), reason);
        auto *box = dialog.findChild<QMessageBox *>();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QVERIFY(box->text().contains(reason));
        box->accept();
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "test_settingsdialog.moc"
