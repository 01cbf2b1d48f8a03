#pragma once

#include "backend/dmxsettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace jdl {

class ConsoleParts;
class DeskFacet;
class DmxLink;
class StatusFacet;

// DMX through OLA, kept in dmx.ini in the program folder and started by
// start(): the console's pattern sent to a universe (an output among the
// others, blackout included), and the board following a universe ("under
// DMX control" while the input is on: the DMX band is up). The input's
// rule: the board plays the show until frames arrive; while they arrive the
// universe drives the board; after no frame for 2.5 s the board goes back
// to the show and the band says "DMX perdu"; when frames come back the
// universe takes the board again. Nothing connects to olad until enabled;
// while olad is absent both links try again by themselves. A link whose own
// entries in dmx.ini are unreadable or out of range does not start
// (dmxFileProblems() names them). GUI thread only: olad is spoken to on the
// links' own threads.
class DmxFacet : public QObject
{
    Q_OBJECT
public:
    DmxFacet(ConsoleParts &parts, DeskFacet &desk, StatusFacet &status, QObject *parent = nullptr);
    ~DmxFacet() override;

    DmxSettings dmxSettings() const;
    // Where the links stand, whole (empty with both off and nothing wrong),
    // and the same in at most 28 characters.
    QString dmxStatusText() const;
    QString dmxStatusShort() const;
    QStringList dmxFileProblems() const;
    bool isUnderDmxControl() const;
    // The DMX band's caption: "DMX", "DMX en attente", "DMX perdu".
    QString dmxBandText() const;
    bool isDmxOutputConnected() const;
    bool isDmxInputConnected() const;
    bool isDmxOutputRunning() const;   // started (connected or trying)

    void start();
    // The close: first the input's pattern lets go of the lamps, then (once
    // the desk sent its lamps off) the output sends its lamps-off frame and
    // both links stop.
    void releaseLamps();
    void shutdown();

    // Refused (false, the reason in French in *error): a number out of its
    // range, an input and an output on one universe (a loop), olad's port
    // faulty in dmx.ini. Applied for this session only when dmx.ini cannot
    // be read or written: true, and *error says so.
    bool enableDmxOutput(int universe, int address, int onLevel, QString *error = nullptr);
    void disableDmxOutput();
    bool enableDmxInput(int universe, int address, QString *error = nullptr);
    void disableDmxInput();
    // The DMX dialog's "Appliquer": both links as wanted, in an order that
    // is never a loop on the way (the input leaves first when it changes, so
    // that swapping the two universes works); a link that runs as wanted is
    // left alone, one the file asked for but its faults kept off is started
    // once mended. Returns what was refused or not kept, with what dmx.ini
    // still holds that keeps a link off, each once.
    QStringList apply(const DmxSettings &wanted);

signals:
    void dmxChanged();                          // DMX settings or link states
    void dmxStatusChanged(const QString &text);
    void dmxControlChanged(bool underDmx);
    void dmxBandTextChanged(const QString &text);
    void dmxFileProblemsChanged(const QStringList &problems);

private:
    std::unique_ptr<DmxLink> m_dmx;
};

} // namespace jdl
