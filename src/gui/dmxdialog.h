#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace jdl {

class DmxFacet;

// "DMX (OLA)": the console as a DMX source (universe, start address, the
// level of a lit lamp) and the board as a DMX fixture (universe, start
// address), each switched on or off; "Appliquer" hands the choices to the
// console, which keeps them in dmx.ini and says why it refuses one. The
// line at the bottom follows the links to olad.
class DmxDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DmxDialog(DmxFacet &console, QWidget *parent = nullptr);

    QCheckBox *outputBox() const { return m_outputOn; }
    QSpinBox *outputUniverse() const { return m_outputUniverse; }
    QSpinBox *outputAddress() const { return m_outputAddress; }
    QSpinBox *onLevel() const { return m_onLevel; }
    QCheckBox *inputBox() const { return m_inputOn; }
    QSpinBox *inputUniverse() const { return m_inputUniverse; }
    QSpinBox *inputAddress() const { return m_inputAddress; }
    QPushButton *applyButton() const { return m_apply; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *errorLabel() const { return m_error; }

    // The form from the console's settings (done each time it shows): the
    // values as dmx.ini has them, a number out of range included, and what
    // is wrong with the file above the status.
    void showSettings();
    // "Appliquer".
    void apply();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStatus(const QString &text);
    void showErrors(const QStringList &errors);

    DmxFacet &m_dmx;
    QCheckBox *m_outputOn;
    QSpinBox *m_outputUniverse;
    QSpinBox *m_outputAddress;
    QSpinBox *m_onLevel;
    QCheckBox *m_inputOn;
    QSpinBox *m_inputUniverse;
    QSpinBox *m_inputAddress;
    QLabel *m_status;
    QLabel *m_error;
    QPushButton *m_apply;
};

} // namespace jdl
