#include "backend/dmxlink.h"

#include "console/lampengine.h"
#include "core/folderfiles.h"
#include "ola/olainput.h"
#include "ola/olaoutput.h"

#include <QStringList>

namespace jdl {

static_assert(DmxSettings::kMaxAddress == kDmxMaxAddress);
static_assert(DmxSettings::kMaxUniverse == kDmxMaxUniverse);
static_assert(DmxSettings{}.olaPort == kOlaDefaultPort);

DmxLink::DmxLink(LampEngine &engine, OlaOutput &output, OlaInput &input, const QString &programFolder,
                 QObject *parent)
    : QObject(parent), m_engine(engine), m_hold(engine, LampEngine::ExternalSource::Dmx), m_output(output),
      m_input(input), m_folder(programFolder)
{
    // Woken by the engine at each pattern: real time just under it when it
    // got real time, as the device writers.
    const LampEngine::Scheduling scheduling = m_engine.scheduling();
    if (scheduling == LampEngine::Scheduling::RealtimeFifo || scheduling == LampEngine::Scheduling::RealtimeKit)
        m_output.setRealtimePriority(LampEngine::kRealtimePriority - 1);
    connect(&m_output, &OlaOutput::stateChanged, this, &DmxLink::refresh);
    connect(&m_input, &OlaInput::stateChanged, this, &DmxLink::refresh);
}

DmxLink::~DmxLink()
{
    shutdown();
}

QString DmxLink::settingsPath() const
{
    return resolveFolderFile(m_folder, QStringLiteral("dmx.ini"));
}

QString DmxLink::loopRefusal(const DmxSettings &s)
{
    if (!s.outputOn || !s.inputOn || s.outputUniverse != s.inputUniverse)
        return QString();
    return QStringLiteral("Univers %1 : la sortie DMX de la console y envoie déjà ses canaux ; "
                          "le suivre en entrée ferait une boucle. Choisissez deux univers différents.")
        .arg(s.outputUniverse);
}

void DmxLink::start()
{
    m_settings = readDmxSettings(settingsPath(), m_folder, &m_fileMessage);
    const QString loop = loopRefusal(m_settings);
    if (!loop.isEmpty()) {
        m_settings.inputOn = false;
        m_fileMessage = loop;
    }
    if (m_settings.outputOn)
        startOutput();
    if (m_settings.inputOn)
        startInput();
    refresh();
}

void DmxLink::setConsoleOn(bool on)
{
    m_hold.setConsoleOn(on);
}

void DmxLink::shutdown()
{
    m_output.stop();
    stopInput();
    refresh();
}

bool DmxLink::enableOutput(int universe, int address, int onLevel, QString *error)
{
    DmxSettings next = m_settings;
    next.outputOn = true;
    next.outputUniverse = universe;
    next.outputAddress = address;
    next.onLevel = onLevel;
    OlaOutput::Target target{universe, address, onLevel, static_cast<quint16>(next.olaPort)};
    QString refusal = OlaOutput::isValid(target) ? loopRefusal(next) : QString();
    if (!OlaOutput::isValid(target))
        refusal = QStringLiteral("Sortie DMX : univers %1..%2, adresse %3..%4, niveau %5..%6.")
                      .arg(DmxSettings::kMinUniverse).arg(DmxSettings::kMaxUniverse)
                      .arg(DmxSettings::kMinAddress).arg(DmxSettings::kMaxAddress)
                      .arg(DmxSettings::kMinOnLevel).arg(DmxSettings::kMaxOnLevel);
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    m_settings = next;
    m_fileMessage.clear();
    startOutput();
    save();
    refresh();
    return true;
}

void DmxLink::disableOutput()
{
    m_output.stop();
    if (m_settings.outputOn) {
        m_settings.outputOn = false;
        save();
    }
    refresh();
}

bool DmxLink::enableInput(int universe, int address, QString *error)
{
    DmxSettings next = m_settings;
    next.inputOn = true;
    next.inputUniverse = universe;
    next.inputAddress = address;
    const OlaInput::Source source{universe, address, static_cast<quint16>(next.olaPort)};
    QString refusal;
    if (!OlaInput::isValid(source))
        refusal = QStringLiteral("Entrée DMX : univers %1..%2, adresse %3..%4.")
                      .arg(DmxSettings::kMinUniverse).arg(DmxSettings::kMaxUniverse)
                      .arg(DmxSettings::kMinAddress).arg(DmxSettings::kMaxAddress);
    else
        refusal = loopRefusal(next);
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    m_settings = next;
    m_fileMessage.clear();
    startInput();
    save();
    refresh();
    return true;
}

void DmxLink::disableInput()
{
    stopInput();
    if (m_settings.inputOn) {
        m_settings.inputOn = false;
        save();
    }
    refresh();
}

void DmxLink::startOutput()
{
    // Among the engine's outputs from its first start on (absent while
    // stopped); the parts keep it as long as the engine. Added once: the
    // outputs' lock is the engine's too.
    if (!m_outputAttached) {
        m_engine.addOutput(&m_output);
        m_outputAttached = true;
    }
    m_output.start(OlaOutput::Target{m_settings.outputUniverse, m_settings.outputAddress, m_settings.onLevel,
                                     static_cast<quint16>(m_settings.olaPort)});
}

void DmxLink::startInput()
{
    // The board is DMX's from now: dark until the universe says otherwise.
    m_input.stop();
    m_hold.show(0);
    ExternalHold *hold = &m_hold;
    m_input.start(OlaInput::Source{m_settings.inputUniverse, m_settings.inputAddress,
                                   static_cast<quint16>(m_settings.olaPort)},
                  [hold](quint8 pattern) { hold->show(pattern); });
    m_underControl = true;
}

void DmxLink::stopInput()
{
    // No pattern comes from the input once stop() returns: the release is
    // the last word.
    const bool wasRunning = m_input.isRunning();
    m_input.stop();
    if (wasRunning || m_underControl)
        m_hold.release();
    m_underControl = false;
}

void DmxLink::save()
{
    QString error;
    if (!saveDmxSettings(m_settings, settingsPath(), m_folder, &error))
        emit errorMessage(QStringLiteral("Réglages DMX non enregistrés dans dmx.ini : %1").arg(error));
}

OlaLinkState DmxLink::outputState() const
{
    return m_output.state();
}

OlaLinkState DmxLink::inputState() const
{
    return m_input.state();
}

QString DmxLink::composeStatus() const
{
    const OlaLinkState out = m_output.isRunning() ? m_output.state() : OlaLinkState::Off;
    const OlaLinkState in = m_input.isRunning() ? m_input.state() : OlaLinkState::Off;
    if (out == OlaLinkState::Absent || in == OlaLinkState::Absent)
        return QStringLiteral("OLA : olad absent, nouvel essai…");
    if (out == OlaLinkState::Connecting || in == OlaLinkState::Connecting)
        return QStringLiteral("OLA : connexion à olad…");
    QStringList parts;
    if (out == OlaLinkState::Connected)
        parts << QStringLiteral("sortie univers %1").arg(m_settings.outputUniverse);
    if (in == OlaLinkState::Connected)
        parts << QStringLiteral("entrée univers %1").arg(m_settings.inputUniverse);
    if (!parts.isEmpty())
        return QStringLiteral("OLA : ") + parts.join(QStringLiteral(", "));
    return m_fileMessage;
}

void DmxLink::refresh()
{
    const QString text = composeStatus();
    if (text != m_statusText) {
        m_statusText = text;
        emit statusTextChanged(text);
    }
    if (m_underControl != m_shownControl) {
        m_shownControl = m_underControl;
        emit controlChanged(m_underControl);
    }
    emit changed();
}

} // namespace jdl
