#pragma once

#include "backend/boardsfacet.h"
#include "backend/deskfacet.h"
#include "backend/dmxfacet.h"
#include "backend/showfacet.h"
#include "backend/soundfacet.h"
#include "backend/statusfacet.h"
#include "backend/temperaturefacet.h"
#include "core/controlregistry.h"

#include <QObject>
#include <QString>
#include <memory>

namespace jdl {

class ConsoleParts;
class DocumentOpener;
class EditorPlayback;
class FileDialogs;
class HidApi;

// The console's one face to every front end (the window, the keyboard,
// MIDI, a remote): the subsystems wired together, handed out as facets, each
// with intent-named actions and published state with change signals, and
// the registry of the desk's named controls, the one path every front end
// drives the desk through and hears it back from (backend/deskcontrols.h).
//
//   desk()        switch, levers, cover, faders, lamps, blackout and flash
//   show()        animation buttons and player, sequence, tempo
//   boards()      the boards, their roles, the other outputs
//   sound()       sound to light
//   dmx()         DMX through OLA
//   temperature() the board's temperature, thresholds and banner
//   status()      settings, status panels, the files' problems, messages
//   editorPlayback() what the animation and sequence editors play
//
// Every facet, the registry and the façade are used from the GUI thread
// only; the lamp engine, the boards' writers, the sound, MIDI and OLA
// threads reach them through queued signals. No subsystem is handed out:
// the subsystems are built apart (ConsoleParts) and handed in.
class ConsoleBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(jdl::DeskFacet *desk READ desk CONSTANT)
    Q_PROPERTY(jdl::ShowFacet *show READ show CONSTANT)
    Q_PROPERTY(jdl::BoardsFacet *boards READ boards CONSTANT)
    Q_PROPERTY(jdl::SoundFacet *sound READ sound CONSTANT)
    Q_PROPERTY(jdl::DmxFacet *dmx READ dmx CONSTANT)
    Q_PROPERTY(jdl::TemperatureFacet *temperature READ temperature CONSTANT)
    Q_PROPERTY(jdl::StatusFacet *status READ status CONSTANT)
    Q_PROPERTY(jdl::ControlRegistry *controls READ controlRegistry CONSTANT)
public:
    // The console on parts the caller built and keeps; they must outlive it.
    explicit ConsoleBackend(ConsoleParts &parts, QObject *parent = nullptr);
    // The console on parts of its own, built from the HID layer, the
    // platform seams and the program folder.
    ConsoleBackend(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
                   const QString &programFolder, QObject *parent = nullptr);
    ~ConsoleBackend() override;

    DeskFacet *desk() const { return m_desk.get(); }
    ShowFacet *show() const { return m_show.get(); }
    BoardsFacet *boards() const { return m_boards.get(); }
    SoundFacet *sound() const { return m_sound.get(); }
    DmxFacet *dmx() const { return m_dmx.get(); }
    TemperatureFacet *temperature() const { return m_temperature.get(); }
    StatusFacet *status() const { return m_status.get(); }
    EditorPlayback &editorPlayback() const { return *m_editorPlayback; }

    // Every control of the desk by name: the one input and feedback path
    // of every front end.
    ControlRegistry &controls() const { return *m_controls; }
    ControlRegistry *controlRegistry() const { return m_controls.get(); }

    QString programFolder() const { return m_status->programFolder(); }
    QString programFile(const QString &name) const { return m_status->programFile(name); }
    QString configFolder() const { return m_status->configFolder(); }
    QString pictureFolder(const QString &name) const { return m_status->pictureFolder(name); }

public slots:
    // Start-up: settings and pictures from the program folder, the clock
    // on, DMX as dmx.ini says, the boards' roles as cartes.ini says.
    void start();
    // The window closes: the clock, the sound and both lamp drivers stop;
    // if the console was on, every output is sent the pattern 0 and the
    // close waits at most DeskFacet::kCloseFlushMs for it to be written;
    // then the board is released.
    void shutdown();
    // "Quitter": releases the board (the front end then closes).
    void quit();

private:
    ConsoleBackend(std::unique_ptr<ConsoleParts> ownParts, ConsoleParts *borrowedParts, QObject *parent);

    std::unique_ptr<ConsoleParts> m_ownParts;   // null when the caller keeps the parts
    ConsoleParts &m_parts;
    std::unique_ptr<StatusFacet> m_status;
    std::unique_ptr<DeskFacet> m_desk;
    std::unique_ptr<ShowFacet> m_show;
    std::unique_ptr<BoardsFacet> m_boards;
    std::unique_ptr<TemperatureFacet> m_temperature;
    std::unique_ptr<SoundFacet> m_sound;
    std::unique_ptr<DmxFacet> m_dmx;
    std::unique_ptr<EditorPlayback> m_editorPlayback;
    std::unique_ptr<ControlRegistry> m_controls;
};

} // namespace jdl
