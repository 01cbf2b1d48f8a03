#include "temperature/temperaturemonitor.h"
#include "core/statuspanel.h"

#include "core/textnumbers.h"

#include <QDeadlineTimer>
#include <utility>

namespace jdl {

QStringList TemperatureMonitor::intervalEntries()
{
    return {QStringLiteral("Toutes les 15 mn"), QStringLiteral("Toutes les 30 mn"),
            QStringLiteral("Toutes les heures"), QStringLiteral("Toutes les 2 heures"),
            QStringLiteral("Toutes les minutes")};
}

int TemperatureMonitor::intervalSeconds(int entry)
{
    if (entry < 0 || entry >= int(kIntervalsSeconds.size()))
        return 0;
    return kIntervalsSeconds[size_t(entry)];
}

TemperatureMonitor::TemperatureMonitor(std::function<TemperatureSettings()> settings, std::function<bool()> systemOn,
                                       std::function<qint64()> nowMs, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_systemOn(std::move(systemOn)),
      m_nowMs(std::move(nowMs))
{
    if (!m_nowMs)
        m_nowMs = [] { return QDeadlineTimer::current(Qt::PreciseTimer).deadline(); };
    m_scheduleTimer.setTimerType(Qt::PreciseTimer);
    m_scheduleTimer.setInterval(kScheduleTickMs);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &TemperatureMonitor::onScheduleTick);

    m_stopTimer.setTimerType(Qt::PreciseTimer);
    m_stopTimer.setInterval(kStopDelayMs);
    connect(&m_stopTimer, &QTimer::timeout, this, &TemperatureMonitor::carryOutStop);
}

void TemperatureMonitor::applySettings()
{
    if (m_settings().autoMeasure) {
        if (!m_scheduleTimer.isActive())   // enabling an enabled timer does not restart it
            m_scheduleTimer.start();
        emit panelText(statuspanel::kAutoMeasure, autoPanelText());
    } else {
        m_scheduleTimer.stop();
        emit panelText(statuspanel::kAutoMeasure, QString());
    }

    m_monitoring = m_settings().alarmEnabled || m_settings().stopEnabled;
    emit panelText(statuspanel::kMonitoring, m_monitoring ? monitoringPanelText() : QString());

    const int seconds = intervalSeconds(m_settings().intervalEntry);
    if (seconds > 0)
        m_nextMeasureTime = m_nowMs() + qint64(seconds) * 1000;
}

void TemperatureMonitor::onScheduleTick()
{
    const qint64 now = m_nowMs();
    if (now <= m_nextMeasureTime)
        return;
    const int seconds = intervalSeconds(m_settings().intervalEntry);
    if (seconds > 0)
        m_nextMeasureTime = now + qint64(seconds) * 1000;
    emit measureRequested();
}

void TemperatureMonitor::checkThresholds(double celsius)
{
    const TemperatureSettings settings = m_settings();
    const double alarm = leadingNumber(settings.alarmTemperature);
    const double stop = leadingNumber(settings.stopTemperature);

    if (celsius >= stop && settings.stopEnabled) {
        if (!m_stopTimer.isActive())   // a pending stop is not postponed
            m_stopTimer.start();
    }
    if (celsius >= alarm && celsius < stop && settings.alarmEnabled) {
        const QString caption =
            QStringLiteral("Attention la température a atteint le premier seuil de surveillance  : ")
            + formatNumber(alarm) + QStringLiteral(" °C");
        if (!m_bannerVisible || caption != m_bannerCaption) {
            m_bannerCaption = caption;
            m_bannerVisible = true;
            emit bannerChanged();
        }
    }
    if (celsius < alarm && celsius < stop && settings.alarmEnabled)
        hideBanner();
}

void TemperatureMonitor::hideBanner()
{
    if (!m_bannerVisible)
        return;
    m_bannerVisible = false;
    emit bannerChanged();
}

void TemperatureMonitor::carryOutStop()
{
    if (m_systemOn && m_systemOn())
        emit switchOffRequested();
    m_stopTimer.stop();
    const double stop = leadingNumber(m_settings().stopTemperature);
    emit stopMessage(QStringLiteral("Message"),
                     QStringLiteral("Attention la température a dépassé le seuil à surveiller - ")
                         + formatNumber(stop) + QStringLiteral(" °C -") + QStringLiteral("Arrêt!"));
}

} // namespace jdl
