/*
 * Builds the lighting console's subsystems, joins them by signals and runs the main window's own
 * handlers. Lamp patterns come from the flasher and the animation player, both ticked by the lamp
 * driver, or straight from the master switch and the lamp test; they meet in sendLampPattern(),
 * which passes them to the outputs present. Texts from the board watcher, the buttons and the
 * temperature monitor share one set of status panels. Form_Load() must run first, since it fills
 * the settings that the other handlers read; inter_Click() then attaches or detaches the board,
 * and Form_Unload() stops the timers and releases it.
 */
#include "backend/console.h"

#include "animation/animationbuttons.h"
#include "animation/animationplayer.h"
#include "device/boardwatcher.h"
#include "device/lampoutput.h"
#include "device/usbboard.h"
#include "console/channelflasher.h"
#include "console/faderbank.h"
#include "core/folderfiles.h"

#include "settings/inifile.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "animation/sequenceplayer.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"
#include "temperature/temperaturemonitor.h"

#include <QElapsedTimer>
#include <QTime>

#include <algorithm>

namespace jdl {

const QString Console::kSurveillanceText = QStringLiteral("Surv T°");

namespace {


// Counts from the first call, when the static timer starts. It does not follow the time of day, so
// setting the PC's clock leaves the monitor's deadlines alone.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    // Starts above 0, so a deadline of 0 has always passed.
    return clock.elapsed() + 1;
}

} // namespace

Console::Console(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
                 const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_programFolder(programFolder)
    , m_hid(hid)
{
    // Reads the switch at the moment of the call, so the subsystems that receive it see the
    // present state and not the one at construction.
    auto isOn = [this] { return systemOn(); };
    m_settings = std::make_unique<SettingsStore>();
    m_faders = std::make_unique<FaderBank>();
    m_lamps = std::make_unique<LampBank>();
    m_driver = std::make_unique<LampDriver>();
    // The order of construction matters from here: the flasher takes references to the faders and
    // the lamps, the buttons to the driver and the faders, and the player to the buttons' state.
    m_flasher = std::make_unique<ChannelFlasher>(*m_faders, *m_lamps);
    m_watcher = std::make_unique<BoardWatcher>(hid, isOn);
    // The board enters the list before addOutput() can be called, which gives it the first place.
    m_outputs.push_back(&m_watcher->board());
    m_buttons = std::make_unique<AnimationButtons>(*m_driver, *m_faders, programFolder, isOn, dialogs, opener);
    m_player = std::make_unique<AnimationPlayer>(m_buttons->state(), *m_lamps);
    m_monitor = std::make_unique<TemperatureMonitor>([this] { return temperatureSettings(); }, isOn, monotonicMs);
    wire();
}

Console::~Console()
{
    // The board must not call back into models being torn down.
    m_watcher->detach();
}

QString Console::programFile(const QString &name) const
{
    return resolveFolderFile(m_programFolder, name);
}

SequencePlayer &Console::sequence()
{
    return m_buttons->sequencePlayer();
}

void Console::wire()
{
    auto toPanels = [this](int panel, const QString &text) { m_panels.setText(panel, text); };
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
        // The new pointer takes the slot of the old one, so the board keeps its rank before the
        // added outputs and the list holds no pointer to the board it replaced.
        std::replace(m_outputs.begin(), m_outputs.end(), static_cast<LampOutput *>(previous),
                     static_cast<LampOutput *>(board));
    });
    connect(m_faders.get(), &FaderBank::playerPeriodRequested, m_driver.get(), &LampDriver::setPlayerPeriod);

    // Temperature.
    // The thresholds judge completed measurements only: a reply to the
    // first report of a request still carries the previous temperature.
    connect(m_watcher.get(), &BoardWatcher::temperatureMeasured, this, &Console::checkMeasuredTemperature);
    connect(m_monitor.get(), &TemperatureMonitor::measureRequested, this, &Console::requestTemperature);
    // A switch-off for temperature takes the same path as the operator's click, so the drivers,
    // lamps and board go through the same steps.
    connect(m_monitor.get(), &TemperatureMonitor::switchOffRequested, this, &Console::inter_Click);
    connect(m_monitor.get(), &TemperatureMonitor::stopMessage, this, &Console::stopMessage);

    connect(m_buttons.get(), &AnimationButtons::errorMessage, this, &Console::errorMessage);
    connect(&m_cover, &CoverSlide::leverChanged, this, [this](int state) {
        applyPicture(PictureSlot::AuxLever, state ? QStringLiteral("choix_h.jpg") : QStringLiteral("choix_b.jpg"));
    });

    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &Console::Timer3_Timer);
}

TemperatureSettings Console::temperatureSettings() const
{
    const SettingsStore &s = *m_settings;
    // Filled by position: the values must stay in the order of the fields of TemperatureSettings.
    // The monitor gets this through a callback, hence the settings as they are when it asks.
    return TemperatureSettings{s.autoMeasure(), s.intervalEntry(), s.alarmEnabled(),
                               s.alarmTemperature(), s.stopEnabled(), s.stopTemperature()};
}

