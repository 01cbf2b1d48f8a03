#pragma once

#include <QMainWindow>
#include <functional>

class QAction;
class QFileSystemWatcher;
class QLabel;
class QToolBar;

namespace jdl {

class DocumentEditing;

// What both editor windows do with their file: the title with the unsaved
// mark, undo and redo, save, the question before closing unsaved work, and
// a file changed outside while open noticed and the user asked.
class DocumentWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum class Question {
        SaveBeforeClosing,   // Enregistrer / Ne pas enregistrer / Annuler
        ReloadChanged,       // the file changed outside: Recharger / Garder
        OverwriteChanged,    // saving over a file changed outside: Enregistrer / Annuler
    };
    enum class Answer { Yes, No, Cancel };
    // How the window asks; a message box unless replaced (tests answer it).
    using Asker = std::function<Answer(Question, const QString &text)>;
    void setAsker(Asker asker) { m_ask = std::move(asker); }

    DocumentEditing &editing() { return m_editing; }
    QAction *saveAction() const { return m_saveAction; }
    QAction *undoAction() const { return m_undoAction; }
    QAction *redoAction() const { return m_redoAction; }
    QLabel *notesLabel() const { return m_notes; }

    // Looks at the file on disk now (the watcher and the window's
    // activation call it).
    void checkDisk();
    bool save();
    // Closes without a question: the console ends on a signal, no one is
    // there to answer. Unsaved edits are left out; the file stays as it was
    // last saved.
    void closeWithoutQuestion();

protected:
    DocumentWindow(DocumentEditing &editing, const QString &kindTitle, QWidget *parent);
    // Adds undo, redo and save to toolbar.
    void addFileActions(QToolBar *toolbar);
    void watchFile();
    void updateTitle();
    void setNotes(const QString &text);
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    virtual void aboutToClose() {}
    Answer ask(Question question, const QString &text);

private:
    DocumentEditing &m_editing;
    QString m_kindTitle;
    Asker m_ask;
    bool m_noQuestion = false;
    QFileSystemWatcher *m_watcher = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    QLabel *m_notes = nullptr;
    bool m_asking = false;
};

} // namespace jdl
