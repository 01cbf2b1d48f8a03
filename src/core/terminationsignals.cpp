/*
 * Carries a termination signal out of the signal handler and into Qt's event loop through a pipe.
 * The handler writes one byte, the notifier sees the read end become readable, and readPipe()
 * emits terminationRequested() from ordinary code, free of the limits on what a handler may call.
 * The pipe and the received flag are shared by the whole process, so one object at a time can
 * follow the signals.
 */
#include "core/terminationsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace jdl {

#ifdef Q_OS_UNIX
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;

extern "C" void onTerminationSignal(int signalNumber)
{
    if (g_received) {
        // Asked twice: end now, as the signal would have.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        // The raised signal is blocked while its own handler runs, so it takes effect as this one
        // returns.
        return;
    }
    g_received = 1;
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace
#endif

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (g_pipe[0] >= 0) {
        qWarning("Les signaux de fin sont déjà suivis");
        return;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        qWarning("Signaux de fin non suivis : %s", std::strerror(errno));
        return;
    }
    g_received = 0;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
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
    // The default handlers come back before the pipe closes, so that a later signal does not write
    // to a closed descriptor.
    for (int signalNumber : kSignals)
        ::signal(signalNumber, SIG_DFL);
    // Deleted by hand because, as a child, it would otherwise outlive the descriptor it watches.
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_received = 0;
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

} // namespace jdl
