#include "backend/dmxlink.h"

#include "console/lampengine.h"
#include "core/folderfiles.h"
#include "core/textnumbers.h"
#include "ola/olainput.h"
#include "ola/olaoutput.h"

#include <QLocale>
#include <QStringList>

namespace jdl {

static_assert(DmxSettings::kMaxAddress == kDmxMaxAddress);
static_assert(DmxSettings::kMaxUniverse == kDmxMaxUniverse);
static_assert(DmxSettings{}.olaPort == kOlaDefaultPort);

namespace {

const QString kOla = QStringLiteral("OLA : ");

} // namespace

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
    connect(&m_input, &OlaInput::receptionChanged, this, &DmxLink::refresh);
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
    m_read = readDmxSettingsFile(settingsPath(), m_folder);
    m_settings = m_read.settings;
    m_loopMessage.clear();
    const bool output = m_settings.outputOn && m_read.outputUsable();
    bool input = m_settings.inputOn && m_read.inputUsable();
    if (output && input) {
        const QString loop = loopRefusal(m_settings);
        if (!loop.isEmpty()) {
            input = false;
            m_loopMessage = QStringLiteral("dmx.ini : entrée DMX non démarrée. ") + loop;
        }
    }
    if (output)
        startOutput();
    if (input)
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
    // Only a running input can make a loop: one kept off is no loop.
    DmxSettings running = next;
    running.inputOn = m_input.isRunning();
    OlaOutput::Target target{universe, address, onLevel, static_cast<quint16>(next.olaPort)};
    QString refusal;
    if (!OlaOutput::isValid(target))
        refusal = QStringLiteral("Sortie DMX : univers %1..%2, adresse %3..%4, niveau %5..%6.")
                      .arg(DmxSettings::kMinUniverse).arg(DmxSettings::kMaxUniverse)
                      .arg(DmxSettings::kMinAddress).arg(DmxSettings::kMaxAddress)
                      .arg(DmxSettings::kMinOnLevel).arg(DmxSettings::kMaxOnLevel);
    else if (!m_read.sharedFaults.isEmpty())
        refusal = QStringLiteral("Sortie DMX non démarrée : corrigez dmx.ini, %1.").arg(m_read.sharedFaults.join(QStringLiteral(" ; ")));
    else
        refusal = loopRefusal(running);
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    m_settings = next;
    m_read.outputFaults.clear();
    m_read.outputSwitchFault = false;
    startOutput();
    save(DmxOutputSwitch | DmxOutputTarget, error);
    refresh();
    return true;
}

void DmxLink::disableOutput()
{
    m_output.stop();
    if (m_settings.outputOn) {
        m_settings.outputOn = false;
        // Off, its faults no longer keep anything from starting; they are
        // named again when it is ticked with them.
        m_read.outputFaults.clear();
        m_read.outputSwitchFault = false;
        save(DmxOutputSwitch, nullptr);
    }
    refresh();
}

bool DmxLink::enableInput(int universe, int address, QString *error)
{
    DmxSettings next = m_settings;
    next.inputOn = true;
    next.inputUniverse = universe;
    next.inputAddress = address;
    DmxSettings running = next;
    running.outputOn = m_output.isRunning();
    const OlaInput::Source source{universe, address, static_cast<quint16>(next.olaPort)};
    QString refusal;
    if (!OlaInput::isValid(source))
        refusal = QStringLiteral("Entrée DMX : univers %1..%2, adresse %3..%4.")
                      .arg(DmxSettings::kMinUniverse).arg(DmxSettings::kMaxUniverse)
                      .arg(DmxSettings::kMinAddress).arg(DmxSettings::kMaxAddress);
    else if (!m_read.sharedFaults.isEmpty())
        refusal = QStringLiteral("Entrée DMX non démarrée : corrigez dmx.ini, %1.").arg(m_read.sharedFaults.join(QStringLiteral(" ; ")));
    else
        refusal = loopRefusal(running);
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    m_settings = next;
    m_read.inputFaults.clear();
    m_read.inputSwitchFault = false;
    m_loopMessage.clear();
    startInput();
    save(DmxInputSwitch | DmxInputSource, error);
    refresh();
    return true;
}

