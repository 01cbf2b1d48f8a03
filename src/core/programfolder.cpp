#include "core/programfolder.h"

#include "core/folderfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace jdl {

namespace {

const QString kFolderName = QStringLiteral("jeu-de-lumiere");
const QString kSettingsName = QStringLiteral("param.ini");

bool isDirectory(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool holdsSettings(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(resolveFolderFile(folder, kSettingsName)).isFile();
}

bool writableFolder(const ProgramFolderInputs &inputs, const QString &folder)
{
    if (!isDirectory(folder))
        return false;
    if (inputs.isWritable)
        return inputs.isWritable(folder);
    return QFileInfo(folder).isWritable();
}

// Copies into target every file of source that target lacks. Files of a
// program folder that are executable (the program itself) are left out.
void fillFolder(const QString &source, const QString &target, bool skipExecutables, ProgramFolder &result)
{
    const QDir from(source);
    const QDir to(target);
    const QFileInfoList entries = from.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (skipExecutables && entry.isExecutable())
            continue;
        const QString name = entry.fileName();
        // "PARAM.INI" already there is the user's param.ini.
        const QString destination = resolveFolderFile(to.path(), name);
        const QFileInfo existing(destination);
        // A dangling link is still the user's: leave it alone.
        if (existing.exists() || existing.isSymLink())
            continue;
        if (!QFile::copy(entry.absoluteFilePath(), destination)) {
            result.failed << name;
            continue;
        }
        // Installed files may be read-only; the user's copy must not be.
        QFile::setPermissions(destination, QFile::permissions(destination)
                                               | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        result.copied << name;
    }
}

} // namespace

QString perUserProgramFolder(const QString &xdgDataHome, const QString &home)
{
    // Relative values of XDG_DATA_HOME are invalid and ignored.
    const QString base = (!xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome))
        ? xdgDataHome
        : QDir(home).filePath(QStringLiteral(".local/share"));
    return QDir::cleanPath(QDir(base).filePath(kFolderName));
}

QString installedDataFolder(const QString &executableFolder)
{
    return QDir::cleanPath(QDir(executableFolder).filePath(QStringLiteral("../share/") + kFolderName));
}

ProgramFolder resolveProgramFolder(const ProgramFolderInputs &inputs)
{
    ProgramFolder result;
    const QString executableFolder = QDir::cleanPath(inputs.executableFolder);
    const bool executableWritable = writableFolder(inputs, executableFolder);

    // A complete program folder the user can write: the console lives there.
    if (executableWritable && holdsSettings(executableFolder)) {
        result.path = executableFolder;
        return result;
    }

    // Where the per-user folder gets its files: the installed data folder, or
    // else a complete program folder that cannot be written.
    QString source;
    bool fromProgramFolder = false;
    if (isDirectory(inputs.dataFolder)) {
        source = QDir::cleanPath(inputs.dataFolder);
    } else if (holdsSettings(executableFolder)) {
        source = executableFolder;
        fromProgramFolder = true;
    }

    // Nothing installed and a writable folder: a bare program folder.
    if (source.isEmpty() && executableWritable) {
        result.path = executableFolder;
        return result;
    }

    const QString perUser = perUserProgramFolder(inputs.xdgDataHome, inputs.home);
    if (inputs.home.isEmpty() && !QDir::isAbsolutePath(inputs.xdgDataHome)) {
        result.problem = QStringLiteral("Dossier personnel inconnu");
    } else if (!QDir().mkpath(perUser) || !isDirectory(perUser)) {
        result.problem = QStringLiteral("Impossible de créer le dossier %1").arg(perUser);
    }
    if (!result.problem.isEmpty()) {
        // Still show the console's pictures and samples; saving will fail
        // and say so.
        result.path = source.isEmpty() ? executableFolder : source;
        return result;
    }

    result.path = perUser;
    result.perUser = true;
    if (!source.isEmpty())
        fillFolder(source, perUser, fromProgramFolder, result);
    return result;
}

ProgramFolder resolveProgramFolder()
{
    ProgramFolderInputs inputs;
    inputs.executableFolder = QCoreApplication::applicationDirPath();
    inputs.dataFolder = installedDataFolder(inputs.executableFolder);
    inputs.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    inputs.home = QDir::homePath();
    return resolveProgramFolder(inputs);
}

} // namespace jdl
