#include "core/terminationsignals.h"

#include "core/threadname.h"

#include <QSocketNotifier>

#include <atomic>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace jdl {

#ifdef Q_OS_UNIX
namespace {

// The end's pipe (read by the installing thread) and the second signal's
// pipe (read by "jdl-signals").
int g_pipe[2] = {-1, -1};
int g_secondPipe[2] = {-1, -1};
std::atomic<int> g_first{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// Written to the second signal's pipe by the destructor: the end went in
// order, the thread stops.
constexpr unsigned char kStopWatching = 0;

struct sigaction g_previous[_NSIG];
struct sigaction g_previousPipe;

extern "C" void onTerminationSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    int expected = 0;
    if (g_first.compare_exchange_strong(expected, signalNumber))
        (void)!::write(g_pipe[1], &byte, 1);
    else
        (void)!::write(g_secondPipe[1], &byte, 1);
    errno = saved;
}

void closePipe(int (&fds)[2])
{
    for (int &fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace
#endif

QList<int> TerminationSignals::endingSignals()
{
    QList<int> out;
#ifdef Q_OS_UNIX
    // Those whose default ends the process and that come from outside; the
    // faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are
    // the program's own and keep their default.
    out << SIGTERM << SIGINT << SIGHUP << SIGQUIT << SIGUSR1 << SIGUSR2 << SIGALRM << SIGVTALRM << SIGPROF
        << SIGXCPU << SIGXFSZ << SIGIO << SIGPWR;
#ifdef SIGSTKFLT
    out << SIGSTKFLT;
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        out << s;
#endif
    return out;
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (g_pipe[0] >= 0) {
        qWarning("Les signaux de fin sont déjà suivis");
        return;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(g_secondPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Signaux de fin non suivis : %s", std::strerror(errno));
        closePipe(g_pipe);
        closePipe(g_secondPipe);
        return;
    }
    g_first.store(0);
    m_watcher = std::thread([this] { watchSecondSignal(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    // While one runs, the others wait: one byte each, in order.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : endingSignals())
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : endingSignals())
        ::sigaction(signalNumber, &action, &g_previous[signalNumber]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &g_previousPipe);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    m_installed = true;
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!m_installed)
        return;
    for (int signalNumber : endingSignals())
        ::sigaction(signalNumber, &g_previous[signalNumber], nullptr);
    ::sigaction(SIGPIPE, &g_previousPipe, nullptr);
    // The thread stops now, or after the hook it is running.
    const unsigned char stop = kStopWatching;
    while (::write(g_secondPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    if (m_watcher.joinable())
        m_watcher.join();
    delete m_notifier;
    closePipe(g_pipe);
    closePipe(g_secondPipe);
    g_first.store(0);
#endif
}

void TerminationSignals::readPipe()
{
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    int last = 0;
    // Empties the pipe, so several waiting bytes give one emission, with the last number. The read
    // end is non-blocking: the loop ends when nothing is left.
    while (::read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    if (last)
        emit terminationRequested(last);
#endif
}

void TerminationSignals::watchSecondSignal()
{
#ifdef Q_OS_UNIX
    nameCurrentThread("jdl-signals");
    const auto readByte = [](int timeoutMs, unsigned char *byte) {
        pollfd p{g_secondPipe[0], POLLIN, 0};
        for (;;) {
            const int n = ::poll(&p, 1, timeoutMs);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            if (::read(g_secondPipe[0], byte, 1) == 1)
                return true;
            if (errno != EAGAIN && errno != EINTR)
                return false;
        }
    };
    unsigned char byte = 0;
    // Idle: blocked on the pipe, no wake-up.
    if (!readByte(-1, &byte) || byte == kStopWatching)
        return;
    const int signalNumber = byte;
    if (m_darken)
        m_darken();
    // The orderly end goes on; it is given a bound, and the destructor's
    // byte says it is over.
    for (;;) {
        if (!readByte(kStuckEndMs, &byte))
            break;
        if (byte == kStopWatching)
            return;
    }
    // Stuck: ended as the signal would have ended it, lamps already off.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
#endif
}

} // namespace jdl
