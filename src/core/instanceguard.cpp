#include "core/instanceguard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace jdl {

namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
// The holder's answer: what it is.
const QByteArray kWindowAnswer = QByteArrayLiteral("fenetre\n");
const QByteArray kHeadlessAnswer = QByteArrayLiteral("sans-ecran\n");

// How long a later start keeps trying to reach the holder (which may have
// taken the lock an instant ago and not listen yet), and how long the holder
// waits for a request on a connection before dropping it.
constexpr int kReachHolderMs = 1000;
constexpr int kRetryMs = 50;
constexpr int kRequestWaitMs = 2000;

// Longest socket path the system takes (sun_path holds 108 bytes with the
// final zero), with some room.
constexpr int kMaxSocketPath = 100;

QString canonicalFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

QString folderKey(const QString &canonical)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

QString lockErrorText(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::PermissionError: return QStringLiteral("Accès refusé");
    case QLockFile::LockFailedError: return QStringLiteral("Verrou déjà pris");
    default: return QStringLiteral("Écriture impossible");
    }
}

} // namespace

InstanceGuard::InstanceGuard(const QString &programFolder, const QString &runtimeFolder, QObject *parent)
    : QObject(parent)
    , m_folder(canonicalFolder(programFolder))
    , m_runtimeFolder(runtimeFolder)
{
    if (m_runtimeFolder.isEmpty())
        m_runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_runtimeFolder.isEmpty())
        m_runtimeFolder = QDir::tempPath();
    m_serverName = serverNameFor(m_folder, m_runtimeFolder);
}

InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::serverNameFor(const QString &canonicalFolder, const QString &runtimeFolder)
{
    const QString base = QStringLiteral("jeu-de-lumiere-") + folderKey(canonicalFolder);
#ifdef Q_OS_WIN
    // A pipe name, per session: no folder in it.
    Q_UNUSED(runtimeFolder)
    return base;
#else
    const QString inRuntime = QDir(runtimeFolder).filePath(base);
    if (QFile::encodeName(inRuntime).size() <= kMaxSocketPath)
        return inRuntime;
    return QDir(QDir::tempPath()).filePath(base);
#endif
}

QString InstanceGuard::alreadyRunningMessage(const QString &programFolder, Holder holder)
{
    const QString folder = QDir::toNativeSeparators(programFolder);
    switch (holder) {
    case Holder::Window:
        return QStringLiteral("Jeu de lumière est déjà ouvert pour le dossier %1 : "
                              "une seule console à la fois par dossier, utilisez la fenêtre déjà ouverte.")
            .arg(folder);
    case Holder::Headless:
        return QStringLiteral("Une console sans écran joue déjà pour le dossier %1 : "
                              "une seule console à la fois par dossier ; arrêtez-la d'abord "
                              "(systemctl --user stop jeu-de-lumiere, ou kill).")
            .arg(folder);
    case Holder::Unknown:
        break;
    }
    return QStringLiteral("Une autre console Jeu de lumière utilise déjà le dossier %1 : "
                          "une seule console à la fois par dossier.")
        .arg(folder);
}

bool InstanceGuard::lockIn(const QString &path)
{
    m_lock = std::make_unique<QLockFile>(path);
    // Never stale by age: a console holds its lock for hours. Only a lock
    // whose process is gone (killed, crashed, the machine restarted) is
    // taken over.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}

InstanceGuard::Claim InstanceGuard::claim()
{
    const QString inFolder = QDir(m_folder).filePath(QString::fromLatin1(kLockFileName));
    m_lockPath = inFolder;
    if (lockIn(inFolder)) {
        listen();
        return Claim::First;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        askHolderToRaise();
        return Claim::AlreadyRunning;
    }

    // The program folder cannot be written (the installed data folder, as a
    // last resort): a lock in the runtime folder, named after the folder.
    const QLockFile::LockError folderError = m_lock->error();
    const QString inRuntime = QDir(m_runtimeFolder).filePath(
        QStringLiteral("jeu-de-lumiere-") + folderKey(m_folder) + QStringLiteral(".lock"));
    m_lockPath = inRuntime;
    if (lockIn(inRuntime)) {
        listen();
        return Claim::First;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        askHolderToRaise();
        return Claim::AlreadyRunning;
    }

    // No lock anywhere: the console runs, unguarded, and says so.
    m_problem = QStringLiteral("Verrou du dossier impossible (%1 : %2 ; %3 : %4) : "
                               "une deuxième console pourrait s'ouvrir sur ce dossier")
                    .arg(QDir::toNativeSeparators(inFolder), lockErrorText(folderError),
                         QDir::toNativeSeparators(inRuntime), lockErrorText(m_lock->error()));
    m_lock.reset();
    m_lockPath.clear();
    return Claim::First;
}

void InstanceGuard::listen()
{
    m_server = new QLocalServer(this);
    // Only this user's programs may ask for the window.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::acceptRaiseRequests);
    // We hold the lock: a socket by this name is a killed console's leftover.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        m_problem = QStringLiteral("Appel de la console impossible : %1 (%2)")
                        .arg(QDir::toNativeSeparators(m_serverName), m_server->errorString());
    }
}

void InstanceGuard::acceptRaiseRequests()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readRequest = [this, socket] {
            if (socket->bytesAvailable() < kRaiseRequest.size())
                return;
            if (socket->read(kRaiseRequest.size()) == kRaiseRequest) {
                emit raiseRequested();
                socket->write(m_kind == Holder::Headless ? kHeadlessAnswer : kWindowAnswer);
                socket->flush();
                socket->disconnectFromServer();
                return;
            }
            socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        // A connection that says nothing is not kept.
        QTimer::singleShot(kRequestWaitMs, socket, [socket] { socket->abort(); });
        readRequest();
    }
}

void InstanceGuard::askHolderToRaise()
{
    QLocalSocket socket;
    const QDeadlineTimer deadline(kReachHolderMs);
    for (;;) {
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return;
        QThread::msleep(kRetryMs);
    }
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(kRequestWaitMs);
    // What holds the folder: its answer, one short line.
    const QDeadlineTimer answerDeadline(kReachHolderMs);
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 32 && !answerDeadline.hasExpired()
           && socket.state() == QLocalSocket::ConnectedState) {
        if (socket.bytesAvailable() || socket.waitForReadyRead(int(qMax<qint64>(1, answerDeadline.remainingTime()))))
            answer += socket.read(32 - answer.size());
    }
    answer += socket.read(32 - answer.size());
    if (answer.startsWith(kWindowAnswer))
        m_runningHolder = Holder::Window;
    else if (answer.startsWith(kHeadlessAnswer))
        m_runningHolder = Holder::Headless;
    socket.disconnectFromServer();
}

} // namespace jdl
