#pragma once

#include <chrono>

struct udev;
struct udev_monitor;

namespace jdl {

// Sleeps until a deadline, a wake() from another thread, or a change of a
// hidraw node (one appears, goes, or has its access changed), whichever
// comes first, so that a thread that looks for boards can wait on this
// instead of waking every few hundred milliseconds to enumerate.
//
// Two watchers, chosen at construction:
// - udev's monitor, where udev runs (its daemon's control file is there):
//   udev tells of a hidraw node once its rules have run, the node's access
//   rights set, so the node is ready to open when the change is told
//   (tellsReadyNodes());
// - else an inotify watch on the folder of the nodes (no udev: a container,
//   a minimal system), which sees the node the kernel makes at once and
//   its access changed later, if anything changes it.
// Linux only (libudev, inotify and eventfd); elsewhere, or when neither
// can be opened, isOpen() is false and the caller keeps its own timed wait.
class DeviceNodeWatch
{
public:
    using Clock = std::chrono::steady_clock;
    enum class Watcher { None, Udev, Inotify };

    static constexpr const char *kUdevControl = "/run/udev/control";

    // folder: where the nodes are; udevControl: the file whose presence
    // says udev runs (others only in tests).
    explicit DeviceNodeWatch(const char *folder = "/dev", const char *udevControl = kUdevControl);
    ~DeviceNodeWatch();
    DeviceNodeWatch(const DeviceNodeWatch &) = delete;
    DeviceNodeWatch &operator=(const DeviceNodeWatch &) = delete;

    bool isOpen() const { return m_watcher != Watcher::None && m_wakeFd >= 0; }
    Watcher watcher() const { return m_watcher; }
    // A change is told once the node is ready to open (udev's monitor).
    bool tellsReadyNodes() const { return m_watcher == Watcher::Udev; }
    // Returns true when a HID node changed since the last wait; a wake()
    // made before the wait starts ends it at once.
    bool waitUntil(Clock::time_point deadline);
    // Any thread.
    void wake();

private:
    bool openUdev();
    bool openInotify(const char *folder);
    bool drainUdev();
    bool drainInotify();

    Watcher m_watcher = Watcher::None;
    int m_watchFd = -1;   // inotify's, or the udev monitor's socket
    int m_wakeFd = -1;
    ::udev *m_udev = nullptr;
    ::udev_monitor *m_monitor = nullptr;
};

} // namespace jdl
