#pragma once

#include "device/hidlibrary.h"

#include <QObject>
#include <QString>
#include <vector>

namespace jdl {

class HidApi;
class VirtualBoard;

// The simulated board as the operator handles it: plugged in and out like a
// real one (beside the other virtual boards of its rack, but never beside a
// real board with the same ids), showing what the console sends to its eight
// outputs and answering the firmware version and the temperature it is given.
//
// Lives on the GUI thread. The board it wraps belongs to the HID library;
// both must outlive it.
class SimulatedBoard : public QObject
{
    Q_OBJECT
public:
    // The temperatures the board can answer, in tenths of a degree.
    static constexpr int kMinTemperature = -200;
    static constexpr int kMaxTemperature = 1500;

    SimulatedBoard(HidApi &hid, VirtualBoard &board, QObject *parent = nullptr);

    // Plugs the board in, unless a real board with the same ids is present
    // (with another virtual board of its rack plugged, the board found may
    // be that one: it is not refused): then it stays out, refusal() says why
    // and plug() returns false.
    // Plugging an already plugged board succeeds and changes nothing.
    bool plug();
    void unplug();
    bool isPlugged() const;
    // Why the last plug() was refused; empty once a plug succeeds.
    QString refusal() const { return m_refusal; }

    // The names the board gives itself while plugged.
    QString productName() const;
    QString serialNumber() const;

    // The last lamp pattern the board received (0 before any): bit i is
    // output i + 1.
    quint8 lastPattern() const;
    bool outputLit(int output) const;
    // Reports the board received since it was made (of every command).
    quint64 reportsReceived() const;

    int firmwareVersion() const;
    void setFirmwareVersion(int version);   // kept within 0..255
    int temperature() const;                // tenths of a degree
    void setTemperature(int tenths);        // kept within the board's range

    // The virtual boards plugged beside it are not real boards.
    void joinRack(const std::vector<SimulatedBoard *> *rack) { m_rack = rack; }

signals:
    void plugStateChanged(bool plugged);
    // A lamp pattern reached the board.
    void patternReceived(quint8 pattern);
    void firmwareVersionChanged(int version);
    void temperatureChanged(int tenths);

protected:
    // The board's patterns reach this thread only while patternReceived
    // has a receiver: each one is a wake-up of this thread and of the
    // board's writer.
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    bool otherBoardPresent() const;
    void notePlugState();

    HidApi &m_hid;
    VirtualBoard &m_board;
    const std::vector<SimulatedBoard *> *m_rack = nullptr;
    QMetaObject::Connection m_patterns;   // the board's patterns, while heard
    bool m_plugged = false;
    QString m_refusal;
};

// The virtual boards the operator can plug in: the first one, built with the
// program, and up to kMaxBoards - 1 more added on demand, each a
// VirtualBoard of its own (its own device key and serial number: "VB0002",
// "VB0003"...) behind the HID library, so that several boards can be tried
// without hardware. Lives on the GUI thread; the first board belongs to the
// caller, the others to the rack (their VirtualBoard to the HID library).
class SimulatedBoardRack : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxBoards = 4;

    SimulatedBoardRack(HidLibrary &hid, SimulatedBoard &first, QObject *parent = nullptr);
    ~SimulatedBoardRack() override;

    int count() const { return int(m_boards.size()); }
    SimulatedBoard &board(int index) { return *m_boards.at(size_t(index)); }
    // Adds a virtual board, unplugged; null once there are kMaxBoards.
    SimulatedBoard *addBoard();

signals:
    void boardAdded(jdl::SimulatedBoard *board);

private:
    HidLibrary &m_hid;
    std::vector<SimulatedBoard *> m_boards;
};

// The HID layer as the program builds it: the real boards through hidapi and
// the virtual boards beside them (the first one the operator's, the others
// added to the rack), the library started. The window, the console without
// a screen and the benchmarks all stand on it.
class ProgramBoards
{
public:
    ProgramBoards();

    HidLibrary &hid() { return m_hid; }
    SimulatedBoard &firstBoard() { return m_first; }
    SimulatedBoardRack &rack() { return m_rack; }

private:
    static VirtualBoard &addBackends(HidLibrary &hid);

    HidLibrary m_hid;
    SimulatedBoard m_first;
    SimulatedBoardRack m_rack;
};

} // namespace jdl
