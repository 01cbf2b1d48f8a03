#include "ola/olalink.h"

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

void blockBrokenPipeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace jdl
