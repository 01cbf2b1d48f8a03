#pragma once

#include <QString>
#include <optional>

namespace jdl {

// The file dialog Dialogue1 as the animation buttons use it. The window shows
// a real dialog; tests answer from a script.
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
};

// The desktop's "open" action: shows a text file in the user's editor.
class DocumentOpener
{
public:
    virtual ~DocumentOpener() = default;
    // False when no application could be started for the file.
    virtual bool open(const QString &path) = 0;
};

} // namespace jdl
