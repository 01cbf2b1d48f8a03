#include "backend/console.h"

#include "animation/animationbuttons.h"
#include "animation/animationplayer.h"
#include "device/boardlink.h"
#include "device/boardprotocol.h"
#include "console/channelflasher.h"
#include "console/faderbank.h"
#include "core/folderfiles.h"
#include "device/hiddllinterface.h"
#include "settings/inifile.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "animation/sequenceplayer.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"
#include "temperature/temperaturemonitor.h"

#include <QElapsedTimer>
#include <QTime>

namespace jdl {

const QString Console::kSurveillanceText = QStringLiteral("Surv T°");

namespace {

// Links the board's handlers (plugged, removed, list changed, report waiting)
// to the models that own them.
class Handlers : public BoardHandlers
{
public:
    Handlers(BoardLink &link, BoardProtocol &protocol) : m_link(link), m_protocol(protocol) {}
    void OnPlugged(int handle) override { m_link.OnPlugged(handle); }
    void OnUnplugged(int handle) override { m_link.OnUnplugged(handle); }
    void OnChanged() override { m_link.OnChanged(); }
    void OnRead(int handle) override { m_protocol.OnRead(handle); }

private:
    BoardLink &m_link;
    BoardProtocol &m_protocol;
};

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
    auto isOn = [this] { return systemOn(); };
    m_settings = std::make_unique<SettingsStore>();
    m_faders = std::make_unique<FaderBank>();
    m_lamps = std::make_unique<LampBank>();
    m_driver = std::make_unique<LampDriver>();
    m_flasher = std::make_unique<ChannelFlasher>(*m_faders, *m_lamps);
    m_link = std::make_unique<BoardLink>(hid);
    m_protocol = std::make_unique<BoardProtocol>(hid, isOn, [this] { return m_link->DeviceHandle(); });
    m_handlers = std::make_unique<Handlers>(*m_link, *m_protocol);
    m_hidInterface = std::make_unique<HidDllInterface>(hid, *m_handlers);
    m_buttons = std::make_unique<AnimationButtons>(*m_driver, *m_faders, programFolder, isOn, dialogs, opener);
    m_player = std::make_unique<AnimationPlayer>(m_buttons->state(), *m_lamps);
    m_monitor = std::make_unique<TemperatureMonitor>([this] { return temperatureSettings(); }, isOn, monotonicMs);
    wire();
}

Console::~Console()
{
    // The board must not call back into models being torn down.
    m_hidInterface->DetachHid();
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
    connect(m_link.get(), &BoardLink::panelText, this, toPanels);
    connect(m_protocol.get(), &BoardProtocol::panelText, this, toPanels);
    connect(m_buttons.get(), &AnimationButtons::panelText, this, toPanels);
    connect(m_monitor.get(), &TemperatureMonitor::panelText, this, toPanels);

    // Lamp drivers to the board. The flasher's tick and the player's tick
    // each send one pattern.
    connect(m_driver.get(), &LampDriver::flasherTick, m_flasher.get(), &ChannelFlasher::Timer4_Timer);
    connect(m_driver.get(), &LampDriver::playerTick, m_player.get(), &AnimationPlayer::Timer1_Timer);
    connect(m_flasher.get(), &ChannelFlasher::patternReady, this,
            [this](int pattern) { m_protocol->envoi_usb(static_cast<double>(pattern)); });
    connect(m_player.get(), &AnimationPlayer::patternReady, this,
            [this](double motif) { m_protocol->envoi_usb(motif); });
    connect(m_faders.get(), &FaderBank::playerPeriodRequested, m_driver.get(), &LampDriver::setPlayerPeriod);

    // Temperature.
    // The thresholds judge completed measurements only: a reply to the
    // first report of a request still carries the previous temperature.
    connect(m_protocol.get(), &BoardProtocol::temperatureMeasured, this, &Console::checkMeasuredTemperature);
    connect(m_monitor.get(), &TemperatureMonitor::measureRequested, m_protocol.get(), &BoardProtocol::Command1_Click);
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
    return TemperatureSettings{s.check1(), s.combo1(), s.check2(), s.alarme(), s.check3(), s.arret()};
}

void Console::checkMeasuredTemperature(double celsius)
{
    if (m_panels.text(8) == kSurveillanceText)
        m_monitor->controle_seuils(celsius);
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

    loadSettings(*m_settings, settingsPath());
    applyPicture(PictureSlot::Desk, m_settings->text2());
    applyPicture(PictureSlot::Switch, m_settings->text1());
    applyPicture(PictureSlot::Plate, m_settings->text3());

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
    m_hidInterface->DetachHid();
}

void Console::Timer3_Timer()
{
    m_panels.setText(4, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void Console::n_quit_Click()
{
    m_hidInterface->DetachHid();
}

QString Console::aboutText()
{
    return QStringLiteral("Jeu de lumière commandé par le port USB du PC - ver 1.0");
}

void Console::inter_Click()
{
    if (m_systemOn == 1) {
        m_systemOn = 0;
        m_buttons->requestSequenceStop();
        applyPicture(PictureSlot::Switch, m_settings->text1());
        m_driver->disableFlasher();
        m_driver->disablePlayer();
        m_protocol->envoi_usb(0.0);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_g.jpg"));
        m_hidInterface->DetachHid();
        m_lamps->darkenAll();
        emit systemOnChanged(false);
    } else {
        applyPicture(PictureSlot::Switch, m_settings->text4());
        m_systemOn = 1;
        m_faders->setPotarActif(1);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_r.jpg"));
        m_hidInterface->AttachHid();
        m_faders->maj_niveaux();
        m_driver->enableFlasher();
        emit systemOnChanged(true);
    }
}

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
    m_protocol->writeLampTest(value);
}

void Console::Image3_Click()
{
    if (m_tableLever == 0) {
        m_tableLever = 1;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_h.jpg"));
        m_settings->setText1(QStringLiteral("int4_off.jpg"));
        m_settings->setText4(QStringLiteral("int4_on.jpg"));
        applyPicture(PictureSlot::Plate, QStringLiteral("aux2.jpg"));
        applyPicture(PictureSlot::Desk, QStringLiteral("es_tab8.jpg"));
    } else {
        m_tableLever = 0;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_b.jpg"));
        m_settings->setText1(QStringLiteral("int3_off.jpg"));
        m_settings->setText4(QStringLiteral("int3_on.jpg"));
        applyPicture(PictureSlot::Plate, QStringLiteral("aux1.jpg"));
        applyPicture(PictureSlot::Desk, QStringLiteral("es_tab7.jpg"));
    }
    applyPicture(PictureSlot::Switch, systemOn() ? m_settings->text4() : m_settings->text1());
}

void Console::Image4_MouseMove()
{
    m_faders->Image4_MouseMove();
}

bool Console::saveSettings(QString *error)
{
    return jdl::saveSettings(*m_settings, settingsPath(), error);
}

void Console::validateSettings()
{
    m_monitor->Valider();
}

void Console::showDeviceProblem(const QString &reason)
{
    const QString text = reason.trimmed();
    m_panels.setText(5, (text.isEmpty() ? QStringLiteral("Carte inaccessible") : text) + QLatin1Char(' '));
}

} // namespace jdl
