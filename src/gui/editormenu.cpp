#include "gui/editormenu.h"

#include "backend/consolebackend.h"
#include "backend/documentediting.h"
#include "gui/animationeditor.h"
#include "gui/sequenceeditor.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace jdl {

namespace {

// The user animations' buttons, in the desk's order of their captions.
constexpr int kUserAnimations[] = {0, 1, 2, 12, 13, 14};

QString animationFile(int button)
{
    const int number = button < 12 ? button + 1 : button - 12 + 4;
    return QStringLiteral("animation%1.txt").arg(number);
}

template <typename Window>
QWidget *openEditor(ConsoleBackend &console, const QString &path, QWidget *parent)
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (Window *open : parent->findChildren<Window *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (QFileInfo(open->editing().path()).absoluteFilePath() == wanted && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    QString error;
    Window *window = Window::open(console, path, parent, &error);
    if (!window) {
        QMessageBox::warning(parent, QStringLiteral("Jeu de lumière"),
                             QStringLiteral("Le fichier ne peut pas être ouvert dans l'éditeur.\n%1").arg(error));
        return nullptr;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace

QWidget *openAnimationEditor(ConsoleBackend &console, const QString &path, QWidget *parent)
{
    return openEditor<AnimationEditorWindow>(console, path, parent);
}

QWidget *openSequenceEditor(ConsoleBackend &console, const QString &path, QWidget *parent)
{
    return openEditor<SequenceEditorWindow>(console, path, parent);
}

AnimationChoiceDialog::AnimationChoiceDialog(ConsoleBackend &console, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Éditer une animation"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Quelle animation éditer ?"), this));
    auto *grid = new QGridLayout;
    int at = 0;
    for (int button : kUserAnimations) {
        const QString file = animationFile(button);
        auto *edit = new QPushButton(ShowFacet::animationButtonCaption(button), this);
        edit->setToolTip(file);
        grid->addWidget(edit, at / 3, at % 3);
        ++at;
        connect(edit, &QPushButton::clicked, this, [this, &console, file, parent] {
            accept();
            openAnimationEditor(console, console.programFile(file), parent);
        });
    }
    layout->addLayout(grid);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void addEditorMenu(QMenuBar *menuBar, ConsoleBackend &console, QWidget *parent)
{
    QMenu *menu = menuBar->addMenu(QStringLiteral("A&nimations"));
    menu->setObjectName(QStringLiteral("editorMenu"));
    QAction *animation = menu->addAction(QStringLiteral("Éditer une &animation..."), parent, [&console, parent] {
        auto *dialog = new AnimationChoiceDialog(console, parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    animation->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    QAction *sequence = menu->addAction(QStringLiteral("Éditer une &séquence..."), parent, [&console, parent] {
        const QString path = QFileDialog::getOpenFileName(
            parent, QStringLiteral("Éditer une séquence"), console.programFile(QStringLiteral("exemple.txt")),
            QStringLiteral("Séquences (*.txt)"));
        if (!path.isEmpty())
            openSequenceEditor(console, path, parent);
    });
    sequence->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
}

} // namespace jdl
