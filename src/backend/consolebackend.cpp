#include "backend/consolebackend.h"

#include "backend/boardroster.h"
#include "backend/consoleparts.h"
#include "backend/dmxlink.h"
#include "backend/editorplayback.h"
#include "console/taptempo.h"
#include "core/folderfiles.h"
#include "core/steadyclock.h"
#include "core/textfile.h"
#include "device/lampoutput.h"
#include "settings/inifile.h"
#include "settings/settingsfile.h"

#include <QTime>

#include <algorithm>

namespace jdl {

static_assert(ConsoleBackend::kIndicatorCount == LampBank::kCount);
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

} // namespace

ConsoleBackend::ConsoleBackend(ConsoleParts &parts, QObject *parent)
    : ConsoleBackend(nullptr, &parts, parent)
{
}

ConsoleBackend::ConsoleBackend(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
                 const QString &programFolder, QObject *parent)
    : ConsoleBackend(std::make_unique<ConsoleParts>(hid, dialogs, opener, programFolder), nullptr, parent)
{
}

ConsoleBackend::ConsoleBackend(std::unique_ptr<ConsoleParts> ownParts, ConsoleParts *borrowedParts,
                               QObject *parent)
    : QObject(parent)
    , m_ownParts(std::move(ownParts))
    , m_parts(m_ownParts ? *m_ownParts : *borrowedParts)
    , m_tapTempo(std::make_unique<TapTempo>())
{
    m_parts.answerSwitchQueries([this] { return isSwitchedOn(); });
    m_shownLamps = m_parts.engine().lampBits();
    m_dmx = std::make_unique<DmxLink>(m_parts.engine(), m_parts.olaOutput(), m_parts.olaInput(),
                                      m_parts.programFolder());
    m_boardRoster = std::make_unique<BoardRoster>(m_parts.boardWatcher(), m_parts.programFolder());
    wire();
}

ConsoleBackend::~ConsoleBackend()
{
    // The board must not call back into models being torn down, nor the
    // parts, which may outlive the console, into the console.
    m_parts.boardWatcher().detach();
    m_parts.stopAnsweringSwitchQueries();
}

QString ConsoleBackend::programFolder() const
{
    return m_parts.programFolder();
}

EditorPlayback &ConsoleBackend::editorPlayback()
{
    if (!m_editorPlayback)
        m_editorPlayback = std::make_unique<EditorPlayback>(m_parts, *this);
    return *m_editorPlayback;
}

QString ConsoleBackend::programFile(const QString &name) const
{
    return resolveFolderFile(m_parts.programFolder(), name);
}

