#pragma once

#include "core/boardrole.h"
#include "device/hidinterface.h"
#include "device/lampoutput.h"
#include "device/usbboard.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace jdl {

// Every light-show board the console drives, as one lamp output of the lamp
// engine: each pattern handed over goes to every present board whose role is
// mirror, through that board's own UsbBoard (a copy into its device's writer
// queue, never I/O), so a slow or unplugged board never holds up another one
// or the engine. Accepts sendPattern() from the engine's thread.
//
// The board watcher sets the targets (GUI thread). A board whose role turns
// from mirror to off is sent the pattern 0 (darkened) and nothing after it; one
// that turns back to mirror is sent at once the last pattern the desk sent.
// A board newly listed waits for the next pattern. Once setTargets() returns,
// the boards no longer listed are not used any more.
class BoardOutputs : public LampOutput
{
public:
    struct Target {
        UsbBoard *board = nullptr;
        BoardRole role = BoardRole::Mirror;
    };

    void sendPattern(quint8 pattern) override;
    // Some board listed is there to write to.
    bool isPresent() const override;
    QString name() const override;   // "Cartes USB"

    void setTargets(std::vector<Target> targets);
    std::vector<Target> targets() const;

private:
    mutable std::mutex m_mutex;   // held while a pattern is handed over
    std::vector<Target> m_targets;
    int m_lastPattern = -1;
};

// Watches the HID layer for the light-show boards while the console is
// switched on. Attached, it is the layer's listener: it recognises every
// board among the devices that come and go, keeps one UsbBoard per board
// (bound to the board's handle), hands each board's input reports to it,
// switches read notification on for every board present when the list of
// devices changes, and feeds the boards' lamp output (output()).
//
// Several boards. Every device taken for a board is listed (boards()), in
// the order the boards were found, by product name and serial number. A
// board removed stays listed as absent, its UsbBoard bound to its old
// handle; plugged in again (the same serial number, any handle) it is the
// same board again with a fresh UsbBoard bound to its new handle. Each board
// has a role kept per serial number (setBoardRole(), default mirror), and
// one board is the main board: the one that answers "Version PIC" and
// "Température" (board()) and whose identity the status bar shows (panel 1
// the product name, panel 2 the serial number, panel 5 whether it is
// present, with the texts of a single board). The main board is the present
// board of the serial number chosen (chooseMainBoard()); without one, the
// main board stays the one it is while present, else the first present
// board found. A main board removed with no other present stays the main
// board (the status bar says it is gone); when another is present, that
// one becomes the main board and the status bar shows it. Only the main
// board's removal shows in the status bar. Before any board was reported,
// the main board is bound to no device (handle 0): it writes to the first
// present device with the board's ids, as the lamp test does while the
// console is off, and reads nothing.
//
// Notifications reach the watcher only while attached: one the HID layer
// had already queued when detach() ran is dropped. Attaching again, the
// boards listed present are confirmed by the devices the HID layer reports
// again (the same handle and serial number keeps the same UsbBoard, with its
// buffer); the ones not reported by the first list change are absent.
//
// Telling boards from twins. A device is taken for a board only when it
// shows the board's ids and its usage page is the vendor's own
// (0xFF00-0xFFFF) or unknown (0, a layer that cannot tell): the ids on a
// keyboard's, mouse's or any standard page are another device (another
// interface of a composite device, say). A device that looks like a board
// while no other does is taken at once. When another one is there, every
// one of them that has not answered yet since the console was switched on
// is asked for its firmware version (a VersionCommand report of its own);
// each that answers within kProbeTimeoutMs is a board (taken as it answers),
// and when at least one device answered, the ones that stay silent are
// twins: set aside (dropped from the list if they had been taken) until
// they are removed or the console is switched on again. If none answers,
// nothing tells them apart: the boards already taken stay, or, with none
// present, the first such device is taken. Two boards are told apart by
// their handles; their roles follow their serial numbers.
class BoardWatcher : public QObject, public HidListener
{
    Q_OBJECT
public:
    static constexpr int kNameBufferSize = 17;
    static constexpr int kSerialSize = 7;
    static constexpr int kProbeTimeoutMs = UsbBoard::kReplyTimeoutMs;
    // The serial number and the name a board is listed under are read into
    // buffers this long.
    static constexpr int kListedTextSize = 64;

