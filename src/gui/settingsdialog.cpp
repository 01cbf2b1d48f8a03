#include "gui/settingsdialog.h"

#include "gui/consolefonts.h"
#include "settings/settingsstore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace jdl {

namespace {

// Positions are laid out in twips, 15 to the pixel.
QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

template <typename W>
W *place(W *widget, const char *name, const QRect &geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    return place(new QLabel(caption, parent), name, geometry);
}

QLineEdit *textBox(QWidget *parent, const char *name, const QRect &geometry)
{
    return place(new QLineEdit(parent), name, geometry);
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    return place(new QCheckBox(caption, parent), name, geometry);
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *b = place(new QPushButton(caption, parent), name, geometry);
    b->setAutoDefault(false);   // Enter in a text box must not press a button
    return b;
}

void showText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

SettingsDialog::SettingsDialog(SettingsStore &store, QWidget *parent)
    : QDialog(parent), m_store(store)
{
    setWindowTitle(QStringLiteral("Paramètres"));
    setModal(false);
    setFont(deskFont());
    const QRect client = twips(0, 0, 6195, 3825);
    setFixedSize(client.size());

    auto *frame = place(new QGroupBox(QStringLiteral("Paramètres"), this), "Frame1", client);

    label(frame, "Label1", QStringLiteral("Fichier pour la table de mixage :"), twips(120, 420, 2295, 255));
    m_text2 = textBox(frame, "Text2", twips(2460, 360, 1695, 345));
    label(frame, "Label4", QStringLiteral("Fichiers boutons  Off - On"), twips(120, 840, 2295, 255));
    m_text1 = textBox(frame, "Text1", twips(2460, 780, 1665, 345));
    m_text4 = textBox(frame, "Text4", twips(4170, 780, 1635, 345));
    label(frame, "Label5", QStringLiteral("Fichier pour auxiliaires :"), twips(120, 1260, 2295, 255));
    m_text3 = textBox(frame, "Text3", twips(2460, 1200, 1695, 345));

    auto *shape = place(new QFrame(frame), "Shape1", twips(90, 1710, 4515, 2025));
    shape->setFrameShape(QFrame::Box);
    shape->lower();

    m_check1 = checkBox(frame, "Check1", QStringLiteral("Mesure température automatique"), twips(180, 1830, 3075, 255));
    m_combo1 = place(new QComboBox(frame), "Combo1", twips(150, 2340, 1845, 315));
    m_combo1->addItems({QStringLiteral("Toutes les 15 mn"), QStringLiteral("Toutes les 30 mn"),
                        QStringLiteral("Toutes les heures"), QStringLiteral("Toutes les 2 heures"),
                        QStringLiteral("Toutes les minutes")});
    m_check2 = checkBox(frame, "Check2", QStringLiteral("Alarme  si T ° > à :"), twips(2100, 2310, 1605, 255));
    m_alarme = textBox(frame, "alarme", twips(3750, 2280, 555, 285));
    label(frame, "Label2", QStringLiteral("°C"), twips(4290, 2280, 285, 315));
    m_check3 = checkBox(frame, "Check3", QStringLiteral("Arrêt  si T° > à :"), twips(2100, 2670, 1485, 255));
    m_arret = textBox(frame, "arret", twips(3750, 2670, 555, 285));
    label(frame, "Label3", QStringLiteral("°C"), twips(4290, 2700, 255, 315));

    auto *quitter = button(frame, "Command12", QStringLiteral("Quitter"), twips(4710, 3030, 1365, 315));
    auto *valider = button(frame, "Command1", QStringLiteral("Valider"), twips(3360, 3360, 1185, 315));
    auto *enregistrer = button(frame, "Command2", QStringLiteral("Enregistrer"), twips(4710, 3390, 1365, 285));

    showStore();
    connect(&m_store, &SettingsStore::changed, this, &SettingsDialog::showStore);

    connect(m_text2, &QLineEdit::textChanged, &m_store, &SettingsStore::setText2);
    connect(m_text1, &QLineEdit::textChanged, &m_store, &SettingsStore::setText1);
    connect(m_text4, &QLineEdit::textChanged, &m_store, &SettingsStore::setText4);
    connect(m_text3, &QLineEdit::textChanged, &m_store, &SettingsStore::setText3);
    connect(m_alarme, &QLineEdit::textChanged, &m_store, &SettingsStore::setAlarme);
    connect(m_arret, &QLineEdit::textChanged, &m_store, &SettingsStore::setArret);
    connect(m_check1, &QCheckBox::toggled, &m_store, &SettingsStore::setCheck1);
    connect(m_check2, &QCheckBox::toggled, &m_store, &SettingsStore::setCheck2);
    connect(m_check3, &QCheckBox::toggled, &m_store, &SettingsStore::setCheck3);
    connect(m_combo1, &QComboBox::currentIndexChanged, &m_store, &SettingsStore::setCombo1);

    connect(valider, &QPushButton::clicked, this, &SettingsDialog::Command1_Click);
    connect(enregistrer, &QPushButton::clicked, this, &SettingsDialog::Command2_Click);
    connect(quitter, &QPushButton::clicked, this, &SettingsDialog::Command12_Click);
}

void SettingsDialog::showStore()
{
    // The controls follow the store; their own signals would only write the
    // same values back.
    const QSignalBlocker b1(m_text1), b2(m_text2), b3(m_text3), b4(m_text4);
    const QSignalBlocker b5(m_check1), b6(m_check2), b7(m_check3);
    const QSignalBlocker b8(m_combo1), b9(m_alarme), b10(m_arret);
    showText(m_text2, m_store.text2());
    showText(m_text1, m_store.text1());
    showText(m_text4, m_store.text4());
    showText(m_text3, m_store.text3());
    m_check1->setChecked(m_store.check1());
    m_combo1->setCurrentIndex(m_store.combo1());   // kNoEntry (-1) shows no entry
    m_combo1->setEnabled(m_store.combo1Enabled());
    m_check2->setChecked(m_store.check2());
    showText(m_alarme, m_store.alarme());
    m_check3->setChecked(m_store.check3());
    showText(m_arret, m_store.arret());
}

void SettingsDialog::Command1_Click()
{
    emit validerClicked();
}

void SettingsDialog::Command2_Click()
{
    QString reason;
    const bool saved = m_save ? m_save(&reason) : false;
    if (saved) {
        hide();
        return;
    }
    if (reason.isEmpty())
        reason = QStringLiteral("Aucun fichier de paramètres n'est prévu.");
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Paramètres"),
                                QStringLiteral("Les paramètres n'ont pas pu être enregistrés.\n%1").arg(reason),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit saveFailed(reason);
}

void SettingsDialog::Command12_Click()
{
    hide();
}

void SettingsDialog::closeEvent(QCloseEvent *event)
{
    // The values live on in the store; the dialog only goes out of sight.
    event->ignore();
    hide();
}

} // namespace jdl