void ConsoleBackend::wire()
{
    auto toPanels = [this](int panel, const QString &text) { m_parts.panels().setText(panel, text); };
    connect(&m_parts.panels(), &StatusPanels::textChanged, this, &ConsoleBackend::panelTextChanged);
    connect(&m_parts.boardWatcher(), &BoardWatcher::panelText, this, toPanels);
    connect(&m_parts.buttons(), &AnimationButtons::panelText, this, toPanels);
    connect(&m_parts.monitor(), &TemperatureMonitor::panelText, this, toPanels);

    // The lamp drivers run in the lamp engine, which hands every pattern to
    // the outputs itself (ConsoleParts wires it); the façade only sets the
    // driver and the period, and shows what the engine publishes.
    // A tapped tempo keeps the player's period until the general fader moves.
    connect(&m_parts.faders(), &FaderBank::playerPeriodRequested, this, &ConsoleBackend::followFaderPeriod);
    connect(&m_parts.faders(), &FaderBank::knobMoved, this, [this](int k, int) {
        if (k == desk::kGeneralFader)
            handPeriodBackToFader();
    });
    connect(&m_parts.engine(), &LampEngine::published, this, &ConsoleBackend::showPublishedLamps);

    // Temperature.
    // The thresholds judge completed measurements only: a reply to the
    // first report of a request still carries the previous temperature.
    connect(&m_parts.boardWatcher(), &BoardWatcher::temperatureMeasured, this, &ConsoleBackend::checkMeasuredTemperature);
    connect(&m_parts.monitor(), &TemperatureMonitor::measureRequested, this, &ConsoleBackend::requestTemperature);
    connect(&m_parts.monitor(), &TemperatureMonitor::switchOffRequested, this, &ConsoleBackend::toggleMasterSwitch);
    connect(&m_parts.monitor(), &TemperatureMonitor::stopMessage, this, &ConsoleBackend::stopMessage);

    connect(&m_parts.buttons(), &AnimationButtons::errorMessage, this, &ConsoleBackend::errorMessage);
    connect(&m_parts.cover(), &CoverSlide::leverChanged, this, [this](int state) {
        applyPicture(PictureSlot::AuxLever, state ? QStringLiteral("choix_h.jpg") : QStringLiteral("choix_b.jpg"));
        emit auxLeverChanged(state);
    });
    connect(&m_parts.cover(), &CoverSlide::heightChanged, this, &ConsoleBackend::coverHeightChanged);

    // Published state: each subsystem's changes, as the front ends see them.
    connect(&m_parts.faders(), &FaderBank::knobMoved, this, [this](int k, int) { emit knobMoved(k); });
    connect(&m_parts.faders(), &FaderBank::knobPictureChanged, this,
            [this](int k, FaderBank::KnobPicture) { emit knobPictureChanged(k); });
    connect(&m_parts.faders(), &FaderBank::levelChanged, this, &ConsoleBackend::levelChanged);
    connect(&m_parts.faders(), &FaderBank::gaugeChanged, this, &ConsoleBackend::gaugeChanged);
    connect(&m_parts.faders(), &FaderBank::pointerChanged, this, &ConsoleBackend::pointerChanged);
    connect(&m_parts.faders(), &FaderBank::groupSelectionChanged, this, &ConsoleBackend::groupSelectionChanged);
    connect(&m_parts.buttons(), &AnimationButtons::buttonChanged, this, &ConsoleBackend::animationButtonChanged);
    connect(&m_parts.sequence(), &SequencePlayer::pauseSecondsChanged, this, &ConsoleBackend::sequencePauseChanged);
    connect(&m_parts.monitor(), &TemperatureMonitor::bannerChanged, this, &ConsoleBackend::bannerChanged);
    connect(&m_parts.boardWatcher(), &BoardWatcher::temperatureMeasured, this, &ConsoleBackend::temperatureMeasured);
    connect(&m_parts.settings(), &SettingsStore::changed, this, &ConsoleBackend::settingsChanged);

    connect(m_dmx.get(), &DmxLink::changed, this, &ConsoleBackend::dmxChanged);
    connect(&m_parts.boardWatcher(), &BoardWatcher::boardsChanged, this, &ConsoleBackend::boardsChanged);
    // The links' states have a place of their own in the window (the
    // message panel cut them short): dmxStatusText() / dmxStatusShort().
    connect(m_dmx.get(), &DmxLink::statusTextChanged, this, &ConsoleBackend::dmxStatusChanged);
    connect(m_dmx.get(), &DmxLink::controlChanged, this, &ConsoleBackend::dmxControlChanged);
    connect(m_dmx.get(), &DmxLink::bandTextChanged, this, &ConsoleBackend::dmxBandTextChanged);
    connect(m_dmx.get(), &DmxLink::fileProblemsChanged, this, &ConsoleBackend::dmxFileProblemsChanged);
    connect(m_dmx.get(), &DmxLink::errorMessage, this, &ConsoleBackend::errorMessage);
    m_dmx->setConsoleOn(isSwitchedOn());
    connect(this, &ConsoleBackend::switchedOnChanged, m_dmx.get(), &DmxLink::setConsoleOn);

    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &ConsoleBackend::tickClock);
    wireSound();
}

void ConsoleBackend::checkMeasuredTemperature(double celsius)
{
    if (m_parts.monitor().isMonitoring())
        m_parts.monitor().checkThresholds(celsius);
}

void ConsoleBackend::applyPicture(PictureSlot slot, const QString &fileName)
{
    emit pictureApplied(slot, fileName);
}

