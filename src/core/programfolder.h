#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace jdl {

// Where each of the console's files is: one answer for "where is file X".
//
// Three folders: the configuration (param.ini, cartes.ini, dmx.ini,
// midi.txt, telecommande.ini), the user's data (animations, sequences,
// cycles) and the shipped read-only files (pictures, samples). Run from a
// program folder the three are that one folder, as they always were.
// Names are looked up whatever the case of their letters
// (resolveFolderFile()).
class ProgramFiles
{
public:
    enum class Kind {
        Configuration,   // the fixed names of the console's settings files
        UserData,        // text files: animations, sequences, cycles
        Shipped,         // everything else: the pictures
    };

    ProgramFiles() = default;
    // One program folder for everything.
    explicit ProgramFiles(const QString &programFolder);
    ProgramFiles(const QString &configFolder, const QString &userDataFolder, const QString &shippedFolder);

    QString configFolder() const { return m_config; }
    QString userDataFolder() const { return m_userData; }
    QString shippedFolder() const { return m_shipped; }
    bool isOneFolder() const { return m_config == m_userData && m_userData == m_shipped; }

    // The settings files' fixed names, in lower case.
    static const QStringList &configurationNames();
    static Kind kindOf(const QString &name);

    QString configFile(const QString &name) const;
    QString userDataFile(const QString &name) const;
    // The folder a picture is read from: the shipped folder when it holds
    // name, else the user's data folder (a picture of the user's own).
    QString pictureFolder(const QString &name) const;
    // The file name stands for, by its kind.
    QString file(const QString &name) const;

private:
    QString m_config;
    QString m_userData;
    QString m_shipped;
};

struct ProgramFolderInputs
{
    QString executableFolder;   // the folder that holds the executable
    QString dataFolder;         // the installed data folder (may not exist)
    QString xdgDataHome;        // $XDG_DATA_HOME as found (may be empty)
    QString xdgConfigHome;      // $XDG_CONFIG_HOME as found (may be empty)
    QString home;               // the user's home folder
    // Whether a folder can be written; empty means the real check.
    std::function<bool(const QString &folder)> isWritable;
};

// Where the console keeps its files.
//
// Run from a complete, writable program folder (param.ini beside the
// executable: the build's, or a copy the user made), everything is in that
// folder, as it always was. Installed, the executable's folder is a system
// one: settings go to $XDG_CONFIG_HOME/jeu-de-lumiere (~/.config/...), the
// user's animations, sequences and cycles to $XDG_DATA_HOME/jeu-de-lumiere
// (~/.local/share/...), and the pictures are read where they are installed
// (<prefix>/share/jeu-de-lumiere), never copied. The shipped samples and
// param.ini are copied when their folder is first made, and never again.
// A user who has the earlier per-user folder (everything in
// ~/.local/share/jeu-de-lumiere) has the settings files moved once to the
// configuration folder; every other file stays.
struct ProgramFolder
{
    QString path;            // the user's data folder (one console per folder)
    ProgramFiles files;      // where each file is
    bool perUser = false;    // the per-user folders are used
    QStringList copied;      // shipped files copied in this time (names)
    QStringList failed;      // shipped files that could not be copied (names)
    QStringList moved;       // settings files moved from the earlier folder
    QString notice;          // the move, said once (empty when none)
    QString problem;         // why the per-user folders could not be used, if so
};

// The per-user data folder: $XDG_DATA_HOME/jeu-de-lumiere when XDG_DATA_HOME
// is an absolute path, else <home>/.local/share/jeu-de-lumiere.
QString perUserProgramFolder(const QString &xdgDataHome, const QString &home);

// The per-user configuration folder: $XDG_CONFIG_HOME/jeu-de-lumiere when
// XDG_CONFIG_HOME is an absolute path, else <home>/.config/jeu-de-lumiere.
QString perUserConfigFolder(const QString &xdgConfigHome, const QString &home);

// The installed data folder relative to an executable in <prefix>/bin.
QString installedDataFolder(const QString &executableFolder);

// Chooses the folders and, when they are the per-user ones, creates them,
// moves the earlier folder's settings and copies the samples on first use.
ProgramFolder resolveProgramFolder(const ProgramFolderInputs &inputs);

// resolveProgramFolder() for this process: the executable's folder, the data
// folder beside it, XDG_DATA_HOME, XDG_CONFIG_HOME and the home folder.
// Needs a QCoreApplication.
ProgramFolder resolveProgramFolder();

} // namespace jdl
