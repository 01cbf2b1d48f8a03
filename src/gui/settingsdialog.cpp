/*
 * Edits the console's settings in a small window that stays open beside the others. Each change in
 * a field goes at once to StatusFacet through setSetting, and its settingsChanged signal brings
 * showSettings, which refills the fields with their signals blocked so that nothing loops. The
 * dialog keeps no copy of the values. Its buttons therefore act on settings the console already
 * has: one emits a request to apply them, one calls the m_save function, and one hides the window.
 */
#include "gui/settingsdialog.h"

#include "gui/consolefonts.h"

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

// Returns the widget with its own type, so it can be created, named and placed in one expression.
// No layout is used: the geometry is in the parent's coordinates.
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

// While the user types, the new setting can come back through showSettings. Setting an equal text
// again would throw the cursor to the end, so typing in the middle of a file name would break
// after one letter.
void showText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

SettingsDialog::SettingsDialog(StatusFacet &console, QWidget *parent)
    : QDialog(parent), m_status(console)
{
    setWindowTitle(QStringLiteral("Paramètres"));
    setModal(false);
    setFont(deskFont());
    const QRect client(0, 0, 413, 255);
    setFixedSize(client.size());

    auto *frame = place(new QGroupBox(QStringLiteral("Paramètres"), this), "settingsFrame", client);

    // Each field is named by its label, for a screen reader (the label's
    // buddy); the two switch pictures share one label and are told apart.
    QLabel *deskLabel = label(frame, "deskPictureLabel", QStringLiteral("Fichier pour la table de mixage :"), QRect(8, 28, 153, 17));
    m_deskPictureEdit = textBox(frame, "deskPictureEdit", QRect(164, 24, 113, 23));
    deskLabel->setBuddy(m_deskPictureEdit);
    QLabel *switchLabel = label(frame, "switchPicturesLabel", QStringLiteral("Fichiers boutons  Off - On"), QRect(8, 56, 153, 17));
    m_switchOffPictureEdit = textBox(frame, "switchOffPictureEdit", QRect(164, 52, 111, 23));
    m_switchOnPictureEdit = textBox(frame, "switchOnPictureEdit", QRect(278, 52, 109, 23));
    switchLabel->setBuddy(m_switchOffPictureEdit);
    m_switchOffPictureEdit->setAccessibleName(QStringLiteral("Fichier bouton Off"));
    m_switchOnPictureEdit->setAccessibleName(QStringLiteral("Fichier bouton On"));
    QLabel *plateLabel = label(frame, "platePictureLabel", QStringLiteral("Fichier pour auxiliaires :"), QRect(8, 84, 153, 17));
    m_platePictureEdit = textBox(frame, "platePictureEdit", QRect(164, 80, 113, 23));
    plateLabel->setBuddy(m_platePictureEdit);

    // A rectangle around the temperature settings.
    auto *temperatureFrame = place(new QFrame(frame), "temperatureFrame", QRect(6, 114, 301, 135));
    temperatureFrame->setFrameShape(QFrame::Box);
    // The settings inside the rectangle are its siblings, not its children, and keep the group
    // box's coordinates. At the bottom of the stack it cannot cover them or take their clicks.
    temperatureFrame->lower();

    m_autoMeasureBox = checkBox(frame, "autoMeasureBox", QStringLiteral("Mesure température automatique"),
                                QRect(12, 122, 205, 17));
    m_intervalList = place(new QComboBox(frame), "intervalList", QRect(10, 156, 123, 21));
    // The index of an entry is what gets stored as IntervalEntry, so the order matters: "Toutes
    // les heures" is 2 and "Toutes les minutes" is 4. Reordering would change the meaning of
    // stored values.
    m_intervalList->addItems({QStringLiteral("Toutes les 15 mn"), QStringLiteral("Toutes les 30 mn"),
                              QStringLiteral("Toutes les heures"), QStringLiteral("Toutes les 2 heures"),
                              QStringLiteral("Toutes les minutes")});
    m_alarmBox = checkBox(frame, "alarmBox", QStringLiteral("Alarme  si T ° > à :"), QRect(140, 154, 107, 17));
    m_alarmTemperatureEdit = textBox(frame, "alarmTemperatureEdit", QRect(250, 152, 37, 19));
    label(frame, "alarmUnitLabel", QStringLiteral("°C"), QRect(286, 152, 19, 21));
    m_stopBox = checkBox(frame, "stopBox", QStringLiteral("Arrêt  si T° > à :"), QRect(140, 178, 99, 17));
    m_stopTemperatureEdit = textBox(frame, "stopTemperatureEdit", QRect(250, 178, 37, 19));
    // The temperature fields and the list follow their boxes' captions.
    m_intervalList->setAccessibleName(QStringLiteral("Intervalle de la mesure automatique"));
    m_alarmTemperatureEdit->setAccessibleName(QStringLiteral("Température d'alarme (°C)"));
    m_stopTemperatureEdit->setAccessibleName(QStringLiteral("Température d'arrêt (°C)"));
    label(frame, "stopUnitLabel", QStringLiteral("°C"), QRect(286, 180, 17, 21));

    auto *closeButton = button(frame, "closeButton", QStringLiteral("Quitter"), QRect(314, 202, 91, 21));
    auto *applyButton = button(frame, "applyButton", QStringLiteral("Valider"), QRect(224, 224, 79, 21));
    auto *saveButton = button(frame, "saveButton", QStringLiteral("Enregistrer"), QRect(314, 226, 91, 19));

    // Adding entries made the list choose its first one. The console's values replace that before
    // the fields are connected, so the default is not written over the real setting.
    showSettings();
    connect(&m_status, &StatusFacet::settingsChanged, this, &SettingsDialog::showSettings);

    using Setting = StatusFacet::Setting;
    // Every keystroke is sent as raw text, so half-typed or empty temperatures reach the console
    // too; nothing is checked or converted here.
    auto edits = [this](QLineEdit *edit, Setting setting) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, setting](const QString &text) { m_status.setSetting(setting, text); });
    };
    auto ticks = [this](QCheckBox *box, Setting setting) {
        connect(box, &QCheckBox::toggled, this,
                [this, setting](bool ticked) { m_status.setSetting(setting, ticked); });
    };
    edits(m_deskPictureEdit, Setting::DeskPicture);
    edits(m_switchOffPictureEdit, Setting::SwitchOffPicture);
    edits(m_switchOnPictureEdit, Setting::SwitchOnPicture);
    edits(m_platePictureEdit, Setting::PlatePicture);
    edits(m_alarmTemperatureEdit, Setting::AlarmTemperature);
    edits(m_stopTemperatureEdit, Setting::StopTemperature);
    ticks(m_autoMeasureBox, Setting::AutoMeasure);
    ticks(m_alarmBox, Setting::AlarmEnabled);
    ticks(m_stopBox, Setting::StopEnabled);
    connect(m_intervalList, &QComboBox::currentIndexChanged, this,
            [this](int entry) { m_status.setSetting(Setting::IntervalEntry, entry); });

    connect(applyButton, &QPushButton::clicked, this, &SettingsDialog::apply);
    connect(saveButton, &QPushButton::clicked, this, &SettingsDialog::save);
    connect(closeButton, &QPushButton::clicked, this, &SettingsDialog::dismiss);
}

