#pragma once

#include "core/boardrole.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace jdl {

class BoardRoster;
class ConsoleParts;
class LampOutput;
class StatusFacet;

// The light-show boards and the other outputs of the lamps. GUI thread
// only (the boards themselves are written on their own threads).
//
// Every board found since the start, present or not, in the order found.
// Each is in mirror (the desk's pattern) or off (sent nothing, darkened
// with the pattern 0 when set off); the main board answers "Version PIC"
// and "Température" and shows in the status bar. The choices are kept per
// serial number in cartes.ini in the program folder (read by load()); a
// save that fails is said through the status' errorMessage, the choice
// holding for this session all the same.
class BoardsFacet : public QObject
{
    Q_OBJECT
public:
    struct BoardListing {
        QString name;
        QString serial;
        BoardRole role = BoardRole::Mirror;
        bool main = false;
        bool present = false;
    };

    BoardsFacet(ConsoleParts &parts, StatusFacet &status, QObject *parent = nullptr);
    ~BoardsFacet() override;

    QList<BoardListing> boards() const;
    // What load() found wrong in cartes.ini, in French, each naming the
    // file (the file unreadable, or each entry skipped); empty when it was
    // read whole or is missing.
    QStringList boardRolesProblems() const;
    // Reads cartes.ini: a file that cannot be read leaves the boards in
    // mirror.
    void load();

    // Every lamp pattern goes to each output present at that moment: the
    // USB boards first (one output for all of them), then the outputs
    // added, in order. The console does not own what is added.
    void addOutput(LampOutput *output);
    std::vector<LampOutput *> outputs() const;

    // The boards let go (the board must not call back into a console being
    // torn down).
    void detach();

public slots:
    // "Version PIC" and "Température": the requests to the main board now.
    void requestFirmwareVersion();
    void requestTemperature();
    void setBoardRole(const QString &serial, jdl::BoardRole role);
    void chooseMainBoard(const QString &serial);
    // The board is present but cannot be opened (no access rights, busy):
    // says why in the presence panel instead of staying silent.
    void showDeviceProblem(const QString &reason);

signals:
    void boardsChanged();   // boards(): a board came, went, or its role or the main board changed

private:
    ConsoleParts &m_parts;
    StatusFacet &m_status;
    std::unique_ptr<BoardRoster> m_roster;
};

} // namespace jdl
