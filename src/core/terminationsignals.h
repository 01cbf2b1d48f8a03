#pragma once

#include <QObject>

class QSocketNotifier;

namespace jdl {

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, `systemctl stop`, `kill`,
// Ctrl+C in the terminal) turned into a Qt signal on the thread that
// installed them, so that the console ends as "Quitter" ends it: lamps off
// on every output, clients closed, files whole. The handler itself only
// writes the signal's number to a pipe. A second signal while the first is
// being handled ends the process at once, as the signal would by default.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    // Puts the default handlers back.
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // False when the pipe or a handler could not be set up (said once on
    // standard error); the default handlers then stay.
    bool isInstalled() const { return m_installed; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace jdl