    // One board as the console lists it.
    struct BoardState {
        int handle = 0;      // the board's device, or the last one it had
        QString name;        // product name
        QString serial;      // serial number
        BoardRole role = BoardRole::Mirror;
        bool main = false;
        bool present = false;
    };

    // consoleOn tells the boards whether the console is switched on.
    BoardWatcher(HidApi &hid, std::function<bool()> consoleOn, QObject *parent = nullptr);
    ~BoardWatcher() override;

    // Starts listening to the HID layer, which then reports every device
    // already present. Returns what connecting returned.
    bool attach();
    // Stops listening. A second call, or a call before any attach, is
    // harmless. Returns what disconnecting returned.
    bool detach();
    bool isAttached() const { return m_attached; }

    // The main board; never null.
    UsbBoard &board();
    // The main board's handle: 0 until a board is first reported, then the
    // main board's device (kept when it is removed).
    int boardHandle() const;
    // Every board's lamp output: hand it to the lamp engine once.
    LampOutput &output() { return m_outputs; }

    // The boards listed, in the order they were found.
    std::vector<BoardState> boards() const;
    // Sets the role of the board(s) of that serial number, now and whenever
    // such a board is plugged in later.
    void setBoardRole(const QString &serial, BoardRole role);
    BoardRole boardRole(const QString &serial) const;
    // Every role set or restored, by serial number.
    QHash<QString, BoardRole> roles() const { return m_roles; }
    // The board of that serial number is the main board whenever present.
    void chooseMainBoard(const QString &serial);
    QString chosenMainSerial() const { return m_mainSerial; }
    // The roles kept from an earlier session, and the main board chosen.
    void restoreRoles(const QHash<QString, BoardRole> &roles, const QString &mainSerial);
    // Devices are being asked for their version.
    bool isProbing() const { return !m_probing.empty(); }

    void hidNotification(HidNotification notification, int handle) override;

signals:
    void panelText(int panel, const QString &text);
    void temperatureMeasured(double celsius);
    // The main board is another UsbBoard now (another board, or the same
    // board plugged in again); previous may be deleted right after this
    // signal.
    void boardBound(jdl::UsbBoard *previous, jdl::UsbBoard *board);
    // A board was listed, came, went, or its role or the main board changed.
    void boardsChanged();

private:
    struct Board {
        int handle = 0;
        QString name;
        QString serial;
        bool present = true;
        bool stale = false;   // not yet reported again since attaching
        std::unique_ptr<UsbBoard> usb;
    };

    bool looksLikeBoard(int handle);
    QString nameBufferText() const;
    QString listedText(int handle, bool serial);
    Board *presentBoard(int handle) const;
    Board *chooseMain() const;
    std::unique_ptr<UsbBoard> bindUsb(Board &board, int handle);
    void refreshOutputs();
    void settleMain(UsbBoard *before, const Board *mainBefore, bool mainWasPresent, const Board *reported);
    void boardPlugged(int handle);
    void boardRemoved(int handle);
    void deviceListChanged();
    void takeBoard(int handle);
    void dropBoard(Board *board);
    void showIdentity(int handle);
    void showRemoval();
    void askForVersion(int handle);
    void probeReply(int handle);
    void endProbe();
    void setAside(int handle);
    void resetCandidates();

    // Devices that look like a board, in the order they were plugged; the
    // ones being asked for their version; the ones that answered; the ones
    // found not to be boards.
    std::vector<int> m_candidates;
    std::vector<int> m_probing;
    std::vector<int> m_answered;
    std::vector<int> m_setAside;
    QTimer m_probeDeadline;

    HidApi &m_hid;
    std::function<bool()> m_consoleOn;
    BoardOutputs m_outputs;
    std::vector<std::unique_ptr<Board>> m_boards;   // in the order found
    Board *m_main = nullptr;                        // null: m_unbound
    std::unique_ptr<UsbBoard> m_unbound;            // handle 0, before any board
    QHash<QString, BoardRole> m_roles;              // by serial number
    QString m_mainSerial;
    bool m_attached = false;
    bool m_confirming = false;   // attached, the first list change not yet heard
    char m_name[kNameBufferSize] = {};
};

} // namespace jdl
