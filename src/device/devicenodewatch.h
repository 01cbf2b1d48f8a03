#pragma once

#include <chrono>

namespace jdl {

// Sleeps until a deadline, a wake() from another thread, or a change of the
// /dev/hidraw* nodes (one appears, goes, or has its access changed, as udev
// does a moment after the node appears), whichever comes first. The kernel
// makes and removes those nodes itself when a HID device comes and goes, so
// a thread that looks for boards can wait on this instead of waking every
// few hundred milliseconds to enumerate.
//
// Linux only (inotify and eventfd); elsewhere, or when /dev cannot be
// watched, isOpen() is false and the caller keeps its own timed wait.
class DeviceNodeWatch
{
public:
    using Clock = std::chrono::steady_clock;

    // folder: where the nodes are (another folder only in tests).
    explicit DeviceNodeWatch(const char *folder = "/dev");
    ~DeviceNodeWatch();
    DeviceNodeWatch(const DeviceNodeWatch &) = delete;
    DeviceNodeWatch &operator=(const DeviceNodeWatch &) = delete;

    bool isOpen() const { return m_watchFd >= 0 && m_wakeFd >= 0; }
    // Returns true when a HID node changed since the last wait; a wake()
    // made before the wait starts ends it at once.
    bool waitUntil(Clock::time_point deadline);
    // Any thread.
    void wake();

private:
    int m_watchFd = -1;
    int m_wakeFd = -1;
};

} // namespace jdl
