#include "core/fileerror.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>

namespace jdl {

namespace {

// The system errors the console words itself; any other goes to the checks
// on disk.
constexpr int kKnownErrors[] = {ENOENT, ENOTDIR, EACCES, EPERM, ENOSPC, EDQUOT, EROFS, EISDIR};

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

FileProblem missingFileOrFolder(const QString &path)
{
    return QFileInfo(folderOf(path)).isDir() ? FileProblem::Missing : FileProblem::MissingFolder;
}

FileProblem fromSystemError(int code, const QString &path)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR: return missingFileOrFolder(path);
    case EACCES:
    case EPERM: return FileProblem::AccessDenied;
    case ENOSPC:
    case EDQUOT: return FileProblem::DiskFull;
    case EROFS: return FileProblem::ReadOnlyFileSystem;
    case EISDIR: return FileProblem::IsFolder;
    default: return FileProblem::None;
    }
}

// The system error a device recorded. The toolkit keeps only its text,
// which it words with qt_error_string(), sometimes after a prefix of its own
// and ": ".
int recordedSystemError(const QFileDevice &file)
{
    if (file.error() == QFileDevice::NoError)
        return 0;
    const QString recorded = file.errorString();
    for (int code : kKnownErrors) {
        const QString text = qt_error_string(code);
        if (recorded == text || recorded.endsWith(QLatin1String(": ") + text))
            return code;
    }
    return 0;
}

// Without a known system error: what the file and its folder look like now.
FileProblem fromDisk(const QString &path, FileAccess access)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        const QString folder = folderOf(path);
        if (!QFileInfo(folder).isDir())
            return FileProblem::MissingFolder;
        if (access == FileAccess::Read)
            return FileProblem::Missing;
        if (QStorageInfo(folder).isReadOnly())
            return FileProblem::ReadOnlyFileSystem;
        return QFileInfo(folder).isWritable() ? FileProblem::Other : FileProblem::AccessDenied;
    }
    if (access == FileAccess::Write && QStorageInfo(path).isReadOnly())
        return FileProblem::ReadOnlyFileSystem;
    const bool allowed = access == FileAccess::Read ? info.isReadable() : info.isWritable();
    return allowed ? FileProblem::Other : FileProblem::AccessDenied;
}

} // namespace

FileProblem fileProblem(const QString &path, int systemError, FileAccess access)
{
    // A folder in place of the file: the toolkit words this case itself,
    // and differently for reading and writing.
    if (QFileInfo(path).isDir())
        return FileProblem::IsFolder;
    const FileProblem known = fromSystemError(systemError, path);
    return known != FileProblem::None ? known : fromDisk(path, access);
}

FileProblem fileProblem(const QFileDevice &file, FileAccess access)
{
    return fileProblem(file.fileName(), recordedSystemError(file), access);
}

QString fileProblemText(FileProblem problem, FileAccess access, const QString &shownName)
{
    QString what;
    switch (problem) {
    case FileProblem::Missing: what = QStringLiteral("Fichier introuvable"); break;
    case FileProblem::MissingFolder: what = QStringLiteral("Dossier du fichier introuvable"); break;
    case FileProblem::AccessDenied: what = QStringLiteral("Accès refusé"); break;
    case FileProblem::DiskFull: what = QStringLiteral("Disque plein"); break;
    case FileProblem::ReadOnlyFileSystem: what = QStringLiteral("Disque en lecture seule"); break;
    case FileProblem::IsFolder: what = QStringLiteral("Ceci est un dossier, pas un fichier"); break;
    case FileProblem::NotRegularFile: what = QStringLiteral("Ceci n'est pas un fichier ordinaire"); break;
    case FileProblem::TooBig: what = QStringLiteral("Fichier trop grand"); break;
    case FileProblem::NotText: what = QStringLiteral("Ceci n'est pas un fichier texte"); break;
    case FileProblem::LinkLeavesFolder:
        what = QStringLiteral("Lien vers un fichier hors du dossier du programme");
        break;
    case FileProblem::DanglingLink: what = QStringLiteral("Lien vers un fichier introuvable"); break;
    case FileProblem::None:
    case FileProblem::Other:
        what = access == FileAccess::Read ? QStringLiteral("Lecture impossible")
                                          : QStringLiteral("Écriture impossible");
        break;
    }
    return what + QStringLiteral(" : ") + shownName;
}

QString describeFileError(const QFileDevice &file, FileAccess access)
{
    return fileProblemText(fileProblem(file, access), access, QDir::toNativeSeparators(file.fileName()));
}

} // namespace jdl
