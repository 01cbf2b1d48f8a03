#pragma once

#include <QObject>
#include <QString>

namespace jdl {

class ConsoleBackend;
class ControlRegistry;

// The little the remote reads of the console beside its controls: whether
// a board is there, its last temperature, the tapped tempo, the program
// folder. Every control goes through the registry (controls()); these
// read-only queries are the remote's only other door into the console, all
// of them in this one file. GUI thread.
class ConsoleStatus : public QObject
{
    Q_OBJECT
public:
    explicit ConsoleStatus(ConsoleBackend &console, QObject *parent = nullptr);

    ControlRegistry &controls();
    QString programFolder() const;
    // Where telecommande.ini is.
    QString configFolder() const;
    bool boardPresent() const;
    // The last temperature the board measured, in degrees; NaN before the
    // first measurement, and once no board is left.
    double temperature() const;
    // The tapped tempo in beats per minute; 0 while the general fader sets
    // the pace.
    double tempoBpm() const;

signals:
    void changed();

private:
    ConsoleBackend &m_console;
    bool m_measured = false;
    double m_lastMeasured = 0.0;
};

} // namespace jdl
