/*
 * Fetches the module's table of functions through its exported entry point, and hands it out only
 * if its version is the one this program was built with.
 */
#include "remote/remotemodule.h"

#include "core/programmodule.h"

namespace jdl {

const RemoteModule *remoteModule(QString *why)
{
    QString problem;
    const auto entry = reinterpret_cast<RemoteModuleEntry>(
        programModuleSymbol(QString::fromLatin1(kRemoteModuleName), kRemoteModuleEntry, &problem));
    const RemoteModule *module = entry ? entry() : nullptr;
    // A missing entry point keeps the problem already reported; a null table is reported as
    // version 0.
    if (entry && (!module || module->version != RemoteModule::kVersion)) {
        problem = QStringLiteral("module %1 : version %2 au lieu de %3")
                      .arg(programModulePath(QString::fromLatin1(kRemoteModuleName)))
                      .arg(module ? module->version : 0)
                      .arg(RemoteModule::kVersion);
        module = nullptr;
    }
    if (!module && why)
        *why = problem;
    return module;
}

} // namespace jdl
