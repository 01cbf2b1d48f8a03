#include "backend/consolebackend.h"

#include "animation/animationbuttons.h"
#include "animation/animationplayer.h"
#include "animation/sequenceplayer.h"
#include "console/channelflasher.h"
#include "console/faderbank.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "core/folderfiles.h"
#include "device/boardwatcher.h"
#include "device/lampoutput.h"
#include "device/usbboard.h"
#include "settings/inifile.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"
#include "temperature/temperaturemonitor.h"

#include <QElapsedTimer>
#include <QTime>

#include <algorithm>

namespace jdl {

const QString ConsoleBackend::kSurveillanceText = QStringLiteral("Surv T°");

static_assert(ConsoleBackend::kLampCount == LampBank::kCount);
static_assert(ConsoleBackend::kFaderCount == FaderBank::kCount);
static_assert(ConsoleBackend::kAnimationButtonCount == AnimationButtons::kCount);
static_assert(ConsoleBackend::kMinSequencePause == SequencePlayer::kMinPauseSeconds);
static_assert(ConsoleBackend::kMaxSequencePause == SequencePlayer::kMaxPauseSeconds);
static_assert(ConsoleBackend::kStartSequencePause == SequencePlayer::kStartPauseSeconds);
static_assert(ConsoleBackend::kNoIntervalEntry == SettingsStore::kNoIntervalEntry);
static_assert(int(ConsoleBackend::KnobPicture::Stored) == int(FaderBank::KnobPicture::Stored)
              && int(ConsoleBackend::KnobPicture::Off) == int(FaderBank::KnobPicture::Off)
              && int(ConsoleBackend::KnobPicture::On) == int(FaderBank::KnobPicture::On));

namespace {

FaderBank::Button faderButton(ConsoleBackend::PointerButton button)
{
    switch (button) {
    case ConsoleBackend::PointerButton::Right: return FaderBank::Button::Right;
    case ConsoleBackend::PointerButton::Middle: return FaderBank::Button::Middle;
    case ConsoleBackend::PointerButton::Left: break;
    }
    return FaderBank::Button::Left;
}

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    // Starts above 0, so a deadline of 0 has always passed.
    return clock.elapsed() + 1;
}

} // namespace

