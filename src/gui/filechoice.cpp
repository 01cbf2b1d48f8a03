/*
 * Decides whether a file name the user accepted may be taken, and creates the file when opening
 * needs one. takeChosenFile() tests for existence, turns the result into a question, and puts its
 * text to the caller's ask callback. The only thing written to disk here is the empty sequence
 * file.
 */
#include "gui/filechoice.h"

#include "core/folderfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace jdl {

FileQuestion questionBeforeTaking(FileDialogPurpose purpose, bool fileExists)
{
    if (!fileExists)
        return FileQuestion::ConfirmCreate;
    return purpose == FileDialogPurpose::SaveCycle ? FileQuestion::ConfirmOverwrite : FileQuestion::None;
}

QString questionText(FileQuestion question, const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    switch (question) {
    case FileQuestion::ConfirmOverwrite:
        return QStringLiteral("%1 existe déjà.\nVoulez-vous le remplacer ?").arg(name);
    case FileQuestion::ConfirmCreate:
        return QStringLiteral("%1\nCe fichier n'existe pas.\nVoulez-vous le créer ?").arg(name);
    case FileQuestion::None:
        break;
    }
    return QString();
}

bool chosenFileExists(const QString &path, const QString &programFolder)
{
    // Without a programFolder the path is tested as it stands; otherwise resolveSavePath() first
    // gives the path to test.
    return QFileInfo::exists(programFolder.isEmpty() ? path : resolveSavePath(programFolder, path));
}

FileAnswer takeChosenFile(FileDialogPurpose purpose, const QString &path,
                          const std::function<bool(const QString &question)> &ask, QString *problem,
                          const QString &programFolder)
{
    const FileQuestion question = questionBeforeTaking(purpose, chosenFileExists(path, programFolder));
    if (question != FileQuestion::None && !ask(questionText(question, path)))
        return FileAnswer::StayInDialog;
    if (purpose == FileDialogPurpose::OpenSequence && question == FileQuestion::ConfirmCreate) {
        QFile file(path);
        // NewOnly fails on an existing file instead of emptying it. If the file appeared while the
        // question was open, the second test finds it and the path is taken.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo::exists(path)) {
            if (problem)
                *problem = QStringLiteral("%1\nImpossible de créer ce fichier.").arg(QDir::toNativeSeparators(path));
            return FileAnswer::StayInDialog;
        }
    }
    return FileAnswer::Take;
}

} // namespace jdl
