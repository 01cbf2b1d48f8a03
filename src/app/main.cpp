#include "console.h"
#include "hidapibackend.h"
#include "hidlibrary.h"
#include "mainwindow.h"
#include "platform.h"
#include "virtualboard.h"
#include "virtualboardwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("jeu-de-lumiere"));
    QApplication::setApplicationDisplayName(QStringLiteral("Jeu de lumière"));

    // The program folder is the folder of the executable.
    const QString programFolder = QCoreApplication::applicationDirPath();

    jdl::HidLibrary hid;
    hid.addBackend(new jdl::HidapiBackend());
    auto *virtualBoard = new jdl::VirtualBoard();
    hid.addBackend(virtualBoard);
    hid.start();

    jdl::QtFileDialogs dialogs;
    jdl::DesktopOpener opener;
    jdl::Console console(hid, dialogs, opener, programFolder);
    jdl::MainWindow window(console);
    dialogs.setParent(&window);
    jdl::VirtualBoardWindow::install(window, hid, *virtualBoard);

    console.Form_Load();
    window.show();
    return app.exec();
}
