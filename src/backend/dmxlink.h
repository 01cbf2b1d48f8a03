#pragma once

#include "backend/dmxsettings.h"
#include "backend/externalhold.h"
#include "ola/olalink.h"

#include <QObject>
#include <QString>

namespace jdl {

class LampEngine;
class OlaInput;
class OlaOutput;

// DMX through OLA, wired to the lamp engine: the OLA output (one of the
// engine's outputs, so it gets every pattern shown, blackout included) and
// the OLA input, whose patterns the engine holds in place of the show's
// while the input is on ("under DMX control"); leaving the input gives the
// board back to the show at once. The settings live in dmx.ini in the
// program folder and are saved at each change. Nothing connects to olad
// until an output or input is enabled; when olad is absent the status text
// says so and both links try again by themselves.
//
// An input on the universe the output sends to would feed the console its
// own stream: refused, with the reason.
class DmxLink : public QObject
{
    Q_OBJECT
public:
    DmxLink(LampEngine &engine, OlaOutput &output, OlaInput &input, const QString &programFolder,
            QObject *parent = nullptr);
    ~DmxLink() override;   // stops both links and gives the board back

    QString settingsPath() const;
    DmxSettings settings() const { return m_settings; }

    // Reads dmx.ini and starts what it has on (an input that would loop
    // stays off and the status says why).
    void start();
    // The console's master switch: the input's patterns reach the lamps only
    // while it is on.
    void setConsoleOn(bool on);
    // Stops both links (the file keeps them on for the next start).
    void shutdown();

    bool enableOutput(int universe, int address, int onLevel, QString *error = nullptr);
    void disableOutput();
    bool enableInput(int universe, int address, QString *error = nullptr);
    void disableInput();

    OlaLinkState outputState() const;
    OlaLinkState inputState() const;
    bool isUnderDmxControl() const { return m_underControl; }
    QString statusText() const { return m_statusText; }

    // The refusal for an input and an output on one universe, or empty.
    static QString loopRefusal(const DmxSettings &settings);

signals:
    void changed();                          // settings or link states
    void statusTextChanged(const QString &text);
    void controlChanged(bool underDmx);
    void errorMessage(const QString &text);  // dmx.ini could not be saved

private:
    void startOutput();
    void startInput();
    void stopInput();
    void save();
    void refresh();
    QString composeStatus() const;

    LampEngine &m_engine;
    ExternalHold m_hold;   // the input's patterns on the engine
    OlaOutput &m_output;
    OlaInput &m_input;
    QString m_folder;
    DmxSettings m_settings;
    QString m_fileMessage;   // what dmx.ini had that could not be read, or the loop refused at start
    QString m_statusText;
    bool m_underControl = false;
    bool m_shownControl = false;   // as controlChanged last told it
    bool m_outputAttached = false; // among the engine's outputs
};

} // namespace jdl
