#pragma once

#include "animation/animationbuttons.h"
#include "animation/animationplayer.h"
#include "support/platformfakes.h"
#include "console/faderbank.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace jdl::testing {

// Writes lines in Windows-1252, each followed by eol.
inline void writeLines(const QString &path, const QStringList &lines, const QByteArray &eol = "\r\n")
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    for (const QString &line : lines)
        file.write(encodeWindows1252(line) + eol);
}

// The console around the animation buttons: a temporary program folder, the
// lamp driver, faders and lamps, a scripted dialog, an opener, a fake clock
// for the sequence player and an animation player on the buttons' state.
struct Desk
{
    QTemporaryDir folder;
    bool systemOn = true;
    qint64 nowMs = 1000;
    LampDriver driver;
    FaderBank faders;
    LampBank lamps;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    AnimationButtons buttons{driver, faders, folder.path(), [this] { return systemOn; },
                             dialogs, opener};
    AnimationPlayer player{buttons.state(), lamps};

    Desk()
    {
        buttons.sequencePlayer().setClock([this] { return nowMs; });
    }

    QString path(const QString &name) const { return QDir(folder.path()).filePath(name); }
    void write(const QString &name, const QStringList &lines) { writeLines(path(name), lines); }

    // Plays a sequence file holding lines through "Lancer  Séquence".
    void playSequence(const QStringList &lines)
    {
        write(QStringLiteral("seq.txt"), lines);
        dialogs.sequenceAnswer = path(QStringLiteral("seq.txt"));
        buttons.click(AnimationButtons::PlaySequence);
    }

    // Lets the pause under way run out on the fake clock.
    void endPause()
    {
        nowMs += buttons.sequencePlayer().pauseRemainingMs();
        buttons.sequencePlayer().poll();
    }

    int activeButton() const
    {
        int found = -1;
        for (int i = 0; i < AnimationButtons::kCount; ++i) {
            if (buttons.isActive(i)) {
                if (found != -1)
                    return -2;   // more than one: never allowed
                found = i;
            }
        }
        return found;
    }
};

} // namespace jdl::testing
