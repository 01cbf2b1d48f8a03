#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace jdl {

// Where the console finds and keeps its files (pictures, samples, param.ini,
// the user's animations and cycles).
//
// Run from a complete, writable program folder (the build's, or a copy the
// user made), the console uses the folder of its executable, as it always
// did. Installed, that folder is a system one (…/bin) and the console's
// files are in the data folder <prefix>/share/jeu-de-lumiere, which the user
// cannot write: the console then uses a per-user folder,
// $XDG_DATA_HOME/jeu-de-lumiere (by default ~/.local/share/jeu-de-lumiere),
// and copies into it every data file it lacks. A file already there is never
// replaced, so what the user changed stays.
struct ProgramFolderInputs
{
    QString executableFolder;   // the folder that holds the executable
    QString dataFolder;         // the installed data folder (may not exist)
    QString xdgDataHome;        // $XDG_DATA_HOME as found (may be empty)
    QString home;               // the user's home folder
    // Whether a folder can be written; empty means the real check.
    std::function<bool(const QString &folder)> isWritable;
};

struct ProgramFolder
{
    QString path;           // the program folder to use
    bool perUser = false;   // path is the per-user folder
    QStringList copied;     // data files copied in this time (names)
    QStringList failed;     // data files that could not be copied (names)
    QString problem;        // why the per-user folder could not be used, if so
};

// The per-user folder for these inputs: $XDG_DATA_HOME/jeu-de-lumiere when
// XDG_DATA_HOME is an absolute path, else <home>/.local/share/jeu-de-lumiere.
QString perUserProgramFolder(const QString &xdgDataHome, const QString &home);

// The installed data folder relative to an executable in <prefix>/bin.
QString installedDataFolder(const QString &executableFolder);

// Chooses the program folder and, when it is the per-user one, creates it
// and fills it with the data files it lacks.
ProgramFolder resolveProgramFolder(const ProgramFolderInputs &inputs);

// resolveProgramFolder() for this process: the executable's folder, the data
// folder beside it, XDG_DATA_HOME and the home folder. Needs a
// QCoreApplication.
ProgramFolder resolveProgramFolder();

} // namespace jdl
