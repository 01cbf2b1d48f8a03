#include "temperature/temperaturemonitor.h"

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
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_timer1.setInterval(kAutoTimerMs);
    connect(&m_timer1, &QTimer::timeout, this, &TemperatureMonitor::autoTimer_Timer);

    m_timer2.setTimerType(Qt::PreciseTimer);
    m_timer2.setInterval(kStopDelayMs);
    connect(&m_timer2, &QTimer::timeout, this, &TemperatureMonitor::Timer2_Timer);
}

void TemperatureMonitor::Valider()
{
    if (m_settings().autoMeasure) {
        if (!m_timer1.isActive())   // enabling an enabled timer does not restart it
            m_timer1.start();
        emit panelText(7, autoPanelText());
    } else {
        m_timer1.stop();
        emit panelText(7, QString());
    }

    if (m_settings().alarmEnabled || m_settings().stopEnabled)
        emit panelText(8, monitoringPanelText());
    else
        emit panelText(8, QString());

    const int seconds = intervalSeconds(m_settings().intervalEntry);
    if (seconds > 0)
        m_nextMeasureTime = m_nowMs() + qint64(seconds) * 1000;
}

void TemperatureMonitor::autoTimer_Timer()
{
    const qint64 now = m_nowMs();
    if (now <= m_nextMeasureTime)
        return;
    const int seconds = intervalSeconds(m_settings().intervalEntry);
    if (seconds > 0)
        m_nextMeasureTime = now + qint64(seconds) * 1000;
    emit measureRequested();
}

void TemperatureMonitor::controle_seuils(double T)
{
    const double A = leadingNumber(m_settings().alarmTemperature);
    const double S = leadingNumber(m_settings().stopTemperature);

    if (T >= S && m_settings().stopEnabled) {
        if (!m_timer2.isActive())   // a pending stop is not postponed
            m_timer2.start();
    }
    if (T >= A && T < S && m_settings().alarmEnabled) {
        const QString caption =
            QStringLiteral("Attention la température a atteint le premier seuil de surveillance  : ")
            + formatNumber(A) + QStringLiteral(" °C");
        if (!m_seuil1Visible || caption != m_seuil1Caption) {
            m_seuil1Caption = caption;
            m_seuil1Visible = true;
            emit bannerChanged();
        }
    }
    if (T < A && T < S && m_settings().alarmEnabled)
        seuil1_Click();
}

void TemperatureMonitor::seuil1_Click()
{
    if (!m_seuil1Visible)
        return;
    m_seuil1Visible = false;
    emit bannerChanged();
}

void TemperatureMonitor::Timer2_Timer()
{
    if (m_systemOn && m_systemOn())
        emit switchOffRequested();
    m_timer2.stop();
    const double S = leadingNumber(m_settings().stopTemperature);
    emit stopMessage(QStringLiteral("Message"),
                     QStringLiteral("Attention la température a dépassé le seuil à surveiller - ")
                         + formatNumber(S) + QStringLiteral(" °C -") + QStringLiteral("Arrêt!"));
}

} // namespace jdl
