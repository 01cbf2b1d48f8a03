#include "backend/boardsfacet.h"

#include "backend/boardroster.h"
#include "backend/consoleparts.h"
#include "backend/statusfacet.h"
#include "core/statuspanel.h"
#include "device/lampoutput.h"

namespace jdl {

BoardsFacet::BoardsFacet(ConsoleParts &parts, StatusFacet &status, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
    , m_status(status)
    , m_roster(std::make_unique<BoardRoster>(parts.boardWatcher(), parts.files().configFolder()))
{
    connect(&m_parts.boardWatcher(), &BoardWatcher::boardsChanged, this, &BoardsFacet::boardsChanged);
}

BoardsFacet::~BoardsFacet()
{
    detach();
}

void BoardsFacet::detach()
{
    m_parts.boardWatcher().detach();
}

void BoardsFacet::load()
{
    m_roster->load();
}

QStringList BoardsFacet::boardRolesProblems() const
{
    return m_roster->problems();
}

QList<BoardsFacet::BoardListing> BoardsFacet::boards() const
{
    QList<BoardListing> list;
    for (const BoardWatcher::BoardState &board : m_roster->boards())
        list.append({board.name, board.serial, board.role, board.main, board.present});
    return list;
}

void BoardsFacet::setBoardRole(const QString &serial, BoardRole role)
{
    QString error;
    if (!m_roster->setBoardRole(serial, role, &error))
        m_status.reportError(error);
}

void BoardsFacet::chooseMainBoard(const QString &serial)
{
    QString error;
    if (!m_roster->chooseMainBoard(serial, &error))
        m_status.reportError(error);
}

void BoardsFacet::addOutput(LampOutput *output)
{
    m_parts.engine().addOutput(output);
}

std::vector<LampOutput *> BoardsFacet::outputs() const
{
    return m_parts.engine().outputs();
}

void BoardsFacet::requestFirmwareVersion()
{
    m_parts.board().requestFirmwareVersion();
}

void BoardsFacet::requestTemperature()
{
    m_parts.board().requestTemperature();
}

void BoardsFacet::showDeviceProblem(const QString &reason)
{
    const QString text = reason.trimmed();
    m_parts.panels().setText(statuspanel::kPresence,
                             (text.isEmpty() ? QStringLiteral("Carte inaccessible") : text) + QLatin1Char(' '));
}

} // namespace jdl
