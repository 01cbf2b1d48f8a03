/*
 * Holds the settings in memory and announces edits. Setters go through assign(), which reports
 * whether the value differed, so changed() stays silent when the same value is set again.
 */
#include "settings/settingsstore.h"

namespace jdl {

SettingsStore::SettingsStore(QObject *parent) : QObject(parent) {}

namespace {
template <typename T>
bool assign(T &slot, const T &value)
{
    if (slot == value)
        return false;
    slot = value;
    return true;
}
} // namespace

void SettingsStore::setDeskPicture(const QString &v) { if (assign(m_deskPicture, v)) emit changed(); }
void SettingsStore::setSwitchOffPicture(const QString &v) { if (assign(m_switchOffPicture, v)) emit changed(); }
void SettingsStore::setSwitchOnPicture(const QString &v) { if (assign(m_switchOnPicture, v)) emit changed(); }
void SettingsStore::setPlatePicture(const QString &v) { if (assign(m_platePicture, v)) emit changed(); }
void SettingsStore::setAlarmTemperature(const QString &v) { if (assign(m_alarmTemperature, v)) emit changed(); }
void SettingsStore::setStopTemperature(const QString &v) { if (assign(m_stopTemperature, v)) emit changed(); }
void SettingsStore::setAlarmEnabled(bool t) { if (assign(m_alarmEnabled, t)) emit changed(); }
void SettingsStore::setStopEnabled(bool t) { if (assign(m_stopEnabled, t)) emit changed(); }

void SettingsStore::setAutoMeasure(bool ticked)
{
    if (!assign(m_autoMeasure, ticked))
        return;
    // Runs after m_autoMeasure is set, because it copies that value. Both fields agree before the
    // first signal, and one toggle emits changed() twice: once in there, once below.
    followAutoMeasure();
    emit changed();
}

void SettingsStore::followAutoMeasure()
{
    if (assign(m_intervalChoiceEnabled, m_autoMeasure))
        emit changed();
}

void SettingsStore::setIntervalEntry(int index)
{
    // 5 and -3 both become kNoIntervalEntry, so setting one after the other signals just once.
    if (index < 0 || index >= kIntervalEntryCount)
        index = kNoIntervalEntry;
    if (assign(m_intervalEntry, index))
        emit changed();
}

} // namespace jdl
