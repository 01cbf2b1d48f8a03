#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <thread>

class QSocketNotifier;

namespace jdl {

// Every signal that would end the console from outside (SIGTERM, SIGINT,
// SIGHUP from a logout, a shutdown, `systemctl stop`, `kill`, Ctrl+C; and
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, the real-time signals... whose default
// would end it with the lamps as they are) turned into a Qt signal on the
// thread that installed them, so that the console ends as "Quitter" ends it:
// lamps off on every output, clients closed, files whole. SIGPIPE is
// ignored. The handler itself only writes the signal's number to a pipe.
//
// A second signal while the first is being handled never ends the console
// lit: a named thread ("jdl-signals") calls the darkening hook at once (the
// lamps go off without waiting for the orderly end), then gives the orderly
// end kStuckEndMs; if the process is still there, it ends it as the signal
// would by default.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // How long an orderly end may still take after a second signal.
    static constexpr int kStuckEndMs = 3000;

    explicit TerminationSignals(QObject *parent = nullptr);
    // Puts the previous handlers back; stops the thread (bounded).
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // False when the pipe or a handler could not be set up (said once on
    // standard error); the default handlers then stay.
    bool isInstalled() const { return m_installed; }

    // What switches every lamp off from any thread, without waiting (a
    // command posted to the lamp engine): called on "jdl-signals" when a
    // second signal comes. Its objects must outlive this one. Set before the
    // first signal can come.
    void setDarkenNow(std::function<void()> darken) { m_darken = std::move(darken); }

    // The signals followed, in the order installed.
    static QList<int> endingSignals();

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();
    void watchSecondSignal();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
    std::function<void()> m_darken;
    std::thread m_watcher;
};

} // namespace jdl
