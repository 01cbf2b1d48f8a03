#include "backend/boardroster.h"

#include "core/folderfiles.h"
#include "settings/boardrolesfile.h"

#include <QtGlobal>

namespace jdl {

BoardRoster::BoardRoster(BoardWatcher &watcher, const QString &programFolder, QObject *parent)
    : QObject(parent), m_watcher(watcher), m_folder(programFolder)
{
}

QString BoardRoster::path() const
{
    return resolveFolderFile(m_folder, BoardRolesFile::fileName());
}

QStringList BoardRoster::load()
{
    const BoardRolesRead read = BoardRolesFile::load(path(), m_folder);
    m_watcher.restoreRoles(read.roles, read.mainSerial);
    m_problems = read.problems;
    m_unreadable = read.problem != FileProblem::None;
    return m_problems;
}

bool BoardRoster::setBoardRole(const QString &serial, BoardRole role, QString *error)
{
    m_watcher.setBoardRole(serial, role);
    return save(error);
}

bool BoardRoster::chooseMainBoard(const QString &serial, QString *error)
{
    m_watcher.chooseMainBoard(serial);
    return save(error);
}

bool BoardRoster::save(QString *error)
{
    QString reason;
    if (BoardRolesFile::save(path(), m_watcher.roles(), m_watcher.chosenMainSerial(), &reason, m_folder))
        return true;
    if (error)
        *error = QStringLiteral("Rôles des cartes non enregistrés. ") + reason;
    return false;
}

} // namespace jdl
