#pragma once

#include <QtGlobal>

#include <thread>

namespace jdl {

// Real-time scheduling for a thread, where the system allows it. Each call
// fails silently (returns false) when it is not allowed.

// The calling thread's kernel id (0 where there is none).
qint64 currentThreadId();

// SCHED_FIFO at the given priority: allowed to root and to a process whose
// RLIMIT_RTPRIO reaches the priority.
bool makeThreadFifo(std::thread::native_handle_type thread, int priority);

// Asks the desktop's real-time service (rtkit, on the system D-Bus) to make
// the thread real-time at the given priority, or at the highest it grants
// if that is lower. Needs a build with QtDBus and a running service; the
// process's RLIMIT_RTTIME is lowered to what the service demands.
bool makeThreadRealtimeByKit(qint64 threadId, int priority);

} // namespace jdl
