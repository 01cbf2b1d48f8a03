#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace jdl {

// One console per program folder. Two consoles on one folder would both
// drive the board (two patterns interleaved) and overwrite each other's
// settings, so the first start holds the folder and a later start on the
// same folder only asks the first to come to the front, then ends.
//
// Who is first is decided by a lock file in the program folder (in the
// runtime folder when the program folder cannot be written). A lock is held
// for as long as its console runs, however long that is; the lock of a
// console that was killed or crashed (its process gone) is taken over by the
// next start. The first also listens on a local socket named after the
// canonical path of the folder, where a later start sends its "raise"
// request. Different folders have different locks and names and run side by
// side.
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    // What holds a folder, as the holder answers a later start.
    enum class Holder {
        Unknown,   // no answer in time
        Window,    // the console's window: it came to the front
        Headless,  // a console without a screen ("--headless"): nothing to show
    };

    // A later start refused because the folder is held by something it
    // cannot bring forward (a console without a screen, or anything asked
    // from a console without a screen) ends with this status: the systemd
    // unit does not start it again for it.
    static constexpr int kFolderInUseExitCode = 3;

    enum class Claim {
        First,          // this console holds the folder
        AlreadyRunning, // another console holds it; it was asked to come forward
    };

    // runtimeFolder holds the socket (and the fallback lock); empty means the
    // user's runtime folder (XDG_RUNTIME_DIR, else the temporary folder).
    explicit InstanceGuard(const QString &programFolder, const QString &runtimeFolder = QString(),
                           QObject *parent = nullptr);
    ~InstanceGuard() override;

    // Takes the folder, or finds it taken and sends the holder a raise
    // request. Blocks at most about a second when the folder is taken.
    Claim claim();

    // What this console is, said to a later start; set before claim().
    void setHolderKind(Holder kind) { m_kind = kind; }
    // What the holder said it is, after claim() gave AlreadyRunning.
    Holder runningHolder() const { return m_runningHolder; }

    // Why the folder could not be locked at all, if so (French, names the
    // lock file); the console then runs unguarded.
    QString problem() const { return m_problem; }

    // The lock file in use, once claimed.
    QString lockFilePath() const { return m_lockPath; }

    // The local socket's full name for a canonical folder path.
    static QString serverNameFor(const QString &canonicalFolder, const QString &runtimeFolder);

    // The text a second start shows (French), naming the folder and what
    // holds it.
    static QString alreadyRunningMessage(const QString &programFolder, Holder holder = Holder::Window);

    static constexpr const char *kLockFileName = ".jeu-de-lumiere.lock";

signals:
    // A later start on this folder asked this console to come to the front.
    void raiseRequested();

private:
    bool lockIn(const QString &path);
    void listen();
    void acceptRaiseRequests();
    void askHolderToRaise();

    QString m_folder;        // canonical program folder
    QString m_runtimeFolder;
    QString m_serverName;
    QString m_lockPath;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    Holder m_kind = Holder::Window;
    Holder m_runningHolder = Holder::Unknown;
    QLocalServer *m_server = nullptr;
};

} // namespace jdl
