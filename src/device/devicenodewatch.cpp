/*
 * Blocks a thread in poll() on two descriptors, a source of hidraw node changes and an eventfd
 * that wake() writes to, and tells whether a node changed. The constructor picks the source,
 * udev's monitor first and inotify as the fallback, and makes the eventfd only once a source is
 * open. waitUntil() then empties the readable descriptors, using the drain that matches the
 * source.
 */
#include "device/devicenodewatch.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <libudev.h>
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

DeviceNodeWatch::DeviceNodeWatch(const char *folder, const char *udevControl)
{
#ifdef Q_OS_LINUX
    // udev's monitor only where its daemon runs: without it, nothing would
    // ever be told.
    const bool udevRuns = udevControl && ::access(udevControl, F_OK) == 0;
    if (udevRuns && openUdev())
        m_watcher = Watcher::Udev;
    else if (openInotify(folder))
        m_watcher = Watcher::Inotify;
    if (m_watcher != Watcher::None)
        m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#else
    Q_UNUSED(folder);
    Q_UNUSED(udevControl);
#endif
}

DeviceNodeWatch::~DeviceNodeWatch()
{
#ifdef Q_OS_LINUX
    // The monitor owns the descriptor held in m_watchFd, so only an inotify descriptor is closed
    // directly; closing both ways would close it twice.
    if (m_monitor)
        udev_monitor_unref(m_monitor);   // closes its socket
    else if (m_watchFd >= 0)
        ::close(m_watchFd);
    if (m_udev)
        udev_unref(m_udev);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
#endif
}

bool DeviceNodeWatch::openUdev()
{
#ifdef Q_OS_LINUX
    m_udev = udev_new();
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The socket is non-blocking and closed on exec.
    if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) >= 0
        && udev_monitor_enable_receiving(m_monitor) >= 0) {
        m_watchFd = udev_monitor_get_fd(m_monitor);
        if (m_watchFd >= 0)
            return true;
    }
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    // Reset so that the destructor does not release them again, and takes its inotify branch if
    // openInotify() succeeds next.
    m_monitor = nullptr;
    m_udev = nullptr;
    m_watchFd = -1;
#endif
    return false;
}

bool DeviceNodeWatch::openInotify(const char *folder)
{
#ifdef Q_OS_LINUX
    m_watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watchFd >= 0 && inotify_add_watch(m_watchFd, folder, IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        ::close(m_watchFd);
        m_watchFd = -1;
    }
    return m_watchFd >= 0;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

void DeviceNodeWatch::wake()
{
#ifdef Q_OS_LINUX
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    // Only an interrupted write is retried. A full counter fails with EAGAIN, and a wake is then
    // already pending.
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
#endif
}

bool DeviceNodeWatch::waitUntil(Clock::time_point deadline)
{
#ifdef Q_OS_LINUX
    if (!isOpen())
        return false;
    // The cast drops the fraction: 2.7 ms left gives 2, and the wait lasts 3. A deadline 5 ms past
    // gives -4, clamped to 0, so poll() only checks. One more than a day away ends early with
    // false.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Rounded up, so that the wait never ends just before its deadline.
    const int timeout = int(std::clamp<long long>(left + 1, 0, 24 * 3600 * 1000));
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_watchFd, POLLIN, 0}};
    if (::poll(fds, 2, timeout) <= 0)
        return false;
    if (fds[0].revents & POLLIN) {
        // One read resets the counter to zero, so several wakes end a single wait.
        std::uint64_t value = 0;
        (void)::read(m_wakeFd, &value, sizeof value);
    }
    // A wake alone returns false, as a timeout does; a change arriving with it is still told.
    if (!(fds[1].revents & POLLIN))
        return false;
    return m_watcher == Watcher::Udev ? drainUdev() : drainInotify();
#else
    Q_UNUSED(deadline);
    return false;
#endif
}

bool DeviceNodeWatch::drainUdev()
{
#ifdef Q_OS_LINUX
    // Every event is a hidraw node's (the monitor's filter); all of them are
    // read, so that one wait tells them at once.
    bool changed = false;
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        changed = true;
        udev_device_unref(device);
    }
    return changed;
#else
    return false;
#endif
}

bool DeviceNodeWatch::drainInotify()
{
#ifdef Q_OS_LINUX
    bool changed = false;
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
            // len counts the name's null padding: "hidraw0" takes 16 bytes after the 16-byte
            // header, so the next event starts 32 further.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return changed;
#else
    return false;
#endif
}

} // namespace jdl