void SettingsDialog::showSettings()
{
    // The fields follow the console's settings; their own signals would only
    // write the same values back.
    const QSignalBlocker b1(m_deskPictureEdit), b2(m_switchOffPictureEdit);
    // The blockers last until the method returns. A field added to this method needs one as well.
    const QSignalBlocker b3(m_switchOnPictureEdit), b4(m_platePictureEdit);
    const QSignalBlocker b5(m_autoMeasureBox), b6(m_alarmBox), b7(m_stopBox);
    const QSignalBlocker b8(m_intervalList), b9(m_alarmTemperatureEdit), b10(m_stopTemperatureEdit);
    using Setting = StatusFacet::Setting;
    const auto value = [this](Setting setting) { return m_status.setting(setting); };
    showText(m_deskPictureEdit, value(Setting::DeskPicture).toString());
    showText(m_switchOffPictureEdit, value(Setting::SwitchOffPicture).toString());
    showText(m_switchOnPictureEdit, value(Setting::SwitchOnPicture).toString());
    showText(m_platePictureEdit, value(Setting::PlatePicture).toString());
    m_autoMeasureBox->setChecked(value(Setting::AutoMeasure).toBool());
    m_intervalList->setCurrentIndex(value(Setting::IntervalEntry).toInt());   // kNoIntervalEntry (-1) shows no entry
    // The console decides whether the interval can be chosen, and is asked again at each refresh.
    m_intervalList->setEnabled(m_status.intervalChoiceEnabled());
    m_alarmBox->setChecked(value(Setting::AlarmEnabled).toBool());
    showText(m_alarmTemperatureEdit, value(Setting::AlarmTemperature).toString());
    m_stopBox->setChecked(value(Setting::StopEnabled).toBool());
    showText(m_stopTemperatureEdit, value(Setting::StopTemperature).toString());
}

// Carries no values, because the console already holds them. The dialog stays open.
void SettingsDialog::apply()
{
    emit applyRequested();
}

void SettingsDialog::save()
{
    QString reason;
    // Without a save function this counts as a failure with an empty reason, which gets the
    // standard sentence below. A reason given by the function is shown as it is.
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
    // open returns at once, so the box must outlive this method; it is on the heap and deletes
    // itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    // Sent while the box is still showing. The reason is not empty here, since the fallback has
    // been filled in.
    emit saveFailed(reason);
}

void SettingsDialog::dismiss()
{
    hide();
}

void SettingsDialog::closeEvent(QCloseEvent *event)
{
    // The values live on in the console; the dialog only goes out of sight.
    event->ignore();
    // An ignored close event stops Qt from hiding the window itself, so it is hidden here. The
    // same object can be shown again, with its connections intact.
    hide();
}

} // namespace jdl
