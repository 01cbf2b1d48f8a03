#pragma once

// The fakes behind the platform seams: file dialogs that answer from a
// script and an "open" action that only records. Every test that drives the
// animation buttons or the whole console uses these.

#include "core/platformseams.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace jdl::testing {

// Answers the file dialogs from what the test put in, and records the calls:
// how many, with which program folder and which proposed name.
class ScriptedDialogs : public FileDialogs
{
public:
    std::optional<QString> sequenceAnswer;
    std::optional<QString> cycleAnswer;
    std::optional<QString> soundAnswer;
    QStringList folders;
    QStringList proposedNames;
    int sequenceCalls = 0;
    int cycleCalls = 0;
    int soundCalls = 0;
    // Runs while a sequence or cycle dialog is open, as the events a real
    // dialog's own loop delivers meanwhile (timers, a controller).
    std::function<void()> whileOpen;

    std::optional<QString> chooseSequenceFile(const QString &programFolder) override
    {
        ++sequenceCalls;
        folders << programFolder;
        if (whileOpen)
            whileOpen();
        return sequenceAnswer;
    }
    std::optional<QString> chooseCycleFile(const QString &programFolder,
                                           const QString &proposedName) override
    {
        ++cycleCalls;
        folders << programFolder;
        proposedNames << proposedName;
        if (whileOpen)
            whileOpen();
        return cycleAnswer;
    }
    std::optional<QString> chooseSoundFile(const QString &folder) override
    {
        ++soundCalls;
        folders << folder;
        return soundAnswer;
    }
};

// Records the files handed to the "open" action; opening succeeds unless
// the test says no application is there.
class RecordingOpener : public DocumentOpener
{
public:
    QStringList opened;
    bool opens = true;
    // Set: the failure is kept in pendingFailure, to be told later as the
    // desktop's tool tells it once it has looked for an application.
    bool failsLater = false;
    std::function<void()> pendingFailure;
    void open(const QString &path, std::function<void()> failed) override
    {
        opened << path;
        if (opens)
            return;
        if (failsLater)
            pendingFailure = std::move(failed);
        else
            failed();
    }
};

} // namespace jdl::testing
