#pragma once

#include <QObject>
#include <QString>

namespace jdl {

class HidApi;
class VirtualBoard;

// The simulated board as the operator handles it: plugged in and out like a
// real one (but never beside a real board with the same ids), showing what
// the console sends to its eight outputs and answering the firmware version
// and the temperature it is given.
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

    // Plugs the board in, unless a real board with the same ids is present:
    // then it stays out, refusal() says why and plug() returns false.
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

signals:
    void plugStateChanged(bool plugged);
    // A lamp pattern reached the board.
    void patternReceived(quint8 pattern);
    void firmwareVersionChanged(int version);
    void temperatureChanged(int tenths);

private:
    bool otherBoardPresent() const;
    void notePlugState();

    HidApi &m_hid;
    VirtualBoard &m_board;
    bool m_plugged = false;
    QString m_refusal;
};

} // namespace jdl
