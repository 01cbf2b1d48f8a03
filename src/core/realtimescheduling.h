#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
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

// Back to the ordinary time-sharing class (always allowed).
bool makeThreadNormal(std::thread::native_handle_type thread);

// How a thread is scheduled.
enum class ThreadScheduling {
    Normal,         // the ordinary time-sharing class
    RealtimeFifo,   // SCHED_FIFO, granted to the process itself
    RealtimeKit,    // real-time through the desktop's service (rtkit)
};

// The ways of asking, the system's by default; tests put stand-ins in.
struct RealtimeMeans
{
    std::function<bool(std::thread::native_handle_type, int)> fifo = makeThreadFifo;
    std::function<bool(qint64, int)> kit = makeThreadRealtimeByKit;
    std::function<bool(std::thread::native_handle_type)> normal = makeThreadNormal;
};

// For diagnostics: "ordinaire (SCHED_OTHER)", "temps réel (SCHED_FIFO 19)"...
QString threadSchedulingName(ThreadScheduling scheduling, int priority);

// With a priority above 0: SCHED_FIFO at that priority when the process
// may, else the desktop's service, else the ordinary class, silently. With
// 0 or less: the ordinary class. Returns what the thread runs under
// afterwards. threadId is the thread's kernel id (for the service).
ThreadScheduling requestThreadScheduling(std::thread::native_handle_type thread, qint64 threadId,
                                         int priority, const RealtimeMeans &means = RealtimeMeans());

} // namespace jdl
