#include "backend/consolebackend.h"

#include "backend/consoleparts.h"
#include "backend/deskcontrols.h"
#include "backend/editorplayback.h"

namespace jdl {

// Borrows the parts: they must outlive this object, whose destructor still calls them.
ConsoleBackend::ConsoleBackend(ConsoleParts &parts, QObject *parent)
    : ConsoleBackend(nullptr, &parts, parent)
{
}

ConsoleBackend::ConsoleBackend(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
                               const QString &programFolder, QObject *parent)
    : ConsoleBackend(std::make_unique<ConsoleParts>(hid, dialogs, opener, programFolder), nullptr, parent)
{
}

ConsoleBackend::ConsoleBackend(std::unique_ptr<ConsoleParts> ownParts, ConsoleParts *borrowedParts,
                               QObject *parent)
    : QObject(parent)
    , m_ownParts(std::move(ownParts))
    , m_parts(m_ownParts ? *m_ownParts : *borrowedParts)
    , m_status(std::make_unique<StatusFacet>(m_parts))
    , m_desk(std::make_unique<DeskFacet>(m_parts))
    , m_show(std::make_unique<ShowFacet>(m_parts))
    , m_boards(std::make_unique<BoardsFacet>(m_parts, *m_status))
    , m_temperature(std::make_unique<TemperatureFacet>(m_parts, *m_desk, *m_boards))
    , m_sound(std::make_unique<SoundFacet>(m_parts, *m_desk, *m_show))
    , m_dmx(std::make_unique<DmxFacet>(m_parts, *m_desk, *m_status))
    , m_editorPlayback(std::make_unique<EditorPlayback>(m_parts, *m_desk))
    , m_controls(std::make_unique<ControlRegistry>())
{
    m_status->addFileProblems([this] { return m_boards->boardRolesProblems(); });
    m_status->addFileProblems([this] { return m_dmx->dmxFileProblems(); });
    registerDeskControls(*m_controls, {m_desk.get(), m_show.get(), m_boards.get(), m_sound.get(), m_dmx.get(), m_status.get()});
    m_desk->setHoldControls(m_controls->find(QString::fromLatin1(deskcontrol::kBlackoutHold)),
                            m_controls->find(QString::fromLatin1(deskcontrol::kFlash)));
}

ConsoleBackend::~ConsoleBackend()
{
    // The board must not call back into facets being torn down, nor the
    // parts, which may outlive the console, into the console.
    m_boards->detach();
    // The registry's handlers call into the facets: it goes first.
    m_controls.reset();
}

void ConsoleBackend::start()
{
    m_desk->start();
    m_status->start();
    SettingsStore &settings = m_parts.settings();
    m_desk->applyPicture(PictureSlot::Desk, settings.deskPicture());
    m_desk->applyPicture(PictureSlot::Switch, settings.switchOffPicture());
    m_desk->applyPicture(PictureSlot::Plate, settings.platePicture());
    m_dmx->start();
    // The boards' roles: a file that cannot be read leaves the boards in
    // mirror; its problems go with the others to the status' fileProblems().
    m_boards->load();
}

void ConsoleBackend::shutdown()
{
    m_status->stop();
    m_sound->stopSound();   // the sound's pattern no longer covers the lamps
    m_dmx->releaseLamps();  // nor does the DMX input's
    m_desk->shutdown();
    m_dmx->shutdown();      // the OLA output sends the lamps-off frame first
    m_boards->detach();
}

void ConsoleBackend::quit()
{
    m_boards->detach();
}

} // namespace jdl