void ConsoleBackend::start()
{
    m_systemOn = 0;
    m_parts.cover().setHeight(CoverSlide::kFullHeight);
    m_parts.engine().darkenLamps();

    // Temporary files a save cut short left beside param.ini are the
    // console's own: they go. A settings file that cannot be read is said
    // once, and left as it is until the user saves.
    removeSaveLeftovers(programFolder());
    const SettingsRead read = loadSettings(m_parts.settings(), settingsPath(), programFolder());
    m_settingsProblem = read.message;
    if (!read.message.isEmpty())
        m_parts.panels().setText(6, read.message);
    applyPicture(PictureSlot::Desk, m_parts.settings().deskPicture());
    applyPicture(PictureSlot::Switch, m_parts.settings().switchOffPicture());
    applyPicture(PictureSlot::Plate, m_parts.settings().platePicture());

    m_aboutTitle = readSetting(settingsPath(), QStringLiteral("A propos"), programFolder()).trimmed();
    if (m_aboutTitle.isEmpty())
        m_aboutTitle = QStringLiteral("https://jeu-de-lumiere.example.org");

    m_clock.start();
    m_dmx->start();
    // The boards' roles: a file that cannot be read leaves the boards in
    // mirror; its problems go with the others to fileProblems().
    m_boardRoster->load();
}

QStringList ConsoleBackend::fileProblems() const
{
    QStringList problems;
    if (!m_settingsProblem.isEmpty())
        problems << m_settingsProblem;
    problems << boardRolesProblems() << dmxFileProblems();
    return problems;
}

QStringList ConsoleBackend::boardRolesProblems() const
{
    return m_boardRoster->problems();
}

void ConsoleBackend::shutdown()
{
    m_clock.stop();
    stopSound();   // the sound's pattern no longer covers the lamps
    m_dmx->setConsoleOn(false);   // nor does the DMX input's
    m_parts.driver().disableFlasher();
    m_parts.driver().disablePlayer();
    if (m_systemOn == 1) {
        // The lamps go out with the console, within a bounded wait: a
        // stalled board must not hold the close.
        sendLampPattern(0);
        m_parts.engine().waitUntilApplied();   // handed to the board's writer
        m_parts.board().flushWrites(kCloseFlushMs);
    }
    m_dmx->shutdown();   // the OLA output sends the lamps-off frame first
    m_parts.boardWatcher().detach();
}

