#include "gui/documentwindow.h"

#include "backend/documentediting.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QUndoStack>

namespace jdl {

DocumentWindow::DocumentWindow(DocumentEditing &editing, const QString &kindTitle, QWidget *parent)
    : QMainWindow(parent, Qt::Window)
    , m_editing(editing)
    , m_kindTitle(kindTitle)
    , m_watcher(new QFileSystemWatcher(this))
    , m_notes(new QLabel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_notes->setWordWrap(true);
    statusBar()->addWidget(m_notes, 1);
    connect(&m_editing, &DocumentEditing::modifiedChanged, this, &DocumentWindow::updateTitle);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        watchFile();   // a file replaced whole is watched anew
        checkDisk();
    });
}

void DocumentWindow::addFileActions(QToolBar *toolbar)
{
    m_saveAction = toolbar->addAction(QStringLiteral("Enregistrer"), this, &DocumentWindow::save);
    m_saveAction->setShortcut(QKeySequence::Save);
    m_undoAction = m_editing.undoStack().createUndoAction(this, QStringLiteral("Annuler"));
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = m_editing.undoStack().createRedoAction(this, QStringLiteral("Rétablir"));
    m_redoAction->setShortcut(QKeySequence::Redo);
    // The button keeps its short name; the step undone is in the tooltip.
    for (QAction *action : {m_undoAction, m_redoAction}) {
        const QString name = action == m_undoAction ? QStringLiteral("Annuler") : QStringLiteral("Rétablir");
        connect(action, &QAction::changed, this, [action, name] {
            if (action->text() != name) {
                action->setToolTip(action->text());
                action->setText(name);
            }
        });
        action->setText(name);
    }
    toolbar->addAction(m_undoAction);
    toolbar->addAction(m_redoAction);
}

void DocumentWindow::watchFile()
{
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (QFileInfo::exists(m_editing.path()))
        m_watcher->addPath(m_editing.path());
}

void DocumentWindow::updateTitle()
{
    setWindowTitle(QStringLiteral("%1 - %2[*]").arg(m_kindTitle, m_editing.fileName()));
    setWindowModified(m_editing.isModified());
}

void DocumentWindow::setNotes(const QString &text)
{
    m_notes->setText(text);
}

DocumentWindow::Answer DocumentWindow::ask(Question question, const QString &text)
{
    if (m_ask)
        return m_ask(question, text);
    QMessageBox box(QMessageBox::Question, windowTitle().remove(QStringLiteral("[*]")), text,
                    QMessageBox::NoButton, this);
    QPushButton *yes = nullptr;
    QPushButton *no = nullptr;
    switch (question) {
    case Question::SaveBeforeClosing:
        yes = box.addButton(QStringLiteral("Enregistrer"), QMessageBox::AcceptRole);
        no = box.addButton(QStringLiteral("Ne pas enregistrer"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
        break;
    case Question::ReloadChanged:
        yes = box.addButton(QStringLiteral("Recharger"), QMessageBox::AcceptRole);
        no = box.addButton(QStringLiteral("Garder cette version"), QMessageBox::RejectRole);
        break;
    case Question::OverwriteChanged:
        yes = box.addButton(QStringLiteral("Enregistrer quand même"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
        break;
    }
    box.setDefaultButton(yes);
    box.exec();
    if (box.clickedButton() == yes)
        return Answer::Yes;
    return box.clickedButton() == no && no ? Answer::No : Answer::Cancel;
}

void DocumentWindow::checkDisk()
{
    if (m_asking || !m_editing.changedOnDisk())
        return;
    m_asking = true;
    const QString name = m_editing.fileName();
    const QString text = m_editing.isModified()
        ? QStringLiteral("« %1 » a été modifié en dehors de l'éditeur.\nLe recharger ? Vos modifications seront perdues.").arg(name)
        : QStringLiteral("« %1 » a été modifié en dehors de l'éditeur.\nLe recharger ?").arg(name);
    if (ask(Question::ReloadChanged, text) == Answer::Yes) {
        QString error;
        if (!m_editing.reload(&error)) {
            // The editor's lines stay, as they would have been kept: the
            // answer holds until the file changes again.
            m_editing.keepOwnVersion();
            QMessageBox::warning(this, QStringLiteral("Jeu de lumière"),
                                 QStringLiteral("Le fichier n'a pas pu être relu.\n%1").arg(error));
        }
    } else {
        m_editing.keepOwnVersion();
    }
    m_asking = false;
    updateTitle();
}

bool DocumentWindow::save()
{
    if (m_editing.changedOnDisk()) {
        m_asking = true;
        const Answer answer = ask(Question::OverwriteChanged,
                                  QStringLiteral("« %1 » a été modifié en dehors de l'éditeur depuis son ouverture.\nL'enregistrer quand même, à la place de l'autre version ?")
                                      .arg(m_editing.fileName()));
        m_asking = false;
        if (answer != Answer::Yes)
            return false;
    }
    QString error;
    if (!m_editing.save(&error)) {
        QMessageBox::warning(this, QStringLiteral("Jeu de lumière"),
                             QStringLiteral("Le fichier n'a pas été enregistré.\n%1").arg(error));
        return false;
    }
    watchFile();
    updateTitle();
    return true;
}

void DocumentWindow::closeWithoutQuestion()
{
    m_noQuestion = true;
    close();
}

void DocumentWindow::closeEvent(QCloseEvent *event)
{
    if (m_editing.isModified() && !m_noQuestion) {
        const Answer answer = ask(Question::SaveBeforeClosing,
                                  QStringLiteral("Enregistrer les modifications de « %1 » ?").arg(m_editing.fileName()));
        if (answer == Answer::Cancel || (answer == Answer::Yes && !save())) {
            event->ignore();
            return;
        }
    }
    aboutToClose();
    event->accept();
}

void DocumentWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        checkDisk();
}

} // namespace jdl
