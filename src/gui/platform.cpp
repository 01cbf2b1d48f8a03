#include "gui/platform.h"

#include "core/textnumbers.h"
#include "gui/filechoice.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

namespace jdl {

namespace {

// The dialog's list as the toolkit makes it, its sizes and dates written
// the interface's way (the toolkit writes them in the user's locale).
class FrenchSizes : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && (index.column() == 1 || index.column() == 3)) {
            auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
            const QModelIndex source = mapToSource(index);
            if (files && source.isValid()) {
                const QFileInfo info = files->fileInfo(source);
                if (index.column() == 3)
                    return interfaceLocale().toString(info.lastModified(), QLocale::ShortFormat);
                if (!info.isDir())
                    return interfaceLocale().formattedDataSize(info.size());
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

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
        showSizesInFrench(*this);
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

void showSizesInFrench(QFileDialog &dialog)
{
    dialog.setProxyModel(new FrenchSizes(&dialog));
    // The size, kind and date whole beside the names.
    if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    dialog.resize(qMax(dialog.width(), 760), qMax(dialog.height(), 420));
}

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
    showSizesInFrench(dialog);
    dialog.setNameFilter(QStringLiteral("Sons (*.wav *.flac *.ogg *.oga *.aiff *.aif);;Tous les fichiers (*)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

DesktopOpener::DesktopOpener() : m_running(std::make_unique<QObject>()) {}

DesktopOpener::~DesktopOpener()
{
    // A tool still waiting (on a desktop where it runs the editor itself)
    // is let go of within a second; the editor it started stays open.
    for (QProcess *process : m_running->findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
}

void DesktopOpener::open(const QString &path, std::function<void()> failed)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (tool.isEmpty()) {
        failed();
        return;
    }
    auto *process = new QProcess(m_running.get());
    process->setProgram(tool);
    process->setArguments({QFileInfo(path).absoluteFilePath()});
    process->setWorkingDirectory(QFileInfo(path).absolutePath());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto once = std::make_shared<std::function<void()>>(std::move(failed));
    const auto tell = [once] {
        if (!*once)
            return;
        const std::function<void()> told = std::move(*once);
        *once = nullptr;
        told();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;   // a crash ends in finished() too
        tell();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, tell](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            tell();
        process->deleteLater();
    });
    process->start();
}

} // namespace jdl
