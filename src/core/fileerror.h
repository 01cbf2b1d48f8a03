#pragma once

#include <QString>

class QFileDevice;

namespace jdl {

// What stopped the console from reading or writing a file, in the terms it
// tells the user.
enum class FileProblem {
    None,
    Missing,              // no such file
    MissingFolder,        // the folder that should hold the file does not exist
    AccessDenied,         // the system refuses access to the file or its folder
    DiskFull,             // no room left on the disk (or the user's quota)
    ReadOnlyFileSystem,   // the disk is mounted read-only
    IsFolder,             // a folder stands where a file was expected
    NotRegularFile,       // a pipe, a device or a socket stands where a file was expected
    TooBig,               // bigger than the console reads for a file of its kind
    NotText,              // holds bytes no text file holds (NUL): not a text file
    LinkLeavesFolder,     // a link (the file or a folder on its way) leads out of the program folder
    DanglingLink,         // a link that leads to no file
    Other,
};

enum class FileAccess { Read, Write };

// The problem behind a failed operation on file. The system error that the
// device recorded decides first; failing that, the state of the file and of
// its folder on disk. A folder at the file's path is always IsFolder.
FileProblem fileProblem(const QFileDevice &file, FileAccess access);

// The same from a path and a system error number (errno, 0 when unknown).
FileProblem fileProblem(const QString &path, int systemError, FileAccess access);

// The problem in French, followed by " : " and shownName (a path or a bare
// file name), for example "Fichier introuvable : animation2.txt". Never
// holds the system's own (English) wording.
QString fileProblemText(FileProblem problem, FileAccess access, const QString &shownName);

// fileProblemText() of a failed operation on file, naming the file by its
// full path in the system's notation.
QString describeFileError(const QFileDevice &file, FileAccess access);

} // namespace jdl
