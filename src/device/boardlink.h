#pragma once

#include "device/hidinterface.h"

#include <QObject>
#include <QString>

namespace jdl {

// Recognises the board among the devices the HID library reports and shows
// its identity in the status bar: panel 1 the product name, panel 2 the
// serial number, panel 5 whether the board is present.
class BoardLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNameBufferSize = 17;
    static constexpr int kSerialSize = 7;

    explicit BoardLink(HidApi &hid, QObject *parent = nullptr);

    // A device was plugged in: the board shows its name, serial number and
    // "Carte détectée ", and its handle becomes DeviceHandle. Any other
    // device changes nothing.
    void OnPlugged(int handle);
    // A device was removed: for the board, panels 1, 2 and 5 ask for it
    // again. DeviceHandle keeps its value.
    void OnUnplugged(int handle);
    // The device list changed: read notification is switched on for the
    // board's handle.
    void OnChanged();

    // The board's handle, 0 until it is first reported; never cleared.
    int DeviceHandle() const { return m_deviceHandle; }

signals:
    void panelText(int panel, const QString &text);

private:
    bool isBoard(int handle);
    QString bufferText() const;

    HidApi &m_hid;
    char m_name[kNameBufferSize] = {};
    int m_deviceHandle = 0;
};

} // namespace jdl
