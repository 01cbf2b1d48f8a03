#pragma once

// The eight text panels of the status bar, numbered 1 to 8 from the left,
// by what each shows. Several subsystems write them.
namespace jdl::statuspanel {

constexpr int kBoardName = 1;     // the board's name, or how to connect it
constexpr int kSerialNumber = 2;  // its serial number
constexpr int kFirmware = 3;      // "Version PIC : ..."
constexpr int kClock = 4;         // the time of day
constexpr int kPresence = 5;      // "Carte détectée", "Carte déconnectée", why it cannot be opened
constexpr int kMessages = 6;      // files read or recorded, the sequence's step, the temperature read
constexpr int kAutoMeasure = 7;   // the automatic measurement's interval
constexpr int kMonitoring = 8;    // the thresholds watched

} // namespace jdl::statuspanel
