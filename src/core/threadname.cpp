#include "core/threadname.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <cstring>
#endif

namespace jdl {

void nameCurrentThread(const char *name)
{
#ifdef Q_OS_LINUX
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
#else
    Q_UNUSED(name);
#endif
}

} // namespace jdl