ConsoleBackend::ConsoleBackend(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
                 const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_programFolder(programFolder)
    , m_hid(hid)
{
    auto isOn = [this] { return isSwitchedOn(); };
    m_settings = std::make_unique<SettingsStore>();
    m_faders = std::make_unique<FaderBank>();
    m_lamps = std::make_unique<LampBank>();
    m_driver = std::make_unique<LampDriver>();
    m_flasher = std::make_unique<ChannelFlasher>(*m_faders, *m_lamps);
    m_watcher = std::make_unique<BoardWatcher>(hid, isOn);
    m_outputs.push_back(&m_watcher->board());
    m_buttons = std::make_unique<AnimationButtons>(*m_driver, *m_faders, programFolder, isOn, dialogs, opener);
    m_player = std::make_unique<AnimationPlayer>(m_buttons->state(), *m_lamps);
    m_monitor = std::make_unique<TemperatureMonitor>([this] { return temperatureSettings(); }, isOn, monotonicMs);
    wire();
}

ConsoleBackend::~ConsoleBackend()
{
    // The board must not call back into models being torn down.
    m_watcher->detach();
}

QString ConsoleBackend::programFile(const QString &name) const
{
    return resolveFolderFile(m_programFolder, name);
}

SequencePlayer &ConsoleBackend::sequence() const
{
    return m_buttons->sequencePlayer();
}

void ConsoleBackend::wire()
{
    auto toPanels = [this](int panel, const QString &text) { m_panels.setText(panel, text); };
    connect(&m_panels, &StatusPanels::textChanged, this, &ConsoleBackend::panelTextChanged);
    connect(m_watcher.get(), &BoardWatcher::panelText, this, toPanels);
    connect(m_buttons.get(), &AnimationButtons::panelText, this, toPanels);
    connect(m_monitor.get(), &TemperatureMonitor::panelText, this, toPanels);

    // Lamp drivers to the board. The flasher's tick and the player's tick
    // each send one pattern.
    connect(m_driver.get(), &LampDriver::flasherTick, m_flasher.get(), &ChannelFlasher::tick);
    connect(m_driver.get(), &LampDriver::playerTick, m_player.get(), &AnimationPlayer::tick);
    connect(m_flasher.get(), &ChannelFlasher::patternReady, this,
            [this](int pattern) { sendLampPattern(lampPatternFromValue(pattern)); });
    connect(m_player.get(), &AnimationPlayer::patternReady, this,
            [this](double value) { sendLampPattern(lampPatternFromValue(value)); });
    // A board plugged in anew takes the place of the one before among the outputs.
    connect(m_watcher.get(), &BoardWatcher::boardBound, this, [this](UsbBoard *previous, UsbBoard *board) {
        std::replace(m_outputs.begin(), m_outputs.end(), static_cast<LampOutput *>(previous),
                     static_cast<LampOutput *>(board));
    });
    connect(m_faders.get(), &FaderBank::playerPeriodRequested, m_driver.get(), &LampDriver::setPlayerPeriod);

    // Temperature.
    // The thresholds judge completed measurements only: a reply to the
    // first report of a request still carries the previous temperature.
    connect(m_watcher.get(), &BoardWatcher::temperatureMeasured, this, &ConsoleBackend::checkMeasuredTemperature);
    connect(m_monitor.get(), &TemperatureMonitor::measureRequested, this, &ConsoleBackend::requestTemperature);
    connect(m_monitor.get(), &TemperatureMonitor::switchOffRequested, this, &ConsoleBackend::toggleMasterSwitch);
    connect(m_monitor.get(), &TemperatureMonitor::stopMessage, this, &ConsoleBackend::stopMessage);

    connect(m_buttons.get(), &AnimationButtons::errorMessage, this, &ConsoleBackend::errorMessage);
    connect(&m_cover, &CoverSlide::leverChanged, this, [this](int state) {
        applyPicture(PictureSlot::AuxLever, state ? QStringLiteral("choix_h.jpg") : QStringLiteral("choix_b.jpg"));
        emit auxLeverChanged(state);
    });
    connect(&m_cover, &CoverSlide::heightChanged, this, &ConsoleBackend::coverHeightChanged);

    // Published state: each subsystem's changes, as the front ends see them.
    connect(m_lamps.get(), &LampBank::lampChanged, this, &ConsoleBackend::lampChanged);
    connect(m_faders.get(), &FaderBank::knobMoved, this, [this](int k, int) { emit knobMoved(k); });
    connect(m_faders.get(), &FaderBank::knobPictureChanged, this,
            [this](int k, FaderBank::KnobPicture) { emit knobPictureChanged(k); });
    connect(m_faders.get(), &FaderBank::levelChanged, this, &ConsoleBackend::levelChanged);
    connect(m_faders.get(), &FaderBank::gaugeChanged, this, &ConsoleBackend::gaugeChanged);
    connect(m_faders.get(), &FaderBank::pointerChanged, this, &ConsoleBackend::pointerChanged);
    connect(m_faders.get(), &FaderBank::groupSelectionChanged, this, &ConsoleBackend::groupSelectionChanged);
    connect(m_faders.get(), &FaderBank::playerPeriodRequested, this, &ConsoleBackend::playerPeriodChanged);
    connect(m_buttons.get(), &AnimationButtons::buttonChanged, this, &ConsoleBackend::animationButtonChanged);
    connect(&sequence(), &SequencePlayer::pauseSecondsChanged, this, &ConsoleBackend::sequencePauseChanged);
    connect(m_monitor.get(), &TemperatureMonitor::bannerChanged, this, &ConsoleBackend::bannerChanged);
    connect(m_watcher.get(), &BoardWatcher::temperatureMeasured, this, &ConsoleBackend::temperatureMeasured);
    connect(m_settings.get(), &SettingsStore::changed, this, &ConsoleBackend::settingsChanged);

    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &ConsoleBackend::tickClock);
}

TemperatureSettings ConsoleBackend::temperatureSettings() const
{
    const SettingsStore &s = *m_settings;
    return TemperatureSettings{s.autoMeasure(), s.intervalEntry(), s.alarmEnabled(),
                               s.alarmTemperature(), s.stopEnabled(), s.stopTemperature()};
}

void ConsoleBackend::checkMeasuredTemperature(double celsius)
{
    if (m_panels.text(8) == kSurveillanceText)
        m_monitor->checkThresholds(celsius);
}

