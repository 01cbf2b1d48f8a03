#pragma once

#include <QString>
#include <QStringList>

namespace jdl {

// The program's modules: shared libraries built and installed beside the
// program, each holding the code of one feature whose libraries cost memory
// from the start when linked with the program (DMX: OLA's client and
// protobuf). A module is opened the first time its feature is turned on,
// and stays open.
//
// A module "name" is the file name.so, looked for in order in
//   $JDL_MODULE_DIR (when set),
//   the running executable's folder (the build tree's program folder),
//   <executable's folder>/<the library folder relative to bin>/jeu-de-lumiere
//     (the installed tree, wherever its root is),
//   the build tree's program folder (the tests and benchmarks, which run
//     from other folders of the build tree).

// The folders looked in, in order.
QStringList programModuleFolders();

// Opens module name (once; later calls return the same answer, from any
// thread) and resolves symbol in it; null with why (French) when the
// module is missing or cannot be loaded.
void *programModuleSymbol(const QString &name, const char *symbol, QString *why = nullptr);

// Where module name was found (opened or not), empty when it is nowhere.
QString programModulePath(const QString &name);

} // namespace jdl
