#include "gui/settingsdialog.h"
#include "settings/settingsstore.h"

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
        SettingsStore store;
        SettingsDialog dialog(store);
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Paramètres"));
        QVERIFY(!dialog.isModal());
        QCOMPARE(dialog.size(), QSize(413, 255));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

        auto *combo = dialog.findChild<QComboBox *>("Combo1");
        QVERIFY(combo);
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        QCOMPARE(entries, QStringList({"Toutes les 15 mn", "Toutes les 30 mn", "Toutes les heures",
                                       "Toutes les 2 heures", "Toutes les minutes"}));
        QVERIFY(combo->isEditable() == false);
        QVERIFY(!combo->isEnabled());
    }

    // Every control at its place (twips / 15) with its text at creation.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Frame1") << "Frame1" << "Paramètres" << QRect(0, 0, 413, 255);
        QTest::newRow("Label1") << "Label1" << "Fichier pour la table de mixage :" << QRect(8, 28, 153, 17);
        QTest::newRow("Text2") << "Text2" << "........" << QRect(164, 24, 113, 23);
        QTest::newRow("Label4") << "Label4" << "Fichiers boutons  Off - On" << QRect(8, 56, 153, 17);
        QTest::newRow("Text1") << "Text1" << "........" << QRect(164, 52, 111, 23);
        QTest::newRow("Text4") << "Text4" << "........" << QRect(278, 52, 109, 23);
        QTest::newRow("Label5") << "Label5" << "Fichier pour auxiliaires :" << QRect(8, 84, 153, 17);
        QTest::newRow("Text3") << "Text3" << "........" << QRect(164, 80, 113, 23);
        QTest::newRow("Shape1") << "Shape1" << "" << QRect(6, 114, 301, 135);
        QTest::newRow("Check1") << "Check1" << "Mesure température automatique" << QRect(12, 122, 205, 17);
        QTest::newRow("Combo1") << "Combo1" << "Toutes les heures" << QRect(10, 156, 123, 21);
        QTest::newRow("Check2") << "Check2" << "Alarme  si T ° > à :" << QRect(140, 154, 107, 17);
        QTest::newRow("alarme") << "alarme" << "70" << QRect(250, 152, 37, 19);
        QTest::newRow("Label2") << "Label2" << "°C" << QRect(286, 152, 19, 21);
        QTest::newRow("Check3") << "Check3" << "Arrêt  si T° > à :" << QRect(140, 178, 99, 17);
        QTest::newRow("arrêt") << "arret" << "70" << QRect(250, 178, 37, 19);
        QTest::newRow("Label3") << "Label3" << "°C" << QRect(286, 180, 17, 21);
        QTest::newRow("Command12") << "Command12" << "Quitter" << QRect(314, 202, 91, 21);
        QTest::newRow("Command1") << "Command1" << "Valider" << QRect(224, 224, 79, 21);
        QTest::newRow("Command2") << "Command2" << "Enregistrer" << QRect(314, 226, 91, 19);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        SettingsStore store;
        SettingsDialog dialog(store);
        auto *w = dialog.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(shownText(w), text);
        QCOMPARE(w->geometry(), geometry);
    }

    void storeChangesShow()
    {
        SettingsStore store;
        SettingsDialog dialog(store);
        store.setText2("table.jpg");
        store.setText1("off.jpg");
        store.setText4("on.jpg");
        store.setText3("aux.jpg");
        store.setCheck1(true);
        store.setCombo1(4);
        store.setCheck2(true);
        store.setAlarme("60");
        store.setCheck3(true);
        store.setArret("75");
        QCOMPARE(dialog.findChild<QLineEdit *>("Text2")->text(), QStringLiteral("table.jpg"));
        QCOMPARE(dialog.findChild<QLineEdit *>("Text1")->text(), QStringLiteral("off.jpg"));
        QCOMPARE(dialog.findChild<QLineEdit *>("Text4")->text(), QStringLiteral("on.jpg"));
        QCOMPARE(dialog.findChild<QLineEdit *>("Text3")->text(), QStringLiteral("aux.jpg"));
        QVERIFY(dialog.findChild<QCheckBox *>("Check1")->isChecked());
        auto *combo = dialog.findChild<QComboBox *>("Combo1");
        QCOMPARE(combo->currentIndex(), 4);
        QVERIFY(combo->isEnabled());
        QVERIFY(dialog.findChild<QCheckBox *>("Check2")->isChecked());
        QCOMPARE(dialog.findChild<QLineEdit *>("alarme")->text(), QStringLiteral("60"));
        QVERIFY(dialog.findChild<QCheckBox *>("Check3")->isChecked());
        QCOMPARE(dialog.findChild<QLineEdit *>("arret")->text(), QStringLiteral("75"));

        store.setCombo1(SettingsStore::kNoEntry);
        QCOMPARE(combo->currentIndex(), -1);
        store.setCheck1(false);
        QVERIFY(!dialog.findChild<QCheckBox *>("Check1")->isChecked());
        QVERIFY(!combo->isEnabled());
    }

    void editsReachTheStore()
    {
        SettingsStore store;
        SettingsDialog dialog(store);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        auto *alarme = dialog.findChild<QLineEdit *>("alarme");
        alarme->selectAll();
        QTest::keyClicks(alarme, "62.5");
        QCOMPARE(store.alarme(), QStringLiteral("62.5"));
        auto *text1 = dialog.findChild<QLineEdit *>("Text1");
        text1->selectAll();
        QTest::keyClicks(text1, "int3_off.jpg");
        QCOMPARE(store.text1(), QStringLiteral("int3_off.jpg"));
        QCOMPARE(text1->text(), QStringLiteral("int3_off.jpg"));

        auto *check1 = dialog.findChild<QCheckBox *>("Check1");
        auto *combo = dialog.findChild<QComboBox *>("Combo1");
        QTest::mouseClick(check1, Qt::LeftButton, {}, QPoint(8, check1->height() / 2));
        QVERIFY(store.check1());
        QVERIFY(store.combo1Enabled());
        QVERIFY(combo->isEnabled());
        combo->setCurrentIndex(0);
        QCOMPARE(store.combo1(), 0);

        QTest::mouseClick(dialog.findChild<QCheckBox *>("Check3"), Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(store.check3());
        QVERIFY(!store.check2());
    }

    void valider()
    {
        SettingsStore store;
        SettingsDialog dialog(store);
        int saves = 0;
        dialog.setSaveFunction([&saves](QString *) { ++saves; return true; });
        dialog.show();
        QSignalSpy spy(&dialog, &SettingsDialog::validerClicked);
        QTest::mouseClick(dialog.findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(saves, 0);
    }

    void quitterAndCloseHideOnly()
    {
        SettingsStore store;
        SettingsDialog dialog(store);
        int saves = 0;
        dialog.setSaveFunction([&saves](QString *) { ++saves; return true; });
        QSignalSpy valider(&dialog, &SettingsDialog::validerClicked);

        dialog.show();
        dialog.findChild<QLineEdit *>("arret")->setText("80");
        QTest::mouseClick(dialog.findChild<QPushButton *>("Command12"), Qt::LeftButton);
        QVERIFY(dialog.isHidden());
        QCOMPARE(store.arret(), QStringLiteral("80"));

        dialog.show();
        dialog.close();
        QVERIFY(dialog.isHidden());
        QCOMPARE(store.arret(), QStringLiteral("80"));
        // It can be shown again and still shows the store.
        dialog.show();
        QCOMPARE(dialog.findChild<QLineEdit *>("arret")->text(), QStringLiteral("80"));
        QCOMPARE(saves, 0);
        QCOMPARE(valider.count(), 0);
    }

    void enregistrerSucceeds()
    {
        SettingsStore store;
        SettingsDialog dialog(store);
        int saves = 0;
        dialog.setSaveFunction([&saves](QString *) { ++saves; return true; });
        QSignalSpy failed(&dialog, &SettingsDialog::saveFailed);
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton *>("Command2"), Qt::LeftButton);
        QCOMPARE(saves, 1);
        QVERIFY(dialog.isHidden());
        QCOMPARE(failed.count(), 0);
        QVERIFY(!dialog.findChild<QMessageBox *>());
    }

    void enregistrerFails()
    {
        SettingsStore store;
        SettingsDialog dialog(store);
        const QString reason = QStringLiteral("Impossible d'ouvrir « param.ini » en écriture : accès refusé");
        dialog.setSaveFunction([&reason](QString *error) { *error = reason; return false; });
        QSignalSpy failed(&dialog, &SettingsDialog::saveFailed);
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton *>("Command2"), Qt::LeftButton);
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