void Console::checkMeasuredTemperature(double celsius)
{
    // The panel's text is itself the state tested: with anything else in panel 8, a measurement
    // asked for by hand does not reach the thresholds.
    if (m_panels.text(8) == kSurveillanceText)
        m_monitor->checkThresholds(celsius);
}

void Console::applyPicture(PictureSlot slot, const QString &fileName)
{
    emit pictureApplied(slot, fileName);
}

void Console::Form_Load()
{
    m_systemOn = 0;
    m_cover.setHeight(CoverSlide::kFullHeight);
    m_lamps->darkenAll();

    // The settings come before the pictures, whose names are read from the store just below.
    loadSettings(*m_settings, settingsPath());
    applyPicture(PictureSlot::Desk, m_settings->deskPicture());
    applyPicture(PictureSlot::Switch, m_settings->switchOffPicture());
    applyPicture(PictureSlot::Plate, m_settings->platePicture());

    // Trimmed, so that an entry made of blanks counts as missing and the default title is used.
    m_aboutTitle = readSetting(settingsPath(), QStringLiteral("A propos")).trimmed();
    if (m_aboutTitle.isEmpty())
        m_aboutTitle = QStringLiteral("https://jeu-de-lumiere.example.org");

    m_clock.start();
}

void Console::Form_Unload()
{
    m_clock.stop();
    m_driver->disableFlasher();
    m_driver->disablePlayer();
    m_watcher->detach();
}

void Console::Timer3_Timer()
{
    m_panels.setText(4, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void Console::n_quit_Click()
{
    m_watcher->detach();
}

QString Console::aboutText()
{
    return QStringLiteral("Jeu de lumière commandé par le port USB du PC - ver 1.0");
}

// Switching off stops both drivers before pattern 0 goes out, so that no later tick lights the
// lamps again, and sends that pattern before detach(), while the board is still held. Switching on
// sets m_systemOn before attach(), because the watcher was given isOn and must find the console
// on.
void Console::inter_Click()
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
        emit systemOnChanged(false);
    } else {
        applyPicture(PictureSlot::Switch, m_settings->switchOnPicture());
        m_systemOn = 1;
        m_faders->setSelectedKnob(1);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_r.jpg"));
        m_watcher->attach();
        m_faders->refreshLevels();
        m_driver->enableFlasher();
        emit systemOnChanged(true);
    }
}

// Alternates between two patterns: the first click sends 255, all eight bits set, the next one 0.
// The flasher is stopped before the send, otherwise its next tick would replace the test pattern.
void Console::Command2_Click()
{
    int value;
    if (m_etatTest == 0) {
        m_etatTest = 1;
        value = 255;
    } else {
        m_etatTest = 0;
        value = 0;
    }
    m_driver->disableFlasher();
    sendLampPattern(static_cast<quint8>(value));
}

UsbBoard &Console::board()
{
    return m_watcher->board();
}

void Console::requestFirmwareVersion()
{
    m_watcher->board().requestFirmwareVersion();
}

void Console::requestTemperature()
{
    m_watcher->board().requestTemperature();
}

// A null pointer or an output already listed is ignored, so no output gets the same pattern twice.
// The list keeps a bare pointer: the output must stay alive for as long as patterns are sent.
void Console::addOutput(LampOutput *output)
{
    if (output && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end())
        m_outputs.push_back(output);
}

void Console::sendLampPattern(quint8 pattern)
{
    for (LampOutput *output : m_outputs) {
        // Presence is asked again for each pattern, so an output that was absent takes part from
        // the first pattern sent after its return.
        if (output->isPresent())
            output->sendPattern(pattern);
    }
}

void Console::Image3_Click()
{
    if (m_tableLever == 0) {
        m_tableLever = 1;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_h.jpg"));
        // The switch's two names go into the store because inter_Click() reads them there at the
        // next change of state.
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
    // The switch is drawn again in its present state with the names just set: moving the lever
    // from 0 to 1 with the console on shows int4_on.jpg.
    applyPicture(PictureSlot::Switch, systemOn() ? m_settings->switchOnPicture() : m_settings->switchOffPicture());
}

void Console::restorePointer()
{
    m_faders->restorePointer();
}

bool Console::saveSettings(QString *error)
{
    // The jdl:: prefix is needed: without it the name would find this one-argument member instead
    // of the free function.
    return jdl::saveSettings(*m_settings, settingsPath(), error);
}

void Console::validateSettings()
{
    m_monitor->applySettings();
}

void Console::showDeviceProblem(const QString &reason)
{
    // A reason that is empty or only blanks gives the general text; a single space closes the text
    // in both cases.
    const QString text = reason.trimmed();
    m_panels.setText(5, (text.isEmpty() ? QStringLiteral("Carte inaccessible") : text) + QLatin1Char(' '));
}

} // namespace jdl
