#pragma once

#include <QDialog>

class QMenuBar;
class QWidget;

namespace jdl {

class ConsoleBackend;

// The "Animations" menu: "Éditer une animation..." (a dialog with a button
// for each user animation) and "Éditer une séquence...". The editors'
// windows belong to parent; a file already open in an editor is brought
// to the front instead of being opened twice.
void addEditorMenu(QMenuBar *menuBar, ConsoleBackend &console, QWidget *parent);

// Opens the editor of a file of the program folder, or brings it forward;
// says why in a message box when the file cannot be read. Returns the
// window, or null.
QWidget *openAnimationEditor(ConsoleBackend &console, const QString &path, QWidget *parent);
QWidget *openSequenceEditor(ConsoleBackend &console, const QString &path, QWidget *parent);

// "Éditer une animation": the six user animations, each a button with its
// caption and file.
class AnimationChoiceDialog : public QDialog
{
    Q_OBJECT
public:
    AnimationChoiceDialog(ConsoleBackend &console, QWidget *parent);
};

} // namespace jdl
