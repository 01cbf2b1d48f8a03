#pragma once

#include <QString>

#include <functional>

namespace jdl {

// What the file dialogs of "Lancer  Séquence" and "Enregistre cycle" do with
// the name the user accepts, apart from any widget.
enum class FileDialogPurpose {
    OpenSequence,   // a sequence file to read and play
    SaveCycle,      // a cycle file to write
};

enum class FileQuestion {
    None,
    ConfirmOverwrite,   // the file exists and is about to be written over
    ConfirmCreate,      // the file does not exist yet
};

// The question to ask before taking a file that exists or not. Opening only
// reads, so an existing file is taken without a question.
FileQuestion questionBeforeTaking(FileDialogPurpose purpose, bool fileExists);

// The question's text in French, naming the file.
QString questionText(FileQuestion question, const QString &path);

// Whether the file at path counts as existing. Inside programFolder (when
// given) names ignore case, as the console's own lookups do, so "Cycle_1.txt"
// exists when "cycle_1.txt" does and saving to it will write that file.
bool chosenFileExists(const QString &path, const QString &programFolder = QString());

enum class FileAnswer {
    Take,           // the dialog closes and returns the path
    StayInDialog,   // the user said no, or the file could not be created
};

// Asks the question the path calls for (ask returns true for "Oui") and
// decides. A sequence file the user agrees to create is created empty here,
// so that it can be opened; a cycle file is created when it is written.
// When the creation fails, *problem (if given) gets a French text.
FileAnswer takeChosenFile(FileDialogPurpose purpose, const QString &path,
                          const std::function<bool(const QString &question)> &ask,
                          QString *problem = nullptr, const QString &programFolder = QString());

} // namespace jdl
