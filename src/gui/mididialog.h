#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace jdl {

class ControlSurface;

// "MIDI": the MIDI inputs the console found, the learn mode switch and the
// bindings of the control surface, each with a button that clears it, and
// one that clears them all. Follows the surface as it changes.
class MidiDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MidiDialog(ControlSurface &surface, QWidget *parent = nullptr);

    QListWidget *inputList() const { return m_inputs; }
    QTableWidget *bindingTable() const { return m_bindings; }
    QCheckBox *learnBox() const { return m_learn; }
    QPushButton *clearAllButton() const { return m_clearAll; }
    // In learn mode, what the next MIDI control binds to.
    QLabel *armedLabel() const { return m_armed; }

private:
    void showInputs();
    void showBindings();
    void showArmed();

    ControlSurface &m_surface;
    QListWidget *m_inputs;
    QCheckBox *m_learn;
    QLabel *m_armed;
    QTableWidget *m_bindings;
    QPushButton *m_clearAll;
};

} // namespace jdl
