#pragma once

#include <QString>
#include <QStringList>

namespace jdl {

// The console's command line, read before any window or display is opened.
struct CommandLine
{
    enum class Action {
        Window,     // the console's window (the default)
        Headless,   // "--headless": the console with no window
        Help,       // "--help": the usage on standard output
        Version,    // "--version"
        OscTable,   // "--osc-table": every control's OSC address
        Error,      // an unknown option or a stray argument
    };
    Action action = Action::Window;
    bool virtualBoard = false;   // "--carte-virtuelle"
    QString error;               // for Action::Error, in French
};

// Reads arguments (arguments[0] is the program). Qt's own options of the
// window (-platform, -style, -display...) are accepted and left for Qt.
CommandLine parseCommandLine(const QStringList &arguments);

// The usage, in French, for the program named program.
QString commandLineUsage(const QString &program);

} // namespace jdl
