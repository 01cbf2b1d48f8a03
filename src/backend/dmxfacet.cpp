#include "backend/dmxfacet.h"

#include "backend/consoleparts.h"
#include "backend/deskfacet.h"
#include "backend/dmxlink.h"
#include "backend/statusfacet.h"

namespace jdl {

DmxFacet::DmxFacet(ConsoleParts &parts, DeskFacet &desk, StatusFacet &status, QObject *parent)
    : QObject(parent)
    , m_dmx(std::make_unique<DmxLink>(parts.engine(), parts.olaOutput(), parts.olaInput(), parts.files().configFolder()))
{
    connect(m_dmx.get(), &DmxLink::changed, this, &DmxFacet::dmxChanged);
    connect(m_dmx.get(), &DmxLink::statusTextChanged, this, &DmxFacet::dmxStatusChanged);
    connect(m_dmx.get(), &DmxLink::controlChanged, this, &DmxFacet::dmxControlChanged);
    connect(m_dmx.get(), &DmxLink::bandTextChanged, this, &DmxFacet::dmxBandTextChanged);
    connect(m_dmx.get(), &DmxLink::fileProblemsChanged, this, &DmxFacet::dmxFileProblemsChanged);
    connect(m_dmx.get(), &DmxLink::errorMessage, &status, &StatusFacet::errorMessage);
    m_dmx->setConsoleOn(desk.isSwitchedOn());
    connect(&desk, &DeskFacet::switchedOnChanged, m_dmx.get(), &DmxLink::setConsoleOn);
}

DmxFacet::~DmxFacet() = default;

void DmxFacet::start()
{
    m_dmx->start();
}

void DmxFacet::releaseLamps()
{
    m_dmx->setConsoleOn(false);
}

void DmxFacet::shutdown()
{
    m_dmx->shutdown();
}

DmxSettings DmxFacet::dmxSettings() const
{
    return m_dmx->settings();
}

QString DmxFacet::dmxStatusText() const
{
    return m_dmx->statusText();
}

QString DmxFacet::dmxStatusShort() const
{
    return m_dmx->shortStatusText();
}

QStringList DmxFacet::dmxFileProblems() const
{
    return m_dmx->fileProblems();
}

bool DmxFacet::isUnderDmxControl() const
{
    return m_dmx->isUnderDmxControl();
}

QString DmxFacet::dmxBandText() const
{
    return m_dmx->bandText();
}

bool DmxFacet::isDmxOutputRunning() const
{
    return m_dmx->isOutputRunning();
}

bool DmxFacet::isDmxOutputConnected() const
{
    return m_dmx->outputState() == OlaLinkState::Connected;
}

bool DmxFacet::isDmxInputConnected() const
{
    return m_dmx->inputState() == OlaLinkState::Connected;
}

bool DmxFacet::enableDmxOutput(int universe, int address, int onLevel, QString *error)
{
    return m_dmx->enableOutput(universe, address, onLevel, error);
}

void DmxFacet::disableDmxOutput()
{
    m_dmx->disableOutput();
}

bool DmxFacet::enableDmxInput(int universe, int address, QString *error)
{
    return m_dmx->enableInput(universe, address, error);
}

void DmxFacet::disableDmxInput()
{
    m_dmx->disableInput();
}

QStringList DmxFacet::apply(const DmxSettings &wanted)
{
    const DmxSettings now = dmxSettings();
    QStringList errors;
    // A link counts as it runs: one the file asked for but its faults kept
    // off is started once mended.
    const bool inputRuns = isUnderDmxControl();
    const bool outputRuns = isDmxOutputRunning();
    const bool inputChanges = !wanted.inputOn || wanted.inputUniverse != now.inputUniverse
        || wanted.inputAddress != now.inputAddress;
    if (now.inputOn && (inputChanges || !inputRuns))
        disableDmxInput();
    QString error;
    const bool outputSame = outputRuns && now.outputOn && wanted.outputUniverse == now.outputUniverse
        && wanted.outputAddress == now.outputAddress && wanted.onLevel == now.onLevel;
    if (!wanted.outputOn)
        disableDmxOutput();
    else if (!outputSame)
        enableDmxOutput(wanted.outputUniverse, wanted.outputAddress, wanted.onLevel, &error);
    // A refusal, or applied but not kept in dmx.ini.
    if (!error.isEmpty())
        errors << error;
    error.clear();
    if (wanted.inputOn && (inputChanges || !inputRuns))
        enableDmxInput(wanted.inputUniverse, wanted.inputAddress, &error);
    if (!error.isEmpty())
        errors << error;
    for (const QString &problem : dmxFileProblems()) {
        if (!errors.contains(problem))
            errors << problem;
    }
    return errors;
}

} // namespace jdl
