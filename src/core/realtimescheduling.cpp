/*
 * Moves a thread into a real-time scheduling class and back, either by a direct system call or by
 * asking the rtkit service over D-Bus. requestThreadScheduling() tries the means it is given in
 * order, the direct call first, and returns the class that was granted; when neither grants, it
 * asks for ordinary scheduling. The direct calls take the pthread handle and the service takes the
 * kernel id, so a caller has to supply both. Outside Linux the real-time requests report failure.
 */
#include "core/realtimescheduling.h"

#ifdef JDL_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#endif

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace jdl {

qint64 currentThreadId()
{
#ifdef Q_OS_LINUX
    // The raw system call works even where the C library has no gettid() wrapper.
    return static_cast<qint64>(::syscall(SYS_gettid));
#else
    return 0;
#endif
}

bool makeThreadFifo(std::thread::native_handle_type thread, int priority)
{
#ifdef Q_OS_LINUX
    sched_param param {};
    param.sched_priority = priority;
    // With SCHED_RESET_ON_FORK, threads and processes started by this thread begin in the ordinary
    // class instead of inheriting its real-time one. The call returns its error code directly, so
    // errno is of no use here.
    return pthread_setschedparam(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
#else
    Q_UNUSED(thread);
    Q_UNUSED(priority);
    return false;
#endif
}

bool makeThreadNormal(std::thread::native_handle_type thread)
{
#ifdef Q_OS_LINUX
    sched_param param {};
    // SCHED_OTHER accepts no static priority but 0; the call fails with another value.
    param.sched_priority = 0;
    return pthread_setschedparam(thread, SCHED_OTHER, &param) == 0;
#else
    Q_UNUSED(thread);
    return true;
#endif
}

QString threadSchedulingName(ThreadScheduling scheduling, int priority)
{
    switch (scheduling) {
    case ThreadScheduling::Normal: return QStringLiteral("ordinaire (SCHED_OTHER)");
    case ThreadScheduling::RealtimeFifo: return QStringLiteral("temps réel (SCHED_FIFO %1)").arg(priority);
    case ThreadScheduling::RealtimeKit: return QStringLiteral("temps réel (rtkit)");
    }
    // Only a value outside the enumeration gets here, since each enumerator returns above.
    return QString();
}

ThreadScheduling requestThreadScheduling(std::thread::native_handle_type thread, qint64 threadId,
                                         int priority, const RealtimeMeans &means)
{
    if (priority > 0) {
        // An empty std::function counts as a means that is not there; calling it would throw.
        if (means.fifo && means.fifo(thread, priority))
            return ThreadScheduling::RealtimeFifo;
        if (means.kit && means.kit(threadId, priority))
            return ThreadScheduling::RealtimeKit;
    }
    // Nothing granted, or nothing asked: a thread made real-time before
    // must not stay so while it reports the ordinary class.
    if (means.normal)
        means.normal(thread);
    return ThreadScheduling::Normal;
}

#ifdef JDL_HAVE_QTDBUS
namespace {

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
// The limit holds for each call separately. makeThreadRealtimeByKit() makes up to three, so a slow
// service can block its caller for about 1.5 s.
constexpr int kCallTimeoutMs = 500;

// A property of the service, or an invalid value.
QVariant kitProperty(QDBusConnection &bus, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kService << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    // Get wraps the value in a D-Bus variant, which must be unwrapped before toInt() or
    // toLongLong() can read it.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace
#endif

bool makeThreadRealtimeByKit(qint64 threadId, int priority)
{
#if defined(JDL_HAVE_QTDBUS) && defined(Q_OS_LINUX)
    if (threadId <= 0)
        return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    const QVariant maxPriority = kitProperty(bus, QStringLiteral("MaxRealtimePriority"));
    const QVariant maxRtTime = kitProperty(bus, QStringLiteral("RTTimeUSecMax"));
    // An absent service ends here: an error reply or a timeout gives an invalid value.
    if (!maxPriority.isValid() || !maxRtTime.isValid())
        return false;
    // The service grants real-time only to a process that limits how long a
    // real-time thread may run without sleeping.
    rlimit limit {};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    const rlim_t allowed = static_cast<rlim_t>(maxRtTime.toLongLong());
    // The hard limit is only lowered: with 200000 allowed, an unlimited one becomes 200000 and one
    // of 100000 stays. This must come before the request, applies to the whole process and stays
    // in place if the service then refuses.
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > allowed) {
        limit.rlim_cur = limit.rlim_max = allowed;
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0)
            return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("MakeThreadRealtime"));
    // With a maximum of 20, a priority of 35 is sent as 20, 12 stays 12 and 0 becomes 1. The casts
    // fix the D-Bus argument types, which must match the service's method.
    call << quint64(threadId) << quint32(std::clamp(priority, 1, maxPriority.toInt()));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
#else
    Q_UNUSED(threadId);
    Q_UNUSED(priority);
    return false;
#endif
}

} // namespace jdl
