#include "backend/statusfacet.h"

#include "backend/consoleparts.h"
#include "core/folderfiles.h"
#include "core/statuspanel.h"
#include "core/textfile.h"
#include "settings/inifile.h"
#include "settings/settingsfile.h"

#include <QTime>

namespace jdl {

static_assert(StatusFacet::kNoIntervalEntry == SettingsStore::kNoIntervalEntry);

StatusFacet::StatusFacet(ConsoleParts &parts, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
{
    auto toPanels = [this](int panel, const QString &text) { m_parts.panels().setText(panel, text); };
    connect(&m_parts.panels(), &StatusPanels::textChanged, this, &StatusFacet::panelTextChanged);
    connect(&m_parts.boardWatcher(), &BoardWatcher::panelText, this, toPanels);
    connect(&m_parts.buttons(), &AnimationButtons::panelText, this, toPanels);
    connect(&m_parts.monitor(), &TemperatureMonitor::panelText, this, toPanels);
    connect(&m_parts.settings(), &SettingsStore::changed, this, &StatusFacet::settingsChanged);
    connect(&m_parts.buttons(), &AnimationButtons::errorMessage, this, &StatusFacet::errorMessage);
    connect(&m_parts.buttons(), &AnimationButtons::editorUnavailable, this, &StatusFacet::editorUnavailable);
    connect(&m_parts.monitor(), &TemperatureMonitor::stopMessage, this, &StatusFacet::stopMessage);
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &StatusFacet::tickClock);
}

QString StatusFacet::programFolder() const
{
    return m_parts.programFolder();
}

QString StatusFacet::configFolder() const
{
    return m_parts.files().configFolder();
}

QString StatusFacet::programFile(const QString &name) const
{
    return m_parts.files().file(name);
}

QString StatusFacet::pictureFolder(const QString &name) const
{
    return m_parts.files().pictureFolder(name);
}

void StatusFacet::start()
{
    // Temporary files a save cut short left beside param.ini are the
    // console's own: they go. A settings file that cannot be read is said
    // once, and left as it is until the user saves.
    removeSaveLeftovers(configFolder());
    if (programFolder() != configFolder())
        removeSaveLeftovers(programFolder());
    const SettingsRead read = loadSettings(m_parts.settings(), settingsPath(), configFolder());
    m_settingsProblem = read.message;
    if (!read.message.isEmpty())
        m_parts.panels().setText(statuspanel::kMessages, read.message);
    m_aboutTitle = readSetting(settingsPath(), QStringLiteral("A propos"), configFolder()).trimmed();
    // The address param.ini names, or what the box is.
    if (m_aboutTitle.isEmpty())
        m_aboutTitle = QStringLiteral("À propos de Jeu de lumière");
    m_clock.start();
}

void StatusFacet::stop()
{
    m_clock.stop();
}

void StatusFacet::addFileProblems(std::function<QStringList()> problems)
{
    m_otherProblems.append(std::move(problems));
}

QStringList StatusFacet::fileProblems() const
{
    QStringList problems;
    if (!m_settingsProblem.isEmpty())
        problems << m_settingsProblem;
    for (const auto &other : m_otherProblems)
        problems << other();
    return problems;
}

void StatusFacet::tickClock()
{
    m_parts.panels().setText(statuspanel::kClock, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

QString StatusFacet::aboutText()
{
    // The version is the project's, the one the package carries.
    return QStringLiteral("Jeu de lumière commandé par le port USB du PC - ver %1").arg(QStringLiteral(JDL_VERSION));
}

QString StatusFacet::panelText(int panel) const
{
    return m_parts.panels().text(panel);
}

bool StatusFacet::saveSettings(QString *error)
{
    return jdl::saveSettings(m_parts.settings(), settingsPath(), error, configFolder());
}

QVariant StatusFacet::setting(Setting which) const
{
    const SettingsStore &s = m_parts.settings();
    switch (which) {
    case Setting::DeskPicture: return s.deskPicture();
    case Setting::SwitchOffPicture: return s.switchOffPicture();
    case Setting::SwitchOnPicture: return s.switchOnPicture();
    case Setting::PlatePicture: return s.platePicture();
    case Setting::AutoMeasure: return s.autoMeasure();
    case Setting::IntervalEntry: return s.intervalEntry();
    case Setting::AlarmEnabled: return s.alarmEnabled();
    case Setting::AlarmTemperature: return s.alarmTemperature();
    case Setting::StopEnabled: return s.stopEnabled();
    case Setting::StopTemperature: return s.stopTemperature();
    }
    return QVariant();
}

void StatusFacet::setSetting(Setting which, const QVariant &value)
{
    SettingsStore &s = m_parts.settings();
    switch (which) {
    case Setting::DeskPicture: s.setDeskPicture(value.toString()); break;
    case Setting::SwitchOffPicture: s.setSwitchOffPicture(value.toString()); break;
    case Setting::SwitchOnPicture: s.setSwitchOnPicture(value.toString()); break;
    case Setting::PlatePicture: s.setPlatePicture(value.toString()); break;
    case Setting::AutoMeasure: s.setAutoMeasure(value.toBool()); break;
    case Setting::IntervalEntry: s.setIntervalEntry(value.toInt()); break;
    case Setting::AlarmEnabled: s.setAlarmEnabled(value.toBool()); break;
    case Setting::AlarmTemperature: s.setAlarmTemperature(value.toString()); break;
    case Setting::StopEnabled: s.setStopEnabled(value.toBool()); break;
    case Setting::StopTemperature: s.setStopTemperature(value.toString()); break;
    }
}

bool StatusFacet::intervalChoiceEnabled() const
{
    return m_parts.settings().intervalChoiceEnabled();
}

} // namespace jdl
