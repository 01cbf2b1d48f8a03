#pragma once

#include "backend/statusfacet.h"

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace jdl {

// The settings dialog "Paramètres": a view of the console's ten settings.
// Every edit goes to the console at once and every change of the settings
// shows here. It is
// created hidden, shown without blocking the main window, and hidden (never
// destroyed) by "Quitter", by a successful "Enregistrer" and by its own close
// box, so the values stay in the console for the rest of the run.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Writes the settings file; on failure returns false and a reason.
    using SaveFunction = std::function<bool(QString *error)>;

    explicit SettingsDialog(StatusFacet &console, QWidget *parent = nullptr);

    void setSaveFunction(SaveFunction save) { m_save = std::move(save); }

    // "Valider": the temperature settings are applied by whoever listens to
    // applyRequested(); the dialog stays open.
    void apply();
    // "Enregistrer": saves and hides; a failed save is reported in a message
    // box and the dialog stays open.
    void save();
    // "Quitter": hides; nothing is saved or applied.
    void dismiss();

signals:
    void applyRequested();
    void saveFailed(const QString &reason);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showSettings();

    StatusFacet &m_status;
    SaveFunction m_save;
    QLineEdit *m_deskPictureEdit = nullptr;
    QLineEdit *m_switchOffPictureEdit = nullptr;
    QLineEdit *m_switchOnPictureEdit = nullptr;
    QLineEdit *m_platePictureEdit = nullptr;
    QCheckBox *m_autoMeasureBox = nullptr;
    QComboBox *m_intervalList = nullptr;
    QCheckBox *m_alarmBox = nullptr;
    QLineEdit *m_alarmTemperatureEdit = nullptr;
    QCheckBox *m_stopBox = nullptr;
    QLineEdit *m_stopTemperatureEdit = nullptr;
};

} // namespace jdl
