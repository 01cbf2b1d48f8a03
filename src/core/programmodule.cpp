#include "core/programmodule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace jdl {

namespace {

QString executableFolder()
{
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(path, int(n))).absolutePath();
}

struct Opened {
    std::unique_ptr<QLibrary> library;   // null when it could not be opened
    QString why;
};

std::mutex &modulesLock()
{
    static std::mutex lock;
    return lock;
}

std::map<QString, Opened> &openedModules()
{
    static auto *modules = new std::map<QString, Opened>();   // kept to the end: symbols stay valid
    return *modules;
}

} // namespace

QStringList programModuleFolders()
{
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable("JDL_MODULE_DIR");
    if (!fromEnvironment.isEmpty())
        folders << fromEnvironment;
    const QString exe = executableFolder();
    if (!exe.isEmpty()) {
        folders << exe;
        folders << QDir::cleanPath(exe + QStringLiteral("/" JDL_INSTALLED_MODULE_DIR_FROM_BIN));
    }
    folders << QStringLiteral(JDL_BUILD_MODULE_DIR);
    folders.removeDuplicates();
    return folders;
}

QString programModulePath(const QString &name)
{
    for (const QString &folder : programModuleFolders()) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".so");
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

void *programModuleSymbol(const QString &name, const char *symbol, QString *why)
{
    std::lock_guard<std::mutex> lock(modulesLock());
    auto &modules = openedModules();
    auto it = modules.find(name);
    if (it == modules.end()) {
        Opened opened;
        const QString path = programModulePath(name);
        if (path.isEmpty()) {
            opened.why = QStringLiteral("module %1 introuvable (cherché dans %2)")
                             .arg(name + QStringLiteral(".so"), programModuleFolders().join(QStringLiteral(", ")));
        } else {
            auto library = std::make_unique<QLibrary>(path);
            if (library->load())
                opened.library = std::move(library);
            else
                opened.why = QStringLiteral("module %1 illisible : %2").arg(path, library->errorString());
        }
        it = modules.emplace(name, std::move(opened)).first;
    }
    if (!it->second.library) {
        if (why)
            *why = it->second.why;
        return nullptr;
    }
    void *found = reinterpret_cast<void *>(it->second.library->resolve(symbol));
    if (!found && why)
        *why = QStringLiteral("module %1 : %2 absent").arg(it->second.library->fileName(), QString::fromLatin1(symbol));
    return found;
}

} // namespace jdl
