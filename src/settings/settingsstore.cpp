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

void SettingsStore::setText2(const QString &v) { if (assign(m_text2, v)) emit changed(); }
void SettingsStore::setText1(const QString &v) { if (assign(m_text1, v)) emit changed(); }
void SettingsStore::setText4(const QString &v) { if (assign(m_text4, v)) emit changed(); }
void SettingsStore::setText3(const QString &v) { if (assign(m_text3, v)) emit changed(); }
void SettingsStore::setAlarme(const QString &v) { if (assign(m_alarme, v)) emit changed(); }
void SettingsStore::setArret(const QString &v) { if (assign(m_arret, v)) emit changed(); }
void SettingsStore::setCheck2(bool t) { if (assign(m_check2, t)) emit changed(); }
void SettingsStore::setCheck3(bool t) { if (assign(m_check3, t)) emit changed(); }

void SettingsStore::setCheck1(bool ticked)
{
    if (!assign(m_check1, ticked))
        return;
    Check1_Click();
    emit changed();
}

void SettingsStore::Check1_Click()
{
    if (assign(m_combo1Enabled, m_check1))
        emit changed();
}

void SettingsStore::setCombo1(int index)
{
    if (index < 0 || index >= kEntryCount)
        index = kNoEntry;
    if (assign(m_combo1, index))
        emit changed();
}

} // namespace jdl
