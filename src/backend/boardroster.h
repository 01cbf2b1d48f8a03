#pragma once

#include "core/boardrole.h"
#include "device/boardwatcher.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace jdl {

// The boards' roles as the console keeps them: what the operator chooses
// (each board's role, the main board) goes to the board watcher at once and
// is saved in cartes.ini in the program folder (BoardRolesFile), so that a
// board plugged in again, now or after a restart, gets its role back.
class BoardRoster : public QObject
{
    Q_OBJECT
public:
    BoardRoster(BoardWatcher &watcher, const QString &programFolder, QObject *parent = nullptr);

    QString path() const;
    // Reads cartes.ini into the watcher. Returns its problems in French,
    // each naming the file (a file that could not be read, or each entry
    // skipped), empty when it was read whole or is missing; kept for
    // problems().
    QStringList load();
    QStringList problems() const { return m_problems; }
    // The file could not be read at the last load() (the first of
    // problems() says why).
    bool fileUnreadable() const { return m_unreadable; }

    std::vector<BoardWatcher::BoardState> boards() const { return m_watcher.boards(); }
    // Apply at once, then save; false with a reason in French when the file
    // could not be written (the choice holds for this session all the same).
    bool setBoardRole(const QString &serial, BoardRole role, QString *error = nullptr);
    bool chooseMainBoard(const QString &serial, QString *error = nullptr);

private:
    bool save(QString *error);

    BoardWatcher &m_watcher;
    QString m_folder;
    QStringList m_problems;
    bool m_unreadable = false;
};

} // namespace jdl
