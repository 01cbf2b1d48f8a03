#include "app/commandline.h"
#include "app/headless.h"
#include "gui/application.h"
#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "backend/simulatedboard.h"
#include "device/hidapibackend.h"
#include "device/hidlibrary.h"
#include "gui/mainwindow.h"
#include "gui/remotedialog.h"
#include "gui/platform.h"
#include "core/programfolder.h"
#include "console/lampengine.h"
#include "core/instanceguard.h"
#include "core/programmodule.h"
#include "audio/soundmodule.h"
#include "ola/olaclient.h"
#include "core/descriptorlimit.h"
#include "core/realtimescheduling.h"
#include "core/terminationsignals.h"
#include "device/virtualboard.h"
#include "gui/virtualboardwindow.h"
#include "live/controlsurface.h"
#include "midi/midihub.h"
#include "midi/rtmiditransport.h"
#include "backend/deskcontrols.h"
#include "remote/consolestatus.h"
#include "remote/remotecommand.h"
#include "remote/remotemodule.h"
#include "remote/remoteservice.h"

#include <QApplication>
#include <cstdio>
#include <utility>
#include <QMessageBox>

namespace {

// Whether a user can see a window: not so on the offscreen and minimal
// platforms the tests and scripts run on.
bool userCanSeeWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int main(int argc, char *argv[])
{
    // Room for the files, the devices and the remote's peers.
    jdl::raiseDescriptorLimit();
    // The command line, read before anything opens a display: "--help" and
    // a wrong option need none.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const jdl::CommandLine command = jdl::parseCommandLine(arguments);
    if (command.action == jdl::CommandLine::Action::Help) {
        std::fputs(qUtf8Printable(jdl::commandLineUsage(arguments.value(0))), stdout);
        return 0;
    }
    if (command.action == jdl::CommandLine::Action::Error) {
        std::fprintf(stderr, "%s : %s\n\n%s", qUtf8Printable(arguments.value(0)), qUtf8Printable(command.error),
                     qUtf8Printable(jdl::commandLineUsage(arguments.value(0))));
        return 2;
    }
    { // The actions that need no window.
        // "--version": the name, the version and the licence, then how the
        // lamp engine's thread would be scheduled, without a window.
        if (command.action == jdl::CommandLine::Action::Version) {
            QCoreApplication core(argc, argv);
            const jdl::LampEngine::Scheduling granted = jdl::LampEngine::probeScheduling();
            const QString engine = jdl::LampEngine::schedulingName(granted);
            std::printf("Jeu de lumière %s\n%s\nMoteur des lampes : %s\n", JDL_VERSION, JDL_LICENCE,
                        qUtf8Printable(engine));
            // The other threads, by name: the board writers just under the
            // engine when it gets real time, the rest in the ordinary class.
            const jdl::ThreadScheduling writers = granted == jdl::LampEngine::Scheduling::RealtimeFifo
                ? jdl::ThreadScheduling::RealtimeFifo
                : granted == jdl::LampEngine::Scheduling::RealtimeKit ? jdl::ThreadScheduling::RealtimeKit
                                                                      : jdl::ThreadScheduling::Normal;
            const QString ordinary = jdl::threadSchedulingName(jdl::ThreadScheduling::Normal, 0);
            std::printf("Fils d'exécution :\n  jdl-engine : %s\n  jdl-writer-<série> : %s\n", qUtf8Printable(engine),
                        qUtf8Printable(jdl::threadSchedulingName(writers, jdl::LampEngine::kRealtimePriority - 1)));
            for (const char *name : {"jdl-hid", "jdl-hid-read", "jdl-ola-out", "jdl-ola-in", "jdl-sound",
                                     "jdl-sound-list"})
                std::printf("  %s : %s\n", name, qUtf8Printable(ordinary));
            // The modules opened when their feature is first turned on.
            std::printf("Modules :\n");
            const std::pair<const char *, const char *> modules[] = {
                {jdl::kOlaClientModuleName, jdl::kOlaClientModuleEntry},
                {jdl::kSoundModuleName, jdl::kSoundModuleEntry},
                {jdl::kRemoteModuleName, jdl::kRemoteModuleEntry},
            };
            for (const auto &[name, entry] : modules) {
                const QString module = QString::fromLatin1(name);
                QString why;
                const bool usable = jdl::programModuleSymbol(module, entry, &why) != nullptr;
                std::printf("  %s : %s\n", qUtf8Printable(module),
                            qUtf8Printable(usable ? jdl::programModulePath(module) : why));
            }
            return 0;
        }
        // "--osc-table": every control's OSC address, the README's table.
        if (command.action == jdl::CommandLine::Action::OscTable) {
            QCoreApplication core(argc, argv);
            jdl::ControlRegistry registry;
            for (const jdl::Control::Spec &spec : jdl::deskcontrol::specs())
                registry.add(spec, {});
            std::printf("%s", qUtf8Printable(jdl::remotemessage::oscAddressTable(registry)));
            return 0;
        }
        if (command.action == jdl::CommandLine::Action::Headless)
            return jdl::runHeadless(argc, argv);
    }

    QApplication app(argc, argv);
    jdl::configureApplication(app);

    // The program folder: the executable's own, or the per-user folder when
    // the console is installed.
    const jdl::ProgramFolder folder = jdl::resolveProgramFolder();
    if (!folder.problem.isEmpty())
        qWarning("%s", qUtf8Printable(folder.problem));
    for (const QString &name : folder.failed)
        qWarning("Copie impossible : %s", qUtf8Printable(name));
    if (!folder.notice.isEmpty())
        qWarning("%s", qUtf8Printable(folder.notice));
    const QString programFolder = folder.path;

    // One console per program folder: a second start asks the first to come
    // to the front, says so and ends before touching the board or the files.
    jdl::InstanceGuard instance(programFolder);
    if (instance.claim() == jdl::InstanceGuard::Claim::AlreadyRunning) {
        // A window came forward: done. Anything else (a console without a
        // screen) cannot: said, and ended as refused.
        const jdl::InstanceGuard::Holder holder = instance.runningHolder();
        const QString message = jdl::InstanceGuard::alreadyRunningMessage(programFolder, holder);
        qWarning("%s", qUtf8Printable(message));
        if (userCanSeeWindows())
            QMessageBox::information(nullptr, QStringLiteral("Jeu de lumière"), message);
        return holder == jdl::InstanceGuard::Holder::Window ? 0 : jdl::InstanceGuard::kFolderInUseExitCode;
    }
    if (!instance.problem().isEmpty())
        qWarning("%s", qUtf8Printable(instance.problem()));

    jdl::ProgramBoards boards;
    jdl::HidLibrary &hid = boards.hid();
    jdl::SimulatedBoardRack &virtualBoards = boards.rack();

    jdl::QtFileDialogs dialogs;
    jdl::DesktopOpener opener;
    jdl::ConsoleParts parts(hid, dialogs, opener, folder.files);
    jdl::ConsoleBackend console(parts);
    // MIDI: every input that appears (the hub polls the ports), and the
    // controllers as a control surface of the desk.
    jdl::RtMidiTransport midiTransport;
    jdl::MidiHub midiHub(midiTransport);
    jdl::ControlSurface controlSurface(console, &midiHub);
    jdl::MainWindow window(console);
    window.attachControlSurface(&controlSurface);
    // The web remote and OSC, off until "Télécommande..." turns them on.
    jdl::ConsoleStatus remoteStatus(console);
    jdl::RemoteService remote(remoteStatus);
    jdl::RemoteDialog::install(window, remote);
    QObject::connect(&remote, &jdl::RemoteService::notice, &remote,
                     [](const QString &text) { qWarning("%s", qUtf8Printable(text)); });
    // SIGTERM, SIGINT and SIGHUP end the console as "Quitter" does: lamps
    // off on every output, MIDI, sound and OLA clients closed.
    jdl::TerminationSignals terminationSignals;
    // A second signal while the first is handled: every lamp off at once.
    terminationSignals.setDarkenNow([&parts] { parts.engine().setOverride(jdl::LampEngine::Override::Blackout); });
    window.quitOnTermination(terminationSignals);
    // A bindings file that cannot be saved: said in the console's warning
    // box (a controller unplugged is said in the window's corner).
    QObject::connect(&controlSurface, &jdl::ControlSurface::errorMessage, console.status(), &jdl::StatusFacet::errorMessage);
    QObject::connect(&hid, &jdl::HidLibrary::deviceUnavailable, &console,
                     [&console](const QString &, const QString &reason) { console.boards()->showDeviceProblem(reason); });
    dialogs.setParent(&window);
    jdl::VirtualBoardWindow::install(window, virtualBoards);
    QObject::connect(&instance, &jdl::InstanceGuard::raiseRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });

    console.start();
    window.show();
    // Every problem of the console's own files (param.ini, cartes.ini,
    // dmx.ini, midi.txt) said once, in one notice.
    controlSurface.loadBindings();
    window.showFileProblems();
    // The earlier folder's settings moved: said once, in the window too.
    if (!folder.notice.isEmpty() && userCanSeeWindows()) {
        auto *moved = new QMessageBox(QMessageBox::Information, QStringLiteral("Jeu de lumière"), folder.notice,
                                      QMessageBox::Ok, &window);
        moved->setAccessibleName(QStringLiteral("Réglages déplacés"));
        moved->setAttribute(Qt::WA_DeleteOnClose);
        moved->open();
    }
    for (const QString &problem : remote.load())
        qWarning("%s", qUtf8Printable(problem));
    midiHub.start();
    return app.exec();
}