void DmxLink::disableInput()
{
    stopInput();
    if (m_settings.inputOn) {
        m_settings.inputOn = false;
        m_read.inputFaults.clear();
        m_read.inputSwitchFault = false;
        m_loopMessage.clear();
        save(DmxInputSwitch, nullptr);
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
    // The show plays on until the universe's first frame; the input's own
    // thread hands over its patterns and, in order with them, the loss.
    m_input.stop();
    m_hold.release();
    ExternalHold *hold = &m_hold;
    m_input.start(OlaInput::Source{m_settings.inputUniverse, m_settings.inputAddress,
                                   static_cast<quint16>(m_settings.olaPort)},
                  [hold](quint8 pattern) { hold->show(pattern); }, [hold] { hold->release(); });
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

void DmxLink::save(int entries, QString *note)
{
    QString error;
    bool leftAsIs = false;
    if (saveDmxSettings(m_settings, settingsPath(), m_folder, &error, entries, &leftAsIs))
        return;
    const QString text = leftAsIs
        ? QStringLiteral("Réglages DMX appliqués pour cette séance seulement : %1.").arg(error)
        : QStringLiteral("Réglages DMX appliqués pour cette séance seulement, non enregistrés dans dmx.ini : %1").arg(error);
    if (note)
        *note = text;
    else
        emit errorMessage(text);
}

OlaLinkState DmxLink::outputState() const
{
    return m_output.state();
}

OlaLinkState DmxLink::inputState() const
{
    return m_input.state();
}

bool DmxLink::isOutputRunning() const
{
    return m_output.isRunning();
}

OlaInput::Reception DmxLink::inputReception() const
{
    return m_input.reception();
}

QString DmxLink::bandText() const
{
    switch (m_input.reception()) {
    case OlaInput::Reception::Receiving: return QStringLiteral("DMX");
    case OlaInput::Reception::Waiting: return QStringLiteral("DMX en attente");
    case OlaInput::Reception::Lost: return QStringLiteral("DMX perdu");
    }
    return QString();
}

QStringList DmxLink::fileProblems() const
{
    QStringList problems = m_read.problems();
    if (!m_loopMessage.isEmpty())
        problems << m_loopMessage;
    return problems;
}

void DmxLink::composeStatus(QString *full, QString *brief) const
{
    const OlaLinkState out = m_output.isRunning() ? m_output.state() : OlaLinkState::Off;
    const OlaLinkState in = m_input.isRunning() ? m_input.state() : OlaLinkState::Off;
    QString state;
    QString shortState;
    if (out == OlaLinkState::Absent || in == OlaLinkState::Absent) {
        state = kOla + QStringLiteral("olad absent, nouvel essai…");
        shortState = kOla + QStringLiteral("olad absent");
    } else if (out == OlaLinkState::Connecting || in == OlaLinkState::Connecting) {
        state = kOla + QStringLiteral("connexion à olad…");
        shortState = kOla + QStringLiteral("connexion…");
    } else {
        QStringList parts;
        QStringList numbered;   // short, with the universes
        QStringList bare;       // shorter still
        if (out == OlaLinkState::Connected) {
            parts << QStringLiteral("sortie univers %1").arg(m_settings.outputUniverse);
            numbered << QStringLiteral("sortie U%1").arg(m_settings.outputUniverse);
            bare << QStringLiteral("sortie");
        }
        if (in == OlaLinkState::Connected) {
            const int u = m_settings.inputUniverse;
            switch (m_input.reception()) {
            case OlaInput::Reception::Receiving:
                parts << QStringLiteral("entrée univers %1").arg(u);
                numbered << QStringLiteral("entrée U%1").arg(u);
                bare << QStringLiteral("entrée");
                break;
            case OlaInput::Reception::Waiting:
                parts << QStringLiteral("entrée univers %1 en attente de trames DMX").arg(u);
                numbered << QStringLiteral("attente U%1").arg(u);
                bare << QStringLiteral("attente DMX");
                break;
            case OlaInput::Reception::Lost:
                parts << QStringLiteral("entrée univers %1 perdue (aucune trame depuis %2 s, la carte joue le spectacle)")
                             .arg(u).arg(formatNumber(OlaInput::kLossMs / 1000.0));
                numbered << QStringLiteral("%1 U%2").arg(bandText()).arg(u);
                bare << bandText();
                break;
            }
        }
        if (!parts.isEmpty()) {
            state = kOla + parts.join(QStringLiteral(", "));
            shortState = kOla + numbered.join(QStringLiteral(", "));
            if (shortState.size() > kShortStatusLength)
                shortState = kOla + bare.join(QStringLiteral(", "));
        }
    }
    const QStringList problems = fileProblems();
    QString text = state;
    if (!problems.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral(" — ");
        text += problems.join(QStringLiteral(" — "));
        shortState = m_read.problem != FileProblem::None ? kOla + QStringLiteral("dmx.ini illisible")
                                                         : kOla + QStringLiteral("dmx.ini à corriger");
    }
    *full = text;
    *brief = shortState;
}

void DmxLink::refresh()
{
    QString text;
    QString brief;
    composeStatus(&text, &brief);
    m_shortStatus = brief;
    if (text != m_statusText) {
        m_statusText = text;
        emit statusTextChanged(text);
    }
    if (m_underControl != m_shownControl) {
        m_shownControl = m_underControl;
        emit controlChanged(m_underControl);
    }
    const QString band = bandText();
    if (band != m_bandText) {
        m_bandText = band;
        emit bandTextChanged(band);
    }
    const QStringList problems = fileProblems();
    if (problems != m_shownProblems) {
        m_shownProblems = problems;
        emit fileProblemsChanged(problems);
    }
    emit changed();
}

} // namespace jdl
