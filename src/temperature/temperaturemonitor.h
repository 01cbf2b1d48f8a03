#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>

namespace jdl {

// The settings the monitor works from, as they stand when it looks: the
// automatic measurement and its interval entry, and each threshold with its
// box. Temperatures are texts as the operator typed them.
struct TemperatureSettings
{
    bool autoMeasure = false;
    int intervalEntry = 2;                       // 0..4, or -1 for no entry
    bool alarmEnabled = false;
    QString alarmTemperature = QStringLiteral("70");
    bool stopEnabled = false;
    QString stopTemperature = QStringLiteral("70");
};

// Temperature measurement on a schedule and the two thresholds: the alarm
// shows the warning banner across the fader panel, the stop switches the
// console off one second later and tells the user.
//
// The settings are asked for at the moment of use, never copied, so an edit
// counts from the next use.
// The schedule keeps time on a monotonic clock in milliseconds (nowMs), so
// it keeps its period across midnight and clock changes. The next
// measurement time starts at 0, a deadline already passed. Without nowMs the system's
// monotonic clock is used.
class TemperatureMonitor : public QObject
{
    Q_OBJECT
public:
    // Interval entries of the settings dialog's list, in its order.
    static constexpr std::array<int, 5> kIntervalsSeconds = {900, 1800, 3600, 7200, 60};
    static QStringList intervalEntries();
    // Interval of an entry in seconds, 0 for no entry.
    static int intervalSeconds(int entry);

    // The schedule looks every ten seconds whether a measurement is due.
    static constexpr int kScheduleTickMs = 10000;
    // A stop happens one second after the check that called for it.
    static constexpr int kStopDelayMs = 1000;

    // Panel texts while automatic measurement (7) and monitoring (8) are
    // validated.
    static QString autoPanelText() { return QStringLiteral("T°Auto"); }
    static QString monitoringPanelText() { return QStringLiteral("Surv T°"); }
    // Monitoring is on from an applySettings() with a threshold ticked (panel
    // 8 then reads monitoringPanelText()) until one with both unticked.
    bool isMonitoring() const { return m_monitoring; }

    TemperatureMonitor(std::function<TemperatureSettings()> settings, std::function<bool()> systemOn,
                       std::function<qint64()> nowMs, QObject *parent = nullptr);

    // The settings dialog's "Valider": starts or stops the schedule (and
    // panel 7), switches monitoring on or off (panel 8) and, with an
    // interval entry chosen, sets the next measurement to now + interval.
    void applySettings();
    // The schedule's tick: once the next measurement time has passed,
    // advances it (with an entry chosen) and asks for a measurement.
    void onScheduleTick();

    // The threshold check, run on a completed measurement (both replies of
    // one temperature request), never on an older one.
    void checkThresholds(double celsius);
    // A click on the banner hides it.
    void hideBanner();
    // The pending stop, one second after the check called for it: switches
    // the console off if it is on and tells the user.
    void carryOutStop();

    bool scheduleActive() const { return m_scheduleTimer.isActive(); }
    int scheduleTickInterval() const { return m_scheduleTimer.interval(); }
    qint64 nextMeasureTime() const { return m_nextMeasureTime; }
    bool stopPending() const { return m_stopTimer.isActive(); }
    bool bannerVisible() const { return m_bannerVisible; }
    QString bannerCaption() const { return m_bannerCaption; }

signals:
    void panelText(int panel, const QString &text);
    // The automatic measurement is due: the temperature request runs
    // exactly as the "Température" button does.
    void measureRequested();
    // The banner's visibility or caption changed.
    void bannerChanged();
    // The stop: operate the master switch (only emitted while it is on).
    void switchOffRequested();
    // The stop's message, to show as a critical box without blocking.
    void stopMessage(const QString &title, const QString &text);

private:
    std::function<TemperatureSettings()> m_settings;
    bool m_monitoring = false;
    std::function<bool()> m_systemOn;
    std::function<qint64()> m_nowMs;
    QTimer m_scheduleTimer;
    QTimer m_stopTimer;
    qint64 m_nextMeasureTime = 0;
    bool m_bannerVisible = false;
    QString m_bannerCaption;
};

} // namespace jdl
