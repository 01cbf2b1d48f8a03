#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace jdl {

class SettingsStore;

// The settings dialog "Paramètres": a view of the settings store. Every edit
// goes to the store at once and every change of the store shows here. It is
// created hidden, shown without blocking the main window, and hidden (never
// destroyed) by "Quitter", by a successful "Enregistrer" and by its own close
// control, so the values stay in the store for the rest of the run.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Writes the settings file; on failure returns false and a reason.
    using SaveFunction = std::function<bool(QString *error)>;

    explicit SettingsDialog(SettingsStore &store, QWidget *parent = nullptr);

    void setSaveFunction(SaveFunction save) { m_save = std::move(save); }

    // "Valider": the temperature settings are applied by whoever listens to
    // validerClicked(); the dialog stays open.
    void Command1_Click();
    // "Enregistrer": saves and hides; a failed save is reported in a message
    // box and the dialog stays open.
    void Command2_Click();
    // "Quitter": hides; nothing is saved or applied.
    void Command12_Click();

signals:
    void validerClicked();
    void saveFailed(const QString &reason);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showStore();

    SettingsStore &m_store;
    SaveFunction m_save;
    QLineEdit *m_text1 = nullptr;
    QLineEdit *m_text2 = nullptr;
    QLineEdit *m_text3 = nullptr;
    QLineEdit *m_text4 = nullptr;
    QCheckBox *m_check1 = nullptr;
    QComboBox *m_combo1 = nullptr;
    QCheckBox *m_check2 = nullptr;
    QLineEdit *m_alarme = nullptr;
    QCheckBox *m_check3 = nullptr;
    QLineEdit *m_arret = nullptr;
};

} // namespace jdl
