#pragma once

#include "backend/dmxsettings.h"
#include "backend/externalhold.h"
#include "ola/olainput.h"
#include "ola/olalink.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace jdl {

class LampEngine;
class OlaOutput;

// DMX through OLA, wired to the lamp engine: the OLA output (one of the
// engine's outputs, so it gets every pattern shown, blackout included) and
// the OLA input, whose patterns the engine holds in place of the show's.
// The settings live in dmx.ini in the program folder; each change writes
// only its own entries there. Nothing connects to olad until an output or
// input is enabled; when olad is absent the status text says so and both
// links try again by themselves.
//
// The input's rule, as a lighting person expects it: the board plays the
// show until frames arrive; while frames arrive the universe drives the
// board; once no frame came for OlaInput::kLossMs (2.5 s: the source fell
// silent, olad went away or was never there) the board goes back to the
// show, where it stands, and the DMX band says the input is lost; when
// frames come back the universe takes the board again. What olad holds for
// the universe when the input connects counts as received and stands while
// olad holds it (OlaInput). The band is up as
// long as the input is on ("under DMX control"), its caption saying which
// of the three it is (bandText()).
//
// A link whose own settings in dmx.ini are unreadable or out of range does
// not start, and nothing reaches a universe until they are mended (the
// dialog, or the file by hand); fileProblems() names each fault. An input on
// the universe the output sends to would feed the console its own stream:
// refused, with the reason.
class DmxLink : public QObject
{
    Q_OBJECT
public:
    DmxLink(LampEngine &engine, OlaOutput &output, OlaInput &input, const QString &programFolder,
            QObject *parent = nullptr);
    ~DmxLink() override;   // stops both links and gives the board back

    QString settingsPath() const;
    // As read from dmx.ini, then as changed: a faulty number as written.
    DmxSettings settings() const { return m_settings; }

    // Reads dmx.ini and starts what it has on and may start (an input that
    // would loop, a link with a faulty entry, stay off and are named).
    void start();
    // The console's master switch: the input's patterns reach the lamps only
    // while it is on.
    void setConsoleOn(bool on);
    // Stops both links (the file keeps them on for the next start).
    void shutdown();

    // Refused (false, the reason in French in *error): a number out of its
    // range, a loop, olad's port faulty in dmx.ini. Applied but not kept
    // (true): dmx.ini cannot be read or written; then *error, when given,
    // says so (else errorMessage does).
    bool enableOutput(int universe, int address, int onLevel, QString *error = nullptr);
    void disableOutput();
    bool enableInput(int universe, int address, QString *error = nullptr);
    void disableInput();

    OlaLinkState outputState() const;
    OlaLinkState inputState() const;
    bool isOutputRunning() const;
    bool isUnderDmxControl() const { return m_underControl; }
    OlaInput::Reception inputReception() const;
    // The DMX band's caption: "DMX" while the universe drives the board,
    // "DMX en attente" before its first frame, "DMX perdu" once lost.
    QString bandText() const;
    // Where the links stand, whole (for a tooltip or the dialog), and in at
    // most kShortStatusLength characters; empty with both off and nothing
    // wrong.
    QString statusText() const { return m_statusText; }
    QString shortStatusText() const { return m_shortStatus; }
    static constexpr int kShortStatusLength = 28;
    // What is wrong with dmx.ini, in French, naming it: the file unreadable,
    // each link kept off by a faulty entry, a loop refused at start. Empty
    // once mended.
    QStringList fileProblems() const;

    // The refusal for an input and an output on one universe, or empty.
    static QString loopRefusal(const DmxSettings &settings);

signals:
    void changed();                          // settings or link states
    void statusTextChanged(const QString &text);
    void controlChanged(bool underDmx);
    void bandTextChanged(const QString &text);
    void fileProblemsChanged(const QStringList &problems);
    void errorMessage(const QString &text);  // dmx.ini could not be saved

private:
    void startOutput();
    void startInput();
    void stopInput();
    void save(int entries, QString *note);
    void refresh();
    void composeStatus(QString *full, QString *brief) const;

    LampEngine &m_engine;
    ExternalHold m_hold;   // the input's patterns on the engine
    OlaOutput &m_output;
    OlaInput &m_input;
    QString m_folder;
    DmxSettings m_settings;
    DmxSettingsRead m_read;    // the faults of dmx.ini not mended yet
    QString m_loopMessage;     // the loop refused at start
    QString m_statusText;
    QString m_shortStatus;
    QString m_bandText;
    QStringList m_shownProblems;
    bool m_underControl = false;
    bool m_shownControl = false;   // as controlChanged last told it
    bool m_outputAttached = false; // among the engine's outputs
};

} // namespace jdl
