/*
 * Shows Qt's file choosers, turning a cancelled one into an empty optional, and hands local paths
 * to the desktop's default application.
 */
#include "platform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace jdl {

std::optional<QString> QtFileDialogs::chooseSequenceFile(const QString &programFolder)
{
    const QString path = QFileDialog::getOpenFileName(
        m_parent, QStringLiteral("Lancer une séquence"), programFolder,
        QStringLiteral("Séquences (*.txt);;Tous les fichiers (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtFileDialogs::chooseCycleFile(const QString &programFolder, const QString &proposedName)
{
    // filePath joins folder and name, so "/jdl" and "a.txt" propose "/jdl/a.txt"; an absolute name
    // is kept as it is.
    const QString path = QFileDialog::getSaveFileName(
        m_parent, QStringLiteral("Enregistrer le cycle"), QDir(programFolder).filePath(proposedName),
        QStringLiteral("Cycles (*.txt);;Tous les fichiers (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void DesktopOpener::open(const QString &path)
{
    // fromLocalFile keeps a "#" or "%" in the path literal, where parsing it as a URL would not.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace jdl
