#pragma once

#include <QObject>
#include <QString>

namespace jdl {

// The ten settings as the running program holds them. The master switch,
// the table lever and the temperature monitor read them here at the moment
// of use; the settings dialog shows and edits them; param.ini keeps them
// between runs.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNoIntervalEntry = -1;
    static constexpr int kIntervalEntryCount = 5;

    explicit SettingsStore(QObject *parent = nullptr);

    // Picture file names, relative to the program folder.
    QString deskPicture() const { return m_deskPicture; }             // "Table": the fader panel's desk
    QString switchOffPicture() const { return m_switchOffPicture; }   // "bouton off": the switch when off
    QString switchOnPicture() const { return m_switchOnPicture; }     // "bouton on": the switch when on
    QString platePicture() const { return m_platePicture; }           // "aux": the auxiliaries plate
    void setDeskPicture(const QString &v);
    void setSwitchOffPicture(const QString &v);
    void setSwitchOnPicture(const QString &v);
    void setPlatePicture(const QString &v);

    // Temperature settings.
    bool autoMeasure() const { return m_autoMeasure; }       // automatic measurement wanted
    void setAutoMeasure(bool ticked);                        // also enables the interval choice
    // The interval list can be chosen from exactly while automatic
    // measurement is ticked.
    bool intervalChoiceEnabled() const { return m_intervalChoiceEnabled; }
    int intervalEntry() const { return m_intervalEntry; }    // 0..4, or kNoIntervalEntry
    void setIntervalEntry(int index);                        // out of range: kNoIntervalEntry
    bool alarmEnabled() const { return m_alarmEnabled; }     // alarm threshold enabled
    void setAlarmEnabled(bool ticked);
    QString alarmTemperature() const { return m_alarmTemperature; }   // as typed, in °C
    void setAlarmTemperature(const QString &v);
    bool stopEnabled() const { return m_stopEnabled; }       // stop threshold enabled
    void setStopEnabled(bool ticked);
    QString stopTemperature() const { return m_stopTemperature; }     // as typed, in °C
    void setStopTemperature(const QString &v);

signals:
    void changed();

private:
    void followAutoMeasure();

    // The values the dialog shows before param.ini is read.
    QString m_deskPicture = QStringLiteral("........");
    QString m_switchOffPicture = QStringLiteral("........");
    QString m_switchOnPicture = QStringLiteral("........");
    QString m_platePicture = QStringLiteral("........");
    bool m_autoMeasure = false;
    bool m_intervalChoiceEnabled = false;
    int m_intervalEntry = 2;                    // "Toutes les heures"
    bool m_alarmEnabled = false;
    QString m_alarmTemperature = QStringLiteral("70");
    bool m_stopEnabled = false;
    QString m_stopTemperature = QStringLiteral("70");
};

} // namespace jdl
