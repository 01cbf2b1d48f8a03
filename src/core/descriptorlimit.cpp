#include "core/descriptorlimit.h"

#include <climits>

#include <sys/resource.h>

namespace jdl {

namespace {

long asLong(rlim_t value)
{
    return value == RLIM_INFINITY || value > rlim_t(LONG_MAX) ? LONG_MAX : long(value);
}

} // namespace

long raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return descriptorLimit();
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return asLong(raised.rlim_cur);
    }
    return asLong(limit.rlim_cur);
}

long descriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    return asLong(limit.rlim_cur);
}

} // namespace jdl
