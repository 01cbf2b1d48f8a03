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
    const QRect client(0, 0, 413, 255);
    setFixedSize(client.size());

    auto *frame = place(new QGroupBox(QStringLiteral("Paramètres"), this), "settingsFrame", client);

    label(frame, "deskPictureLabel", QStringLiteral("Fichier pour la table de mixage :"), QRect(8, 28, 153, 17));
    m_deskPictureEdit = textBox(frame, "deskPictureEdit", QRect(164, 24, 113, 23));
    label(frame, "switchPicturesLabel", QStringLiteral("Fichiers boutons  Off - On"), QRect(8, 56, 153, 17));
    m_switchOffPictureEdit = textBox(frame, "switchOffPictureEdit", QRect(164, 52, 111, 23));
    m_switchOnPictureEdit = textBox(frame, "switchOnPictureEdit", QRect(278, 52, 109, 23));
    label(frame, "platePictureLabel", QStringLiteral("Fichier pour auxiliaires :"), QRect(8, 84, 153, 17));
    m_platePictureEdit = textBox(frame, "platePictureEdit", QRect(164, 80, 113, 23));

    // A rectangle around the temperature settings.
    auto *temperatureFrame = place(new QFrame(frame), "temperatureFrame", QRect(6, 114, 301, 135));
    temperatureFrame->setFrameShape(QFrame::Box);
    temperatureFrame->lower();

    m_autoMeasureBox = checkBox(frame, "autoMeasureBox", QStringLiteral("Mesure température automatique"),
                                QRect(12, 122, 205, 17));
    m_intervalList = place(new QComboBox(frame), "intervalList", QRect(10, 156, 123, 21));
    m_intervalList->addItems({QStringLiteral("Toutes les 15 mn"), QStringLiteral("Toutes les 30 mn"),
                              QStringLiteral("Toutes les heures"), QStringLiteral("Toutes les 2 heures"),
                              QStringLiteral("Toutes les minutes")});
    m_alarmBox = checkBox(frame, "alarmBox", QStringLiteral("Alarme  si T ° > à :"), QRect(140, 154, 107, 17));
    m_alarmTemperatureEdit = textBox(frame, "alarmTemperatureEdit", QRect(250, 152, 37, 19));
    label(frame, "alarmUnitLabel", QStringLiteral("°C"), QRect(286, 152, 19, 21));
    m_stopBox = checkBox(frame, "stopBox", QStringLiteral("Arrêt  si T° > à :"), QRect(140, 178, 99, 17));
    m_stopTemperatureEdit = textBox(frame, "stopTemperatureEdit", QRect(250, 178, 37, 19));
    label(frame, "stopUnitLabel", QStringLiteral("°C"), QRect(286, 180, 17, 21));

    auto *closeButton = button(frame, "closeButton", QStringLiteral("Quitter"), QRect(314, 202, 91, 21));
    auto *applyButton = button(frame, "applyButton", QStringLiteral("Valider"), QRect(224, 224, 79, 21));
    auto *saveButton = button(frame, "saveButton", QStringLiteral("Enregistrer"), QRect(314, 226, 91, 19));

    showStore();
    connect(&m_store, &SettingsStore::changed, this, &SettingsDialog::showStore);

    connect(m_deskPictureEdit, &QLineEdit::textChanged, &m_store, &SettingsStore::setDeskPicture);
    connect(m_switchOffPictureEdit, &QLineEdit::textChanged, &m_store, &SettingsStore::setSwitchOffPicture);
    connect(m_switchOnPictureEdit, &QLineEdit::textChanged, &m_store, &SettingsStore::setSwitchOnPicture);
    connect(m_platePictureEdit, &QLineEdit::textChanged, &m_store, &SettingsStore::setPlatePicture);
    connect(m_alarmTemperatureEdit, &QLineEdit::textChanged, &m_store, &SettingsStore::setAlarmTemperature);
    connect(m_stopTemperatureEdit, &QLineEdit::textChanged, &m_store, &SettingsStore::setStopTemperature);
    connect(m_autoMeasureBox, &QCheckBox::toggled, &m_store, &SettingsStore::setAutoMeasure);
    connect(m_alarmBox, &QCheckBox::toggled, &m_store, &SettingsStore::setAlarmEnabled);
    connect(m_stopBox, &QCheckBox::toggled, &m_store, &SettingsStore::setStopEnabled);
    connect(m_intervalList, &QComboBox::currentIndexChanged, &m_store, &SettingsStore::setIntervalEntry);

    connect(applyButton, &QPushButton::clicked, this, &SettingsDialog::apply);
    connect(saveButton, &QPushButton::clicked, this, &SettingsDialog::save);
    connect(closeButton, &QPushButton::clicked, this, &SettingsDialog::dismiss);
}

void SettingsDialog::showStore()
{
    // The controls follow the store; their own signals would only write the
    // same values back.
    const QSignalBlocker b1(m_deskPictureEdit), b2(m_switchOffPictureEdit);
    const QSignalBlocker b3(m_switchOnPictureEdit), b4(m_platePictureEdit);
    const QSignalBlocker b5(m_autoMeasureBox), b6(m_alarmBox), b7(m_stopBox);
    const QSignalBlocker b8(m_intervalList), b9(m_alarmTemperatureEdit), b10(m_stopTemperatureEdit);
    showText(m_deskPictureEdit, m_store.deskPicture());
    showText(m_switchOffPictureEdit, m_store.switchOffPicture());
    showText(m_switchOnPictureEdit, m_store.switchOnPicture());
    showText(m_platePictureEdit, m_store.platePicture());
    m_autoMeasureBox->setChecked(m_store.autoMeasure());
    m_intervalList->setCurrentIndex(m_store.intervalEntry());   // kNoIntervalEntry (-1) shows no entry
    m_intervalList->setEnabled(m_store.intervalChoiceEnabled());
    m_alarmBox->setChecked(m_store.alarmEnabled());
    showText(m_alarmTemperatureEdit, m_store.alarmTemperature());
    m_stopBox->setChecked(m_store.stopEnabled());
    showText(m_stopTemperatureEdit, m_store.stopTemperature());
}

void SettingsDialog::apply()
{
    emit applyRequested();
}

void SettingsDialog::save()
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

void SettingsDialog::dismiss()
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
