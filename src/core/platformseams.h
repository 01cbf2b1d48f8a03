#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace jdl {

// The platform's services the console asks for without drawing them itself.
// The views implement them with real dialogs and the desktop; tests answer
// from a script.

// The file dialogs through which the animation buttons ask for a path.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;

    // "Lancer  Séquence": an existing sequence file to play. Nothing when the
    // user cancels.
    virtual std::optional<QString> chooseSequenceFile(const QString &programFolder) = 0;

    // "Enregistre cycle": where to save the fader positions; proposedName is
    // "Cycle_1.txt". Nothing when the user cancels.
    virtual std::optional<QString> chooseCycleFile(const QString &programFolder,
                                                   const QString &proposedName) = 0;

    // "Lire un fichier..." of the audio dialog: an existing sound file to
    // follow, from folder (the user's music). Nothing when the user cancels.
    virtual std::optional<QString> chooseSoundFile(const QString &folder) = 0;
};

// The desktop's "open" action: shows a text file in the user's editor.
class DocumentOpener
{
public:
    virtual ~DocumentOpener() = default;
    // Hands path to the desktop. failed runs once, on the caller's thread,
    // when nothing could be started for the file: at once, or when the
    // desktop's own tool says so later.
    virtual void open(const QString &path, std::function<void()> failed) = 0;
};

// With no window (the console without a screen, a benchmark) nobody answers
// a file dialog nor reads a document.
class NoFileDialogs : public FileDialogs
{
public:
    std::optional<QString> chooseSequenceFile(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseCycleFile(const QString &, const QString &) override { return std::nullopt; }
    std::optional<QString> chooseSoundFile(const QString &) override { return std::nullopt; }
};

class NoDocumentOpener : public DocumentOpener
{
public:
    void open(const QString &, std::function<void()> failed) override { failed(); }
};

} // namespace jdl