void ConsoleBackend::applyPicture(PictureSlot slot, const QString &fileName)
{
    emit pictureApplied(slot, fileName);
}

void ConsoleBackend::start()
{
    m_systemOn = 0;
    m_cover.setHeight(CoverSlide::kFullHeight);
    m_lamps->darkenAll();

    loadSettings(*m_settings, settingsPath());
    applyPicture(PictureSlot::Desk, m_settings->deskPicture());
    applyPicture(PictureSlot::Switch, m_settings->switchOffPicture());
    applyPicture(PictureSlot::Plate, m_settings->platePicture());

    m_aboutTitle = readSetting(settingsPath(), QStringLiteral("A propos")).trimmed();
    if (m_aboutTitle.isEmpty())
        m_aboutTitle = QStringLiteral("https://jeu-de-lumiere.example.org");

    m_clock.start();
}

void ConsoleBackend::shutdown()
{
    m_clock.stop();
    m_driver->disableFlasher();
    m_driver->disablePlayer();
    m_watcher->detach();
}

void ConsoleBackend::tickClock()
{
    m_panels.setText(4, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void ConsoleBackend::quit()
{
    m_watcher->detach();
}

QString ConsoleBackend::aboutText()
{
    return QStringLiteral("Jeu de lumière commandé par le port USB du PC - ver 1.0");
}

void ConsoleBackend::toggleMasterSwitch()
{
    if (m_systemOn == 1) {
        m_systemOn = 0;
        m_buttons->requestSequenceStop();
        applyPicture(PictureSlot::Switch, m_settings->switchOffPicture());
        m_driver->disableFlasher();
        m_driver->disablePlayer();
        sendLampPattern(0);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_g.jpg"));
        m_watcher->detach();
        m_lamps->darkenAll();
        emit switchedOnChanged(false);
    } else {
        applyPicture(PictureSlot::Switch, m_settings->switchOnPicture());
        m_systemOn = 1;
        m_faders->setSelectedKnob(1);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_r.jpg"));
        m_watcher->attach();
        m_faders->refreshLevels();
        m_driver->enableFlasher();
        emit switchedOnChanged(true);
    }
}

void ConsoleBackend::toggleLampTest()
{
    int value;
    if (m_lampTest == 0) {
        m_lampTest = 1;
        value = 255;
    } else {
        m_lampTest = 0;
        value = 0;
    }
    m_driver->disableFlasher();
    sendLampPattern(static_cast<quint8>(value));
}

UsbBoard &ConsoleBackend::board() const
{
    return m_watcher->board();
}

void ConsoleBackend::requestFirmwareVersion()
{
    m_watcher->board().requestFirmwareVersion();
}

void ConsoleBackend::requestTemperature()
{
    m_watcher->board().requestTemperature();
}

void ConsoleBackend::addOutput(LampOutput *output)
{
    if (output && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end())
        m_outputs.push_back(output);
}

void ConsoleBackend::sendLampPattern(quint8 pattern)
{
    m_lastPattern = pattern;
    for (LampOutput *output : m_outputs) {
        if (output->isPresent())
            output->sendPattern(pattern);
    }
}

void ConsoleBackend::toggleTableLever()
{
    if (m_tableLever == 0) {
        m_tableLever = 1;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_h.jpg"));
        m_settings->setSwitchOffPicture(QStringLiteral("int4_off.jpg"));
        m_settings->setSwitchOnPicture(QStringLiteral("int4_on.jpg"));
        applyPicture(PictureSlot::Plate, QStringLiteral("aux2.jpg"));
        applyPicture(PictureSlot::Desk, QStringLiteral("es_tab8.jpg"));
    } else {
        m_tableLever = 0;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_b.jpg"));
        m_settings->setSwitchOffPicture(QStringLiteral("int3_off.jpg"));
        m_settings->setSwitchOnPicture(QStringLiteral("int3_on.jpg"));
        applyPicture(PictureSlot::Plate, QStringLiteral("aux1.jpg"));
        applyPicture(PictureSlot::Desk, QStringLiteral("es_tab7.jpg"));
    }
    applyPicture(PictureSlot::Switch, isSwitchedOn() ? m_settings->switchOnPicture() : m_settings->switchOffPicture());
    emit tableLeverChanged(m_tableLever);
}

void ConsoleBackend::restorePointer()
{
    m_faders->restorePointer();
}

bool ConsoleBackend::saveSettings(QString *error)
{
    return jdl::saveSettings(*m_settings, settingsPath(), error);
}

void ConsoleBackend::applyTemperatureSettings()
{
    m_monitor->applySettings();
}

void ConsoleBackend::showDeviceProblem(const QString &reason)
{
    const QString text = reason.trimmed();
    m_panels.setText(5, (text.isEmpty() ? QStringLiteral("Carte inaccessible") : text) + QLatin1Char(' '));
}

void ConsoleBackend::toggleAuxLever()
{
    m_cover.toggleAuxLever();
}

void ConsoleBackend::toggleLamp(int i)
{
    m_lamps->toggle(i);
}

bool ConsoleBackend::isLampLit(int i) const
{
    return m_lamps->isLit(i);
}

QRect ConsoleBackend::knobRect(int k) const
{
    return m_faders->knobRect(k);
}

int ConsoleBackend::knobTop(int k) const
{
    return m_faders->knobTop(k);
}

ConsoleBackend::KnobPicture ConsoleBackend::knobPicture(int k) const
{
    return static_cast<KnobPicture>(m_faders->knobPicture(k));
}

int ConsoleBackend::selectedKnob() const
{
    return m_faders->selectedKnob();
}

int ConsoleBackend::level(int j) const
{
    return m_faders->level(j);
}

int ConsoleBackend::gaugeValue(int j) const
{
    return m_faders->gaugeValue(j);
}

int ConsoleBackend::groupSelection() const
{
    return m_faders->groupSelection();
}

bool ConsoleBackend::upArrowPointer() const
{
    return m_faders->upArrowPointer();
}

int ConsoleBackend::playerPeriod() const
{
    return m_driver->playerPeriod();
}

void ConsoleBackend::pressKnob(int k, PointerButton button)
{
    m_faders->pressKnob(k, faderButton(button));
}

void ConsoleBackend::pressPanel(PointerButton button)
{
    m_faders->pressPanel(faderButton(button));
}

void ConsoleBackend::dragPointer(double x, double y)
{
    m_faders->dragPointer(x, y);
}

void ConsoleBackend::selectFaderGroup(int position)
{
    m_faders->selectFaderGroup(position);
}

QString ConsoleBackend::animationButtonCaption(int i)
{
    return AnimationButtons::caption(i);
}

QRect ConsoleBackend::animationButtonArea(int i)
{
    return AnimationButtons::area(i);
}

bool ConsoleBackend::isAnimationButtonActive(int i) const
{
    return m_buttons->isActive(i);
}

bool ConsoleBackend::isAnimationButtonUnderlined(int i) const
{
    return m_buttons->isUnderlined(i);
}

QString ConsoleBackend::animationButtonToolTip(int i) const
{
    return m_buttons->toolTip(i);
}

int ConsoleBackend::currentAnimation() const
{
    return m_buttons->currentAnimation();
}

void ConsoleBackend::clickAnimationButton(int i)
{
    m_buttons->click(i);
}

void ConsoleBackend::rightClickAnimationButton(int i)
{
    m_buttons->rightClick(i);
}

void ConsoleBackend::hoverAnimationButton(int i)
{
    m_buttons->hover(i);
}

int ConsoleBackend::sequencePause() const
{
    return sequence().pauseSeconds();
}

void ConsoleBackend::setSequencePause(int seconds)
{
    sequence().setPauseSeconds(seconds);
}

double ConsoleBackend::measuredTemperature() const
{
    return board().measuredTemperature();
}

bool ConsoleBackend::bannerVisible() const
{
    return m_monitor->bannerVisible();
}

QString ConsoleBackend::bannerCaption() const
{
    return m_monitor->bannerCaption();
}

void ConsoleBackend::hideBanner()
{
    m_monitor->hideBanner();
}

QVariant ConsoleBackend::setting(Setting which) const
{
    const SettingsStore &s = *m_settings;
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

void ConsoleBackend::setSetting(Setting which, const QVariant &value)
{
    SettingsStore &s = *m_settings;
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

bool ConsoleBackend::intervalChoiceEnabled() const
{
    return m_settings->intervalChoiceEnabled();
}

} // namespace jdl
