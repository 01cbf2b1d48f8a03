#pragma once

#include "device/hidinterface.h"
#include "device/usbboard.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace jdl {

// Watches the HID layer for the light-show board while the console is
// switched on. Attached, it is the layer's listener: it recognises the board
// among the devices that come and go, shows its identity in the status bar
// (panel 1 the product name, panel 2 the serial number, panel 5 whether the
// board is present), switches read notification on when the list of devices
// changes, and hands each input report of the board to the board.
//
// It holds one UsbBoard at a time, bound to the board's handle. Before any
// board was reported the board is bound to no device (handle 0). A board
// reported plugged gets a fresh UsbBoard bound to its handle, unless it is
// the very device already bound (reported again on attaching again); a
// removed board's UsbBoard stays bound to its old handle until another one
// is plugged in. The signals of whichever UsbBoard is bound come out of the
// watcher's own signals.
//
// Notifications reach the watcher only while attached: one the HID layer
// had already queued when detach() ran is dropped.
//
// Telling the board from a twin. A device is taken for the board only when
// it shows the board's ids and its usage page is the vendor's own
// (0xFF00-0xFFFF) or unknown (0, a layer that cannot tell): the ids on a
// keyboard's, mouse's or any standard page are another device (another
// interface of a composite device, say). When two or more such devices are
// present, each is asked for its firmware version (a VersionCommand report
// of its own) and the first to answer it within kProbeTimeoutMs is the board;
// the others are set aside until they are removed or the console is switched
// on again. If none answers, the board already taken stays, or the first
// such device is taken. Only the board taken gets read notification, and
// only its removal shows in the status bar.
class BoardWatcher : public QObject, public HidListener
{
    Q_OBJECT
public:
    static constexpr int kNameBufferSize = 17;
    static constexpr int kSerialSize = 7;
    static constexpr int kProbeTimeoutMs = UsbBoard::kReplyTimeoutMs;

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

    // The board bound now; never null.
    UsbBoard &board() { return *m_board; }
    // The bound board's handle: 0 until a board is first reported, then the
    // last board reported plugged (kept when it is removed).
    int boardHandle() const { return m_board->handle(); }

    void hidNotification(HidNotification notification, int handle) override;

signals:
    void panelText(int panel, const QString &text);
    void temperatureMeasured(double celsius);
    // A new board was bound; previous is deleted right after this signal.
    void boardBound(jdl::UsbBoard *previous, jdl::UsbBoard *board);

private:
    bool looksLikeBoard(int handle);
    QString nameBufferText() const;
    void boardPlugged(int handle);
    void boardRemoved(int handle);
    void deviceListChanged();
    void bind(int handle);
    void identify(int handle);
    void askForVersion(int handle);
    void probeReply(int handle);
    void endProbe();
    void resetCandidates();

    // Devices that look like the board, in the order they were plugged; the
    // ones being asked for their version; the ones found not to be it.
    std::vector<int> m_candidates;
    std::vector<int> m_probing;
    std::vector<int> m_setAside;
    QTimer m_probeDeadline;

    HidApi &m_hid;
    std::function<bool()> m_consoleOn;
    std::unique_ptr<UsbBoard> m_board;
    bool m_boardRemoved = false;   // the bound board's device was removed
    bool m_attached = false;
    char m_name[kNameBufferSize] = {};
};

} // namespace jdl
