#include "device/devicenodewatch.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#endif

#include <algorithm>

namespace jdl {

DeviceNodeWatch::DeviceNodeWatch(const char *folder)
{
#ifdef Q_OS_LINUX
    m_watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watchFd >= 0 && inotify_add_watch(m_watchFd, folder, IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        ::close(m_watchFd);
        m_watchFd = -1;
    }
    if (m_watchFd >= 0)
        m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#else
    Q_UNUSED(folder);
#endif
}

DeviceNodeWatch::~DeviceNodeWatch()
{
#ifdef Q_OS_LINUX
    if (m_watchFd >= 0)
        ::close(m_watchFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
#endif
}

void DeviceNodeWatch::wake()
{
#ifdef Q_OS_LINUX
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
#endif
}

bool DeviceNodeWatch::waitUntil(Clock::time_point deadline)
{
#ifdef Q_OS_LINUX
    if (!isOpen())
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Rounded up, so that the wait never ends just before its deadline.
    const int timeout = int(std::clamp<long long>(left + 1, 0, 24 * 3600 * 1000));
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_watchFd, POLLIN, 0}};
    if (::poll(fds, 2, timeout) <= 0)
        return false;
    if (fds[0].revents & POLLIN) {
        std::uint64_t value = 0;
        (void)::read(m_wakeFd, &value, sizeof value);
    }
    bool changed = false;
    if (fds[1].revents & POLLIN) {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_watchFd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && std::strncmp(event->name, "hidraw", 6) == 0)
                    changed = true;
                // The queue overflowed: anything may have changed.
                if (event->mask & IN_Q_OVERFLOW)
                    changed = true;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }
    return changed;
#else
    Q_UNUSED(deadline);
    return false;
#endif
}

} // namespace jdl
