#include "gui/application.h"
#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "backend/simulatedboard.h"
#include "device/hidapibackend.h"
#include "device/hidlibrary.h"
#include "gui/mainwindow.h"
#include "gui/platform.h"
#include "core/programfolder.h"
#include "device/virtualboard.h"
#include "gui/virtualboardwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    jdl::configureApplication(app);

    // The program folder: the executable's own, or the per-user folder when
    // the console is installed.
    const jdl::ProgramFolder folder = jdl::resolveProgramFolder();
    if (!folder.problem.isEmpty())
        qWarning("%s", qUtf8Printable(folder.problem));
    for (const QString &name : folder.failed)
        qWarning("Copie impossible : %s", qUtf8Printable(name));
    const QString programFolder = folder.path;

    jdl::HidLibrary hid;
    hid.addBackend(new jdl::HidapiBackend());
    auto *virtualBoard = new jdl::VirtualBoard();
    hid.addBackend(virtualBoard);
    hid.start();
    jdl::SimulatedBoard simulatedBoard(hid, *virtualBoard);

    jdl::QtFileDialogs dialogs;
    jdl::DesktopOpener opener;
    jdl::ConsoleParts parts(hid, dialogs, opener, programFolder);
    jdl::ConsoleBackend console(parts);
    jdl::MainWindow window(console);
    QObject::connect(&hid, &jdl::HidLibrary::deviceUnavailable, &console,
                     [&console](const QString &, const QString &reason) { console.showDeviceProblem(reason); });
    dialogs.setParent(&window);
    jdl::VirtualBoardWindow::install(window, simulatedBoard);

    console.start();
    window.show();
    return app.exec();
}
