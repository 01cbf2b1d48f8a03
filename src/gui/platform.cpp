#include "gui/platform.h"

#include "gui/filechoice.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QUrl>

namespace jdl {

namespace {

// The file dialog: Qt's own, the same on every desktop and
// in French, which asks the questions of takeChosenFile before it closes.
// Answering "Non" leaves the user in the dialog to choose again.
class ChoiceDialog : public QFileDialog
{
public:
    ChoiceDialog(QWidget *parent, FileDialogPurpose purpose, const QString &title, const QString &programFolder)
        : QFileDialog(parent, title)
        , m_purpose(purpose)
        , m_programFolder(programFolder)
    {
        setDirectory(programFolder);
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);   // asked by accept() below
        setFileMode(QFileDialog::AnyFile);              // a missing file may be created
        setAcceptMode(purpose == FileDialogPurpose::SaveCycle ? QFileDialog::AcceptSave
                                                              : QFileDialog::AcceptOpen);
    }

    std::optional<QString> choose()
    {
        if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
            return std::nullopt;
        return selectedFiles().constFirst();
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && isPattern(files.constFirst())) {
            showOnly(files.constFirst());
            return;
        }
        // A folder is entered by the dialog itself; a file name calls for
        // the questions.
        if (files.size() == 1 && !QFileInfo(files.constFirst()).isDir()) {
            QString problem;
            const auto ask = [this](const QString &question) {
                return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
            };
            if (takeChosenFile(m_purpose, files.constFirst(), ask, &problem, m_programFolder) == FileAnswer::StayInDialog) {
                if (!problem.isEmpty())
                    QMessageBox::warning(this, windowTitle(), problem);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    static bool isPattern(const QString &path)
    {
        const QString name = QFileInfo(path).fileName();
        return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
    }

    // A name with wildcards ("*.txt", the name the open dialog proposes) is
    // no file: the list shows the files it matches, in its folder, and the
    // dialog stays open with the name as typed.
    void showOnly(const QString &pattern)
    {
        const QFileInfo info(pattern);
        if (QDir(info.absolutePath()) != directory() && QFileInfo(info.absolutePath()).isDir())
            setDirectory(info.absolutePath());
        if (auto *model = findChild<QFileSystemModel *>())
            model->setNameFilters({info.fileName()});
        selectFile(info.fileName());
    }

    FileDialogPurpose m_purpose;
    QString m_programFolder;
};

} // namespace

std::optional<QString> QtFileDialogs::chooseSequenceFile(const QString &programFolder)
{
    ChoiceDialog dialog(m_parent, FileDialogPurpose::OpenSequence, QStringLiteral("Lancer une séquence"), programFolder);
    dialog.setNameFilter(QStringLiteral("Séquences (*.txt);;Tous les fichiers (*)"));
    dialog.selectFile(QStringLiteral("*.txt"));
    return dialog.choose();
}

std::optional<QString> QtFileDialogs::chooseCycleFile(const QString &programFolder, const QString &proposedName)
{
    ChoiceDialog dialog(m_parent, FileDialogPurpose::SaveCycle, QStringLiteral("Enregistrer le cycle"), programFolder);
    dialog.setNameFilter(QStringLiteral("Cycles (*.txt);;Tous les fichiers (*)"));
    dialog.selectFile(proposedName);
    return dialog.choose();
}

std::optional<QString> QtFileDialogs::chooseSoundFile(const QString &folder)
{
    // Only reads an existing file: Qt's own dialog, in French like the
    // others, without the questions of a sequence or a cycle.
    QFileDialog dialog(m_parent, QStringLiteral("Lire un fichier son"), folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("Sons (*.wav *.flac *.ogg *.oga *.aiff *.aif);;Tous les fichiers (*)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool DesktopOpener::open(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace jdl
