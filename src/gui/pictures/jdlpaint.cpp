// jdl-paint FOLDER: writes every picture of the console into FOLDER.

#include "gui/pictures/pictures.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    QTextStream err(stderr);
    // The list starts with the program name, so one folder makes two entries.
    if (args.size() != 2) {
        err << "usage: jdl-paint FOLDER\n";
        return 2;
    }
    QString error;
    // Exit status 1 means that writing failed, 2 a wrong call.
    if (!jdl::writeAllPictures(args.at(1), &error)) {
        err << "jdl-paint: " << error << '\n';
        return 1;
    }
    return 0;
}
