#pragma once

#include <QString>

namespace jdl {

// What the console does with DMX through OLA, as kept in dmx.ini in the
// program folder. Plain numbers, so that every front end may hold them.
struct DmxSettings {
    static constexpr int kMinUniverse = 0;
    static constexpr int kMaxUniverse = 65535;
    static constexpr int kMinAddress = 1;
    static constexpr int kMaxAddress = 505;   // the eighth channel is 512 at most
    static constexpr int kMinOnLevel = 1;
    static constexpr int kMaxOnLevel = 255;

    // The console as a DMX source: its pattern on eight channels.
    bool outputOn = false;
    int outputUniverse = 1;
    int outputAddress = 1;
    int onLevel = 255;
    // The board as a DMX fixture: it follows eight channels.
    bool inputOn = false;
    int inputUniverse = 1;
    int inputAddress = 1;
    // olad's RPC port (only in the file: 9010 unless olad runs elsewhere).
    int olaPort = 9010;

    bool operator==(const DmxSettings &o) const
    {
        return outputOn == o.outputOn && outputUniverse == o.outputUniverse && outputAddress == o.outputAddress
            && onLevel == o.onLevel && inputOn == o.inputOn && inputUniverse == o.inputUniverse
            && inputAddress == o.inputAddress && olaPort == o.olaPort;
    }
    bool operator!=(const DmxSettings &o) const { return !(*this == o); }
};

// Reads dmx.ini (path, within folder). A missing file gives the defaults and
// no message; a value that cannot be read, or lies out of its range, keeps
// its default and is named in *message (French).
DmxSettings readDmxSettings(const QString &path, const QString &folder, QString *message = nullptr);
// Writes dmx.ini at once (never half-written), keeping the file's other
// lines. On failure returns false with a French reason in *error.
bool saveDmxSettings(const DmxSettings &settings, const QString &path, const QString &folder,
                     QString *error = nullptr);

} // namespace jdl
