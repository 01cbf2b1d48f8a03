#include "app/headless.h"

#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "backend/simulatedboard.h"
#include "core/instanceguard.h"
#include "core/platformseams.h"
#include "core/programfolder.h"
#include "core/terminationsignals.h"
#include "console/lampengine.h"
#include "device/hidapibackend.h"
#include "device/hidlibrary.h"
#include "device/virtualboard.h"
#include "live/controlsurface.h"
#include "midi/midihub.h"
#include "midi/rtmiditransport.h"
#include "remote/consolestatus.h"
#include "remote/remoteservice.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace jdl {

namespace {

void say(const QString &line)
{
    std::fprintf(stderr, "jeu-de-lumiere : %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

} // namespace

int runHeadless(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jeu-de-lumiere"));
    bool virtualBoardWanted = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--carte-virtuelle") == 0)
            virtualBoardWanted = true;
    }

    const ProgramFolder folder = resolveProgramFolder();
    if (!folder.problem.isEmpty())
        say(folder.problem);
    for (const QString &name : folder.failed)
        say(QStringLiteral("copie impossible : %1").arg(name));
    if (!folder.notice.isEmpty())
        say(folder.notice);
    InstanceGuard instance(folder.path);
    instance.setHolderKind(InstanceGuard::Holder::Headless);
    if (instance.claim() == InstanceGuard::Claim::AlreadyRunning) {
        // Nothing of this one to show: said, and ended as refused.
        say(InstanceGuard::alreadyRunningMessage(folder.path, instance.runningHolder()));
        return InstanceGuard::kFolderInUseExitCode;
    }
    if (!instance.problem().isEmpty())
        say(instance.problem());
    QObject::connect(&instance, &InstanceGuard::raiseRequested, &app,
                     [] { say(QStringLiteral("une autre console a demandé ce dossier : refusée, celle-ci continue")); });
    say(QStringLiteral("console sans écran, dossier %1").arg(folder.path));

    ProgramBoards boards;
    HidLibrary &hid = boards.hid();
    SimulatedBoard &simulatedBoard = boards.firstBoard();

    NoFileDialogs dialogs;
    NoDocumentOpener opener;
    ConsoleParts parts(hid, dialogs, opener, folder.files);
    ConsoleBackend console(parts);
    RtMidiTransport midiTransport;
    MidiHub midiHub(midiTransport);
    ControlSurface controlSurface(console, &midiHub);
    QObject::connect(&controlSurface, &ControlSurface::errorMessage, &app, [](const QString &m) { say(m); });
    QObject::connect(console.status(), &StatusFacet::errorMessage, &app, [](const QString &m) { say(m); });
    QObject::connect(console.status(), &StatusFacet::editorUnavailable, &app, [](const QString &path) {
        say(QStringLiteral("Aucun éditeur de texte n'a pu ouvrir %1").arg(QDir::toNativeSeparators(path)));
    });
    QObject::connect(&hid, &HidLibrary::deviceUnavailable, &console,
                     [](const QString &, const QString &reason) { say(reason); });
    ConsoleStatus status(console);
    QObject::connect(&status, &ConsoleStatus::changed, &app, [&status, present = false]() mutable {
        if (status.boardPresent() != present) {
            present = status.boardPresent();
            say(present ? QStringLiteral("carte présente") : QStringLiteral("plus de carte"));
        }
    });
    RemoteService remote(status);

    TerminationSignals termination;
    // A second signal while the first is handled: every lamp off at once.
    termination.setDarkenNow([&parts] { parts.engine().setOverride(LampEngine::Override::Blackout); });
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app, [&](int signalNumber) {
        say(QStringLiteral("signal %1 reçu : les lampes s'éteignent, la console s'arrête").arg(signalNumber));
        remote.stop();
        console.quit();
        console.shutdown();
        if (virtualBoardWanted)
            say(QStringLiteral("carte virtuelle : dernier motif reçu %1").arg(simulatedBoard.lastPattern()));
        QCoreApplication::quit();
    });

    console.start();
    if (virtualBoardWanted) {
        if (simulatedBoard.plug())
            say(QStringLiteral("carte virtuelle branchée"));
        else
            say(simulatedBoard.refusal());
    }
    for (const QString &problem : console.status()->fileProblems())
        say(problem);
    for (const QString &problem : controlSurface.loadBindings())
        say(problem);
    QObject::connect(&remote, &RemoteService::notice, &app, [](const QString &m) { say(m); });
    for (const QString &problem : remote.load())
        say(problem);
    const RemoteSettings s = remote.settings();
    if (remote.webState() == RemoteService::State::Running)
        say(QStringLiteral("télécommande web : http://%1:%2/ (jeton d'appairage dans %3)")
                .arg(s.webAddress).arg(remote.web().port()).arg(remote.filePath()));
    if (remote.oscState() == RemoteService::State::Running)
        say(QStringLiteral("OSC : port UDP %1 sur %2").arg(remote.osc().port()).arg(s.oscAddress));
    const bool waiting = remote.webState() == RemoteService::State::Waiting
        || remote.oscState() == RemoteService::State::Waiting;
    if (remote.webState() != RemoteService::State::Running && remote.oscState() != RemoteService::State::Running
        && !waiting)
        say(QStringLiteral("ni télécommande ni OSC : voir %1").arg(remote.filePath()));
    midiHub.start();
    say(QStringLiteral("prête"));
    const int code = app.exec();
    say(QStringLiteral("arrêtée"));
    return code;
}

} // namespace jdl
