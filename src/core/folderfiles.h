#pragma once

#include <QString>

namespace jdl {

// File names inside the program folder behave as on the system the
// console's files come from: a name finds its file whatever the case of its
// letters, and saving under a name that differs from an existing file's only
// by case writes that file.

// The path of the file that name stands for inside folder. Each part of name
// (parts are separated by "/") is looked up in the folder reached so far:
// the entry spelled exactly as given when there is one; otherwise the entry
// whose name differs only by case; when several do and none is exact (a
// folder here may hold "CYCLE_1.txt", "Cycle_1.txt" and "cycle_1.txt"
// together), the first of them in plain order of their names, character
// code by character code (QString's case-sensitive order: "CYCLE_1.txt",
// then "Cycle_1.txt", then "cycle_1.txt"). Every part but the last is looked
// for among folders only. A part that matches nothing is kept as given, and
// so are the parts after it: for a missing file the result is the path with
// the name as given (saving to it creates the file under that name).
//
// The result never leaves folder: empty parts and "." are skipped, and a name
// that is empty or holds a ".." part gives an empty path (no file).
QString resolveFolderFile(const QString &folder, const QString &name);

// Where a file chosen for saving is written. A path inside folder or one of
// its subfolders becomes resolveFolderFile() of its name relative to folder,
// so that saving "Cycle_1.txt" beside "cycle_1.txt" rewrites "cycle_1.txt";
// a path in any other folder (or one whose folder does not exist) is
// returned as chosen.
QString resolveSavePath(const QString &folder, const QString &path);

// Whether a file at path would lie in folder or one of its subfolders: the
// folder that holds path, every link followed, is folder or below it. The
// file itself may be missing or a link (where a link leads is for the reader
// or the writer to check, on what they open).
bool isInFolder(const QString &folder, const QString &path);

} // namespace jdl