void ConsoleBackend::tickClock()
{
    m_parts.panels().setText(4, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void ConsoleBackend::quit()
{
    m_parts.boardWatcher().detach();
}

QString ConsoleBackend::aboutText()
{
    return QStringLiteral("Jeu de lumière commandé par le port USB du PC - ver 1.0");
}

void ConsoleBackend::toggleMasterSwitch()
{
    // One action, seen whole by the lamp engine: no tick in the middle.
    LampEngine::Batch batch(m_parts.engine());
    if (m_systemOn == 1) {
        m_systemOn = 0;
        m_parts.buttons().requestSequenceStop();
        applyPicture(PictureSlot::Switch, m_parts.settings().switchOffPicture());
        m_parts.driver().disableFlasher();
        m_parts.driver().disablePlayer();
        sendLampPattern(0);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_g.jpg"));
        m_parts.boardWatcher().detach();
        m_parts.engine().darkenLamps();
        emit switchedOnChanged(false);
    } else {
        applyPicture(PictureSlot::Switch, m_parts.settings().switchOnPicture());
        m_systemOn = 1;
        m_parts.faders().setSelectedKnob(1);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_r.jpg"));
        m_parts.boardWatcher().attach();
        m_parts.faders().refreshLevels();
        m_parts.driver().enableFlasher();
        emit switchedOnChanged(true);
    }
}

void ConsoleBackend::toggleLampTest()
{
    LampEngine::Batch batch(m_parts.engine());
    int value;
    if (m_lampTest == 0) {
        m_lampTest = 1;
        value = 255;
    } else {
        m_lampTest = 0;
        value = 0;
    }
    m_parts.driver().disableFlasher();
    sendLampPattern(static_cast<quint8>(value));
    emit lampTestChanged(m_lampTest != 0);
}

void ConsoleBackend::requestFirmwareVersion()
{
    m_parts.board().requestFirmwareVersion();
}

void ConsoleBackend::requestTemperature()
{
    m_parts.board().requestTemperature();
}

void ConsoleBackend::addOutput(LampOutput *output)
{
    m_parts.engine().addOutput(output);
}

std::vector<LampOutput *> ConsoleBackend::outputs() const
{
    return m_parts.engine().outputs();
}

DmxSettings ConsoleBackend::dmxSettings() const
{
    return m_dmx->settings();
}

QString ConsoleBackend::dmxStatusText() const
{
    return m_dmx->statusText();
}

QString ConsoleBackend::dmxStatusShort() const
{
    return m_dmx->shortStatusText();
}

QStringList ConsoleBackend::dmxFileProblems() const
{
    return m_dmx->fileProblems();
}

bool ConsoleBackend::isUnderDmxControl() const
{
    return m_dmx->isUnderDmxControl();
}

QString ConsoleBackend::dmxBandText() const
{
    return m_dmx->bandText();
}

bool ConsoleBackend::isDmxOutputRunning() const
{
    return m_dmx->isOutputRunning();
}

bool ConsoleBackend::isDmxOutputConnected() const
{
    return m_dmx->outputState() == OlaLinkState::Connected;
}

bool ConsoleBackend::isDmxInputConnected() const
{
    return m_dmx->inputState() == OlaLinkState::Connected;
}

bool ConsoleBackend::enableDmxOutput(int universe, int address, int onLevel, QString *error)
{
    return m_dmx->enableOutput(universe, address, onLevel, error);
}

void ConsoleBackend::disableDmxOutput()
{
    m_dmx->disableOutput();
}

bool ConsoleBackend::enableDmxInput(int universe, int address, QString *error)
{
    return m_dmx->enableInput(universe, address, error);
}

void ConsoleBackend::disableDmxInput()
{
    m_dmx->disableInput();
}

int ConsoleBackend::lastLampPattern() const
{
    return m_parts.engine().lastPattern();
}

QList<ConsoleBackend::BoardListing> ConsoleBackend::boards() const
{
    QList<BoardListing> list;
    for (const BoardWatcher::BoardState &board : m_boardRoster->boards())
        list.append({board.name, board.serial, board.role, board.main, board.present});
    return list;
}

void ConsoleBackend::setBoardRole(const QString &serial, BoardRole role)
{
    QString error;
    if (!m_boardRoster->setBoardRole(serial, role, &error))
        emit errorMessage(error);
}

void ConsoleBackend::chooseMainBoard(const QString &serial)
{
    QString error;
    if (!m_boardRoster->chooseMainBoard(serial, &error))
        emit errorMessage(error);
}

void ConsoleBackend::sendLampPattern(quint8 pattern)
{
    // In order with the driver changes before it: the engine applies its
    // commands in the order they come.
    m_parts.engine().sendPattern(pattern);
}

void ConsoleBackend::showPublishedLamps()
{
    const quint16 bits = m_parts.engine().lampBits();
    const quint16 changed = bits ^ m_shownLamps;
    m_shownLamps = bits;
    for (int i = 0; i < kIndicatorCount; ++i) {
        if ((changed >> i) & 1)
            emit lampChanged(i, ((bits >> i) & 1) != 0);
    }
}

void ConsoleBackend::toggleTableLever()
{
    if (m_tableLever == 0) {
        m_tableLever = 1;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_h.jpg"));
        m_parts.settings().setSwitchOffPicture(QStringLiteral("int4_off.jpg"));
        m_parts.settings().setSwitchOnPicture(QStringLiteral("int4_on.jpg"));
        applyPicture(PictureSlot::Plate, QStringLiteral("aux2.jpg"));
        applyPicture(PictureSlot::Desk, QStringLiteral("es_tab8.jpg"));
    } else {
        m_tableLever = 0;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_b.jpg"));
        m_parts.settings().setSwitchOffPicture(QStringLiteral("int3_off.jpg"));
        m_parts.settings().setSwitchOnPicture(QStringLiteral("int3_on.jpg"));
        applyPicture(PictureSlot::Plate, QStringLiteral("aux1.jpg"));
        applyPicture(PictureSlot::Desk, QStringLiteral("es_tab7.jpg"));
    }
    applyPicture(PictureSlot::Switch, isSwitchedOn() ? m_parts.settings().switchOnPicture() : m_parts.settings().switchOffPicture());
    emit tableLeverChanged(m_tableLever);
}

void ConsoleBackend::restorePointer()
{
    m_parts.faders().restorePointer();
}

bool ConsoleBackend::saveSettings(QString *error)
{
    return jdl::saveSettings(m_parts.settings(), settingsPath(), error, programFolder());
}

void ConsoleBackend::applyTemperatureSettings()
{
    m_parts.monitor().applySettings();
}

void ConsoleBackend::showDeviceProblem(const QString &reason)
{
    const QString text = reason.trimmed();
    m_parts.panels().setText(5, (text.isEmpty() ? QStringLiteral("Carte inaccessible") : text) + QLatin1Char(' '));
}

int ConsoleBackend::auxLeverState() const
{
    return m_parts.cover().leverState();
}

int ConsoleBackend::coverHeight() const
{
    return m_parts.cover().height();
}

QString ConsoleBackend::panelText(int panel) const
{
    return m_parts.panels().text(panel);
}

void ConsoleBackend::toggleAuxLever()
{
    m_parts.cover().toggleAuxLever();
}

void ConsoleBackend::toggleLamp(int i)
{
    m_parts.engine().toggleLamp(i);
}

bool ConsoleBackend::isLampLit(int i) const
{
    return m_parts.engine().isLampLit(i);
}

QRect ConsoleBackend::knobRect(int k) const
{
    return m_parts.faders().knobRect(k);
}

int ConsoleBackend::knobTop(int k) const
{
    return m_parts.faders().knobTop(k);
}

ConsoleBackend::KnobPicture ConsoleBackend::knobPicture(int k) const
{
    return static_cast<KnobPicture>(m_parts.faders().knobPicture(k));
}

int ConsoleBackend::selectedKnob() const
{
    return m_parts.faders().selectedKnob();
}

int ConsoleBackend::level(int j) const
{
    return m_parts.faders().level(j);
}

int ConsoleBackend::gaugeValue(int j) const
{
    return m_parts.faders().gaugeValue(j);
}

int ConsoleBackend::groupSelection() const
{
    return m_parts.faders().groupSelection();
}

bool ConsoleBackend::upArrowPointer() const
{
    return m_parts.faders().upArrowPointer();
}

int ConsoleBackend::playerPeriod() const
{
    return m_parts.driver().playerPeriod();
}

void ConsoleBackend::pressKnob(int k, PointerButton button)
{
    m_parts.faders().pressKnob(k, faderButton(button));
}

void ConsoleBackend::pressPanel(PointerButton button)
{
    m_parts.faders().pressPanel(faderButton(button));
}

void ConsoleBackend::dragPointer(double x, double y)
{
    LampEngine::Batch batch(m_parts.engine());
    m_parts.faders().dragPointer(x, y);
}

void ConsoleBackend::selectFaderGroup(int position)
{
    m_parts.faders().selectFaderGroup(position);
}

void ConsoleBackend::setFaderLevel(int k, int level)
{
    m_parts.faders().moveToLevel(k, level);
}

void ConsoleBackend::followFaderPeriod(int ms)
{
    if (m_tempoBpm > 0.0)
        return;   // the tapped tempo keeps the player
    if (!keepPeriodForBeat(ms))
        m_parts.driver().setPlayerPeriod(ms);
    emit playerPeriodChanged(ms);
}

void ConsoleBackend::handPeriodBackToFader()
{
    if (m_tempoBpm <= 0.0)
        return;
    // The fader's request that follows its move sets the period.
    m_tempoBpm = 0.0;
    m_tapTempo->reset();
    emit tempoChanged(0.0);
}

void ConsoleBackend::tapTempo()
{
    tapTempoAt(steadyClockNs());
}

void ConsoleBackend::tapTempoAt(qint64 timeNs)
{
    if (!m_tapTempo->tap(timeNs))
        return;
    m_tempoBpm = m_tapTempo->bpm();
    applyTempoPeriod();
    emit tempoChanged(m_tempoBpm);
}

void ConsoleBackend::setStepsPerBeat(int steps)
{
    if ((steps != 1 && steps != 2 && steps != 4) || steps == m_stepsPerBeat)
        return;
    m_stepsPerBeat = steps;
    if (m_tempoBpm > 0.0)
        applyTempoPeriod();
    emit stepsPerBeatChanged(steps);
}

void ConsoleBackend::cycleStepsPerBeat()
{
    setStepsPerBeat(m_stepsPerBeat == 4 ? 1 : m_stepsPerBeat * 2);
}

void ConsoleBackend::toggleBlackout()
{
    setLiveOverride(!m_blackoutToggled, m_blackoutHolds, m_flashHolds);
}

namespace {

QList<HoldSource> withHold(QList<HoldSource> holds, bool held, const HoldSource &source)
{
    holds.removeAll(source);
    if (held)
        holds.append(source);
    return holds;
}

} // namespace

void ConsoleBackend::holdBlackout(bool held)
{
    holdBlackout(held, HoldSource::keyboard());
}

void ConsoleBackend::holdFlash(bool held)
{
    holdFlash(held, HoldSource::keyboard());
}

void ConsoleBackend::holdBlackout(bool held, const HoldSource &source)
{
    setLiveOverride(m_blackoutToggled, withHold(m_blackoutHolds, held, source), m_flashHolds);
}

void ConsoleBackend::holdFlash(bool held, const HoldSource &source)
{
    setLiveOverride(m_blackoutToggled, m_blackoutHolds, withHold(m_flashHolds, held, source));
}

ReleasedHolds ConsoleBackend::releaseHolds(const HoldSource &source)
{
    ReleasedHolds released;
    released.blackout = m_blackoutHolds.contains(source);
    released.flash = m_flashHolds.contains(source);
    if (released.any())
        setLiveOverride(m_blackoutToggled, withHold(m_blackoutHolds, false, source),
                        withHold(m_flashHolds, false, source));
    return released;
}

void ConsoleBackend::setLiveOverride(bool blackoutToggled, const QList<HoldSource> &blackoutHolds,
                                     const QList<HoldSource> &flashHolds)
{
    const bool blackoutWas = isBlackoutOn();
    const bool flashWas = isFlashOn();
    m_blackoutToggled = blackoutToggled;
    m_blackoutHolds = blackoutHolds;
    m_flashHolds = flashHolds;
    // Blackout wins over flash.
    m_parts.engine().setOverride(isBlackoutOn() ? LampEngine::Override::Blackout
                                 : isFlashOn()  ? LampEngine::Override::Flash
                                                : LampEngine::Override::None);
    if (isBlackoutOn() != blackoutWas)
        emit blackoutChanged(isBlackoutOn());
    if (isFlashOn() != flashWas)
        emit flashChanged(isFlashOn());
}

void ConsoleBackend::applyTempoPeriod()
{
    const int ms = TapTempo::playerPeriodMs(m_tempoBpm, static_cast<TapTempo::StepsPerBeat>(m_stepsPerBeat));
    if (ms <= 0)
        return;
    if (!keepPeriodForBeat(ms))
        m_parts.driver().setPlayerPeriod(ms);
    emit playerPeriodChanged(ms);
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
    return m_parts.buttons().isActive(i);
}

bool ConsoleBackend::isAnimationButtonUnderlined(int i) const
{
    return m_parts.buttons().isUnderlined(i);
}

QString ConsoleBackend::animationButtonToolTip(int i) const
{
    return m_parts.buttons().toolTip(i);
}

int ConsoleBackend::currentAnimation() const
{
    return m_parts.buttons().currentAnimation();
}

void ConsoleBackend::clickAnimationButton(int i)
{
    m_parts.buttons().click(i);
}

void ConsoleBackend::rightClickAnimationButton(int i)
{
    m_parts.buttons().rightClick(i);
}

void ConsoleBackend::hoverAnimationButton(int i)
{
    m_parts.buttons().hover(i);
}

int ConsoleBackend::sequencePause() const
{
    return m_parts.sequence().pauseSeconds();
}

void ConsoleBackend::setSequencePause(int seconds)
{
    m_parts.sequence().setPauseSeconds(seconds);
}

double ConsoleBackend::measuredTemperature() const
{
    return m_parts.board().measuredTemperature();
}

bool ConsoleBackend::bannerVisible() const
{
    return m_parts.monitor().bannerVisible();
}

QString ConsoleBackend::bannerCaption() const
{
    return m_parts.monitor().bannerCaption();
}

void ConsoleBackend::hideBanner()
{
    m_parts.monitor().hideBanner();
}

QVariant ConsoleBackend::setting(Setting which) const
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

void ConsoleBackend::setSetting(Setting which, const QVariant &value)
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

bool ConsoleBackend::intervalChoiceEnabled() const
{
    return m_parts.settings().intervalChoiceEnabled();
}

} // namespace jdl
