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

// Copies into target every file of source of that kind that target lacks.
// Files of a program folder that are executable (the program itself) are
// left out.
void fillFolder(const QString &source, const QString &target, ProgramFiles::Kind kind, bool skipExecutables,
                ProgramFolder &result)
{
    const QDir from(source);
    const QDir to(target);
    const QFileInfoList entries = from.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (skipExecutables && entry.isExecutable())
            continue;
        const QString name = entry.fileName();
        if (ProgramFiles::kindOf(name) != kind)
            continue;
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

// Moves the settings files an earlier per-user folder holds into the
// configuration folder, keeping their names' spelling; a settings file
// already in the configuration folder wins, and the earlier one stays.
void moveEarlierSettings(const QString &earlier, const QString &config, ProgramFolder &result)
{
    for (const QString &name : ProgramFiles::configurationNames()) {
        const QFileInfo from(resolveFolderFile(earlier, name));
        if (!from.isFile() || from.isSymLink())
            continue;
        const QFileInfo there(resolveFolderFile(config, name));
        if (there.exists() || there.isSymLink())
            continue;
        if (QFile::rename(from.absoluteFilePath(), QDir(config).filePath(from.fileName())))
            result.moved << from.fileName();
        else
            result.failed << from.fileName();
    }
    if (!result.moved.isEmpty()) {
        result.notice = QStringLiteral("Réglages déplacés de %1 vers %2 : %3")
                            .arg(earlier, config, result.moved.join(QStringLiteral(", ")));
    }
}

QString perUserFolder(const QString &xdgHome, const QString &home, const QString &fallback)
{
    // Relative values of the XDG variables are invalid and ignored.
    const QString base = (!xdgHome.isEmpty() && QDir::isAbsolutePath(xdgHome)) ? xdgHome : QDir(home).filePath(fallback);
    return QDir::cleanPath(QDir(base).filePath(kFolderName));
}

} // namespace

ProgramFiles::ProgramFiles(const QString &programFolder)
    : ProgramFiles(programFolder, programFolder, programFolder)
{
}

ProgramFiles::ProgramFiles(const QString &configFolder, const QString &userDataFolder, const QString &shippedFolder)
    : m_config(configFolder), m_userData(userDataFolder), m_shipped(shippedFolder)
{
}

const QStringList &ProgramFiles::configurationNames()
{
    static const QStringList names = {QStringLiteral("param.ini"), QStringLiteral("cartes.ini"),
                                      QStringLiteral("dmx.ini"), QStringLiteral("midi.txt"),
                                      QStringLiteral("telecommande.ini")};
    return names;
}

ProgramFiles::Kind ProgramFiles::kindOf(const QString &name)
{
    const QString lower = name.toLower();
    if (configurationNames().contains(lower))
        return Kind::Configuration;
    if (lower.endsWith(QStringLiteral(".txt")))
        return Kind::UserData;
    return Kind::Shipped;
}

QString ProgramFiles::configFile(const QString &name) const
{
    return resolveFolderFile(m_config, name);
}

QString ProgramFiles::userDataFile(const QString &name) const
{
    return resolveFolderFile(m_userData, name);
}

QString ProgramFiles::pictureFolder(const QString &name) const
{
    if (m_shipped == m_userData)
        return m_shipped;
    const QString shipped = resolveFolderFile(m_shipped, name);
    if (!shipped.isEmpty() && QFileInfo::exists(shipped))
        return m_shipped;
    const QString own = resolveFolderFile(m_userData, name);
    if (!own.isEmpty() && QFileInfo::exists(own))
        return m_userData;
    return m_shipped;
}

QString ProgramFiles::file(const QString &name) const
{
    switch (kindOf(name)) {
    case Kind::Configuration: return configFile(name);
    case Kind::UserData: return userDataFile(name);
    case Kind::Shipped: break;
    }
    return resolveFolderFile(pictureFolder(name), name);
}

QString perUserProgramFolder(const QString &xdgDataHome, const QString &home)
{
    return perUserFolder(xdgDataHome, home, QStringLiteral(".local/share"));
}

QString perUserConfigFolder(const QString &xdgConfigHome, const QString &home)
{
    return perUserFolder(xdgConfigHome, home, QStringLiteral(".config"));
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
        result.files = ProgramFiles(executableFolder);
        return result;
    }

    // Where the shipped files are: the installed data folder, or else a
    // complete program folder that cannot be written.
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
        result.files = ProgramFiles(executableFolder);
        return result;
    }

    const QString data = perUserProgramFolder(inputs.xdgDataHome, inputs.home);
    const QString config = perUserConfigFolder(inputs.xdgConfigHome, inputs.home);
    const bool dataExisted = isDirectory(data);
    const bool configExisted = isDirectory(config);
    if (inputs.home.isEmpty()
        && (!QDir::isAbsolutePath(inputs.xdgDataHome) || !QDir::isAbsolutePath(inputs.xdgConfigHome))) {
        result.problem = QStringLiteral("Dossier personnel inconnu");
    } else {
        for (const QString &folder : {data, config}) {
            if (!QDir().mkpath(folder) || !isDirectory(folder)) {
                result.problem = QStringLiteral("Impossible de créer le dossier %1").arg(folder);
                break;
            }
        }
    }
    if (!result.problem.isEmpty()) {
        // Still show the console's pictures and samples; saving will fail
        // and say so.
        result.path = source.isEmpty() ? executableFolder : source;
        result.files = ProgramFiles(result.path);
        return result;
    }

    result.path = data;
    result.files = ProgramFiles(config, data, source.isEmpty() ? data : source);
    result.perUser = true;
    // The earlier per-user folder held everything: its settings move once.
    if (dataExisted)
        moveEarlierSettings(data, config, result);
    // The shipped samples and settings, copied when their folder is made.
    if (!source.isEmpty() && !dataExisted)
        fillFolder(source, data, ProgramFiles::Kind::UserData, fromProgramFolder, result);
    if (!source.isEmpty() && !configExisted)
        fillFolder(source, config, ProgramFiles::Kind::Configuration, fromProgramFolder, result);
    return result;
}

ProgramFolder resolveProgramFolder()
{
    ProgramFolderInputs inputs;
    inputs.executableFolder = QCoreApplication::applicationDirPath();
    inputs.dataFolder = installedDataFolder(inputs.executableFolder);
    inputs.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    inputs.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    inputs.home = QDir::homePath();
    return resolveProgramFolder(inputs);
}

} // namespace jdl
