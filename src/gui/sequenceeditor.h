#pragma once

#include "gui/documentwindow.h"

#include <memory>

class QComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace jdl {

class ConsoleBackend;
class SequenceEditing;

// The sequence editor's window: the steps in a list (drag to reorder), each
// chosen from the animation buttons' captions, END or the cycle files of the
// program folder, plus comments; a step that would do nothing is shown as
// such and kept. The pause of "Vitesse Séquence" and the length of a turn;
// play from the selected step with the sequence player; save.
class SequenceEditorWindow : public DocumentWindow
{
    Q_OBJECT
public:
    static SequenceEditorWindow *open(ConsoleBackend &console, const QString &path, QWidget *parent,
                                      QString *error);
    ~SequenceEditorWindow() override;

    SequenceEditing &model() { return *m_model; }
    QListWidget *list() const { return m_list; }
    QComboBox *animationChoice() const { return m_animations; }
    QComboBox *cycleChoice() const { return m_cycles; }
    QPushButton *playButton() const { return m_play; }
    QString lengthText() const;

    void addAnimation();
    void addEnd();
    void addCycle();
    void addComment(const QString &text);
    void togglePlay();

protected:
    void changeEvent(QEvent *event) override;

private:
    SequenceEditorWindow(ConsoleBackend &console, std::unique_ptr<SequenceEditing> model, QWidget *parent);
    void rebuild();
    int insertRow() const;
    void selectRow(int row);
    void updatePlayState();

    ConsoleBackend &m_console;
    std::unique_ptr<SequenceEditing> m_model;
    QListWidget *m_list = nullptr;
    QComboBox *m_animations = nullptr;
    QComboBox *m_cycles = nullptr;
    QPushButton *m_play = nullptr;
    QSpinBox *m_pause = nullptr;
    QLabel *m_length = nullptr;
    bool m_rebuilding = false;
};

} // namespace jdl
