#include "ola/olalink.h"

#include "core/programmodule.h"
#include "ola/olaclient.h"

#include <csignal>
#include <pthread.h>

namespace jdl {

QString olaLinkStateName(OlaLinkState state)
{
    switch (state) {
    case OlaLinkState::Off: return QStringLiteral("arrêté");
    case OlaLinkState::Connecting: return QStringLiteral("connexion");
    case OlaLinkState::Connected: return QStringLiteral("connecté");
    case OlaLinkState::Absent: return QStringLiteral("olad absent");
    }
    return QString();
}

const OlaClientModule *olaClientModule()
{
    static const OlaClientModule *const module = [] () -> const OlaClientModule * {
        QString why;
        const auto entry = reinterpret_cast<OlaClientModuleEntry>(
            programModuleSymbol(QString::fromLatin1(kOlaClientModuleName), kOlaClientModuleEntry, &why));
        const OlaClientModule *found = entry ? entry() : nullptr;
        if (found && found->version != OlaClientModule::kVersion) {
            why = QStringLiteral("module %1 d'une autre version").arg(QString::fromLatin1(kOlaClientModuleName));
            found = nullptr;
        }
        if (!found)
            qWarning("DMX : %s", qUtf8Printable(why));
        return found;
    }();
    return module;
}

void blockBrokenPipeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace jdl
